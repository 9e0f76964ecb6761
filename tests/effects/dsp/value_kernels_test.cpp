// The kernels that map each value on its own or run a recursion along each channel (the drive
// distortion and the two-pole filter) over sound objects of every stored layout: what they store
// equals reading every value, running the value kernel and writing the values back, and a digest of
// all of it pins the bytes they have always stored.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "audio/realtime/dsp_shared.h"
#include "audio/soundobj/audio_object.h"
#include "effects/dsp/dsp_filters.h"
#include "platform/win/paths.h"
#include "tests/effects/dsp/dsp_test_util.h"
#include "tests/support/test_support.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// One kernel in two forms that must agree: `run` works on sound objects and returns a status,
// `values` works in place on the interleaved values a read gives. `values` takes the channel count
// because a recursion needs to know which values belong together.
struct Kernel {
  const char* name;
  std::function<int32_t(AudioObject*, AudioObject*)> run;
  std::function<void(std::vector<int32_t>&, int32_t channels)> values;  // the same on values
};

// Each value is mapped on its own, so the channel count is ignored and the length passed is in
// values, not frames.
Kernel Distort(double drive, double gain) {
  return {"distort",
          [=](AudioObject* in, AudioObject* out) { return AudioObjectDistort(in, out, drive, gain); },
          [=](std::vector<int32_t>& v, int32_t) {
            DistortValues(v.data(), static_cast<int32_t>(v.size()), drive, gain);
          }};
}

// The model of the filter on plain values: scale down to 24 bits, run each channel through its own
// recursion, limit the interleaved result, then scale back up. The order matters, as the limiter
// sees the values after all channels are filtered.
Kernel Filter(int32_t kind, float f, float q, float gain) {
  return {"filter",
          [=](AudioObject* in, AudioObject* out) { return AudioObjectFilter(in, out, kind, f, q, gain); },
          [=](std::vector<int32_t>& v, int32_t channels) {
            // Values come left-justified in 32 bits. After the shift they lie between -2^23 and
            // 2^23 - 1, which a float holds exactly, so the cast in the loop below loses nothing.
            // A 16-bit sample of 1 is read as 65536 and becomes 256.
            for (int32_t& x : v) x >>= 8;
            for (int32_t c = 0; c < channels; ++c) {
              // A fresh state for each channel keeps one channel's history out of the next.
              FilterState state;
              FilterInit(&state, kind);
              // The frequency is given as a fraction of the sample rate. The 44100 here has to
              // match the rate that both tests give their formats.
              FilterSetCoefficients(f / 44100.0f, q, gain, &state);
              // Steps over the interleaved values: with two channels, 0, 2, 4 and then 1, 3, 5.
              // Channels are counted from the first value read, even if the source stood in the
              // middle of a frame, and a last partial frame is still filtered.
              for (size_t i = static_cast<size_t>(c); i < v.size(); i += static_cast<size_t>(channels))
                v[i] = FilterStep(static_cast<float>(v[i]), &state);
            }
            // One limiter state runs over all channels in interleaved order, not one state for
            // each channel.
            SoftLimitState limit = SoftLimitDefault();
            AudioSoftLimit(&limit, v.data(), static_cast<int32_t>(v.size()));
            // Shifted as unsigned because values may be negative, and a left shift of a negative
            // signed number is undefined before C++20.
            for (int32_t& x : v) x = static_cast<int32_t>(static_cast<uint32_t>(x) << 8);
          }};
}

// Values that clip at the drive and values that do not, odd factors, and filters that stay under the
// limiter's ceiling, go over it, blow up, or pass the signal as it is.
const std::vector<Kernel>& Kernels() {
  // The position in this list is the index into both digest tables, so a kernel added or moved
  // here needs its digests added or moved there. Entries 4, 11 and 13 (the NaN drive, the infinite
  // gain and kind 9) have equal digests in each table: they store the same bytes.
  static const std::vector<Kernel> kernels = {
      Distort(8.0, 0.2),
      Distort(0.5, 1.9),
      Distort(1.0, 1.0),
      Distort(40.0, -1.5),
      Distort(std::nan(""), 1.0),
      Distort(3.0, 1e300),
      Filter(kFilterLow, 1000, 1, 1),
      Filter(kFilterLow, 3000, 20, 4),
      Filter(kFilterBand, 1200, 2, 0.8f),
      Filter(kFilterHigh, 500, 1, 2),
      Filter(kFilterHigh, 0, 1, 0.5f),
      Filter(kFilterLow, 800, 2, kInf),
      Filter(kFilterLow, 1000, 1, 1e30f),
      Filter(9, 1000, 1, 1),
  };
  return kernels;
}

// 64-bit FNV-1a: xor in a byte, then multiply by the prime, wrapping modulo 2^64. Passing the last
// result back in as `h` chains several pieces into one digest, and zero bytes of data leave `h` as
// it was.
uint64_t Fnv(uint64_t h, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}
// Hashes the number as eight bytes in the machine's own byte order, whatever narrower integer the
// caller passes, so a status of 0 still changes the digest.
uint64_t Fnv(uint64_t h, int64_t v) { return Fnv(h, &v, sizeof v); }

// One setup of source and sink. `frames`, `sinkFrames`, `sinkSeekFrame` and `callerRoom` count
// frames, but `skip` counts single values: 6 values of a 4-channel source end one and a half
// frames in.
struct Layout {
  int32_t bytes, encoding, channels;
  int32_t full, sinkFull;  // the source's and the sink's full-scale flags
  int32_t swap;
  int32_t frames;         // the source's frames
  int32_t skip;           // values read from the source first (not always whole frames)
  int32_t sinkFrames;     // frames the sink holds first
  int32_t sinkSeekFrame;  // where the sink is written from
  int32_t callerRoom;     // >= 0: the sink is the caller's buffer of this many frames
};

constexpr int32_t kS = kAudioEncodingSigned, kU = kAudioEncodingUnsigned;

// Each kernel's digest is chained through these rows in order, so adding, changing or moving a row
// changes every entry of `kLayoutDigests`.
const Layout kLayouts[] = {
    // The studio's samples: 16-bit mono, the lengths a block can end on.
    {2, kS, 1, 1, 1, 0, 10007, 0, 0, 0, -1},
    {2, kS, 1, 1, 1, 0, 0, 0, 0, 0, -1},
    {2, kS, 1, 1, 1, 0, 1, 0, 0, 0, -1},
    {2, kS, 1, 1, 1, 0, 4096, 0, 0, 0, -1},
    {2, kS, 1, 1, 1, 0, 4097, 0, 0, 0, -1},
    {2, kS, 2, 1, 1, 0, 3001, 0, 0, 0, -1},
    {2, kS, 2, 1, 1, 0, 3001, 1, 0, 0, -1},
    {2, kS, 4, 1, 1, 0, 999, 6, 0, 0, -1},
    {2, kU, 1, 1, 1, 0, 777, 0, 0, 0, -1},
    {2, kS, 2, 1, 1, 1, 777, 0, 0, 0, -1},
    {2, kS, 1, 0, 0, 0, 777, 0, 0, 0, -1},
    {2, kS, 1, 1, 0, 0, 777, 0, 0, 0, -1},
    {1, kS, 1, 1, 1, 0, 5000, 0, 0, 0, -1},
    {1, kU, 2, 1, 1, 0, 2501, 3, 0, 0, -1},
    {1, kAudioEncodingUnset, 1, 0, 0, 0, 900, 0, 0, 0, -1},
    {1, kAudioEncodingUlaw, 1, 1, 1, 0, 900, 0, 0, 0, -1},
    {1, kAudioEncodingAlaw, 2, 1, 1, 0, 900, 0, 0, 0, -1},
    {4, kS, 1, 1, 1, 0, 6000, 0, 0, 0, -1},
    {4, kS, 2, 1, 1, 1, 3001, 2, 0, 0, -1},
    {4, kU, 1, 1, 1, 0, 500, 0, 0, 0, -1},
    {3, kS, 1, 1, 1, 0, 500, 0, 0, 0, -1},
    // A sink that already holds frames, written at its end, in their middle, or from its start.
    {2, kS, 2, 1, 1, 0, 3001, 0, 700, 700, -1},
    {2, kS, 1, 1, 1, 0, 3001, 0, 5000, 100, -1},
    {2, kS, 2, 1, 1, 0, 3001, 0, 5000, 0, -1},
    // The caller's buffer: room enough, or too little (what fits is stored).
    {2, kS, 2, 1, 1, 0, 3001, 0, 0, 0, 4000},
    {2, kS, 1, 1, 1, 0, 3001, 0, 10, 10, 2000},
    {4, kS, 2, 1, 1, 0, 3001, 0, 0, 0, 100},
};

std::string Describe(const Layout& c) {
  return "bytes " + std::to_string(c.bytes) + " encoding " + std::to_string(c.encoding) + " channels " +
         std::to_string(c.channels) + " full " + std::to_string(c.full) + "/" + std::to_string(c.sinkFull) +
         " swap " + std::to_string(c.swap) + " frames " + std::to_string(c.frames) + " skip " +
         std::to_string(c.skip) + " sink " + std::to_string(c.sinkFrames) + "/" +
         std::to_string(c.sinkSeekFrame) + " room " + std::to_string(c.callerRoom);
}

// A memory source over random stored bytes and a sink, set up as the layout says.
struct Pair {
  AudioFormat* format = AudioFormatCreate();
  std::vector<uint8_t> stored, room;
  AudioObject* source = nullptr;
  AudioObject* sink = nullptr;

  // Everything here follows from the layout alone, so two pairs built from one layout start out
  // identical. The test relies on that when it runs the kernel on one and the model on the other.
  explicit Pair(const Layout& c) {
    AudioFormatSet(format, 44100, c.bytes, kAudioEncodingSigned, c.channels);
    AudioFormatSetEncoding(format, c.encoding);
    // The extra byte keeps the vector from being empty, so `data()` is a real pointer even for a
    // source of 0 frames.
    stored.resize(static_cast<size_t>(c.frames) * c.channels * c.bytes + 1);
    uint32_t x = 12345;
    // A linear congruential generator with a fixed seed, wrapping modulo 2^32. The byte is taken
    // from bits 23 to 30, since the low bits of such a generator repeat after short periods.
    for (uint8_t& b : stored) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 23);
    source = AudioObjectCreateFromBuffer(format, stored.data(), c.frames);
    sink = dsp_test::MemorySink(format, c.callerRoom, static_cast<size_t>(c.channels) * c.bytes, room);
    source->byte_swap = sink->byte_swap = static_cast<uint8_t>(c.swap);
    AudioObjectSetFullScale(source, c.full);
    AudioObjectSetFullScale(sink, c.sinkFull);
    dsp_test::PrefillSink(sink, c.sinkFrames, c.channels, c.sinkSeekFrame);
    std::vector<int32_t> skipped(static_cast<size_t>(c.skip) + 1);
    int32_t got = 0;
    // Moves the source's position on, so that the kernel has to start partway through the sound,
    // or even partway through a frame.
    if (c.skip > 0) AudioObjectRead(source, skipped.data(), c.skip, &got);
  }
  // The objects go first; the byte vectors are members and are freed only after this body has run.
  ~Pair() {
    AudioObjectDestroy(source);
    AudioObjectDestroy(sink);
    AudioFormatDestroy(format);
  }
  // The length is in values, so it is multiplied by the bytes of one value. A sample size below
  // zero counts as zero and gives no bytes.
  std::vector<uint8_t> SinkBytes() const {
    const auto* p = static_cast<const uint8_t*>(AudioObjectGetBuffer(sink));
    const int32_t bytes = AudioObjectGetSampleSize(sink);
    return {p, p + static_cast<size_t>(AudioObjectGetLength(sink)) * (bytes > 0 ? bytes : 0)};
  }
  // Takes in both positions and the length besides the stored bytes, so a kernel that stores the
  // right sound but leaves the source or the sink at another place still changes the digest.
  uint64_t Digest(uint64_t h, int32_t status) const {
    const std::vector<uint8_t> bytes = SinkBytes();
    h = Fnv(h, status);
    h = Fnv(h, bytes.data(), bytes.size());
    h = Fnv(h, AudioObjectGetLength(sink));
    h = Fnv(h, AudioObjectTell(sink));
    return Fnv(h, AudioObjectTell(source));
  }
};

// Today's digests, one a kernel over every layout.
const uint64_t kLayoutDigests[] = {
    17577320402533740106ull, 8684851125818277080ull,  15166398213861157662ull, 11453875887866853157ull,
    18157629938873952611ull, 7239555439949982291ull,  5658251760317858321ull,  7943249592795697881ull,
    14143583217150295672ull, 6292835046763265521ull,  2924856600056029488ull,  18157629938873952611ull,
    17658746753555330970ull, 18157629938873952611ull,
};

// Runs the kernel on one pair, and on its twin reads all values, applies the value form and writes
// them back; then compares everything visible in the two. The digest catches what that comparison
// can't: a change that alters both sides alike.
TEST(ValueKernels, EveryMemoryLayoutAsReadRunAndWritten) {
  // Stops the test before a missing digest could be read past the end of the table.
  ASSERT_EQ(std::size(kLayoutDigests), Kernels().size());
  for (size_t k = 0; k < Kernels().size(); ++k) {
    const Kernel& kernel = Kernels()[k];
    // The standard FNV-1a starting value, set anew for each kernel so that one kernel's failure
    // does not spread to the next.
    uint64_t digest = 14695981039346656037ull;
    for (const Layout& c : kLayouts) {
      SCOPED_TRACE(std::string(kernel.name) + " " + std::to_string(k) + ": " + Describe(c));
      Pair ours(c), model(c);
      const int32_t st = kernel.run(ours.source, ours.sink);

      const int32_t left = AudioObjectGetLength(model.source) - c.skip;
      // Room for one value more than is left, so the read meets the end of the source and the
      // buffer is never empty. For 3001 stereo frames with 1 value skipped, 6001 are left and 6002
      // are asked for.
      std::vector<int32_t> values(static_cast<size_t>(left > 0 ? left : 0) + 1);
      int32_t got = 0;
      AudioObjectRead(model.source, values.data(), static_cast<int32_t>(values.size()), &got);
      values.resize(static_cast<size_t>(got));
      kernel.values(values, c.channels);
      int32_t written = 0;
      // `written` is not checked, because a caller's buffer may be too small to take everything.
      if (!values.empty())
        AudioObjectWrite(model.sink, values.data(), static_cast<int32_t>(values.size()), &written);

      // Holds for the short caller's buffers too: 3001 frames into room for 100 still count as a
      // success.
      EXPECT_EQ(st, kAudioOk);
      EXPECT_EQ(AudioObjectGetLength(ours.sink), AudioObjectGetLength(model.sink));
      EXPECT_EQ(AudioObjectTell(ours.sink), AudioObjectTell(model.sink));
      EXPECT_EQ(AudioObjectTell(ours.source), AudioObjectTell(model.source));
      EXPECT_EQ(ours.SinkBytes(), model.SinkBytes());
      digest = ours.Digest(digest, st);
    }
    EXPECT_EQ(digest, kLayoutDigests[k]) << kernel.name << " " << k;
  }
}

// Sound files on either side: a 16-bit stereo and an 8-bit mono WAV file read into a memory sink, and
// a memory source written to a WAV file, read back.
const uint64_t kFileDigests[] = {
    642981366344184046ull,   11378050502771190379ull, 10066263683069192808ull, 13372276327734787845ull,
    6659545337560653541ull,  3660622429685040937ull,  12887505451334557527ull, 13471250273356809190ull,
    2663457731014183722ull,  16942632880805743464ull, 18341744286908248608ull, 6659545337560653541ull,
    15059358260313227592ull, 6659545337560653541ull,
};

// Reads from the object's current position to its end and leaves it there, so callers seek back
// before using the object again.
std::vector<int32_t> ReadBack(AudioObject* object) {
  std::vector<int32_t> all, block(1000);
  for (int32_t got = 1; got > 0;) {
    // Cleared before each read, so a read that fails without setting it ends the loop instead of
    // repeating the last count.
    got = 0;
    AudioObjectRead(object, block.data(), static_cast<int32_t>(block.size()), &got);
    all.insert(all.end(), block.begin(), block.begin() + (got > 0 ? got : 0));
  }
  return all;
}

TEST(ValueKernels, SoundFilesOnEitherSide) {
  ASSERT_EQ(std::size(kFileDigests), Kernels().size());
  const std::filesystem::path dir = plivex_test::MakeTempDir("value_kernels");
  struct FileCase {
    int32_t bytes, channels, frames;
  };
  const FileCase cases[] = {{2, 2, 3001}, {1, 1, 2000}};
  for (size_t k = 0; k < Kernels().size(); ++k) {
    const Kernel& kernel = Kernels()[k];
    uint64_t digest = 14695981039346656037ull;
    for (const FileCase& c : cases) {
      SCOPED_TRACE(std::string(kernel.name) + " " + std::to_string(k) + ": bytes " + std::to_string(c.bytes));
      AudioFormat* format = AudioFormatCreate();
      AudioFormatSet(format, 44100, c.bytes, -1, c.channels);
      std::vector<int32_t> values(static_cast<size_t>(c.frames) * c.channels);
      uint32_t x = 99;
      // Full 32-bit values, of which the file keeps only its stored width. The expected result is
      // therefore built from what is read back from the file, not from these.
      for (int32_t& v : values) v = static_cast<int32_t>(x = x * 1103515245u + 12345u);
      const std::string in_name = LinuxPathToWindows((dir / "in.wav").string());
      AudioObject* file = AudioObjectCreateFile(format, in_name.c_str(), kAudioFileKindWav);
      int32_t written = 0;
      AudioObjectWrite(file, values.data(), static_cast<int32_t>(values.size()), &written);
      AudioObjectDestroy(file);

      // File to memory.
      AudioObject* source = AudioObjectOpenFile(in_name.c_str());
      AudioObject* sink = AudioObjectCreateBuffer(AudioObjectGetFormat(source), nullptr, 0);
      ASSERT_EQ(AudioObjectGetError(source), kAudioOk);
      const std::vector<int32_t> read = ReadBack(source);
      // `ReadBack` left the source at its end; without this the kernel would have nothing to read.
      AudioObjectSeek(source, 0);
      int32_t st = kernel.run(source, sink);
      EXPECT_EQ(st, kAudioOk);
      std::vector<int32_t> want = read;
      kernel.values(want, c.channels);
      AudioObjectSeek(sink, 0);
      AudioObject* out_back = AudioObjectCreateFromBuffer(
          AudioObjectGetFormat(sink), AudioObjectGetBuffer(sink), AudioObjectGetFrames(sink));
      // The wrapper is a new object over the sink's bytes, so the sink's full-scale flag is
      // carried over by hand.
      AudioObjectSetFullScale(out_back, AudioObjectGetFullScale(sink));
      const std::vector<int32_t> got = ReadBack(out_back);
      AudioObject* model = AudioObjectCreateBuffer(AudioObjectGetFormat(source), nullptr, 0);
      // The expected values go through a sink of the same format, so they lose the same low bits
      // as the kernel's output before the two are compared.
      if (!want.empty()) AudioObjectWrite(model, want.data(), static_cast<int32_t>(want.size()), &written);
      AudioObject* model_back = AudioObjectCreateFromBuffer(
          AudioObjectGetFormat(model), AudioObjectGetBuffer(model), AudioObjectGetFrames(model));
      EXPECT_EQ(got, ReadBack(model_back));
      digest = Fnv(digest, st);
      digest = Fnv(digest, got.data(), got.size() * sizeof(int32_t));
      for (AudioObject* o : {source, sink, out_back, model, model_back}) AudioObjectDestroy(o);

      // Memory to file.
      std::vector<uint8_t> stored(static_cast<size_t>(c.frames) * c.channels * c.bytes);
      // A fixed byte pattern: the multiplication comes before the shift, and the cast keeps the
      // low 8 bits. Index 0 gives 0 and index 1 gives 187.
      for (size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
      source = AudioObjectCreateFromBuffer(format, stored.data(), c.frames);
      const std::string out_name = LinuxPathToWindows((dir / "out.wav").string());
      sink = AudioObjectCreateFile(format, out_name.c_str(), kAudioFileKindWav);
      st = kernel.run(source, sink);
      EXPECT_EQ(st, kAudioOk);
      // The sink is destroyed before its file is opened by name below.
      AudioObjectDestroy(sink);
      AudioObjectSeek(source, 0);
      want = ReadBack(source);
      kernel.values(want, c.channels);
      // Clears the bits that the file can't hold: 0x12345678 becomes 0x12000000 at 8 bits and
      // 0x12340000 at 16. Negative values go down, not towards zero, so -1 becomes -65536 at 16
      // bits.
      for (int32_t& v : want) v = c.bytes == 1 ? v & ~0xFFFFFF : v & ~0xFFFF;  // the stored width
      AudioObject* back = AudioObjectOpenFile(out_name.c_str());
      const std::vector<int32_t> in_file = ReadBack(back);
      EXPECT_EQ(in_file, want);
      digest = Fnv(digest, st);
      digest = Fnv(digest, in_file.data(), in_file.size() * sizeof(int32_t));
      AudioObjectDestroy(back);
      AudioObjectDestroy(source);
      AudioFormatDestroy(format);
    }
    EXPECT_EQ(digest, kFileDigests[k]) << kernel.name << " " << k;
  }
}

}  // namespace
