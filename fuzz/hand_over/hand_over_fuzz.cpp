// A second copy, or anything else of the same user, may write any bytes to the single-copy socket. The
// running copy's side reads them as a request: the bytes go over a real connection to the listening
// socket and the requests waiting are served. A request reaches the handler only whole and well
// formed (a kind of the four, a path of at most kHandOverPathMax bytes without a NUL, and a path only
// for a file to load); the handler's answer goes back to the sender, and nothing else ever does.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/win/single_copy.h"

namespace {

constexpr char kLockName[] = "plivex-fuzz";
constexpr uint32_t kAnswer = 0x600DF00D;

void Check(bool ok) {
  if (!ok) std::abort();
}

int Connect() {
  const std::string path = SingleCopyFolder() + "/" + kLockName + ".socket";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  Check(path.size() < sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  Check(fd >= 0);
  Check(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The lock and socket live in a data root of this run's own.
  static const fuzz_support::ScratchFolder folder("plivex-handover-fuzz");
  static const bool held = [] {
    ::setenv("PLIVEX_HOME", folder.path.c_str(), 1);
    return AcquireSingleCopy(kLockName) && HoldsSingleCopy();
  }();
  Check(held);

  // More than the socket's buffer would wait for a reader that only starts below.
  size = std::min<size_t>(size, 65536);
  const int fd = Connect();
  size_t sent = 0;
  while (sent < size) {
    const ssize_t put = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
    if (put <= 0) break;
    sent += static_cast<size_t>(put);
  }
  // The sender is done: a short request ends at once instead of at the reader's time limit.
  ::shutdown(fd, SHUT_WR);

  int served = 0;
  ServeSingleCopyRequests([&](const SingleCopyRequest& request) -> uint32_t {
    ++served;
    const auto kind = static_cast<uint32_t>(request.kind);
    Check(kind >= 1 && kind <= 4);
    Check(request.path.size() <= kHandOverPathMax);
    Check(request.path.find('\0') == std::string::npos);
    if (request.kind != SingleCopyRequestKind::kLoadFile) Check(request.path.empty());
    // What was read is what was sent: the 12-byte head, then the path.
    Check(size >= 12 + request.path.size());
    Check(std::memcmp(data + 12, request.path.data(), request.path.size()) == 0);
    return kAnswer;
  });
  Check(served <= 1);

  uint8_t answer[8];
  size_t got = 0;
  for (;;) {
    const ssize_t n = ::recv(fd, answer + got, sizeof answer - got, 0);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (served) {
    Check(got == 4);
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= uint32_t{answer[i]} << (8 * i);
    Check(value == kAnswer);
  } else {
    Check(got == 0);
  }
  return 0;
}
