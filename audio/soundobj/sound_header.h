// The library's own look at a sound file's header before libsox gets the file: every size, count,
// rate and channel number is checked against the bytes that are really there, so libsox only ever
// parses headers that make sense, and the length the library reports never exceeds the data present.
#pragma once

#include <cstdint>
#include <cstdio>

struct SoundHeader {
  int16_t file_kind = 0;  // kAudioFileKind* of the header found
  int32_t channels = 0;
  int32_t bytes_per_sample =
      0;                     // as the library reports it (2 for G.721/G.723 data, which decodes to 16 bits)
  int32_t encoding = 0;      // kAudioEncoding*
  uint32_t stored_bits = 0;  // bits per stored sample, as libsox will report them (4 for G.721)
  double rate = 0;
  int64_t data_offset = 0;
  int64_t samples = 0;  // whole frames present in the file, counted in samples
  bool big_endian = false;
  const char* sox_type = nullptr;  // libsox's handler for the file
};

// Reads the header of the `file_kind` file (kAudioFileKindWav, Aiff, Aifc, Au or Sf) that starts at the
// stream's current position, and leaves the stream there. Returns 0, 6 (the stream cannot be read or
// positioned), 7 (the header is damaged or inconsistent) or 9 (a well-formed file of a kind, encoding,
// width or channel count the library does not handle).
int32_t ReadSoundHeader(std::FILE* file, int16_t file_kind, SoundHeader* header);
