// Socket sound objects over loopback: a sender and a receiver carry a stream sample for sample, and a
// hostile or silent peer ends the stream with a status, never a crash or a hang.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

#include "audio/soundobj/audio_object.h"
#include "platform/net/loopback.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The default rate and channel count equal those of HeaderShape, and the width is its four bytes.
// A receiver opened with this format therefore accepts a plain Header(), so change the two
// together.
AudioFormat StreamFormat(float rate = 22050.0f, int32_t channels = 2) {
  AudioFormat f{};
  AudioFormatSet(&f, rate, 4, kAudioEncodingSigned, channels);
  return f;
}

// Low byte first, so 0x0102 goes out as 02 01. Put32 keeps the same order, and samples appended
// with it match what the receiver reassembles.
void Put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The fields of the stream header in the order they are sent: 4 bytes of magic, four 16-bit words
// and a 32-bit rate, 16 bytes in all. The defaults make a header the receiver accepts, so a test
// can spoil one field by name and leave the rest valid.
struct HeaderShape {
  const char* magic = "PLXS";
  uint16_t version = 1;
  uint16_t bytes = 4;
  uint16_t channels = 2;
  uint16_t reserved = 0;
  uint32_t rate = 22050;
};
// Copies exactly four characters of the magic and no terminator, so the string must hold at least
// four.
Bytes Header(const HeaderShape& s = {}) {
  Bytes b(s.magic, s.magic + 4);
  Put16(b, s.version);
  Put16(b, s.bytes);
  Put16(b, s.channels);
  Put16(b, s.reserved);
  Put32(b, s.rate);
  return b;
}

// Gives neighbouring samples different values and most samples unlike bytes, so a lost, swapped or
// shifted byte shows up in a comparison. Sample 1 is 0x01010101 ^ 0x80 = 0x01010181. The product
// is taken unsigned because it wraps for larger i, which would be undefined in signed arithmetic.
std::vector<int32_t> Ramp(int32_t n) {
  std::vector<int32_t> v(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i)
    v[static_cast<size_t>(i)] = static_cast<int32_t>(0x01010101u * static_cast<uint32_t>(i)) ^ (i << 7);
  return v;
}

using ObjectPtr = std::unique_ptr<AudioObject, int32_t (*)(AudioObject*)>;
ObjectPtr Own(AudioObject* o) { return ObjectPtr(o, &AudioObjectDestroy); }

// Reads until the stream ends; returns the samples and leaves the ending status in `status`.
std::vector<int32_t> Drain(AudioObject* receiver, int32_t block, int32_t* status) {
  std::vector<int32_t> got;
  std::vector<int32_t> buffer(static_cast<size_t>(block));
  // The bound keeps a receiver that goes on answering kAudioOk without samples from spinning here
  // forever. If it is reached, the caller sees kAudioOk as the ending status and its check fails.
  for (int guard = 0; guard < 100000; ++guard) {
    int32_t n = 0;
    *status = AudioObjectRead(receiver, buffer.data(), block, &n);
    // Appended before the status is looked at, so samples delivered together with the ending
    // status are kept.
    got.insert(got.end(), buffer.begin(), buffer.begin() + n);
    if (*status != kAudioOk) break;
  }
  return got;
}

// The loopback timeout and the accepted-peer override outlive a single object, so the fixture
// saves the first and clears the second. A test may then change either one without affecting the
// tests after it.
class SocketObjectTest : public ::testing::Test {
 protected:
  SocketObjectTest() : timeout_(LoopbackTimeoutMs()) { LoopbackSetTimeoutMs(2000); }
  ~SocketObjectTest() override {
    LoopbackSetTimeoutMs(timeout_);
    LoopbackSetAcceptedPeerForTests(std::nullopt);
  }

  // A listening receiver and its port.
  ObjectPtr Receiver(uint16_t* port, AudioFormat f = StreamFormat()) {
    // A null cell asks the object to listen. The open call then points the cell at the port it
    // got, which is how a peer learns where to connect.
    int32_t* cell = nullptr;
    ObjectPtr r = Own(AudioObjectOpenSocketReceiver(&cell, &f));
    EXPECT_EQ(AudioObjectGetError(r.get()), kAudioOk);
    EXPECT_NE(cell, nullptr);
    *port = cell ? static_cast<uint16_t>(*cell) : 0;
    return r;
  }

  // A raw peer that connects to `port` and sends `bytes`, then closes (or keeps the line open).
  static int RawPeer(uint16_t port, const Bytes& bytes, bool close_after) {
    // The result is a socket only when the line is kept open, and the caller must then close it.
    // It is -1 both after a failed connect and after close_after has already closed the socket.
    LoopbackResult r;
    int s = LoopbackConnect(port, &r);
    EXPECT_GE(s, 0);
    if (s < 0) return -1;
    size_t sent = 0;
    if (!bytes.empty()) {
      EXPECT_EQ(LoopbackSend(s, bytes.data(), bytes.size(), &sent), LoopbackResult::kOk);
    }
    if (close_after) {
      LoopbackClose(s);
      return -1;
    }
    return s;
  }

  int timeout_;
};

// Which end listens is independent of which end sends, so the round trip runs once for each
// pairing.
struct Direction {
  const char* name;
  bool sender_listens;
};

// GoogleTest finds this overload by argument type and prints the case's name in place of its raw
// bytes.
void PrintTo(const Direction& d, std::ostream* os) { *os << d.name; }

class SocketRoundTripTest : public SocketObjectTest, public ::testing::WithParamInterface<Direction> {};

TEST_P(SocketRoundTripTest, AWriterAndAReaderCarryTheStreamSampleForSample) {
  const AudioFormat f = StreamFormat();
  // 30011 is the sum of the writer's blocks below, 1 + 7 + 1000 + 4093 + 24910. Change both
  // together, or the writer runs past the end or leaves samples unsent.
  const std::vector<int32_t> sent = Ramp(30011);
  int32_t* cell = nullptr;
  ObjectPtr listener = Own(GetParam().sender_listens ? AudioObjectOpenSocketSender(&cell, &f)
                                                     : AudioObjectOpenSocketReceiver(&cell, &f));
  ASSERT_EQ(AudioObjectGetError(listener.get()), kAudioOk);
  ASSERT_NE(cell, nullptr);
  ASSERT_GT(*cell, 0);
  int32_t port = *cell;
  // A cell that already points at a port makes the second object connect there instead of
  // listening.
  int32_t* their_cell = &port;
  ObjectPtr connector = Own(GetParam().sender_listens ? AudioObjectOpenSocketReceiver(&their_cell, &f)
                                                      : AudioObjectOpenSocketSender(&their_cell, &f));
  ASSERT_EQ(AudioObjectGetError(connector.get()), kAudioOk);
  AudioObject* sender = GetParam().sender_listens ? listener.get() : connector.get();
  AudioObject* receiver = GetParam().sender_listens ? connector.get() : listener.get();

  // Writing needs its own thread because the stream is about 120 KB. Without a reader draining it
  // at the same time, a write could fill the socket buffers and wait until it times out.
  std::thread writer([&] {
    // Blocks of odd sizes, so samples straddle the receiver's reads.
    size_t at = 0;
    for (int32_t n : {1, 7, 1000, 4093, 24910}) {
      int32_t written = 0;
      EXPECT_EQ(AudioObjectWrite(sender, sent.data() + at, n, &written), kAudioOk);
      EXPECT_EQ(written, n);
      at += static_cast<size_t>(n);
    }
    EXPECT_EQ(at, sent.size());
    // The sender must be destroyed here, on the writer's thread, because Drain returns only when
    // the stream ends and the join comes after it. Which pointer owns the sender depends on the
    // direction. The main thread touches only the receiver meanwhile.
    if (sender == connector.get())
      connector.reset();
    else
      listener.reset();  // the close ends the stream
  });
  int32_t status = 0;
  // 333 divides none of the larger written blocks evenly, so reads and writes keep falling out of
  // step.
  std::vector<int32_t> got = Drain(receiver, 333, &status);
  writer.join();
  EXPECT_EQ(status, kAudioEndOfFile);
  EXPECT_EQ(got, sent);
}

INSTANTIATE_TEST_SUITE_P(BothWays, SocketRoundTripTest,
                         ::testing::Values(Direction{"ReceiverListens", false},
                                           Direction{"SenderListens", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Six bytes follow the header: one whole sample and half of the next. The first read must deliver
// 0x44332211 and hold back 55 66. Once 77 88 arrive, the second read must join the halves into
// 0x88776655.
TEST_F(SocketObjectTest, APartialSampleWaitsForItsLastBytes) {
  uint16_t port = 0;
  ObjectPtr receiver = Receiver(&port);
  Bytes b = Header();
  for (uint8_t x : {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}) b.push_back(x);
  int peer = RawPeer(port, b, false);
  int32_t s[4] = {};
  int32_t n = 0;
  EXPECT_EQ(AudioObjectRead(receiver.get(), s, 4, &n), kAudioOk);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(static_cast<uint32_t>(s[0]), 0x44332211u);
  const uint8_t rest[2] = {0x77, 0x88};
  size_t sent = 0;
  ASSERT_EQ(LoopbackSend(peer, rest, 2, &sent), LoopbackResult::kOk);
  EXPECT_EQ(AudioObjectRead(receiver.get(), s, 4, &n), kAudioOk);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(static_cast<uint32_t>(s[0]), 0x88776655u);
  LoopbackClose(peer);
  // The peer closed on a sample boundary, so this is a plain end of file and not malformed input.
  EXPECT_EQ(AudioObjectRead(receiver.get(), s, 4, &n), kAudioEndOfFile);
  EXPECT_EQ(n, 0);
}

// One peer that sends fixed bytes and closes, with the sample count and final status the receiver
// must report.
struct HostileCase {
  const char* name;
  Bytes bytes;      // what the peer sends before it closes
  int32_t samples;  // delivered before the stream ends
  int32_t status;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostilePeerTest : public SocketObjectTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostilePeerTest, TheStreamEndsWithItsStatus) {
  LoopbackSetTimeoutMs(100);
  uint16_t port = 0;
  ObjectPtr receiver = Receiver(&port);
  int peer = RawPeer(port, GetParam().bytes, true);
  int32_t status = 0;
  std::vector<int32_t> got = Drain(receiver.get(), 64, &status);
  EXPECT_EQ(status, GetParam().status);
  EXPECT_EQ(static_cast<int32_t>(got.size()), GetParam().samples);
  // Once ended, the stream stays ended without touching the socket again.
  int32_t s[4];
  // Starts at -1 so that the check for 0 proves the read wrote the count even though the stream
  // had ended.
  int32_t n = -1;
  EXPECT_EQ(AudioObjectRead(receiver.get(), s, 4, &n), GetParam().status);
  EXPECT_EQ(n, 0);
  LoopbackClose(peer);
}

// Appends filler counting up from 0. After a bad header, 64 bytes of it would make 16 samples, so
// a count of 0 shows that the header was refused before any sample was handed out.
Bytes With(Bytes b, size_t extra) {
  for (size_t i = 0; i < extra; ++i) b.push_back(static_cast<uint8_t>(i));
  return b;
}

// The last two cases differ only in where the close falls. Ten bytes after the header are two
// samples and two stray bytes, so two samples come out and the end is malformed. Twelve bytes are
// three whole samples and a clean end of file. A close before the header is complete, even with
// nothing sent, counts as malformed.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostilePeerTest,
    ::testing::Values(
        HostileCase{"BadMagic", Header({.magic = "RIFF"}), 0, kAudioMalformedInput},
        HostileCase{"ReservedWordSet", Header({.reserved = 1}), 0, kAudioMalformedInput},
        HostileCase{"LaterVersion", With(Header({.version = 2}), 64), 0, kAudioUnsupportedFormat},
        HostileCase{"NarrowSamples", With(Header({.bytes = 2}), 64), 0, kAudioUnsupportedFormat},
        HostileCase{"OtherChannels", With(Header({.channels = 1}), 64), 0, kAudioUnsupportedFormat},
        HostileCase{"HugeChannels", With(Header({.channels = 0xFFFF}), 64), 0, kAudioUnsupportedFormat},
        HostileCase{"HugeRate", With(Header({.rate = 0xFFFFFFFFu}), 64), 0, kAudioUnsupportedFormat},
        HostileCase{"ClosedInTheHeader", Bytes{'P', 'L', 'X'}, 0, kAudioMalformedInput},
        HostileCase{"ClosedAtOnce", Bytes{}, 0, kAudioMalformedInput},
        HostileCase{"ClosedInsideASample", With(Header(), 10), 2, kAudioMalformedInput},
        HostileCase{"ClosedAfterWholeSamples", With(Header(), 12), 3, kAudioEndOfFile}),
    [](const auto& info) { return std::string(info.param.name); });

// A peer that goes quiet, in the header or between samples, is waited for: each quiet read gives no
// sample and no status, and the stream takes up where it stopped when bytes come again.
TEST_F(SocketObjectTest, AQuietSpellReadsNothingAndTheStreamGoesOn) {
  LoopbackSetTimeoutMs(50);
  // The first cut stops inside the magic. The second stops at byte 25, after the 16-byte header,
  // two whole samples and one byte of the third, so the receiver must keep both a partial header
  // and a partial sample across quiet reads.
  for (size_t cut : {size_t{2}, size_t{16 + 9}}) {
    SCOPED_TRACE(cut);
    uint16_t port = 0;
    ObjectPtr receiver = Receiver(&port);
    Bytes all = Header();
    const std::vector<int32_t> sent = Ramp(5);
    for (int32_t v : sent) Put32(all, static_cast<uint32_t>(v));
    int peer = RawPeer(port, Bytes(all.begin(), all.begin() + static_cast<long>(cut)), false);
    std::vector<int32_t> got;
    int32_t s[8] = {};
    for (int quiet = 0; quiet < 3; ++quiet) {
      int32_t n = -1;
      EXPECT_EQ(AudioObjectRead(receiver.get(), s, 8, &n), kAudioOk);
      got.insert(got.end(), s, s + n);
      // Only the first read may deliver samples, two of them for the later cut. By the second read
      // everything sent has been consumed.
      if (quiet > 0) {
        EXPECT_EQ(n, 0);
      }
    }
    EXPECT_EQ(AudioObjectGetError(receiver.get()), kAudioOk);
    size_t sent_bytes = 0;
    // Sends what was held back, 34 or 11 of the 36 bytes. Any byte lost or read twice over the
    // pause would shift the samples that follow.
    ASSERT_EQ(LoopbackSend(peer, all.data() + cut, all.size() - cut, &sent_bytes), LoopbackResult::kOk);
    LoopbackClose(peer);
    int32_t status = 0;
    const std::vector<int32_t> rest = Drain(receiver.get(), 8, &status);
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(status, kAudioEndOfFile);
    EXPECT_EQ(got, sent);
  }
}

TEST_F(SocketObjectTest, APeerFromAnotherAddressIsRefusedOnTheAcceptPath) {
  LoopbackSetTimeoutMs(100);
  uint16_t port = 0;
  ObjectPtr receiver = Receiver(&port);
  // Set before the peer connects and before the first read, so the connection is judged by this
  // address when it is accepted. The header and samples sent are valid, which leaves the address
  // as the only ground for refusal.
  LoopbackSetAcceptedPeerForTests(0x0A000005u);  // 10.0.0.5
  int peer = RawPeer(port, With(Header(), 64), false);
  int32_t s[16];
  int32_t n = -1;
  EXPECT_EQ(AudioObjectRead(receiver.get(), s, 16, &n), kAudioFailure);
  EXPECT_EQ(n, 0);
  // The refused peer finds its connection closed.
  uint8_t byte;
  size_t got = 0;
  EXPECT_EQ(LoopbackReceive(peer, &byte, 1, true, &got), LoopbackResult::kClosed);
  LoopbackClose(peer);
}

// Looks into the object itself: the socket's real local address, the address it recorded and its
// listener flag must agree.
TEST_F(SocketObjectTest, AListenerIsBoundToTheLoopbackAddress) {
  uint16_t port = 0;
  ObjectPtr receiver = Receiver(&port);
  EXPECT_GT(port, 0);
  EXPECT_EQ(LoopbackLocalAddress(receiver->socket), std::optional<uint32_t>(kLoopbackAddress));
  EXPECT_EQ(receiver->address, kLoopbackAddress);
  EXPECT_EQ(receiver->listener, 1);
}

TEST_F(SocketObjectTest, NobodyToTalkToEndsTheStreamWithFailure) {
  LoopbackSetTimeoutMs(100);
  const AudioFormat f = StreamFormat();
  // The samples are there for the write; the read at the end reuses the array as its buffer.
  int32_t s[4] = {1, 2, 3, 4};
  int32_t n = -1;
  {
    // A listener that no one calls.
    int32_t* cell = nullptr;
    ObjectPtr sender = Own(AudioObjectOpenSocketSender(&cell, &f));
    EXPECT_EQ(AudioObjectWrite(sender.get(), s, 4, &n), kAudioFailure);
    EXPECT_EQ(n, 0);
  }
  {
    // A port where no one listens.
    uint16_t free_port = 0;
    // Listening and closing again yields a port number that was free a moment ago, so a connection
    // to it should find no listener.
    int probe = LoopbackListen(&free_port);
    LoopbackClose(probe);
    int32_t port = free_port;
    int32_t* cell = &port;
    ObjectPtr receiver = Own(AudioObjectOpenSocketReceiver(&cell, &f));
    // Opening succeeds although nobody is there; the failure shows only at the first read.
    ASSERT_EQ(AudioObjectGetError(receiver.get()), kAudioOk);
    EXPECT_EQ(AudioObjectRead(receiver.get(), s, 4, &n), kAudioFailure);
  }
}

// A refused format still yields an object, which carries the error and keeps its kind, so callers
// must ask for the error and not test for null. Widths of 2 and 3 bytes, a negative channel count,
// a zero rate and a rate of 1e30 are each the caller's error.
TEST_F(SocketObjectTest, AStreamFormatMustBeWholeWithFourBytesPerSample) {
  struct Case {
    float rate;
    int32_t bytes;
    int32_t channels;
    int32_t status;
  };
  int32_t port = 9;
  for (const Case& c : {Case{22050, 4, 2, kAudioOk}, Case{22050, 2, 2, kAudioCallerError},
                        Case{22050, 3, 1, kAudioCallerError}, Case{22050, 4, -1, kAudioCallerError},
                        Case{0, 4, 1, kAudioCallerError}, Case{1e30f, 4, 1, kAudioCallerError}}) {
    AudioFormat f{};
    AudioFormatSet(&f, c.rate, c.bytes, kAudioEncodingSigned, c.channels);
    int32_t* cell = &port;
    ObjectPtr o = Own(AudioObjectOpenSocketReceiver(&cell, &f));
    EXPECT_EQ(AudioObjectGetError(o.get()), c.status) << c.bytes << " " << c.channels << " " << c.rate;
    EXPECT_EQ(AudioObjectGetKind(o.get()), kAudioSocketReceiver);
  }
  // Above 65535, the largest port number, so the open itself fails. This is reported as
  // kAudioFailure, unlike a bad format.
  int32_t bad_port = 70000;
  int32_t* cell = &bad_port;
  const AudioFormat f = StreamFormat();
  EXPECT_EQ(AudioObjectGetError(Own(AudioObjectOpenSocketSender(&cell, &f)).get()), kAudioFailure);
  // A kind that is not a socket kind gives no object at all.
  EXPECT_EQ(AudioObjectOpenSocket(nullptr, &f, kAudioMemorySource), nullptr);
}

TEST_F(SocketObjectTest, ASenderWhosePeerWentAwayFails) {
  LoopbackSetTimeoutMs(100);
  uint16_t port = 0;
  const AudioFormat f = StreamFormat();
  int32_t* cell = nullptr;
  ObjectPtr sender = Own(AudioObjectOpenSocketSender(&cell, &f));
  port = static_cast<uint16_t>(*cell);
  std::thread peer([port] {
    LoopbackResult r;
    int s = LoopbackConnect(port, &r);
    LoopbackClose(s);
  });
  // Joined before the first write, so the peer has already connected and closed by the time the
  // sender looks for it.
  peer.join();
  const std::vector<int32_t> block = Ramp(1 << 16);
  int32_t status = kAudioOk;
  // The first writes may still succeed, since the system can buffer data before it learns that the
  // peer is gone. Each block is 65536 samples, or 256 KB, and up to 64 are tried before the test
  // gives up on seeing the failure.
  for (int i = 0; i < 64 && status == kAudioOk; ++i) {
    int32_t n = 0;
    status = AudioObjectWrite(sender.get(), block.data(), static_cast<int32_t>(block.size()), &n);
  }
  EXPECT_EQ(status, kAudioFailure);
}

}  // namespace
