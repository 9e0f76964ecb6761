/*
 * Builds WAV, AIFF and AU files in memory from a shape and sample data, and converts between
 * samples and raw bytes. The builders append fields in file order through the small Put functions;
 * Wav and Aiff leave the outer size at zero and patch it once the length is known. Sizes and
 * counts a shape states outright are written as given, even when they contradict the data, so a
 * test can make a damaged file. The remaining functions run sox, turn paths into the forms it and
 * the library take, and read an object to its end.
 */
#include "tests/audio/soundobj/sound_test_util.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/win/paths.h"

namespace sound_test {

void PutLe16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void PutLe32(Bytes& b, uint32_t v) {
  PutLe16(b, v & 0xFFFF);
  PutLe16(b, v >> 16);
}
void PutBe16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
void PutBe32(Bytes& b, uint32_t v) {
  PutBe16(b, v >> 16);
  PutBe16(b, v & 0xFFFF);
}
void PutTag(Bytes& b, const char* tag) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(tag[i]));
}
// Overwrites four bytes in place, so the buffer must already reach at + 4.
void SetLe32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void SetBe32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * (3 - i)));
}

// Writes a sign and exponent word followed by a 64-bit mantissa whose top bit is explicit. For
// 44100, frexp gives an exponent of 16, the biased value is 16398 (0x400E), and the bytes are 40
// 0E AC 44 and six zeros. Zero and negative rates come out as ten zero bytes.
void PutExtended(Bytes& b, double rate) {
  uint8_t e[10] = {};
  if (std::isnan(rate)) {
    e[0] = 0x7F, e[1] = 0xFF, e[2] = 0xC0;
  } else if (rate > 0) {
    int exp;
    double m = std::frexp(rate, &exp);  // rate = m * 2^exp, 0.5 <= m < 1
    int biased = exp - 1 + 16383;
    uint64_t mant = static_cast<uint64_t>(std::ldexp(m, 64));
    e[0] = static_cast<uint8_t>(biased >> 8);
    e[1] = static_cast<uint8_t>(biased);
    for (int i = 0; i < 8; ++i) e[2 + i] = static_cast<uint8_t>(mant >> (56 - 8 * i));
  }
  b.insert(b.end(), e, e + 10);
}

Bytes Wav(const WavShape& s, const Bytes& data) {
  Bytes b;
  PutTag(b, "RIFF");
  PutLe32(b, 0);
  PutTag(b, "WAVE");
  b.insert(b.end(), s.before_fmt.begin(), s.before_fmt.end());
  PutTag(b, "fmt ");
  // The extensible form needs 40 bytes: the basic 16, a 2-byte extension size and the 22 bytes it
  // announces. A smaller request is raised to that, and a larger one is filled with zeros.
  uint32_t fmt_size = s.extensible ? (s.fmt_size < 40 ? 40 : s.fmt_size) : s.fmt_size;
  PutLe32(b, fmt_size);
  size_t fmt_at = b.size();
  PutLe16(b, s.extensible ? 0xFFFE : s.tag);
  PutLe16(b, s.channels);
  PutLe32(b, s.rate);
  uint32_t align = s.block_align >= 0 ? static_cast<uint32_t>(s.block_align) : s.channels * (s.bits / 8u);
  PutLe32(b, s.rate * align);
  PutLe16(b, align);
  PutLe16(b, s.bits);
  if (s.extensible) {
    PutLe16(b, 22);
    PutLe16(b, s.valid_bits ? s.valid_bits : s.bits);
    PutLe32(b, 0);
    PutLe16(b, s.tag);
    // The format tag just written and these fourteen bytes together form the 16-byte subformat
    // identifier.
    const uint8_t guid[14] = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    b.insert(b.end(), guid, guid + 14);
  }
  while (b.size() < fmt_at + fmt_size) b.push_back(0);
  b.insert(b.end(), s.between.begin(), s.between.end());
  PutTag(b, "data");
  PutLe32(b, s.data_size >= 0 ? static_cast<uint32_t>(s.data_size) : static_cast<uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  // RIFF chunks start on even offsets. The pad byte is left out of the data chunk's size but
  // counted in the outer size below.
  if (data.size() & 1) b.push_back(0);
  SetLe32(b, 4, static_cast<uint32_t>(b.size() - 8));
  return b;
}

Bytes Aiff(const AiffShape& s, const Bytes& data) {
  Bytes b;
  PutTag(b, "FORM");
  PutBe32(b, 0);
  PutTag(b, s.aifc ? "AIFC" : "AIFF");
  b.insert(b.end(), s.before_comm.begin(), s.before_comm.end());
  PutTag(b, "COMM");
  uint32_t comm_size = s.comm_size ? s.comm_size : (s.aifc ? 24 : 18);
  PutBe32(b, comm_size);
  size_t comm_at = b.size();
  PutBe16(b, s.channels);
  // Rounded up to whole bytes, so 12-bit samples take two. 400 bytes of 16-bit stereo then give
  // 400 / (2 * 2) = 100 frames; zero bits or channels give 0 and avoid a division by zero.
  uint32_t bytes = (s.bits + 7u) / 8u;
  uint32_t frames =
      s.frames != 0xFFFFFFFF
          ? s.frames
          : (bytes && s.channels ? static_cast<uint32_t>(data.size() / (bytes * s.channels)) : 0);
  PutBe32(b, frames);
  PutBe16(b, s.bits);
  PutExtended(b, s.rate);
  if (s.aifc && comm_size >= 22) {
    PutTag(b, s.compression);
    b.push_back(0);
    b.push_back(0);
  }
  while (b.size() < comm_at + comm_size) b.push_back(0);
  // Cuts the chunk when the shape asks for less than was written, as with a COMM size below 18.
  b.resize(comm_at + comm_size);
  if (s.with_ssnd) {
    PutTag(b, "SSND");
    // The chunk's size covers its own offset and block-size words, hence the 8: 100 data bytes at
    // offset 0 give 108.
    PutBe32(b, s.ssnd_size >= 0 ? static_cast<uint32_t>(s.ssnd_size)
                                : static_cast<uint32_t>(8 + s.ssnd_offset + data.size()));
    PutBe32(b, s.ssnd_offset);
    PutBe32(b, 0);
    for (uint32_t i = 0; i < s.ssnd_offset; ++i) b.push_back(0);
    b.insert(b.end(), data.begin(), data.end());
    if (b.size() & 1) b.push_back(0);
  }
  b.insert(b.end(), s.after_ssnd.begin(), s.after_ssnd.end());
  SetBe32(b, 4, static_cast<uint32_t>(b.size() - 8));
  return b;
}

// The six fields take 24 bytes, and zeros fill up to header_size, so the default 28 adds four.
// Filling stops at 4096 bytes, which lets a shape claim a huge header without building one.
Bytes Au(const AuShape& s, const Bytes& data) {
  Bytes b;
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(s.magic[i]));
  auto put = [&](uint32_t v) { s.little_endian ? PutLe32(b, v) : PutBe32(b, v); };
  put(s.header_size);
  put(s.data_size >= 0 ? static_cast<uint32_t>(s.data_size) : static_cast<uint32_t>(data.size()));
  put(s.encoding);
  put(s.rate);
  put(s.channels);
  while (b.size() < s.header_size && b.size() < 4096) b.push_back(0);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

std::vector<int32_t> Ramp(int bits, size_t count) {
  std::vector<int32_t> v(count);
  uint32_t state = 12345;
  const int64_t lo = -(int64_t{1} << (bits - 1)), hi = (int64_t{1} << (bits - 1)) - 1;
  for (size_t i = 0; i < count; ++i) {
    // The extremes come first, then 0 and -1; for 16 bits that is -32768, 32767, 0, -1. They are
    // computed in 64 bits so that a width of 32 does not overflow.
    if (i < 4) {
      v[i] = static_cast<int32_t>(i == 0 ? lo : i == 1 ? hi : i == 2 ? 0 : -1);
      continue;
    }
    state = state * 1664525u + 1013904223u;
    v[i] = static_cast<int32_t>(static_cast<int32_t>(state) >> (32 - bits));
  }
  return v;
}

Bytes RawLe(const std::vector<int32_t>& samples, int bits) {
  Bytes b;
  for (int32_t s : samples)
    for (int i = 0; i < bits / 8; ++i) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(s) >> (8 * i)));
  return b;
}

std::vector<int32_t> FromRawLe(const Bytes& bytes, int bits) {
  std::vector<int32_t> v;
  const size_t w = static_cast<size_t>(bits / 8);
  for (size_t at = 0; at + w <= bytes.size(); at += w) {
    uint32_t u = 0;
    for (size_t i = 0; i < w; ++i) u |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
    // Moving the sample to the top and back extends its sign: at 16 bits the bytes 00 80 become
    // -32768.
    v.push_back(static_cast<int32_t>(u << (32 - bits)) >> (32 - bits));
  }
  return v;
}

// The command goes through the shell, so paths need Quote. A missing sox also gives false, and its
// messages are discarded.
bool Sox(const std::string& args) {
  std::string command = "sox -V1 " + args + " 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

std::string Win(const std::filesystem::path& p) { return LinuxPathToWindows(p.string()); }

std::string Quote(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

std::vector<int32_t> ReadAll(AudioObject* object) {
  std::vector<int32_t> all;
  int32_t block[777];
  for (;;) {
    int32_t got = 0;
    int32_t status = AudioObjectRead(object, block, 777, &got);
    all.insert(all.end(), block, block + got);
    // A short block counts as the end, and its samples have already been kept. The status is not
    // passed on.
    if (status != 0 || got < 777) break;
  }
  return all;
}

}  // namespace sound_test
