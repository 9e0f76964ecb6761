// The single-copy lock and the hand-over between copies: the named mutex is a flock on a lock file in
// the per-user runtime folder ($XDG_RUNTIME_DIR, else the data root; the data root itself when
// PLIVEX_HOME names one), and requests from a second copy
// come over a UNIX stream socket beside it (mode 0600). The running copy answers only peers of its own
// user id, reads at most kHandOverPathMax bytes of path without ever waiting for a peer, and answers
// each request once it has done what it asked, so the second copy waits until then.
//
// The running copy calls ServeSingleCopyRequests from its idle loop on the main thread; nothing here
// runs on another thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The longest path a request carries (a 260-byte buffer with its terminator).
inline constexpr uint32_t kHandOverPathMax = 259;

enum class SingleCopyRequestKind : uint32_t {
  kHeartbeat = 1,  // answered with the running copy's heartbeat value
  kLoadFile = 2,   // a mix or track path, opened before the answer
  kNewMix = 3,
  kOptions = 4,
};

struct SingleCopyRequest {
  SingleCopyRequestKind kind = SingleCopyRequestKind::kHeartbeat;
  std::string path;  // kLoadFile only; at most kHandOverPathMax bytes
};

// The folder that holds the lock and the socket.
std::string SingleCopyFolder();

// Takes the lock `name` (a plain file name). True when this is the first copy: the lock is held and
// the socket listens. False when another process holds it. A lock that cannot be made at all (no
// writable folder) counts as taken by nobody: true, and no socket.
bool AcquireSingleCopy(const std::string& name);
// Gives the lock and the socket back; harmless when not held.
void ReleaseSingleCopy();
bool HoldsSingleCopy();

// Answers every request that has arrived whole on the socket, and returns without waiting for the
// rest: a connection whose request is still on its way is read further by the next call, and dropped
// once it has taken longer than a short time limit. One that is malformed, too long or from another
// user is refused (the connection closed without an answer).
using SingleCopyHandler = std::function<uint32_t(const SingleCopyRequest& request)>;
void ServeSingleCopyRequests(const SingleCopyHandler& handler);

// The second copy's side: sends one request to the copy holding the lock `name` and waits for its
// answer up to `timeoutMs`. False when nobody answered (no socket, refused, or too slow).
bool SendSingleCopyRequest(const std::string& name, const SingleCopyRequest& request, uint32_t timeoutMs,
                           uint32_t* answer);
