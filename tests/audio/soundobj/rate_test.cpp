// The sample-rate converter: lengths, alignment, measured frequencies and the anti-alias filter.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/soundobj/audio_convert.h"
#include "audio/soundobj/audio_object.h"
#include "audio/soundobj/audio_rate.h"
#include "tests/audio/soundobj/sound_test_util.h"
#include "tests/support/test_support.h"

using namespace sound_test;

namespace {

// Runs the converter on short in-memory 16-bit signals and judges the result by measurement:
// sample counts, rates of sign changes, RMS levels and status codes. A source gets its samples
// written into its buffer, Convert sends them into an empty sink, and Held copies the result out
// while the sink still exists. The size of `values` must be a multiple of `channels`, because the
// buffer is sized in whole frames while the copy takes all the values. The last test goes through
// WAV files instead, with sox making the input and reading the output.
AudioObject* Source16(float rate, int32_t channels, const std::vector<int16_t>& values) {
  AudioFormat f{rate, 2, 2, channels};
  AudioObject* src = AudioObjectCreateFromBuffer(&f, nullptr, static_cast<int32_t>(values.size()) / channels);
  std::copy(values.begin(), values.end(), static_cast<int16_t*>(AudioObjectGetBuffer(src)));
  return src;
}

AudioObject* Sink16(float rate, int32_t channels) {
  AudioFormat f{rate, 2, 2, channels};
  return AudioObjectCreateBuffer(&f, nullptr, 0);
}

// Here a sink's length counts samples over all channels, not frames: a stereo sink reports twice
// what a mono one does, so `p + length` is the end of the data without multiplying by channels.
std::vector<int16_t> Held(AudioObject* sink) {
  const int16_t* p = static_cast<const int16_t*>(AudioObjectGetBuffer(sink));
  return std::vector<int16_t>(p, p + AudioObjectGetLength(sink));
}

// Each value is truncated towards zero and repeated for each channel, so the result holds `frames
// * channels` interleaved samples. `amplitude` has to stay within the 16-bit range, as the cast
// does not clamp.
std::vector<int16_t> Sine(double hz, double rate, size_t frames, double amplitude, int channels = 1,
                          double phase = 0) {
  std::vector<int16_t> v;
  for (size_t i = 0; i < frames; ++i) {
    int16_t s = static_cast<int16_t>(amplitude * std::sin(2 * M_PI * hz * i / rate + phase));
    for (int c = 0; c < channels; ++c) v.push_back(s);
  }
  return v;
}

// Sign changes over the middle of a signal (the converter's edges excluded).
int Crossings(const std::vector<int16_t>& v, size_t skip) {
  int n = 0;
  // Zero counts as positive, so a sample landing exactly on zero adds no extra crossing. A sine
  // gives two crossings per cycle. Writing `i + skip < size` rather than subtracting keeps the
  // unsigned arithmetic from wrapping when the signal is shorter than `skip`.
  for (size_t i = skip + 1; i + skip < v.size(); ++i) n += (v[i - 1] < 0) != (v[i] < 0);
  return n;
}

// The signal must be longer than `2 * skip`, otherwise no sample is summed and the division is 0 /
// 0. RMS does not depend on the number of samples, so signals at different rates can be compared
// directly.
double Rms(const std::vector<int16_t>& v, size_t skip) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = skip; i + skip < v.size(); ++i, ++n) sum += double(v[i]) * v[i];
  return std::sqrt(sum / n);
}

int32_t Convert(AudioObject* src, AudioObject* dst, float rate, int32_t* clipped = nullptr) {
  int32_t local = 0;
  return AudioObjectRateConvert(src, dst, 1.0f, 1.0f, rate, 1.0f, clipped ? clipped : &local);
}

TEST(RateConvert, EqualRatesKeepTheLengthAndScaleEveryFrameAlike) {
  std::vector<int16_t> ramp(3000);
  // A sawtooth from -25000 to 24999 that jumps back twice in 3000 frames, so an output shifted by
  // even one frame would miss by thousands at the jumps.
  for (int i = 0; i < 3000; ++i) ramp[i] = static_cast<int16_t>((i * 37) % 50000 - 25000);
  AudioObject* src = Source16(44100, 1, ramp);
  AudioObject* dst = Sink16(44100, 1);
  ASSERT_EQ(Convert(src, dst, 44100), kAudioOk);
  std::vector<int16_t> out = Held(dst);
  ASSERT_EQ(out.size(), ramp.size());
  // At phase 0 the centre tap carries the signal (the others are zero but for float residue): output k
  // is input k + 1 times one 16.16 factor.
  const double factor = double(out[100]) / ramp[101];
  EXPECT_GT(factor, 0.95);
  EXPECT_LT(factor, 1.0);
  // The factor comes from a rounded output, so one unit of error in out[100], against an input of
  // -21263, grows to about 1.2 units at 25000. The tolerance of 2 leaves room for that.
  for (size_t k = 0; k + 1 < ramp.size(); ++k) ASSERT_NEAR(out[k], ramp[k + 1] * factor, 2.0) << k;
  EXPECT_EQ(out.back(), 0);  // past the end the ring holds zeros
  AudioObjectDestroy(src);
  AudioObjectDestroy(dst);
}

// Output goes on until the input frames are used up, so a partial step still yields a sample: 4411
// frames at 2:1 give 2205.5, hence 2206. The 100-frame case is shorter than the converter's
// 1024-frame ring.
TEST(RateConvert, OutputLengthFollowsTheRatio) {
  struct {
    float from, to;
    size_t frames, want;
  } cases[] = {
      {44100, 22050, 4410, 2205}, {44100, 22050, 4411, 2206}, {22050, 44100, 2000, 4000},
      {44100, 22050, 100, 50},    {44100, 11025, 4000, 1000}, {8000, 44100, 800, 4410},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from << " -> " << c.to << ", " << c.frames << " frames");
    AudioObject* src = Source16(c.from, 1, std::vector<int16_t>(c.frames, 1000));
    AudioObject* dst = Sink16(c.to, 1);
    ASSERT_EQ(Convert(src, dst, c.to), kAudioOk);
    // From 8000 to 44100 the step is about 21.77 phases of 120, which 16.16 arithmetic cannot hold
    // exactly, so the count may be off by one.
    EXPECT_NEAR(static_cast<double>(AudioObjectGetLength(dst)), static_cast<double>(c.want), 1.0);
    AudioObjectDestroy(src);
    AudioObjectDestroy(dst);
  }
}

TEST(RateConvert, ATonekeepsItsPitchAcrossRates) {
  struct {
    float from, to;
  } cases[] = {{44100, 22050}, {22050, 44100}, {44100, 48000}, {48000, 44100}, {44100, 32000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from << " -> " << c.to);
    // The phase of 0.3 keeps samples off the zero crossings. At 48000 Hz a 1000 Hz cycle is
    // exactly 48 frames, and with phase 0 rounding would decide the sign there.
    std::vector<int16_t> tone = Sine(1000, c.from, static_cast<size_t>(c.from / 2), 20000, 1, 0.3);
    AudioObject* src = Source16(c.from, 1, tone);
    AudioObject* dst = Sink16(c.to, 1);
    ASSERT_EQ(Convert(src, dst, c.to), kAudioOk);
    std::vector<int16_t> out = Held(dst);
    const size_t skip = static_cast<size_t>(c.to / 100);
    double seconds = (out.size() - 2.0 * skip) / c.to;
    // About 0.48 seconds remain after 10 ms is cut from each end, so one miscounted crossing
    // shifts the rate by about 2; the tolerance of 10 allows four.
    EXPECT_NEAR(Crossings(out, skip) / seconds, 2000.0, 10.0);
    EXPECT_NEAR(Rms(out, skip) / Rms(tone, skip), 1.0, 0.06);
    AudioObjectDestroy(src);
    AudioObjectDestroy(dst);
  }
}

// Unfiltered, 15 kHz would fold to 22050 - 15000 = 7050 Hz at nearly full level. RMS catches it at
// whatever frequency it lands.
TEST(RateConvert, HalvingTheRateFiltersOutWhatNoLongerFits) {
  std::vector<int16_t> high = Sine(15000, 44100, 22050, 20000);
  std::vector<int16_t> low = Sine(3000, 44100, 22050, 20000);
  double kept[2];
  int i = 0;
  for (const auto* tone : {&high, &low}) {
    AudioObject* src = Source16(44100, 1, *tone);
    AudioObject* dst = Sink16(22050, 1);
    ASSERT_EQ(Convert(src, dst, 22050), kAudioOk);
    kept[i++] = Rms(Held(dst), 200) / Rms(*tone, 200);
    AudioObjectDestroy(src);
    AudioObjectDestroy(dst);
  }
  EXPECT_LT(kept[0], 0.05);  // 15 kHz is above the new 11025 Hz limit
  EXPECT_GT(kept[1], 0.9);
}

TEST(RateConvert, ConvertsTheChannelLayoutOnTheWay) {
  std::vector<int16_t> stereo_opposed, stereo_same, mono;
  std::vector<int16_t> tone = Sine(440, 44100, 4410, 12000);
  for (int16_t s : tone) {
    stereo_opposed.insert(stereo_opposed.end(), {s, static_cast<int16_t>(-s)});
    stereo_same.insert(stereo_same.end(), {s, s});
    mono.push_back(s);
  }
  AudioObject* mono_out = Sink16(22050, 1);
  AudioObject* src = Source16(44100, 1, mono);
  ASSERT_EQ(Convert(src, mono_out, 22050), kAudioOk);
  std::vector<int16_t> reference = Held(mono_out);
  AudioObjectDestroy(src);

  // Stereo into mono: the average of the two filtered channels (each tap truncated on its own, so
  // opposed channels leave at most one unit per tap).
  src = Source16(44100, 2, stereo_opposed);
  AudioObject* out = Sink16(22050, 1);
  ASSERT_EQ(Convert(src, out, 22050), kAudioOk);
  // At 2:1 the filter has 20 taps. The shift rounds down, so a product and its negation sum to 0
  // or -1, giving at worst -20, and halving for the average makes that -10.
  for (int16_t s : Held(out)) ASSERT_LE(std::abs(s), 10);
  AudioObjectDestroy(src);
  AudioObjectDestroy(out);
  src = Source16(44100, 2, stereo_same);
  out = Sink16(22050, 1);
  ASSERT_EQ(Convert(src, out, 22050), kAudioOk);
  // Exact equality holds because equal channels give equal sums, and (a + a) >> 1 is a again.
  EXPECT_EQ(Held(out), reference);
  AudioObjectDestroy(src);
  AudioObjectDestroy(out);

  // Mono into stereo: the value twice.
  src = Source16(44100, 1, mono);
  out = Sink16(22050, 2);
  ASSERT_EQ(Convert(src, out, 22050), kAudioOk);
  std::vector<int16_t> both = Held(out);
  ASSERT_EQ(both.size(), reference.size() * 2);
  for (size_t k = 0; k < reference.size(); ++k) {
    ASSERT_EQ(both[2 * k], reference[k]);
    ASSERT_EQ(both[2 * k + 1], reference[k]);
  }
  AudioObjectDestroy(src);
  AudioObjectDestroy(out);
  AudioObjectDestroy(mono_out);
}

TEST(RateConvert, OvershootIsClampedAndTheConversionGoesOn) {
  std::vector<int16_t> square(8820);
  // Full-scale blocks of 50 frames each way: band-limiting such edges overshoots them, which
  // pushes outputs past the 16-bit range.
  for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 50) % 2 ? -32767 : 32767;
  AudioObject* src = Source16(44100, 1, square);
  AudioObject* dst = Sink16(22050, 1);
  int32_t clipped = 0;
  ASSERT_EQ(Convert(src, dst, 22050, &clipped), kAudioOk);
  EXPECT_GT(clipped, 0);
  EXPECT_EQ(AudioObjectGetLength(dst), 4410);
  std::vector<int16_t> out = Held(dst);
  EXPECT_EQ(*std::max_element(out.begin(), out.end()), 32767);
  // The clamp is symmetric, so the floor is -32767 and not -32768.
  EXPECT_EQ(*std::min_element(out.begin(), out.end()), -32767);
  AudioObjectDestroy(src);
  AudioObjectDestroy(dst);
}

// After the seek 3000 frames are left while 5000 are asked for, so the source runs dry before the
// stated length is reached.
TEST(RateConvert, ASourceEndingEarlyEndsWithEndOfFileWhichConvertForgives) {
  AudioObject* src = Source16(44100, 1, std::vector<int16_t>(5000, 100));
  AudioObject* dst = Sink16(22050, 1);
  AudioObjectSeek(src, 2000);  // converts from here, but the stated length is still 5000 frames
  EXPECT_EQ(Convert(src, dst, 22050), kAudioEndOfFile);
  AudioObject* again = Sink16(22050, 1);
  EXPECT_EQ(AudioObjectConvert(src, again), kAudioOk);  // rewinds first
  EXPECT_EQ(AudioObjectGetLength(again), 2500);
  AudioObjectDestroy(src);
  AudioObjectDestroy(dst);
  AudioObjectDestroy(again);
}

TEST(RateConvert, RefusesWhatItCannotConvert) {
  AudioObject* src = Source16(44100, 1, std::vector<int16_t>(100, 1));
  AudioObject* dst = Sink16(22050, 1);
  AudioFormat quad{44100, 2, 2, 4};
  AudioObject* four = AudioObjectCreateFromBuffer(&quad, nullptr, 10);
  EXPECT_EQ(Convert(nullptr, dst, 22050), kAudioCallerError);
  EXPECT_EQ(Convert(src, nullptr, 22050), kAudioCallerError);
  EXPECT_EQ(Convert(four, dst, 22050), kAudioCallerError);
  EXPECT_EQ(Convert(src, dst, 0), kAudioCallerError);
  // NaN compares false with any number, so a test such as `rate <= 0` alone would let it through.
  EXPECT_EQ(Convert(src, dst, NAN), kAudioCallerError);
  // The filter widens with the ratio: 44100 / 500 would need 882 taps, which cannot share 1024
  // frames with refills of 512.
  EXPECT_EQ(Convert(src, dst, 500), kAudioCallerError);  // too many taps for the ring
  // Filters too short for their phases' taps, which would read outside their table.
  for (float length : {0.05f, 0.01f, 0.001f})
    EXPECT_EQ(AudioObjectRateConvert(src, dst, length, 1.0f, 22050, 1.0f, nullptr), kAudioCallerError)
        << length;
  // None of the refusals may have written anything, which also lets the same sink serve the
  // successful conversion below.
  EXPECT_EQ(AudioObjectGetLength(dst), 0);
  // A shorter filter that still holds them converts.
  EXPECT_EQ(AudioObjectRateConvert(src, dst, 0.5f, 1.0f, 22050, 1.0f, nullptr), kAudioOk);
  EXPECT_GT(AudioObjectGetLength(dst), 0);
  AudioObjectDestroy(src);
  AudioObjectDestroy(dst);
  AudioObjectDestroy(four);
}

TEST(Resample, RewindsConvertsAndRefusesMissingOrWrongObjects) {
  std::vector<int16_t> tone = Sine(500, 44100, 4410, 10000);
  AudioObject* src = Source16(44100, 1, tone);
  AudioObject* dst = Sink16(44100, 1);
  AudioObjectSeek(src, 1000);
  EXPECT_EQ(AudioObjectResample(src, dst, 22050), kAudioOk);
  // 4410 / 2: the whole source counts, not just the 3410 frames after the seek position.
  EXPECT_EQ(AudioObjectGetLength(dst), 2205);
  EXPECT_EQ(AudioObjectResample(src, nullptr, 22050), kAudioNotImplemented);
  EXPECT_EQ(AudioObjectResample(dst, src, 22050), kAudioCallerError);
  AudioObjectDestroy(src);
  AudioObjectDestroy(dst);
}

TEST(RateConvert, ReportsProgressPerThousandInputFrames) {
  // Static so that the captureless lambda can reach it, and cleared because it would outlive a
  // repeated run of the test.
  static std::vector<float> heard;
  heard.clear();
  AudioObject* src = Source16(44100, 1, std::vector<int16_t>(4500, 5));
  AudioObject* dst = Sink16(22050, 1);
  AudioObjectSetProgressCallback(dst, [](float f) { heard.push_back(f); });
  ASSERT_EQ(Convert(src, dst, 22050), kAudioOk);
  // Reports come at 1000, 2000, 3000 and 4000 input frames; the last 500 bring none, so the
  // callback never sees 1.0.
  ASSERT_EQ(heard.size(), 4u);
  EXPECT_FLOAT_EQ(heard[3], 4000.0f / 4500.0f);
  AudioObjectDestroy(src);
  AudioObjectDestroy(dst);
}

class RateFiles : public ::testing::Test {
 protected:
  std::filesystem::path dir_ = plivex_test::MakeTempDir("rate");
};

TEST_F(RateFiles, AStereoFileBecomesAHalfRateMonoFileThatSoxReads) {
  auto in = dir_ / "in.wav", out = dir_ / "out.wav";
  ASSERT_TRUE(Sox("-n -r 44100 -c 2 -b 16 " + Quote(in) + " synth 1 sine 1000 gain -6"));
  AudioObject* src = AudioObjectOpenFile(Win(in).c_str());
  ASSERT_EQ(AudioObjectGetError(src), kAudioOk);
  AudioFormat* f = AudioFormatCreate();
  AudioFormatSet(f, 22050, 2, -1, 1);
  AudioObject* dst = AudioObjectCreateFile(f, Win(out).c_str(), kAudioFileKindWav);
  AudioFormatDestroy(f);
  EXPECT_EQ(AudioObjectConvert(src, dst), kAudioOk);
  // Both objects are destroyed before sox opens the output, so it reads the file only after its
  // writer is done with it.
  AudioObjectDestroy(src);
  AudioObjectDestroy(dst);
  auto raw = dir_ / "out.raw";
  ASSERT_TRUE(Sox(Quote(out) + " -t raw -e signed -b 16 -L " + Quote(raw)));
  std::vector<int32_t> back = FromRawLe(plivex_test::ReadBytes(raw), 16);
  ASSERT_EQ(back.size(), 22050u);
  std::vector<int16_t> v(back.begin(), back.end());
  // 220 samples are about 10 ms at 22050 Hz, and the 440 subtracted is that margin at both ends.
  EXPECT_NEAR(Crossings(v, 220) / ((v.size() - 440.0) / 22050), 2000.0, 10.0);
}

}  // namespace
