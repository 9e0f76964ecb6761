// Socket sound objects: a sender and a receiver of 4-byte samples over TCP on 127.0.0.1.
#include <cmath>
#include <cstring>

#include "audio/soundobj/audio_internal.h"
#include "platform/net/loopback.h"

namespace {

constexpr uint8_t kMagic[4] = {'P', 'L', 'X', 'S'};
constexpr uint16_t kStreamVersion = 1;
constexpr int32_t kSocketSampleBytes = 4;
constexpr float kMaxStreamRate = 1000000.0f;
// TakeHeader fills this array using lengths computed from the constant, so the two sizes must
// agree.
static_assert(sizeof(AudioObject::stream_header) == kAudioSocketHeaderBytes);

void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened to unsigned before its shift, since a top byte of 0x80 or more moved up 24
// places would overflow an int.
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// A null format is refused. The range check also keeps the later casts of the rate to uint32_t
// well defined.
bool StreamFormatOk(const AudioFormat* f) {
  return f && f->bytes_per_sample == kSocketSampleBytes &&
         (f->channels == 1 || f->channels == 2 || f->channels == 4) && std::isfinite(f->rate) &&
         f->rate >= 1.0f && f->rate <= kMaxStreamRate;
}

// Fills bytes 0 to 15, low byte first whatever the host's order. The format must have passed
// StreamFormatOk. A fractional rate loses its fraction, so 44100.5 is sent as 44100.
void MakeHeader(const AudioFormat* f, uint8_t* h) {
  std::memcpy(h, kMagic, 4);
  Put16(h + 4, kStreamVersion);
  Put16(h + 6, kSocketSampleBytes);
  Put16(h + 8, static_cast<uint16_t>(f->channels));
  Put16(h + 10, 0);
  Put32(h + 12, static_cast<uint32_t>(f->rate));
}

// Ends the stream with `status`; later reads and writes give it again.
int32_t End(AudioObject* object, int32_t status) {
  // The field doubles as a flag, so `status` must be nonzero. The 0 returned is a sample count,
  // which lets readers and writers return this call directly.
  object->stream_ended = status;
  object->status = status;
  return 0;
}

// A listener's own socket only accepts the peer; the data passes over the accepted connection.
int32_t Stream(const AudioObject* object) { return object->listener ? object->connection : object->socket; }

// Connects (or, for a listener, accepts the one peer) on first use.
bool Connect(AudioObject* object) {
  if (object->connected) return true;
  LoopbackResult result;
  if (object->listener) {
    object->connection = LoopbackAccept(object->socket, &result);
    if (object->connection < 0) return false;
  } else {
    // The connecting end gets its descriptor only now.
    object->socket = LoopbackConnect(object->port, &result);
    if (object->socket < 0) return false;
  }
  // Set only on success. Both callers end the stream when connecting fails, so there is no second
  // try.
  object->connected = 1;
  return true;
}

// Takes what has come of the sender's header and, once all of it is there, checks it against the
// receiver's own format. False while it is incomplete (a quiet line keeps the bytes so far for the
// next read) or when the stream ended.
bool TakeHeader(AudioObject* object) {
  // The header may come in pieces: after 6 bytes, the next receive stores at offset 6 and asks for
  // only the rest. A close before it is complete counts as malformed input, not as a normal end of
  // stream.
  while (object->stream_header_count < static_cast<int32_t>(kAudioSocketHeaderBytes)) {
    const size_t have = static_cast<size_t>(object->stream_header_count);
    size_t got = 0;
    LoopbackResult r = LoopbackReceive(Stream(object), object->stream_header + have,
                                       kAudioSocketHeaderBytes - have, true, &got);
    if (r == LoopbackResult::kOk) {
      object->stream_header_count += static_cast<int32_t>(got);
      continue;
    }
    if (r != LoopbackResult::kWouldBlock)
      End(object, r == LoopbackResult::kClosed ? kAudioMalformedInput : kAudioFailure);
    return false;
  }
  int32_t status = AudioSocketCheckHeader(object->stream_header, kAudioSocketHeaderBytes, object->format);
  if (status != kAudioOk) {
    End(object, status);
    return false;
  }
  // One flag serves both directions: here it means the header was received and accepted, in
  // AudioSocketWrite that it was sent.
  object->stream_header_done = 1;
  return true;
}

}  // namespace

// The order of checks decides the status: a damaged header is reported first, then an unknown
// version or sample width, then a bad local format, and last a mismatch between the two.
int32_t AudioSocketCheckHeader(const uint8_t* header, size_t bytes, const AudioFormat* format) {
  if (!header || bytes < kAudioSocketHeaderBytes) return kAudioMalformedInput;
  if (std::memcmp(header, kMagic, 4) != 0 || Get16(header + 10) != 0) return kAudioMalformedInput;
  if (Get16(header + 4) != kStreamVersion || Get16(header + 6) != kSocketSampleBytes)
    return kAudioUnsupportedFormat;
  if (!StreamFormatOk(format)) return kAudioCallerError;
  // Rates are compared as whole numbers, just as MakeHeader sends them, so a local 44100.5 matches
  // a received 44100.
  if (Get16(header + 8) != static_cast<uint32_t>(format->channels) ||
      Get32(header + 12) != static_cast<uint32_t>(format->rate))
    return kAudioUnsupportedFormat;
  return kAudioOk;
}

// Returns the number of samples sent, with any failure left in the object's status. The first call
// connects and sends the header before any samples, even when `count` is 0.
int32_t AudioSocketWrite(AudioObject* object, const int32_t* samples, int32_t count) {
  if (object->stream_ended) return End(object, object->stream_ended);
  if (!object->open) return End(object, kAudioFailure);
  if (!Connect(object)) return End(object, kAudioFailure);
  size_t sent = 0;
  if (!object->stream_header_done) {
    uint8_t h[kAudioSocketHeaderBytes];
    MakeHeader(object->format, h);
    if (LoopbackSend(Stream(object), h, sizeof h, &sent) != LoopbackResult::kOk)
      return End(object, kAudioFailure);
    object->stream_header_done = 1;
  }
  // Samples travel little-endian, a block at a time.
  uint8_t block[4096];
  int32_t written = 0;
  while (written < count) {
    int32_t n = count - written;
    // A block holds 1024 samples, so 2500 go out as 1024, 1024 and 452.
    if (n > static_cast<int32_t>(sizeof block / 4)) n = sizeof block / 4;
    for (int32_t i = 0; i < n; ++i) Put32(block + 4 * i, static_cast<uint32_t>(samples[written + i]));
    LoopbackResult r = LoopbackSend(Stream(object), block, static_cast<size_t>(n) * 4, &sent);
    // Only whole samples count: if a send fails after 10 bytes, 2 samples are added. Those sent
    // before the failure are still returned, and the next write gives 0 with the same status.
    written += static_cast<int32_t>(sent / 4);
    if (r != LoopbackResult::kOk) {
      End(object, kAudioFailure);
      break;
    }
  }
  return written;
}

// Makes one receive per call once the header is accepted, so it may return fewer samples than
// asked for, or none, without the stream having ended.
int32_t AudioSocketRead(AudioObject* object, int32_t* samples, int32_t count) {
  if (object->stream_ended) return End(object, object->stream_ended);
  if (!object->open) return End(object, kAudioFailure);
  if (!Connect(object)) return End(object, kAudioFailure);
  if (!object->stream_header_done && !TakeHeader(object)) return 0;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(samples);
  const size_t room = static_cast<size_t>(count) * 4;
  const size_t pending = static_cast<size_t>(object->pending_count);
  // Bytes of a sample split by the previous receive go in front, so the new bytes complete it.
  std::memcpy(bytes, object->pending, pending);
  size_t got = 0;
  LoopbackResult r = LoopbackReceive(Stream(object), bytes + pending, room - pending, true, &got);
  const size_t total = pending + got;
  const int32_t whole = static_cast<int32_t>(total / 4);
  // With 2 bytes pending and 9 received, 11 bytes give 2 samples and leave 3 for the next read. A
  // close with bytes left over means a sample was cut short, which is reported as malformed input
  // rather than end of file.
  object->pending_count = static_cast<int32_t>(total % 4);
  std::memcpy(object->pending, bytes + 4 * static_cast<size_t>(whole),
              static_cast<size_t>(object->pending_count));
  // Converts in place: each sample is read from the same four bytes it then overwrites.
  for (int32_t i = 0; i < whole; ++i)
    samples[i] = static_cast<int32_t>(Get32(bytes + 4 * static_cast<size_t>(i)));
  // A quiet spell reads nothing and the stream goes on.
  if (r == LoopbackResult::kClosed)
    End(object, object->pending_count ? kAudioMalformedInput : kAudioEndOfFile);
  else if (r != LoopbackResult::kOk && r != LoopbackResult::kWouldBlock)
    End(object, kAudioFailure);
  return whole;
}

// Objects of other kinds are left alone. The descriptors and the cell are reset afterwards, so a
// repeated call does not free the cell twice.
void AudioSocketRelease(AudioObject* object) {
  if (object->kind != kAudioSocketSender && object->kind != kAudioSocketReceiver) return;
  LoopbackClose(object->connection);
  LoopbackClose(object->socket);
  object->connection = -1;
  object->socket = -1;
  // Only a cell allocated by a listener is freed. The pointer handed to the caller at opening is
  // invalid from here on.
  if (object->owns_port_cell) AudioFree(object->port_cell);
  object->port_cell = nullptr;
  object->owns_port_cell = 0;
}

// The port cell picks the role: a null or empty one makes a listener on a new port, a filled one
// names the port to connect to. Null is returned for a wrong kind or when no object could be made;
// other failures return an object whose status must be checked.
AudioObject* AudioObjectOpenSocket(int32_t** port_cell, const AudioFormat* format, int32_t kind) {
  if (kind != kAudioSocketSender && kind != kAudioSocketReceiver) return nullptr;
  AudioObject* object = AudioNewObject(kind, format);
  if (!object) return nullptr;
  // Set before the first early return, so a half-opened object never holds 0, which could be a
  // real descriptor.
  object->socket = -1;
  object->connection = -1;
  object->address_family = 2;  // IPv4
  object->address = kLoopbackAddress;
  if (object->status != kAudioOk) return object;
  // Stays 0 until everything below has succeeded, which makes reads and writes on a failed object
  // stop at their `open` check.
  object->open = 0;
  if (!StreamFormatOk(format)) {
    object->status = kAudioCallerError;
    return object;
  }
  if (!port_cell || !*port_cell) {
    object->port_cell = static_cast<int32_t*>(AudioCalloc(1, sizeof(int32_t)));
    if (!object->port_cell) {
      object->status = kAudioOutOfMemory;
      return object;
    }
    object->owns_port_cell = 1;
    object->listener = 1;
    uint16_t port = 0;
    object->socket = LoopbackListen(&port);
    if (object->socket < 0) {
      object->status = kAudioFailure;
      return object;
    }
    object->port = port;
    *object->port_cell = port;
    // Passing the same cell to a second open makes that object the connecting end.
    if (port_cell) *port_cell = object->port_cell;
  } else {
    const int32_t port = **port_cell;
    // Checked before the narrowing to 16 bits, which would turn 65537 into port 1.
    if (port < 1 || port > 65535) {
      object->status = kAudioFailure;
      return object;
    }
    // This cell is borrowed: `owns_port_cell` is not set, so release leaves it to its owner.
    object->port_cell = *port_cell;
    object->port = static_cast<uint16_t>(port);
  }
  // No peer is connected yet; the first read or write does that through Connect.
  object->open = 1;
  return object;
}

// Data direction is separate from the connection role: a sender may listen or connect, and so may
// a receiver.
AudioObject* AudioObjectOpenSocketSender(int32_t** port_cell, const AudioFormat* format) {
  return AudioObjectOpenSocket(port_cell, format, kAudioSocketSender);
}

AudioObject* AudioObjectOpenSocketReceiver(int32_t** port_cell, const AudioFormat* format) {
  return AudioObjectOpenSocket(port_cell, format, kAudioSocketReceiver);
}
