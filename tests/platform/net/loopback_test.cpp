// The loopback streams: bound to 127.0.0.1, only a peer at 127.0.0.1 accepted, waits that end.
#include "platform/net/loopback.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

constexpr uint16_t kIpv4Family = 2;  // AF_INET
// AF_INET6 as Linux numbers it.
constexpr uint16_t kIpv6Family = 10;

// Saves the timeout and puts it back in the destructor, which also runs when an ASSERT leaves a
// test early, so neither the short wait nor a pretended peer reaches the next test.
class Loopback : public ::testing::Test {
 protected:
  Loopback() : timeout_(LoopbackTimeoutMs()) { LoopbackSetTimeoutMs(100); }
  ~Loopback() override {
    LoopbackSetTimeoutMs(timeout_);
    LoopbackSetAcceptedPeerForTests(std::nullopt);
  }
  int timeout_;
};

TEST_F(Loopback, OnlyAnIpv4PeerAtTheLoopbackAddressIsAllowed) {
  struct Case {
    uint16_t family;
    uint32_t address;
    bool allowed;
  };
  for (const Case& c : {Case{kIpv4Family, 0x7F000001u, true}, Case{kIpv4Family, 0x7F000002u, false},
                        Case{kIpv4Family, 0x0A000005u, false}, Case{kIpv4Family, 0xC0A80001u, false},
                        Case{kIpv4Family, 0, false}, Case{kIpv6Family, 0x7F000001u, false}})
    EXPECT_EQ(LoopbackPeerAllowed(c.family, c.address), c.allowed) << std::hex << c.address;
}

TEST_F(Loopback, AListenerIsBoundToTheLoopbackAddressAndCarriesBytes) {
  uint16_t port = 0;
  int listener = LoopbackListen(&port);
  ASSERT_GE(listener, 0);
  EXPECT_GT(port, 0);
  EXPECT_EQ(LoopbackLocalAddress(listener), std::optional<uint32_t>(kLoopbackAddress));
  LoopbackResult r;
  // Connecting before the accept works on one thread because the system completes the connection
  // in the listener's queue.
  int client = LoopbackConnect(port, &r);
  ASSERT_GE(client, 0);
  int server = LoopbackAccept(listener, &r);
  ASSERT_GE(server, 0);
  EXPECT_EQ(r, LoopbackResult::kOk);
  size_t n = 0;
  EXPECT_EQ(LoopbackSend(client, "abc", 3, &n), LoopbackResult::kOk);
  EXPECT_EQ(n, 3u);
  char got[8] = {};
  // The fourth argument chooses between waiting up to the timeout and a mere look.
  EXPECT_EQ(LoopbackReceive(server, got, sizeof got, true, &n), LoopbackResult::kOk);
  EXPECT_EQ(n, 3u);
  EXPECT_STREQ(got, "abc");
  // Nothing more: a wait ends, a look does not wait.
  EXPECT_EQ(LoopbackReceive(server, got, sizeof got, true, &n), LoopbackResult::kWouldBlock);
  EXPECT_EQ(LoopbackReceive(server, got, sizeof got, false, &n), LoopbackResult::kWouldBlock);
  LoopbackClose(client);
  // A closed peer gives kClosed, distinct from the kWouldBlock of an open but silent one.
  EXPECT_EQ(LoopbackReceive(server, got, sizeof got, true, &n), LoopbackResult::kClosed);
  LoopbackClose(server);
  LoopbackClose(listener);
}

TEST_F(Loopback, APeerFromAnotherAddressIsClosedAndTheWaitEnds) {
  uint16_t port = 0;
  int listener = LoopbackListen(&port);
  ASSERT_GE(listener, 0);
  // The connection is still a real local one; only the address that the accept checks is replaced.
  LoopbackSetAcceptedPeerForTests(0xC0A80002u);  // 192.168.0.2
  LoopbackResult r;
  int client = LoopbackConnect(port, &r);
  ASSERT_GE(client, 0);
  // The client has already connected by now, so it learns of the refusal only through its next
  // receive.
  EXPECT_EQ(LoopbackAccept(listener, &r), -1);
  EXPECT_EQ(r, LoopbackResult::kRefused);
  char c;
  size_t n = 0;
  EXPECT_EQ(LoopbackReceive(client, &c, 1, true, &n), LoopbackResult::kClosed);
  LoopbackClose(client);
  // Nobody at all: the wait ends too.
  LoopbackSetAcceptedPeerForTests(std::nullopt);
  EXPECT_EQ(LoopbackAccept(listener, &r), -1);
  EXPECT_EQ(r, LoopbackResult::kWouldBlock);
  LoopbackClose(listener);
  EXPECT_EQ(LoopbackConnect(port, &r), -1);
  EXPECT_EQ(r, LoopbackResult::kRefused);
}

}  // namespace
