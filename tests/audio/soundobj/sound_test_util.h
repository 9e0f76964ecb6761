// Helpers for the sound-object tests: sound files built byte by byte, ramps, and the sox command as an
// oracle for what a file holds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/soundobj/audio_object.h"

namespace sound_test {

using Bytes = std::vector<uint8_t>;

void PutLe16(Bytes& b, uint32_t v);
void PutLe32(Bytes& b, uint32_t v);
void PutBe16(Bytes& b, uint32_t v);
void PutBe32(Bytes& b, uint32_t v);
void PutTag(Bytes& b, const char* tag);
void SetLe32(Bytes& b, size_t at, uint32_t v);
void SetBe32(Bytes& b, size_t at, uint32_t v);
// The 80-bit extended form of `rate`, as AIFF's COMM chunk holds it.
void PutExtended(Bytes& b, double rate);

struct WavShape {
  uint16_t tag = 1;
  uint16_t channels = 1;
  uint32_t rate = 44100;
  uint16_t bits = 16;
  int32_t block_align = -1;  // -1: channels x bits / 8
  uint32_t fmt_size = 16;
  Bytes before_fmt;        // whole chunks placed before "fmt "
  Bytes between;           // whole chunks between "fmt " and "data"
  int64_t data_size = -1;  // -1: the data's own size
  bool extensible = false;
  uint16_t valid_bits = 0;  // extensible: 0 means bits
};
Bytes Wav(const WavShape& shape, const Bytes& data);

struct AiffShape {
  bool aifc = false;
  const char* compression = "NONE";
  uint16_t channels = 1;
  uint32_t frames = 0xFFFFFFFF;  // -1: from the data
  uint16_t bits = 16;
  double rate = 44100;
  uint32_t comm_size = 0;  // 0: 18 (AIFF) or 24 (AIFF-C)
  uint32_t ssnd_offset = 0;
  int64_t ssnd_size = -1;
  Bytes before_comm;  // whole chunks before COMM
  Bytes after_ssnd;   // whole chunks after SSND
  bool with_ssnd = true;
};
Bytes Aiff(const AiffShape& shape, const Bytes& data);

struct AuShape {
  const char* magic = ".snd";
  bool little_endian = false;
  uint32_t header_size = 28;
  int64_t data_size = -1;
  uint32_t encoding = 3;
  uint32_t rate = 8000;
  uint32_t channels = 1;
};
Bytes Au(const AuShape& shape, const Bytes& data);

// Samples covering the whole range of `bits` (signed, right-justified), deterministic.
std::vector<int32_t> Ramp(int bits, size_t count);
// Little-endian signed raw bytes of right-justified samples.
Bytes RawLe(const std::vector<int32_t>& samples, int bits);
std::vector<int32_t> FromRawLe(const Bytes& bytes, int bits);

// The Windows name the studio's code would hand the library for a Linux path.
std::string Win(const std::filesystem::path& p);

// Runs the sox command with `args` (paths already quoted); true when it succeeded.
bool Sox(const std::string& args);
std::string Quote(const std::filesystem::path& p);

// Every sample an object delivers.
std::vector<int32_t> ReadAll(AudioObject* object);

}  // namespace sound_test
