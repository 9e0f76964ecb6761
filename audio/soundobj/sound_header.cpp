#include "audio/soundobj/sound_header.h"

#include <cmath>
#include <cstring>

#include "audio/soundobj/audio_object.h"

namespace {

// A file below 1 kHz is a valid file, but the conversion to the mixer's rate would multiply its data
// many times over; such rates (and those above 1 MHz) are refused as unsupported.
constexpr double kMinRate = 1000.0;
constexpr double kMaxRate = 1000000.0;
constexpr int64_t kMaxSamples = 0x7FFFFFFF;

// Random access to the bytes of the file from the stream's position at entry; restores it on exit.
class HeaderBytes {
 public:
  explicit HeaderBytes(std::FILE* file) : file_(file) {}
  ~HeaderBytes() {
    if (ok_) std::fseek(file_, base_, SEEK_SET);
  }
  bool Open() {
    base_ = std::ftell(file_);
    if (base_ < 0 || std::fseek(file_, 0, SEEK_END) != 0) return false;
    long end = std::ftell(file_);
    if (end < base_ || std::fseek(file_, base_, SEEK_SET) != 0) return false;
    size_ = static_cast<int64_t>(end - base_);
    ok_ = true;
    return true;
  }
  int64_t size() const { return size_; }
  bool Read(int64_t offset, void* out, size_t n) {
    if (offset < 0 || offset > size_ || static_cast<int64_t>(n) > size_ - offset) return false;
    if (std::fseek(file_, static_cast<long>(base_ + offset), SEEK_SET) != 0) return false;
    return std::fread(out, 1, n, file_) == n;
  }
  bool Fits(int64_t offset, int64_t n) const {
    return offset >= 0 && n >= 0 && offset <= size_ && n <= size_ - offset;
  }

 private:
  std::FILE* file_;
  long base_ = 0;
  int64_t size_ = 0;
  bool ok_ = false;
};

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t Be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
bool Is(const uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

// 0 for the rates the library handles, 7 for none at all, 9 for a real rate out of its range.
int32_t CheckRate(double rate) {
  if (!std::isfinite(rate) || !(rate > 0)) return kAudioMalformedInput;
  return (rate >= kMinRate && rate <= kMaxRate) ? kAudioOk : kAudioUnsupportedFormat;
}

// 0 for the channel counts the library handles, 7 for none at all, 9 for the rest.
int32_t CheckChannels(uint32_t channels) {
  if (channels == 0) return kAudioMalformedInput;
  return (channels == 1 || channels == 2 || channels == 4) ? kAudioOk : kAudioUnsupportedFormat;
}

// Whole frames of `bytes_per_frame` in `bytes`, as samples; refuses what the 32-bit length cannot hold.
int32_t CountSamples(int64_t bytes, int64_t bits_per_sample, int32_t channels, SoundHeader* h) {
  int64_t frames = bytes * 8 / (bits_per_sample * channels);
  int64_t samples = frames * channels;
  if (samples > kMaxSamples) return kAudioUnsupportedFormat;
  h->samples = samples;
  return kAudioOk;
}

// The 80-bit IEEE extended rate of an AIFF COMM chunk.
double ExtendedToDouble(const uint8_t* p) {
  int exponent = ((p[0] & 0x7F) << 8) | p[1];
  uint64_t mantissa = 0;
  for (int i = 0; i < 8; ++i) mantissa = (mantissa << 8) | p[2 + i];
  if (exponent == 0 && mantissa == 0) return 0.0;
  if (exponent == 0x7FFF) return NAN;
  double value = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
  return (p[0] & 0x80) ? -value : value;
}

int32_t ReadWav(HeaderBytes& in, SoundHeader* h) {
  uint8_t b[40];
  if (!in.Read(0, b, 12) || !Is(b, "RIFF") || !Is(b + 8, "WAVE")) return kAudioMalformedInput;
  const int64_t size = in.size();
  // The format chunk comes first (other chunks before it are skipped), then the data chunk.
  int64_t off = 12;
  uint32_t fmt_size = 0;
  for (;;) {
    if (!in.Read(off, b, 8)) return kAudioMalformedInput;
    uint32_t n = Le32(b + 4);
    if (Is(b, "fmt ")) {
      fmt_size = n;
      break;
    }
    off += 8 + static_cast<int64_t>(n) + (n & 1);
  }
  // libsox skips what is left of the format chunk without the pad byte, so an odd size would put it
  // out of step with the chunk walk.
  if (fmt_size < 16 || (fmt_size & 1) || !in.Fits(off + 8, fmt_size)) return kAudioMalformedInput;
  if (!in.Read(off + 8, b, fmt_size < 40 ? fmt_size : 40)) return kAudioMalformedInput;
  uint16_t tag = Le16(b);
  uint32_t channels = Le16(b + 2);
  uint32_t rate = Le32(b + 4);
  uint32_t align = Le16(b + 12);
  uint32_t bits = Le16(b + 14);
  if (tag == 0xFFFE) {
    if (fmt_size < 40 || Le16(b + 16) < 22) return kAudioMalformedInput;
    if (Le16(b + 18) != bits) return kAudioUnsupportedFormat;  // padded samples
    tag = Le16(b + 24);
  }
  if (int32_t st = CheckChannels(channels)) return st;
  if (int32_t st = CheckRate(rate)) return st;
  switch (tag) {
    case 1:
      if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return kAudioUnsupportedFormat;
      h->encoding = bits == 8 ? kAudioEncodingUnsigned : kAudioEncodingSigned;
      break;
    case 6:
    case 7:
      if (bits != 8) return kAudioMalformedInput;
      h->encoding = tag == 7 ? kAudioEncodingUlaw : kAudioEncodingAlaw;
      break;
    default:
      return kAudioUnsupportedFormat;
  }
  if (align != channels * (bits / 8)) return kAudioMalformedInput;
  off += 8 + fmt_size;
  uint32_t data_size = 0;
  for (;;) {
    if (!in.Read(off, b, 8)) return kAudioMalformedInput;
    uint32_t n = Le32(b + 4);
    if (Is(b, "data")) {
      data_size = n;
      break;
    }
    off += 8 + static_cast<int64_t>(n) + (n & 1);
  }
  h->file_kind = kAudioFileKindWav;
  h->channels = static_cast<int32_t>(channels);
  h->bytes_per_sample = static_cast<int32_t>(bits / 8);
  h->stored_bits = bits;
  h->rate = rate;
  h->data_offset = off + 8;
  h->big_endian = false;
  h->sox_type = "wav";
  int64_t present = size - h->data_offset;
  if (present > data_size) present = data_size;
  return CountSamples(present, bits, h->channels, h);
}

// A MARK chunk as libsox reads it. Its count of bytes left can run below zero when a mark's fixed
// fields use up the chunk; libsox then skips about 4 GiB one byte at a time.
int32_t CheckMarks(HeaderBytes& in, int64_t body, uint32_t n) {
  uint32_t left = n;
  uint32_t count = 0;
  int64_t at = body;
  if (left >= 2) {
    uint8_t c[2];
    if (!in.Read(at, c, 2)) return kAudioMalformedInput;
    count = Be16(c);
    left -= 2;
    at += 2;
  }
  if (count > 32) count = 32;
  for (uint32_t i = 0; i < count && left; ++i) {
    if (left < 6) break;
    left -= 6;
    at += 6;
    if (left == 0) return kAudioMalformedInput;
    uint8_t length;
    if (!in.Read(at, &length, 1)) return kAudioMalformedInput;
    ++at;
    --left;
    uint32_t name = length > left ? left : length;
    at += name;
    left -= name;
    if ((name & 1) == 0 && left) {
      --left;
      ++at;
    }
  }
  return kAudioOk;
}

// A COMT chunk as libsox reads it: every comment inside the chunk, their texts together within 64 KiB,
// and `used` set to the bytes libsox takes, which its own count of what it read decides.
int32_t CheckComments(HeaderBytes& in, int64_t body, uint32_t n, int64_t* used) {
  uint8_t c[8];
  if (n < 2 || !in.Read(body, c, 2)) return kAudioMalformedInput;
  const uint32_t count = Be16(c);
  uint32_t text = 0;
  uint32_t counted = 2;  // 32-bit, as libsox keeps it
  int64_t at = 2;
  for (uint32_t i = 0; i < count; ++i) {
    if (at + 8 > n || !in.Read(body + at, c, 8)) return kAudioMalformedInput;
    const uint32_t length = Be16(c + 6);
    if (text + length > 0xFFFF) return kAudioMalformedInput;
    text += length;
    at += 8 + length + (length & 1);
    if (at > n) return kAudioMalformedInput;
    counted += text + 8 + (length & 1);
  }
  *used = at + (counted < n ? n - counted : 0);
  return kAudioOk;
}

int32_t ReadAiff(HeaderBytes& in, SoundHeader* h) {
  uint8_t b[24];
  if (!in.Read(0, b, 12) || !Is(b, "FORM") || (!Is(b + 8, "AIFF") && !Is(b + 8, "AIFC")))
    return kAudioMalformedInput;
  const bool aifc = Is(b + 8, "AIFC");
  const int64_t size = in.size();
  bool have_comm = false, have_ssnd = false;
  uint32_t channels = 0, frames = 0, bits = 0;
  double rate = 0;
  bool big_endian = true;
  int64_t data_offset = 0, data_size = 0;
  // Walk the chunks exactly as libsox will, refusing any whose size would send it reading past the end
  // of the file, out of step with the chunk boundaries or into a count that runs below zero (it then
  // reads gigabytes byte by byte). libsox reads a chunk name as a string: a NUL or newline byte ends
  // it early, and the size follows right after that byte.
  int64_t off = 12;
  for (;;) {
    char id[4] = {};
    int id_length = 0;
    int64_t at = off;
    bool ended = false;
    while (id_length < 4) {
      uint8_t c;
      if (!in.Read(at, &c, 1)) {
        ended = true;
        break;
      }
      ++at;
      if (c == 0 || c == '\n') break;
      id[id_length++] = static_cast<char>(c);
    }
    if (ended) break;
    const bool named = id_length == 4;
    auto is = [&](const char* tag) { return named && std::memcmp(id, tag, 4) == 0; };
    if (!in.Read(at, b, 4)) {
      // A whole name with no size after it would leave libsox reading a size it never got.
      if (named) return kAudioMalformedInput;
      break;
    }
    uint32_t n = Be32(b);
    const int64_t body = at + 4;
    const bool fits = in.Fits(body, n);
    int64_t next = body + n;
    if (is("COMM")) {
      if (n < 18 || (n > 18 && n < 22) || (n & 1) || !fits) return kAudioMalformedInput;
      uint8_t c[22];
      if (!in.Read(body, c, n > 18 ? 22 : 18)) return kAudioMalformedInput;
      channels = Be16(c);
      frames = Be32(c + 2);
      bits = Be16(c + 6);
      rate = ExtendedToDouble(c + 8);
      big_endian = true;
      if (n > 18) {
        if (Is(c + 18, "sowt")) {
          big_endian = false;
        } else if (!Is(c + 18, "NONE") && !Is(c + 18, "twos")) {
          return kAudioUnsupportedFormat;
        }
      }
      have_comm = true;
      next = body + n;
    } else if (is("SSND")) {
      uint8_t s[8];
      if (n < 8 || !in.Read(body, s, 8)) return kAudioMalformedInput;
      uint32_t offset = Be32(s);
      if (offset > n - 8 || !in.Fits(body + 8, offset)) return kAudioMalformedInput;
      data_offset = body + 8 + offset;
      data_size = static_cast<int64_t>(n) - 8 - offset;
      have_ssnd = true;
      next = body + n + (n & 1);
    } else if (is("MARK")) {
      if ((n & 1) || !fits) return kAudioMalformedInput;
      if (int32_t st = CheckMarks(in, body, n)) return st;
      next = body + n;
    } else if (is("COMT")) {
      if ((n & 1) || !fits) return kAudioMalformedInput;
      int64_t used = 0;
      if (int32_t st = CheckComments(in, body, n, &used)) return st;
      next = body + used;
    } else if (is("INST")) {
      if (n != 20 || !fits) return kAudioMalformedInput;
      next = body + n;
    } else if (is("ALCH")) {
      uint8_t c[4];
      if (!in.Read(body, c, 4)) return kAudioMalformedInput;
      uint32_t m = Be32(c);
      if (!in.Fits(body + 4, m)) return kAudioMalformedInput;
      next = body + 4 + m;
    } else if (is("APPL") || is("ANNO") || is("AUTH") || is("NAME") || is("(c) ") || is("ID3 ")) {
      if (!in.Fits(body, static_cast<int64_t>(n) + (n & 1))) return kAudioMalformedInput;
      next = is("ID3 ") ? body + n : body + n + (n & 1);
    } else if (n & 1) {
      // Versions of libsox differ on whether the pad byte after an odd-sized chunk of another kind is
      // skipped; what follows it would be read out of step by one of them.
      if (body + n + 1 < size) return kAudioMalformedInput;
      break;
    }
    if (next > size) break;
    off = next;
  }
  if (!have_comm || !have_ssnd) return kAudioMalformedInput;
  if (bits == 0 || bits > 32) return bits == 0 ? kAudioMalformedInput : kAudioUnsupportedFormat;
  if (int32_t st = CheckChannels(channels)) return st;
  if (int32_t st = CheckRate(rate)) return st;
  if (data_offset > size) return kAudioMalformedInput;
  uint32_t stored = (bits + 7) / 8 * 8;
  h->file_kind = aifc ? kAudioFileKindAifc : kAudioFileKindAiff;
  h->channels = static_cast<int32_t>(channels);
  h->bytes_per_sample = static_cast<int32_t>(stored / 8);
  h->encoding = kAudioEncodingSigned;
  h->stored_bits = stored;
  h->rate = rate;
  h->data_offset = data_offset;
  h->big_endian = big_endian;
  h->sox_type = aifc ? "aifc" : "aiff";
  int64_t present = size - data_offset;
  if (present > data_size) present = data_size;
  if (int32_t st = CountSamples(present, stored, h->channels, h)) return st;
  int64_t declared = static_cast<int64_t>(frames) * channels;
  if (declared < h->samples) h->samples = declared;
  return kAudioOk;
}

int32_t ReadAu(HeaderBytes& in, SoundHeader* h) {
  uint8_t b[24];
  if (!in.Read(0, b, 24)) return kAudioMalformedInput;
  bool big_endian;
  if (Is(b, ".snd") || Is(b, ".sd\0")) {
    big_endian = true;
  } else if (Is(b, "dns.") || std::memcmp(b, "\0ds.", 4) == 0) {
    big_endian = false;
  } else {
    return kAudioMalformedInput;
  }
  auto u32 = [&](int at) { return big_endian ? Be32(b + at) : Le32(b + at); };
  uint32_t header_size = u32(4), data_size = u32(8), code = u32(12), rate = u32(16), channels = u32(20);
  if (header_size < 24 || header_size > in.size()) return kAudioMalformedInput;
  uint32_t bits;
  switch (code) {
    case 1:
      h->encoding = kAudioEncodingUlaw, h->bytes_per_sample = 1, bits = 8;
      break;
    case 27:
      h->encoding = kAudioEncodingAlaw, h->bytes_per_sample = 1, bits = 8;
      break;
    case 2:
    case 3:
    case 4:
    case 5:
      h->encoding = kAudioEncodingSigned;
      h->bytes_per_sample = static_cast<int32_t>(code - 1);
      bits = 8 * (code - 1);
      break;
    // G.721 and G.723 decode to 16-bit linear.
    case 23:
      h->encoding = kAudioEncodingSigned, h->bytes_per_sample = 2, bits = 4;
      break;
    case 25:
      h->encoding = kAudioEncodingSigned, h->bytes_per_sample = 2, bits = 3;
      break;
    case 26:
      h->encoding = kAudioEncodingSigned, h->bytes_per_sample = 2, bits = 5;
      break;
    default:
      return kAudioUnsupportedFormat;
  }
  if (int32_t st = CheckChannels(channels)) return st;
  if (int32_t st = CheckRate(rate)) return st;
  h->file_kind = kAudioFileKindAu;
  h->channels = static_cast<int32_t>(channels);
  h->stored_bits = bits;
  h->rate = rate;
  h->data_offset = header_size;
  h->big_endian = big_endian;
  h->sox_type = "au";
  int64_t present = in.size() - header_size;
  if (data_size != 0xFFFFFFFFu && present > data_size) present = data_size;
  return CountSamples(present, bits, h->channels, h);
}

int32_t ReadSf(HeaderBytes& in, SoundHeader* h) {
  constexpr int64_t kHeader = 1024;
  static const struct {
    uint8_t id[4];
    bool big_endian;
  } kIds[] = {{{0x64, 0xA3, 1, 0}, false}, {{0, 1, 0xA3, 0x64}, true},  {{0x64, 0xA3, 2, 0}, true},
              {{0, 2, 0xA3, 0x64}, false}, {{0x64, 0xA3, 3, 0}, false}, {{0, 3, 0xA3, 0x64}, true},
              {{0x64, 0xA3, 4, 0}, true}};
  uint8_t b[16];
  if (in.size() < kHeader || !in.Read(0, b, 16)) return kAudioMalformedInput;
  int which = -1;
  for (int i = 0; i < 7; ++i)
    if (std::memcmp(b, kIds[i].id, 4) == 0) which = i;
  if (which < 0) return kAudioMalformedInput;
  const bool big_endian = kIds[which].big_endian;
  auto u32 = [&](const uint8_t* p) { return big_endian ? Be32(p) : Le32(p); };
  uint32_t raw_rate = u32(b + 4);
  float rate;
  std::memcpy(&rate, &raw_rate, 4);
  uint32_t channels = u32(b + 8), code = u32(b + 12);
  switch (code) {
    case 0x00001:
      h->encoding = kAudioEncodingSigned, h->bytes_per_sample = 1;
      break;
    case 0x10001:
      h->encoding = kAudioEncodingAlaw, h->bytes_per_sample = 1;
      break;
    case 0x20001:
      h->encoding = kAudioEncodingUlaw, h->bytes_per_sample = 1;
      break;
    case 0x00002:
      h->encoding = kAudioEncodingSigned, h->bytes_per_sample = 2;
      break;
    case 0x00003:
      h->encoding = kAudioEncodingSigned, h->bytes_per_sample = 3;
      break;
    case 0x40004:
      h->encoding = kAudioEncodingSigned, h->bytes_per_sample = 4;
      break;
    default:
      return kAudioUnsupportedFormat;
  }
  // The codes after the fixed fields must end inside the 1024-byte header.
  int64_t at = 16;
  for (;;) {
    uint8_t c[4];
    if (at + 4 > kHeader || !in.Read(at, c, 4)) return kAudioMalformedInput;
    uint16_t tag = big_endian ? Be16(c) : Le16(c);
    uint16_t n = big_endian ? Be16(c + 2) : Le16(c + 2);
    at += 4;
    if (tag == 0) break;
    at += n;
  }
  if (at > kHeader) return kAudioMalformedInput;
  if (int32_t st = CheckChannels(channels)) return st;
  if (int32_t st = CheckRate(rate)) return st;
  h->file_kind = kAudioFileKindSf;
  h->channels = static_cast<int32_t>(channels);
  h->stored_bits = static_cast<uint32_t>(h->bytes_per_sample) * 8;
  h->rate = rate;
  h->data_offset = kHeader;
  h->big_endian = big_endian;
  h->sox_type = "sf";
  return CountSamples(in.size() - kHeader, h->stored_bits, h->channels, h);
}

}  // namespace

int32_t ReadSoundHeader(std::FILE* file, int16_t file_kind, SoundHeader* header) {
  if (!file || !header) return kAudioInternalError;
  *header = SoundHeader{};
  HeaderBytes in(file);
  if (!in.Open()) return kAudioFileError;
  switch (file_kind) {
    case kAudioFileKindWav:
      return ReadWav(in, header);
    case kAudioFileKindAiff:
    case kAudioFileKindAifc:
      return ReadAiff(in, header);
    case kAudioFileKindAu:
      return ReadAu(in, header);
    case kAudioFileKindSf:
      return ReadSf(in, header);
    default:
      return kAudioUnsupportedFormat;
  }
}
