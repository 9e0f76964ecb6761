// Type detection and the header checks: every damaged or hostile file gives its status and no crash,
// and a file that opens never reports more samples than it holds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "audio/soundobj/audio_object.h"
#include "audio/soundobj/soundobj_testing.h"
#include "tests/audio/soundobj/sound_test_util.h"
#include "tests/support/test_support.h"

using namespace sound_test;

namespace {

// Builds sound files in memory, bends one header field or chunk at a time, writes them to a
// temporary directory and checks what opening them reports. The table pairs each recipe with its
// expected status and, for files that open, the length and sometimes the kind. Opening returns an
// object in either case, so the tests ask for its error first and then read from it. The tests
// after the table cover kind by content, byte order, streams with a given kind, handler lookup,
// empty files and headers cut at each byte.
Bytes Samples16(size_t count) {
  Bytes b;
  for (size_t i = 0; i < count; ++i) PutLe16(b, static_cast<uint32_t>(i * 300));
  return b;
}
// The same values as Samples16 with the bytes swapped, so a big-endian file and a little-endian
// one should read back alike.
Bytes Samples16Be(size_t count) {
  Bytes b;
  for (size_t i = 0; i < count; ++i) PutBe16(b, static_cast<uint32_t>(i * 300));
  return b;
}
// The declared `size` and the zero bytes that really follow are separate, so a chunk can claim
// more than it has. With `body` 0 the caller appends the contents itself and `size` must count
// them.
Bytes Chunk(const char* tag, uint32_t size, size_t body, bool big_endian) {
  Bytes b;
  PutTag(b, tag);
  // RIFF chunks store their size little-endian, AIFF chunks big-endian.
  big_endian ? PutBe32(b, size) : PutLe32(b, size);
  b.resize(b.size() + body, 0);
  return b;
}

// A COMM chunk for 16-bit samples at 44100 Hz, for chunks a file hides after its first one.
Bytes StereoComm(uint32_t frames) {
  // The 18 bytes are 2 for channels, 4 for frames, 2 for sample bits and 10 for the rate as an
  // 80-bit float.
  Bytes b = Chunk("COMM", 18, 0, true);
  PutBe16(b, 2);
  PutBe32(b, frames);
  PutBe16(b, 16);
  PutExtended(b, 44100);
  return b;
}

WavShape Spec16() { return WavShape{}; }

struct Case {
  const char* name;
  // A function rather than finished bytes, so a file is built only when its case runs.
  std::function<Bytes()> make;
  int32_t status;
  // Counts samples over all channels. The default -1 means no check, because 0 is a real
  // expectation for files without samples.
  int32_t length = -1;  // checked when the file opens
  int16_t kind = 0;     // checked when the file opens
};

const std::vector<Case>& Cases() {
  // Built on the first call and kept for the whole run, so the returned reference stays valid.
  static const std::vector<Case> cases = {
      {"100-byte file", [] { return Bytes(100, 'x'); }, kAudioFileError},
      {"empty file", [] { return Bytes(); }, kAudioFileError},
      {"valid WAV cut to 131 bytes",
       [] {
         Bytes b = Wav(Spec16(), Samples16(100));
         // One byte below the 132 that detection reads, so the file counts as too short although
         // its header is whole.
         b.resize(131);
         return b;
       },
       kAudioFileError},
      {"RIFF but not WAVE",
       [] {
         Bytes b = Wav(Spec16(), Samples16(100));
         // Byte 11 is the last letter of the form type. RIFF itself is intact, so the type has to
         // be checked as well.
         b[11] = 'X';
         return b;
       },
       kAudioUnsupportedFormat},
      {"unknown magic",
       [] {
         Bytes b = Wav(Spec16(), Samples16(100));
         b[0] = 'X';
         return b;
       },
       kAudioUnsupportedFormat},
      {"FORM of another type",
       [] {
         Bytes b = Aiff(AiffShape{}, Samples16Be(100));
         b[11] = 'X';
         return b;
       },
       kAudioUnsupportedFormat},
      {"plain WAV", [] { return Wav(Spec16(), Samples16(100)); }, kAudioOk, 100, kAudioFileKindWav},
      {"WAV fmt chunk too short",
       [] {
         WavShape s;
         // 14 bytes end just before the bits-per-sample field, which a PCM header needs.
         s.fmt_size = 14;
         return Wav(s, Samples16(100));
       },
       kAudioMalformedInput},
      {"WAV fmt chunk of odd size",
       [] {
         WavShape s;
         s.fmt_size = 17;
         return Wav(s, Samples16(100));
       },
       kAudioMalformedInput},
      {"WAV with no channels",
       [] {
         WavShape s;
         s.channels = 0;
         // Keeps a block align that fits one 16-bit sample, so the channel count is what is wrong
         // here.
         s.block_align = 2;
         return Wav(s, Samples16(100));
       },
       kAudioMalformedInput},
      {"WAV with 3 channels",
       [] {
         WavShape s;
         s.channels = 3;
         // 99 samples are 33 whole frames, so the refusal is due to the channel count and not to a
         // broken last frame.
         return Wav(s, Samples16(99));
       },
       kAudioUnsupportedFormat},
      {"WAV with 6 channels",
       [] {
         WavShape s;
         s.channels = 6;
         return Wav(s, Samples16(96));
       },
       kAudioUnsupportedFormat},
      {"WAV with 4 channels",
       [] {
         WavShape s;
         s.channels = 4;
         // Four channels open although three do not, so the rule is no plain upper limit. The
         // length is 100 samples, not 25 frames.
         return Wav(s, Samples16(100));
       },
       kAudioOk, 100},
      {"WAV at rate 0",
       [] {
         WavShape s;
         // A rate of 0 makes no sense and is malformed, while the 2 Hz and 5 MHz cases are
         // possible rates outside the supported range.
         s.rate = 0;
         return Wav(s, Samples16(100));
       },
       kAudioMalformedInput},
      {"WAV at 2 Hz",
       [] {
         WavShape s;
         s.rate = 2;
         return Wav(s, Samples16(100));
       },
       kAudioUnsupportedFormat},
      {"WAV at 5 MHz",
       [] {
         WavShape s;
         s.rate = 5000000;
         return Wav(s, Samples16(100));
       },
       kAudioUnsupportedFormat},
      {"WAV of 12-bit samples",
       [] {
         WavShape s;
         s.bits = 12;
         // Two bytes are what a 12-bit sample occupies, so the block align agrees with the width
         // and the width alone is refused.
         s.block_align = 2;
         return Wav(s, Samples16(100));
       },
       kAudioUnsupportedFormat},
      {"WAV of 0-bit samples",
       [] {
         WavShape s;
         s.bits = 0;
         s.block_align = 0;
         return Wav(s, Samples16(100));
       },
       kAudioUnsupportedFormat},
      {"float WAV",
       [] {
         WavShape s;
         s.tag = 3;
         s.bits = 32;
         return Wav(s, Samples16(100));
       },
       kAudioUnsupportedFormat},
      {"MS ADPCM WAV",
       [] {
         WavShape s;
         s.tag = 2;
         s.bits = 4;
         // The longer fmt chunk is normal for this encoding, so the answer is an unsupported
         // format and not a malformed file.
         s.fmt_size = 50;
         return Wav(s, Samples16(100));
       },
       kAudioUnsupportedFormat},
      {"GSM WAV",
       [] {
         WavShape s;
         s.tag = 0x31;
         // Compressed GSM has no fixed sample width, so 0 bits is valid here and must not be what
         // decides the status.
         s.bits = 0;
         s.block_align = 65;
         s.fmt_size = 20;
         return Wav(s, Samples16(100));
       },
       kAudioUnsupportedFormat},
      {"extensible 24-bit WAV",
       [] {
         WavShape s;
         s.extensible = true;
         s.bits = 24;
         // 150 values of two bytes are 300 bytes, which make 100 samples of three bytes.
         return Wav(s, Samples16(150));
       },
       kAudioOk, 100},
      {"extensible WAV with padded samples",
       [] {
         WavShape s;
         s.extensible = true;
         s.bits = 24;
         // Only 20 of the 24 bits in each sample would count, and such padded samples are refused.
         s.valid_bits = 20;
         return Wav(s, Samples16(150));
       },
       kAudioUnsupportedFormat},
      {"extensible WAV with a short extension",
       [] {
         WavShape s;
         s.extensible = true;
         s.bits = 16;
         Bytes b = Wav(s, Samples16(100));
         // Byte 36 is the low byte of the extension size: 12 for the RIFF header, 8 for the chunk
         // header and 16 for the basic fields. An extensible header needs 22 there.
         b[36] = 10;
         return b;
       },
       kAudioMalformedInput},
      {"WAV with wrong block align",
       [] {
         WavShape s;
         // No number of 16-bit channels adds up to 3 bytes, so the field contradicts the rest of
         // the header.
         s.block_align = 3;
         return Wav(s, Samples16(100));
       },
       kAudioMalformedInput},
      {"mu-law WAV of 16-bit codes",
       [] {
         WavShape s;
         s.tag = 7;
         // Mu-law codes are 8 bits wide, so 16 contradicts the encoding tag and is malformed
         // rather than unsupported.
         s.bits = 16;
         return Wav(s, Samples16(100));
       },
       kAudioMalformedInput},
      {"WAV with no data chunk",
       [] {
         Bytes b = Wav(Spec16(), Samples16(100));
         // The data chunk's name starts at byte 36, after 12 bytes of RIFF header and 24 of fmt
         // chunk. Renamed, it is skipped like other chunks and the walk ends without data.
         std::memcpy(b.data() + 36, "LIST", 4);
         return b;
       },
       kAudioMalformedInput},
      {"WAV with data before fmt",
       [] {
         WavShape s;
         s.before_fmt = Chunk("data", 200, 200, false);
         Bytes b = Wav(s, Samples16(100));
         // The offset is 12 for the RIFF header, 208 for the early data chunk with its 8-byte
         // header, and 24 for the fmt chunk.
         std::memcpy(b.data() + 12 + 208 + 24, "JUNK", 4);  // the real data chunk no longer counts
         return b;
       },
       kAudioMalformedInput},
      {"WAV with a huge chunk before fmt",
       [] {
         WavShape s;
         // Skipping this chunk in 32-bit arithmetic would wrap: 20 + 0xFFFFFFF0 comes back to 4,
         // inside the file again.
         s.before_fmt = Chunk("JUNK", 0xFFFFFFF0u, 4, false);
         return Wav(s, Samples16(100));
       },
       kAudioMalformedInput},
      {"WAV whose data size exceeds the file",
       [] {
         WavShape s;
         // A data size too large is tolerated, unlike a chunk before it that is: the length is cut
         // to the 200 bytes that are there.
         s.data_size = 1000000;
         return Wav(s, Samples16(100));
       },
       kAudioOk, 100},
      {"WAV whose data size is unknown",
       [] {
         WavShape s;
         s.data_size = 0xFFFFFFFF;
         return Wav(s, Samples16(100));
       },
       kAudioOk, 100},
      {"WAV with zero-length data",
       [] {
         WavShape s;
         // The extra chunk keeps the file above the 132 bytes detection needs, so the missing
         // samples are what gets tested.
         s.between = Chunk("LIST", 120, 120, false);
         return Wav(s, {});
       },
       kAudioOk, 0},
      {"WAV with an odd chunk before data",
       [] {
         WavShape s;
         // Five bytes declared and six present: RIFF pads odd chunks to an even length, and the
         // walk has to step over the pad byte to find the data chunk.
         s.between = Chunk("JUNK", 5, 6, false);
         return Wav(s, Samples16(100));
       },
       kAudioOk, 100},
      {"plain AIFF", [] { return Aiff(AiffShape{}, Samples16Be(100)); }, kAudioOk, 100, kAudioFileKindAiff},
      {"AIFF COMM chunk too short",
       [] {
         AiffShape s;
         s.comm_size = 10;
         return Aiff(s, Samples16Be(100));
       },
       kAudioMalformedInput},
      {"AIFF COMM chunk with a cut compression name",
       [] {
         AiffShape s;
         // Two bytes beyond the 18 fixed ones are too few for a four-letter compression type.
         s.comm_size = 20;
         return Aiff(s, Samples16Be(100));
       },
       kAudioMalformedInput},
      {"AIFF COMM chunk larger than the file",
       [] {
         Bytes b = Aiff(AiffShape{}, Samples16Be(100));
         // Offset 16 is the size field of the first chunk, after the 12-byte FORM header and the
         // chunk's name.
         SetBe32(b, 16, 0x7FFFFFF0);
         return b;
       },
       kAudioMalformedInput},
      {"AIFF without SSND",
       [] {
         AiffShape s;
         s.with_ssnd = false;
         // Makes up for the missing samples in size, so the file is still long enough to be
         // detected.
         s.after_ssnd = Chunk("APPL", 200, 200, true);
         return Aiff(s, Samples16Be(100));
       },
       kAudioMalformedInput},
      {"AIFF without COMM",
       [] {
         Bytes b = Aiff(AiffShape{}, Samples16Be(100));
         std::memcpy(b.data() + 12, "XXXX", 4);
         return b;
       },
       kAudioMalformedInput},
      {"AIFF SSND offset past its chunk",
       [] {
         AiffShape s;
         s.ssnd_offset = 4;
         Bytes b = Aiff(s, Samples16Be(100));
         // The SSND chunk starts at 38, after the FORM header and a 26-byte COMM chunk, and its
         // offset field follows 8 bytes later. 0x10000 points far beyond the 200 bytes of samples.
         SetBe32(b, 12 + 26 + 8, 0x10000);
         return b;
       },
       kAudioMalformedInput},
      {"AIFF SSND chunk too short",
       [] {
         AiffShape s;
         // SSND opens with two 4-byte fields, so its size can never be below 8.
         s.ssnd_size = 4;
         return Aiff(s, Samples16Be(100));
       },
       kAudioMalformedInput},
      {"AIFF MARK chunk larger than the file",
       [] {
         AiffShape s;
         s.before_comm = Chunk("MARK", 0x40000000, 2, true);
         return Aiff(s, Samples16Be(100));
       },
       kAudioMalformedInput},
      {"AIFF APPL chunk larger than the file",
       [] {
         AiffShape s;
         s.before_comm = Chunk("APPL", 0xFFFFFFF0u, 8, true);
         return Aiff(s, Samples16Be(100));
       },
       kAudioMalformedInput},
      {"AIFF ANNO chunk larger than the file",
       [] {
         AiffShape s;
         // Refused although the samples come before it, because the walk goes on after SSND. The
         // unknown ZZZZ chunk further down claims even more and is accepted.
         s.after_ssnd = Chunk("ANNO", 0x7FFFFFFF, 8, true);
         return Aiff(s, Samples16Be(100));
       },
       kAudioMalformedInput},
      {"AIFF INST chunk of the wrong size",
       [] {
         AiffShape s;
         // An INST chunk is always 20 bytes long.
         s.before_comm = Chunk("INST", 10, 10, true);
         return Aiff(s, Samples16Be(100));
       },
       kAudioMalformedInput},
      {"AIFF comment running out of its chunk",
       [] {
         AiffShape s;
         // The 12 bytes hold the count, one comment's 8 bytes of fixed fields and 2 bytes of text,
         // while the text length claims 500.
         Bytes c = Chunk("COMT", 12, 0, true);
         PutBe16(c, 1);    // one comment
         PutBe32(c, 0);    // time stamp
         PutBe16(c, 0);    // marker
         PutBe16(c, 500);  // text longer than the chunk
         PutBe16(c, 0);
         s.before_comm = c;
         return Aiff(s, Samples16Be(100));
       },
       kAudioMalformedInput},
      {"AIFF with a well-formed comment and marks",
       [] {
         AiffShape s;
         // 14 bytes: 2 for the count, 8 for the comment's fixed fields and 4 for the padded text.
         Bytes c = Chunk("COMT", 14, 0, true);
         PutBe16(c, 1);
         PutBe32(c, 0);
         PutBe16(c, 0);
         PutBe16(c, 2);
         PutTag(c, "hi\0\0");
         // 10 bytes: the count, then a mark of 2 bytes id, 4 bytes position and 2 bytes empty
         // name. It follows the comments directly, so the walk must leave COMT at exactly the
         // right byte to read it.
         Bytes m = Chunk("MARK", 10, 0, true);
         PutBe16(m, 1);
         PutBe16(m, 1);
         PutBe32(m, 5);
         PutBe16(m, 0x0100);  // empty name, padded
         c.insert(c.end(), m.begin(), m.end());
         s.before_comm = c;
         return Aiff(s, Samples16Be(100));
       },
       kAudioOk, 100},
      {"AIFF with a huge unknown chunk after SSND",
       [] {
         AiffShape s;
         s.after_ssnd = Chunk("ZZZZ", 0xFFFFFFF0u, 8, true);
         return Aiff(s, Samples16Be(100));
       },
       kAudioOk, 100},
      // libsox's own walk through the chunks decides what it reads; the check walks the same way.
      {"AIFF MARK chunk whose mark uses up the chunk",
       [] {
         // The count, the mark's id and its position take up all 8 bytes, so reading the name's
         // length byte would leave the chunk.
         AiffShape s;
         Bytes m = Chunk("MARK", 8, 0, true);
         PutBe16(m, 1);  // one mark, with no room left for its name
         PutBe16(m, 1);
         PutBe32(m, 0);
         s.before_comm = m;
         return Aiff(s, Samples16Be(100));
       },
       kAudioMalformedInput},
      {"AIFF chunk name cut short by a NUL byte",
       [] {
         AiffShape s;
         // Read as a one-letter name and a size of 0, then a second COMM: a stereo file.
         s.after_ssnd = {'X', 0, 0, 0, 0, 0};
         // 50 stereo frames are the same 100 samples that SSND holds, so the expected length stays
         // at 100 when this COMM takes over.
         Bytes c = StereoComm(50);
         s.after_ssnd.insert(s.after_ssnd.end(), c.begin(), c.end());
         return Aiff(s, Samples16Be(100));
       },
       kAudioOk, 100},
      {"AIFF chunk name cut short by a newline hides a damaged mark",
       [] {
         AiffShape s;
         // The newline ends the name after three bytes and the next four are a size of 0. The MARK
         // chunk then starts at the eighth byte, where a walk in fixed 8-byte headers would miss
         // it.
         s.after_ssnd = {'X', 'Y', '\n', 0, 0, 0, 0};
         Bytes m = Chunk("MARK", 8, 0, true);
         PutBe16(m, 1);
         PutBe16(m, 1);
         PutBe32(m, 0);
         s.after_ssnd.insert(s.after_ssnd.end(), m.begin(), m.end());
         return Aiff(s, Samples16Be(100));
       },
       kAudioMalformedInput},
      {"AIFF unknown chunk of odd size with chunks after it",
       [] {
         AiffShape s;
         // This chunk is accepted in the next case, where nothing follows it. Here a second COMM
         // does, and the odd size makes the walk lose its place.
         s.after_ssnd = Chunk("ZZZZ", 3, 4, true);
         Bytes c = StereoComm(50);
         s.after_ssnd.insert(s.after_ssnd.end(), c.begin(), c.end());
         return Aiff(s, Samples16Be(100));
       },
       kAudioMalformedInput},
      {"AIFF ending in an unknown chunk of odd size",
       [] {
         AiffShape s;
         s.after_ssnd = Chunk("ZZZZ", 3, 4, true);
         return Aiff(s, Samples16Be(100));
       },
       kAudioOk, 100},
      {"AIFF comments counted short of their chunk",
       [] {
         AiffShape s;
         // Two comments take 22 bytes, which libsox counts as 24: the rest of a 24-byte chunk is
         // where it reads the next chunk name.
         Bytes c = Chunk("COMT", 24, 0, true);
         PutBe16(c, 2);
         for (int i = 0; i < 2; ++i) {
           PutBe32(c, 0);
           PutBe16(c, 0);
           PutBe16(c, 2);
           PutTag(c, "hi\0\0");
           // PutTag writes four bytes. Dropping the last two leaves just "hi", so each comment
           // takes 10 bytes and the whole chunk body 22.
           c.resize(c.size() - 2);
         }
         Bytes comm = StereoComm(50);
         // COMM comes right after those 22 bytes. A walk that trusted the declared 24 would land
         // two bytes inside it.
         c.insert(c.end(), comm.begin(), comm.end());
         s.after_ssnd = c;
         return Aiff(s, Samples16Be(100));
       },
       kAudioOk, 100},
      {"AIFF comments longer than 64 KiB together",
       [] {
         AiffShape s;
         // The size is honest, 80018 bytes, and each text of 40000 is below 64 KiB on its own.
         // Only their sum goes over.
         Bytes c = Chunk("COMT", 2 + 2 * (8 + 40000), 0, true);
         PutBe16(c, 2);
         for (int i = 0; i < 2; ++i) {
           PutBe32(c, 0);
           PutBe16(c, 0);
           PutBe16(c, 40000);
           c.resize(c.size() + 40000, 'a');
         }
         s.before_comm = c;
         return Aiff(s, Samples16Be(100));
       },
       kAudioMalformedInput},
      {"AIFF ending in a bare chunk name",
       [] {
         AiffShape s;
         // A chunk name followed by only half of its 4-byte size. The end of the file has to be
         // noticed inside the chunk header.
         s.after_ssnd = {'C', 'O', 'M', 'M', 0, 0};
         return Aiff(s, Samples16Be(100));
       },
       kAudioMalformedInput},
      {"AIFF at a NaN rate",
       [] {
         AiffShape s;
         // NaN compares false with everything, so a plain range check on the rate would not catch
         // it.
         s.rate = NAN;
         return Aiff(s, Samples16Be(100));
       },
       kAudioMalformedInput},
      {"AIFF at rate 0",
       [] {
         AiffShape s;
         s.rate = 0;
         return Aiff(s, Samples16Be(100));
       },
       kAudioMalformedInput},
      {"AIFF of 0-bit samples",
       [] {
         AiffShape s;
         s.bits = 0;
         // The frame count is given outright, because samples of 0 bits have no size to count them
         // by.
         s.frames = 100;
         return Aiff(s, Samples16Be(100));
       },
       kAudioMalformedInput},
      {"AIFF of 40-bit samples",
       [] {
         AiffShape s;
         s.bits = 40;
         // 200 bytes at 5 bytes a sample are 40 frames, so the counts agree and only the width is
         // refused.
         s.frames = 40;
         return Aiff(s, Samples16Be(100));
       },
       kAudioUnsupportedFormat},
      {"AIFF with 3 channels",
       [] {
         AiffShape s;
         s.channels = 3;
         return Aiff(s, Samples16Be(99));
       },
       kAudioUnsupportedFormat},
      {"AIFF whose COMM counts fewer frames than SSND holds",
       [] {
         AiffShape s;
         // The smaller count wins: COMM's 60 frames limit the length here, and in the next case
         // the bytes in the file limit an SSND size that is too large.
         s.frames = 60;
         return Aiff(s, Samples16Be(100));
       },
       kAudioOk, 60},
      {"AIFF whose SSND claims more than the file",
       [] {
         AiffShape s;
         s.ssnd_size = 100000;
         return Aiff(s, Samples16Be(100));
       },
       kAudioOk, 100},
      {"AIFF-C uncompressed",
       [] {
         AiffShape s;
         s.aifc = true;
         return Aiff(s, Samples16Be(100));
       },
       kAudioOk, 100, kAudioFileKindAifc},
      {"AIFF-C of floats",
       [] {
         AiffShape s;
         s.aifc = true;
         s.compression = "fl32";
         s.bits = 32;
         return Aiff(s, Samples16Be(100));
       },
       kAudioUnsupportedFormat},
      {"AIFF-C of mu-law",
       [] {
         AiffShape s;
         s.aifc = true;
         s.compression = "ulaw";
         s.bits = 8;
         return Aiff(s, Samples16Be(100));
       },
       kAudioUnsupportedFormat},
      {"AIFF-C of byte-swapped samples",
       [] {
         AiffShape s;
         s.aifc = true;
         // This compression type marks little-endian samples inside an otherwise big-endian file,
         // hence Samples16 instead of Samples16Be.
         s.compression = "sowt";
         return Aiff(s, Samples16(100));
       },
       kAudioOk, 100, kAudioFileKindAifc},
      {"AU little-endian",
       [] {
         AuShape s;
         // The usual magic spelled backwards, as it looks when the whole header is written
         // little-endian.
         s.magic = "dns.";
         s.little_endian = true;
         return Au(s, Samples16(100));
       },
       kAudioOk, 100, kAudioFileKindAu},
      {"AU of the DEC kind",
       [] {
         AuShape s;
         // Starts with a NUL byte, so it has to be handled as four bytes. A string comparison
         // would stop at once.
         s.magic = "\0ds.";
         s.little_endian = true;
         return Au(s, Samples16(100));
       },
       kAudioOk, 100, kAudioFileKindAu},
      {"AU header size below 24",
       [] {
         AuShape s;
         // The fixed AU header is six 4-byte fields, so no valid header size is below 24.
         s.header_size = 20;
         return Au(s, Samples16(100));
       },
       kAudioMalformedInput},
      {"AU header larger than the file",
       [] {
         AuShape s;
         Bytes b = Au(s, Samples16(100));
         // Offset 4 is the header size field. Samples would start almost 4 GiB into the file, and
         // a signed 32-bit reading would make the value negative.
         SetBe32(b, 4, 0xFFFFFF00u);
         return b;
       },
       kAudioMalformedInput},
      {"AU of floats",
       [] {
         AuShape s;
         s.encoding = 6;
         return Au(s, Samples16(100));
       },
       kAudioUnsupportedFormat},
      {"AU of an unknown encoding",
       [] {
         AuShape s;
         s.encoding = 99;
         return Au(s, Samples16(100));
       },
       kAudioUnsupportedFormat},
      {"AU with no channels",
       [] {
         AuShape s;
         s.channels = 0;
         return Au(s, Samples16(100));
       },
       kAudioMalformedInput},
      {"AU with 1000 channels",
       [] {
         AuShape s;
         s.channels = 1000;
         // 1000 samples are exactly one frame, so the file is consistent and only the channel
         // count is refused.
         return Au(s, Samples16(1000));
       },
       kAudioUnsupportedFormat},
      {"AU at rate 0",
       [] {
         AuShape s;
         s.rate = 0;
         return Au(s, Samples16(100));
       },
       kAudioMalformedInput},
      {"AU at 999 Hz",
       [] {
         AuShape s;
         // Together with the next case this pins the lowest supported rate: 999 is refused and
         // 1000 opens.
         s.rate = 999;
         return Au(s, Samples16(100));
       },
       kAudioUnsupportedFormat},
      {"AU at 1 kHz",
       [] {
         AuShape s;
         s.rate = 1000;
         return Au(s, Samples16(100));
       },
       kAudioOk, 100},
      {"AIFF at 500 Hz",
       [] {
         AiffShape s;
         s.rate = 500;
         return Aiff(s, Samples16Be(100));
       },
       kAudioUnsupportedFormat},
      {"AU of unknown data size",
       [] {
         AuShape s;
         // AU uses this value for a size not known when the header was written, so the length
         // comes from the file itself.
         s.data_size = 0xFFFFFFFF;
         return Au(s, Samples16(100));
       },
       kAudioOk, 100},
      {"AU whose data size exceeds the file",
       [] {
         AuShape s;
         s.data_size = 5000;
         return Au(s, Samples16(100));
       },
       kAudioOk, 100},
      {"AU whose data ends inside a frame",
       [] {
         AuShape s;
         s.channels = 2;
         Bytes d = Samples16(101);
         // 203 bytes at 4 bytes a stereo frame are 50 whole frames. The 3 bytes left over are
         // dropped, which gives 100 samples.
         d.push_back(1);
         return Au(s, d);
       },
       kAudioOk, 100},
  };
  return cases;
}

class Detection : public ::testing::Test {
 protected:
  std::filesystem::path dir_ = plivex_test::MakeTempDir("detect");
};

TEST_F(Detection, DamagedAndHostileFilesGiveTheirStatus) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    auto path = dir_ / "case.snd";
    // Every case overwrites the same file, so the object of the previous one must already be
    // destroyed.
    plivex_test::WriteBytes(path, c.make());
    AudioObject* obj = AudioObjectOpenFile(Win(path).c_str());
    // Even a refused file yields an object, which carries the status and has to be destroyed like
    // any other.
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(AudioObjectGetError(obj), c.status);
    if (c.status == kAudioOk) {
      EXPECT_EQ(obj->open, 1);
      if (c.length >= 0) {
        EXPECT_EQ(AudioObjectGetLength(obj), c.length);
      }
      if (c.kind) {
        EXPECT_EQ(AudioObjectGetFileKind(obj), c.kind);
      }
      std::vector<int32_t> all = ReadAll(obj);
      // Reading to the end must deliver exactly the reported length, also for headers that claimed
      // more.
      EXPECT_EQ(all.size(), static_cast<size_t>(AudioObjectGetLength(obj)));
    } else {
      EXPECT_EQ(obj->open, 0);
      // Reading a refused file delivers nothing rather than failing.
      int32_t got = -1, block[4];
      // The count starts at -1, so the 0 expected below must have been stored by the call.
      AudioObjectRead(obj, block, 4, &got);
      EXPECT_EQ(got, 0);
    }
    AudioObjectDestroy(obj);
  }
}

TEST_F(Detection, TheHeaderDecidesTheKindWhateverTheName) {
  // Each name has the extension of a different kind than its contents, so going by the name would
  // pick the wrong reader.
  auto wav_as_aiff = dir_ / "really-a-wav.aiff";
  plivex_test::WriteBytes(wav_as_aiff, Wav(Spec16(), Samples16(100)));
  auto au_as_wav = dir_ / "really-an-au.WAV";
  plivex_test::WriteBytes(au_as_wav, Au(AuShape{}, Samples16(100)));
  auto aiff_as_au = dir_ / "really-an-aiff.au";
  plivex_test::WriteBytes(aiff_as_au, Aiff(AiffShape{}, Samples16Be(100)));
  struct {
    const std::filesystem::path* path;
    int16_t kind;
    const char* handler;
  } cases[] = {{&wav_as_aiff, kAudioFileKindWav, "wav"},
               {&au_as_wav, kAudioFileKindAu, "au"},
               {&aiff_as_au, kAudioFileKindAiff, "aiff"}};
  for (const auto& c : cases) {
    AudioObject* obj = AudioObjectOpenFile(Win(*c.path).c_str());
    EXPECT_EQ(AudioObjectGetError(obj), kAudioOk) << *c.path;
    EXPECT_EQ(AudioObjectGetFileKind(obj), c.kind);
    EXPECT_STREQ(AudioObjectGetHandlerName(obj), c.handler);
    AudioObjectDestroy(obj);
  }
}

TEST_F(Detection, SamplesComeOutInTheFilesByteOrder) {
  // An ASSERT inside this lambda leaves only the lambda, so the remaining layouts are still
  // checked after a failure.
  auto check = [&](const Bytes& bytes, const char* name) {
    auto path = dir_ / "order.snd";
    plivex_test::WriteBytes(path, bytes);
    AudioObject* obj = AudioObjectOpenFile(Win(path).c_str());
    ASSERT_EQ(AudioObjectGetError(obj), kAudioOk) << name;
    std::vector<int32_t> all = ReadAll(obj);
    ASSERT_EQ(all.size(), 100u) << name;
    // Sample i is i * 300 in the upper half of the 32-bit value. Reading the bytes in the wrong
    // order would already change sample 1, from 300 to 11265.
    for (size_t i = 0; i < all.size(); ++i)
      ASSERT_EQ(all[i], static_cast<int32_t>(static_cast<uint32_t>(i * 300 & 0xFFFF) << 16))
          << name << " " << i;
    AudioObjectDestroy(obj);
  };
  AiffShape sowt;
  sowt.aifc = true;
  sowt.compression = "sowt";
  check(Aiff(sowt, Samples16(100)), "sowt");
  check(Aiff(AiffShape{}, Samples16Be(100)), "aiff");
  AuShape le;
  le.magic = "dns.";
  le.little_endian = true;
  check(Au(le, Samples16(100)), "dns.");
  check(Au(AuShape{}, Samples16Be(100)), ".snd");
}

TEST_F(Detection, StreamsOpenWithTheKindAskedFor) {
  // The same WAV bytes serve every row. A kind given by the caller replaces detection, so asking
  // for AU or AIFF fails in that reader's own header check.
  Bytes wav = Wav(Spec16(), Samples16(100));
  struct {
    int16_t kind;
    // A known kind without a reader is an unsupported format, while a number that is not accepted
    // as a kind at all is an internal error.
    int32_t status;
  } cases[] = {
      {kAudioFileKindWav, kAudioOk},
      {kAudioFileKindAu, kAudioMalformedInput},  // a WAV read as AU
      {kAudioFileKindAiff, kAudioMalformedInput},
      {kAudioFileKindSd2, kAudioUnsupportedFormat},  // no handler
      {0, kAudioInternalError},
      {3, kAudioInternalError},
      {200, kAudioInternalError},
      {kAudioFileKindMemory, kAudioOk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // A new stream for each row, because destroying the object closes the one it was given.
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    std::fwrite(wav.data(), 1, wav.size(), stream);
    // Writing left the position at the end. C also requires repositioning between writing to a
    // stream and reading from it.
    std::rewind(stream);
    AudioObject* obj = AudioObjectOpenStream(stream, "stream", c.kind);
    EXPECT_EQ(AudioObjectGetError(obj), c.status);
    if (c.kind == kAudioFileKindWav) {
      EXPECT_EQ(ReadAll(obj).size(), 100u);
    }
    AudioObjectDestroy(obj);  // closes the stream
  }
  // A null stream still gives an object with an error status, so the caller handles it like any
  // failed open.
  AudioObject* none = AudioObjectOpenStream(nullptr, "none", kAudioFileKindDetect);
  EXPECT_EQ(AudioObjectGetError(none), kAudioInternalError);
  AudioObjectDestroy(none);
}

TEST_F(Detection, HandlerNamesMatchInAnyCase) {
  AudioObject probe{};
  struct {
    const char* name;
    // The name the matched table row reports, which can differ from the one asked for: "aif" and
    // "AiFf" both lead to "aiff".
    const char* row;
  } cases[] = {{"WAV", "wav"}, {"wav", "wav"}, {"aif", "aiff"}, {"AiFf", "aiff"},
               {"Au", "au"},   {"MEM", "mem"}, {"sf", "sf"},    {"auto", "auto"}};
  for (const auto& c : cases) {
    // Cleared each time, so a handler found for the previous name cannot make this check pass.
    probe.handler = nullptr;
    ASSERT_EQ(AudioLookupHandler(&probe, c.name), kAudioOk) << c.name;
    EXPECT_STREQ(AudioHandlerRowName(&probe), c.row) << c.name;
  }
  // Only whole names match: "wave" does not find "wav", and "aifc" has no row although that kind
  // of file can be opened.
  for (const char* missing : {"sd2", "ra", "aifc", "", "wave"}) {
    // The lookup reports failure twice, as its result and in the object's status. Resetting the
    // status shows that each call sets it.
    probe.status = 0;
    EXPECT_EQ(AudioLookupHandler(&probe, missing), kAudioUnsupportedFormat) << missing;
    EXPECT_EQ(probe.status, kAudioUnsupportedFormat);
  }
}

}  // namespace

namespace {

// Each kind with its header pushed past the 132 bytes detection reads, so that cutting the file anywhere
// inside the header leaves a file long enough to be detected.
struct PaddedKind {
  const char* name;
  int16_t kind;
  // Takes the samples as an argument, so the same header can be built with and without data and
  // its size measured.
  std::function<Bytes(const Bytes& data)> make;
  // Of a file without samples: the AIFF reader (as the sox command does) takes an SSND chunk that holds
  // no samples for a missing one.
  int32_t empty_status;
};

const PaddedKind kPaddedKinds[] = {
    {"WAV", kAudioFileKindWav,
     [](const Bytes& data) {
       WavShape s;
       // The filler adds 168 bytes ahead of fmt, which puts the start of the samples at 212
       // instead of 44.
       s.before_fmt = Chunk("JUNK", 160, 160, false);
       return Wav(s, data);
     },
     kAudioOk},
    {"AIFF", kAudioFileKindAiff,
     [](const Bytes& data) {
       AiffShape s;
       s.before_comm = Chunk("APPL", 160, 160, true);
       return Aiff(s, data);
     },
     kAudioMalformedInput},
    {"AIFF-C", kAudioFileKindAifc,
     [](const Bytes& data) {
       AiffShape s;
       s.aifc = true;
       s.before_comm = Chunk("APPL", 160, 160, true);
       return Aiff(s, data);
     },
     kAudioMalformedInput},
    {"AU", kAudioFileKindAu,
     [](const Bytes& data) {
       AuShape s;
       // AU has no chunks to insert, so the header itself is stretched from its fixed 24 bytes to
       // 228.
       s.header_size = 228;
       return Au(s, data);
     },
     kAudioOk},
};

}  // namespace

TEST_F(Detection, EveryKindWithoutSamplesOpensEmptyOrIsRefused) {
  for (const PaddedKind& k : kPaddedKinds) {
    SCOPED_TRACE(k.name);
    auto path = dir_ / "empty.snd";
    plivex_test::WriteBytes(path, k.make({}));
    AudioObject* obj = AudioObjectOpenFile(Win(path).c_str());
    ASSERT_NE(obj, nullptr);
    ASSERT_EQ(AudioObjectGetError(obj), k.empty_status);
    // Length and frames are 0 for refused files too, so a caller who skips the status check does
    // not get a made-up size.
    EXPECT_EQ(AudioObjectGetLength(obj), 0);
    EXPECT_EQ(AudioObjectGetFrames(obj), 0);
    int32_t block[4], got = -1;
    // A block read at the end is no error: it returns kAudioOk with a count of 0. Reading a single
    // sample, below, reports kAudioEndOfFile instead.
    EXPECT_EQ(AudioObjectRead(obj, block, 4, &got), kAudioOk);
    EXPECT_EQ(got, 0);
    if (k.empty_status == kAudioOk) {
      EXPECT_EQ(AudioObjectGetFileKind(obj), k.kind);
      int32_t sample = 0;
      EXPECT_EQ(AudioObjectReadSample(obj, &sample), kAudioEndOfFile);
      // Position 0 is both start and end of an empty file and may be sought. Position 1 lies past
      // the end and gives 1 instead.
      EXPECT_EQ(AudioObjectSeek(obj, 0), kAudioOk);
      EXPECT_EQ(AudioObjectSeek(obj, 1), 1);
    }
    AudioObjectDestroy(obj);
  }
}

TEST_F(Detection, EveryKindCutInsideItsHeaderIsMalformed) {
  for (const PaddedKind& k : kPaddedKinds) {
    // Each cut below ends before the first sample, so only header bytes remain in the shortened
    // file.
    const Bytes whole = k.make(Samples16(100));
    // The header ends where the samples begin: the file without them is all header.
    const size_t header = k.make({}).size();
    // Guards the loop below: without enough padding it would try few cuts or none and pass without
    // testing much.
    ASSERT_GT(header, 132u + 40u) << k.name;
    // Starts at 132 because shorter files fail detection with kAudioFileError. From there on, each
    // cut reaches the reader of its kind and must be found malformed.
    for (size_t cut = 132; cut < header; ++cut) {
      SCOPED_TRACE(std::string(k.name) + " cut to " + std::to_string(cut));
      auto path = dir_ / "cut.snd";
      plivex_test::WriteBytes(path, Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
      AudioObject* obj = AudioObjectOpenFile(Win(path).c_str());
      ASSERT_NE(obj, nullptr);
      EXPECT_EQ(AudioObjectGetError(obj), kAudioMalformedInput);
      EXPECT_EQ(obj->open, 0);
      int32_t block[4], got = -1;
      AudioObjectRead(obj, block, 4, &got);
      EXPECT_EQ(got, 0);
      AudioObjectDestroy(obj);
    }
  }
}
