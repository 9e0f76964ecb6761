/*
 * Lets one copy per user hold an flock, and hands later copies' requests to it over a UNIX stream
 * socket. AcquireSingleCopy takes the lock before it touches the socket, so only the lock's holder
 * replaces the socket's name. ServeSingleCopyRequests then accepts peers, gathers their bytes over
 * as many calls as they need, and answers with four bytes once the handler returns.
 * SendSingleCopyRequest is the other end and uses none of the shared LockState, which has no mutex
 * and so belongs to one thread.
 */
#include "platform/win/single_copy.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/win/data_root.h"

namespace {

using Clock = std::chrono::steady_clock;

// PutU32 puts the low byte first, so the wire carries 50 4C 56 58, the letters in reading order.
constexpr uint32_t kMagic = 0x58564C50;  // "PLVX"
// WriteAll also uses this as the limit for each wait for room in the socket.
constexpr int kReadLimitMs = 500;        // a peer that does not finish its request in time is dropped
constexpr size_t kHeadBytes = 12;        // magic, kind, path length
constexpr size_t kMostPending = 16;      // connections being read at once; more are closed at once

// A connection whose request is still arriving.
struct Pending {
  int fd = -1;
  std::vector<unsigned char> got;
  Clock::time_point deadline;
};

// lockFd >= 0 means the lock is held; listenFd may still be -1 then, when the socket could not be
// made.
struct LockState {
  int lockFd = -1;
  int listenFd = -1;
  std::string socketPath;
  std::vector<Pending> pending;
  // Set while requests are served, so a handler that calls ServeSingleCopyRequests again returns
  // at once instead of changing `pending` under the outer loop.
  bool serving = false;
};

LockState& L() {
  static LockState s;
  return s;
}

std::string SocketPathFor(const std::string& name) { return SingleCopyFolder() + "/" + name + ".socket"; }

bool FillAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // The path must be shorter than the field because its NUL is copied too: a 108-byte sun_path
  // takes at most 107 characters.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Reads exactly `size` bytes before `deadline` (a poll-based wait on a non-blocking socket).
bool ReadAll(int fd, void* data, size_t size, Clock::time_point deadline) {
  auto* out = static_cast<unsigned char*>(data);
  while (size) {
    const ssize_t got = ::recv(fd, out, size, 0);
    if (got > 0) {
      out += got;
      size -= static_cast<size_t>(got);
      continue;
    }
    if (got == 0) return false;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    // Worked out afresh for each wait, so a peer that sends byte by byte does not extend the
    // deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
  }
  return true;
}

bool WriteAll(int fd, const void* data, size_t size) {
  const auto* in = static_cast<const unsigned char*>(data);
  while (size) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE could
    // end the process.
    const ssize_t put = ::send(fd, in, size, MSG_NOSIGNAL);
    if (put > 0) {
      in += put;
      size -= static_cast<size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, kReadLimitMs) <= 0) return false;
      continue;
    }
    return false;
  }
  return true;
}

void PutU32(unsigned char* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}
uint32_t GetU32(const unsigned char* at) {
  return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

// Asks the kernel for the peer's user id, so nothing the peer sends can change the result. Both
// ends use it.
bool PeerIsThisUser(int fd) {
  ucred cred{};
  socklen_t length = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) return false;
  return cred.uid == ::getuid();
}

enum class Arrival { kWaiting, kComplete, kDropped };

// Takes what the peer has sent so far, without waiting for more. Complete: `request` holds it.
Arrival ReadArrived(Pending& p, SingleCopyRequest& request) {
  for (;;) {
    // The target grows in two stages: 12 bytes for the head, then the path length on top. A 5-byte
    // path makes it 17. Asking recv only for the missing part keeps `got` from passing the target.
    size_t want = kHeadBytes;
    if (p.got.size() >= kHeadBytes) {
      const unsigned char* head = p.got.data();
      const uint32_t kind = GetU32(head + 4);
      const uint32_t length = GetU32(head + 8);
      // The length has to be checked before it is added to `want`, because the stack buffer below
      // holds only a head and the longest path.
      if (GetU32(head) != kMagic || kind < 1 || kind > 4 || length > kHandOverPathMax)
        return Arrival::kDropped;
      if (kind != static_cast<uint32_t>(SingleCopyRequestKind::kLoadFile) && length) return Arrival::kDropped;
      want += length;
      if (p.got.size() == want) {
        request.kind = static_cast<SingleCopyRequestKind>(kind);
        request.path.assign(p.got.begin() + kHeadBytes, p.got.end());
        // A NUL inside the path would cut it short wherever it is used as a C string.
        if (request.path.find('\0') != std::string::npos) return Arrival::kDropped;
        return Arrival::kComplete;
      }
    }
    unsigned char buffer[kHeadBytes + kHandOverPathMax];
    const ssize_t got = ::recv(p.fd, buffer, want - p.got.size(), 0);
    if (got > 0) {
      p.got.insert(p.got.end(), buffer, buffer + got);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    // The deadline counts only once the socket has run dry, so a request that is already here in
    // full is still taken when late.
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      return Clock::now() < p.deadline ? Arrival::kWaiting : Arrival::kDropped;
    return Arrival::kDropped;
  }
}

void AcceptWaiting(LockState& s) {
  // The idle loop asks about a thousand times a second: a failed accept makes and drops a socket in the
  // kernel each time, a look at the listening socket does not.
  pollfd waiting{s.listenFd, POLLIN, 0};
  if (::poll(&waiting, 1, 0) <= 0) return;
  for (;;) {
    const int fd = ::accept4(s.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Connections over the limit are accepted and then closed, so they fail quickly and do not
    // stay in the listen queue.
    if (!PeerIsThisUser(fd) || s.pending.size() >= kMostPending) {
      ::close(fd);
      continue;
    }
    s.pending.push_back(Pending{fd, {}, Clock::now() + std::chrono::milliseconds(kReadLimitMs)});
  }
}

void DropPending(LockState& s) {
  for (Pending& p : s.pending) ::close(p.fd);
  s.pending.clear();
}

}  // namespace

std::string SingleCopyFolder() {
  // A data root of its own (PLIVEX_HOME: tests, a second installation) has its own single copy.
  const char* home = std::getenv("PLIVEX_HOME");
  if (home && home[0]) return DataRootFolder();
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st {};
  // The runtime folder is used only if it is an absolute path to a directory owned by this user.
  if (runtime && runtime[0] == '/' && ::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) &&
      st.st_uid == ::getuid())
    return runtime;
  return DataRootFolder();
}

bool AcquireSingleCopy(const std::string& name) {
  LockState& s = L();
  if (s.lockFd >= 0) return true;
  const std::string folder = SingleCopyFolder();
  const std::string lockPath = folder + "/" + name + ".lock";
  const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return true;
  // The kernel drops the flock when the process ends, even by a crash, so a leftover lock file
  // blocks nobody. LOCK_NB makes a second copy fail here at once.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  // From here the result is true whatever happens to the socket; without one, this copy just
  // cannot be reached.
  s.lockFd = fd;
  // Whoever holds the lock owns the socket's name, so an old socket left by a crash goes.
  s.socketPath = SocketPathFor(name);
  sockaddr_un address;
  if (!FillAddress(s.socketPath, address)) return true;
  ::unlink(s.socketPath.c_str());
  const int listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listenFd < 0) return true;
  // bind creates the socket file under the umask, and 0777 without 0177 is 0600, so it never
  // exists with wider rights. The umask is process-wide and is put back straight after.
  const mode_t old = ::umask(0177);
  const int bound = ::bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::umask(old);
  if (bound != 0 || ::chmod(s.socketPath.c_str(), 0600) != 0 || ::listen(listenFd, 8) != 0) {
    ::close(listenFd);
    ::unlink(s.socketPath.c_str());
    return true;
  }
  s.listenFd = listenFd;
  return true;
}

void ReleaseSingleCopy() {
  LockState& s = L();
  DropPending(s);
  // The socket's name goes while the lock is still held. After unlocking, a new copy could have
  // bound its own socket there, and the unlink would remove that one.
  if (s.listenFd >= 0) {
    ::close(s.listenFd);
    ::unlink(s.socketPath.c_str());
    s.listenFd = -1;
  }
  if (s.lockFd >= 0) {
    ::flock(s.lockFd, LOCK_UN);
    ::close(s.lockFd);
    s.lockFd = -1;
  }
  s.socketPath.clear();
}

bool HoldsSingleCopy() { return L().lockFd >= 0; }

void ServeSingleCopyRequests(const SingleCopyHandler& handler) {
  LockState& s = L();
  if (s.listenFd < 0 || s.serving) return;
  s.serving = true;
  AcceptWaiting(s);
  for (size_t i = 0; i < s.pending.size();) {
    SingleCopyRequest request;
    const Arrival arrival = ReadArrived(s.pending[i], request);
    if (arrival == Arrival::kWaiting) {
      ++i;
      continue;
    }
    const int fd = s.pending[i].fd;
    // Taken off the list before the handler runs, so a ReleaseSingleCopy from inside it cannot
    // close this descriptor as well. The next entry moves into slot i, so i stays.
    s.pending.erase(s.pending.begin() + static_cast<std::ptrdiff_t>(i));
    if (arrival == Arrival::kComplete) {
      unsigned char answer[4];
      PutU32(answer, handler(request));
      // The result is ignored: the work is done even if the peer has stopped waiting.
      WriteAll(fd, answer, sizeof answer);
    }
    ::close(fd);
  }
  s.serving = false;
}

bool SendSingleCopyRequest(const std::string& name, const SingleCopyRequest& request, uint32_t timeoutMs,
                           uint32_t* answer) {
  if (request.path.size() > kHandOverPathMax) return false;
  sockaddr_un address;
  if (!FillAddress(SocketPathFor(name), address)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (ok) {
    // The socket is the running copy's only if its owner is this user.
    struct stat st {};
    ok = ::stat(address.sun_path, &st) == 0 && st.st_uid == ::getuid() && PeerIsThisUser(fd);
  }
  if (ok) {
    std::string message(12, '\0');
    auto* head = reinterpret_cast<unsigned char*>(message.data());
    PutU32(head, kMagic);
    PutU32(head + 4, static_cast<uint32_t>(request.kind));
    PutU32(head + 8, static_cast<uint32_t>(request.path.size()));
    message += request.path;
    ok = WriteAll(fd, message.data(), message.size());
  }
  // The socket turns non-blocking before the reply is read, since a blocking recv in ReadAll could
  // outlast the deadline. timeoutMs covers this wait only, including the handler's work.
  if (ok) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    unsigned char reply[4];
    ok = ReadAll(fd, reply, sizeof reply, Clock::now() + std::chrono::milliseconds(timeoutMs));
    if (ok && answer) *answer = GetU32(reply);
  }
  ::close(fd);
  return ok;
}
