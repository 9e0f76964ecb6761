// TCP streams between two processes of this machine, on the loopback address only. A listener is bound
// to 127.0.0.1 on a free port and accepts one connection, from a peer whose address is 127.0.0.1 (any
// other is closed at once); the other end connects to 127.0.0.1. Sends and receives are non-blocking,
// but every wait for a peer (to connect, to take bytes, to send bytes) ends after the stream timeout.
// Handles are plain descriptors, -1 for none; one thread uses a handle at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

inline constexpr uint32_t kLoopbackAddress = 0x7F000001u;  // 127.0.0.1, host order

enum class LoopbackResult {
  kOk,
  kWouldBlock,  // nothing came (or could go) before the timeout
  kClosed,      // the peer closed the connection
  kRefused,     // a peer from another address, or nobody listening
  kError,
};

// Milliseconds any single wait may take (default 5000).
int LoopbackTimeoutMs();
void LoopbackSetTimeoutMs(int milliseconds);

// True only for an IPv4 peer at 127.0.0.1.
bool LoopbackPeerAllowed(uint16_t family, uint32_t address_host_order);

// A listening socket on 127.0.0.1, on a free port (written into `port`), with a backlog of 1.
int LoopbackListen(uint16_t* port);
// The address a socket is bound to, host order; nullopt when it has none.
std::optional<uint32_t> LoopbackLocalAddress(int socket);
// Waits for one connection and returns it, non-blocking; a peer the address rule refuses is closed and
// the wait goes on until the timeout (then -1 with kRefused or kWouldBlock in `result`).
int LoopbackAccept(int listener, LoopbackResult* result);
// Connects to 127.0.0.1:port and returns the connection, non-blocking; -1 when nobody takes it in time.
int LoopbackConnect(uint16_t port, LoopbackResult* result);

// Sends all `bytes`, waiting while the peer's window is full; `sent` says how many went.
LoopbackResult LoopbackSend(int socket, const void* data, size_t bytes, size_t* sent);
// Receives up to `bytes`. With `wait`, waits until something comes (or the timeout); without, takes what
// is there. `received` 0 with kOk never happens: no bytes is kWouldBlock or kClosed.
LoopbackResult LoopbackReceive(int socket, void* data, size_t bytes, bool wait, size_t* received);
void LoopbackClose(int socket);

// For tests: the accept path sees this peer address in place of the real one while set.
void LoopbackSetAcceptedPeerForTests(std::optional<uint32_t> address_host_order);
