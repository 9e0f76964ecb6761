/*
 * Opens, accepts, connects and drives non-blocking TCP sockets bound to the loopback address. Each
 * operation tries its system call first and polls only when that call would block, against a
 * deadline taken from the shared timeout at the time of the call. System errors are folded into
 * LoopbackResult, so callers need not read errno. The timeout is atomic and the test peer address
 * is under a mutex, as both are shared by all sockets.
 */
#include "platform/net/loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

namespace {

std::atomic<int> g_timeout_ms{5000};
std::mutex g_fake_peer_mutex;
std::optional<uint32_t> g_fake_peer;

using Clock = std::chrono::steady_clock;

Clock::time_point Deadline() { return Clock::now() + std::chrono::milliseconds(g_timeout_ms.load()); }

// Milliseconds left until `deadline`, at least 0.
int Remaining(Clock::time_point deadline) {
  // The cast drops fractions: 1.9 ms left gives 1, and less than 1 ms gives 0, which makes poll
  // check once without waiting.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for `events` on `socket` until the deadline: 1 ready, 0 timed out, -1 error.
int WaitFor(int socket, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{socket, events, 0};
    int r = ::poll(&p, 1, Remaining(deadline));
    // A signal restarts the wait with only the time that is left, so signals cannot stretch it.
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return r;
    // poll also returns a positive count for POLLERR and POLLHUP, so 1 does not promise that the
    // next call on the socket succeeds.
    return 1;
  }
}

sockaddr_in LoopbackEndpoint(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(kLoopbackAddress);
  return a;
}

bool SetNonBlocking(int socket) {
  int flags = ::fcntl(socket, F_GETFL, 0);
  return flags >= 0 && ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0;
}

}  // namespace

int LoopbackTimeoutMs() { return g_timeout_ms.load(); }
// Zero or a negative value gives 0: an operation that would block then polls once and gives up.
void LoopbackSetTimeoutMs(int milliseconds) { g_timeout_ms.store(milliseconds > 0 ? milliseconds : 0); }

bool LoopbackPeerAllowed(uint16_t family, uint32_t address_host_order) {
  return family == AF_INET && address_host_order == kLoopbackAddress;
}

int LoopbackListen(uint16_t* port) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_in a = LoopbackEndpoint(0);
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  // Port 0 lets bind pick a free port, which getsockname reads back. The listener must be
  // non-blocking because LoopbackAccept calls accept4 before it waits.
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 1) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&bound), &length) != 0 || !SetNonBlocking(s)) {
    ::close(s);
    return -1;
  }
  if (port) *port = ntohs(bound.sin_port);
  return s;
}

std::optional<uint32_t> LoopbackLocalAddress(int socket) {
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&bound), &length) != 0 || bound.sin_family != AF_INET)
    return std::nullopt;
  return ntohl(bound.sin_addr.s_addr);
}

int LoopbackAccept(int listener, LoopbackResult* result) {
  LoopbackResult unused;
  if (!result) result = &unused;
  *result = LoopbackResult::kWouldBlock;
  // Fixed once for the call, so refused peers and aborted connections do not start a new timeout.
  const Clock::time_point deadline = Deadline();
  for (;;) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    int c = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (c >= 0) {
      uint16_t family = peer.ss_family;
      uint32_t address = 0;
      // Another family leaves the address at 0. The test address below replaces only the address,
      // so such a peer is still refused by its family.
      if (family == AF_INET) address = ntohl(reinterpret_cast<const sockaddr_in*>(&peer)->sin_addr.s_addr);
      {
        std::lock_guard<std::mutex> lock(g_fake_peer_mutex);
        if (g_fake_peer) address = *g_fake_peer;
      }
      if (LoopbackPeerAllowed(family, address)) {
        *result = LoopbackResult::kOk;
        return c;
      }
      ::close(c);
      *result = LoopbackResult::kRefused;
      continue;
    }
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      *result = LoopbackResult::kError;
      return -1;
    }
    int ready = WaitFor(listener, POLLIN, deadline);
    if (ready < 0) {
      *result = LoopbackResult::kError;
      return -1;
    }
    if (ready == 0) return -1;  // a refused peer leaves kRefused, none at all kWouldBlock
  }
}

int LoopbackConnect(uint16_t port, LoopbackResult* result) {
  LoopbackResult unused;
  if (!result) result = &unused;
  *result = LoopbackResult::kError;
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_in a = LoopbackEndpoint(port);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (errno != EINPROGRESS) {
      *result = errno == ECONNREFUSED ? LoopbackResult::kRefused : LoopbackResult::kError;
      ::close(s);
      return -1;
    }
    // The connection is still being made. The socket becomes writable when the attempt has
    // succeeded or failed, and SO_ERROR tells which.
    int ready = WaitFor(s, POLLOUT, Deadline());
    int error = 0;
    socklen_t length = sizeof error;
    if (ready <= 0 || ::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
      *result = ready == 0 ? LoopbackResult::kWouldBlock
                           : (error == ECONNREFUSED ? LoopbackResult::kRefused : LoopbackResult::kError);
      ::close(s);
      return -1;
    }
  }
  *result = LoopbackResult::kOk;
  return s;
}

LoopbackResult LoopbackSend(int socket, const void* data, size_t bytes, size_t* sent) {
  size_t done = 0;
  LoopbackResult result = LoopbackResult::kOk;
  const Clock::time_point deadline = Deadline();
  const char* p = static_cast<const char*>(data);
  while (done < bytes) {
    // Without MSG_NOSIGNAL, sending to a closed peer would raise SIGPIPE, which by default ends
    // the process; with it the call fails with EPIPE and becomes kClosed.
    ssize_t n = ::send(socket, p + done, bytes - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The deadline covers the whole call: bytes already taken by the peer do not renew it.
      int ready = WaitFor(socket, POLLOUT, deadline);
      if (ready > 0) continue;
      result = ready == 0 ? LoopbackResult::kWouldBlock : LoopbackResult::kError;
      break;
    }
    result =
        (n < 0 && (errno == EPIPE || errno == ECONNRESET)) ? LoopbackResult::kClosed : LoopbackResult::kError;
    break;
  }
  // Set on failure too: if 6 of 10 bytes went before the timeout, the result is kWouldBlock and
  // `sent` is 6, so the caller knows where to resume.
  if (sent) *sent = done;
  return result;
}

LoopbackResult LoopbackReceive(int socket, void* data, size_t bytes, bool wait, size_t* received) {
  size_t unused;
  if (!received) received = &unused;
  *received = 0;
  // recv returns 0 for an empty request as well, which below would be taken for a closed
  // connection.
  if (bytes == 0) return LoopbackResult::kOk;
  const Clock::time_point deadline = Deadline();
  for (;;) {
    ssize_t n = ::recv(socket, data, bytes, 0);
    if (n > 0) {
      *received = static_cast<size_t>(n);
      return LoopbackResult::kOk;
    }
    if (n == 0) return LoopbackResult::kClosed;
    if (errno == EINTR) continue;
    if (errno == ECONNRESET) return LoopbackResult::kClosed;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return LoopbackResult::kError;
    if (!wait) return LoopbackResult::kWouldBlock;
    int ready = WaitFor(socket, POLLIN, deadline);
    if (ready == 0) return LoopbackResult::kWouldBlock;
    if (ready < 0) return LoopbackResult::kError;
  }
}

void LoopbackClose(int socket) {
  // Accepts the -1 of a failed listen, accept or connect, so callers can close without checking.
  if (socket >= 0) ::close(socket);
}

void LoopbackSetAcceptedPeerForTests(std::optional<uint32_t> address_host_order) {
  std::lock_guard<std::mutex> lock(g_fake_peer_mutex);
  g_fake_peer = address_host_order;
}
