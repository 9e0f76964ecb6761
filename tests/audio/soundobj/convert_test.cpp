// Whole-stream conversions, stereo split and join, lists, and the block mixer, with ramp inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/soundobj/audio_convert.h"
#include "audio/soundobj/audio_object.h"
#include "tests/audio/soundobj/sound_test_util.h"
#include "tests/support/test_support.h"

using namespace sound_test;

namespace {

// Drives the conversion, split, join, list and mix calls with small computed signals and checks
// the exact samples and status codes that come back. Most tests fill a 16-bit memory source, run
// one call into an empty memory sink, and compare what the sink then holds. The file tests write a
// stereo file first, reopen it, and compare 32-bit samples whose upper half carries the 16-bit
// value. The mixer tests thread one state pointer through successive calls, so their order
// matters. Objects, lists and mixer states are released separately, since destroying a list leaves
// its items alone.
AudioFormat Format(float rate, int16_t bytes, int32_t channels) {
  return AudioFormat{rate, bytes, 2, channels};
}

// A 16-bit memory source holding `values` (in 16-bit units).
AudioObject* Source16(float rate, int32_t channels, const std::vector<int16_t>& values) {
  AudioFormat f = Format(rate, 2, channels);
  // The frame count is the number of values divided by the channels, so `values` must hold whole
  // frames: 20 values on 2 channels make 10 frames. The buffer is created without data and filled
  // by the copy below.
  AudioObject* src = AudioObjectCreateFromBuffer(&f, nullptr, static_cast<int32_t>(values.size()) / channels);
  std::copy(values.begin(), values.end(), static_cast<int16_t*>(AudioObjectGetBuffer(src)));
  return src;
}

AudioObject* Sink16(float rate, int32_t channels) {
  // Zero frames at the start, so whatever the sink holds later was put there by the call under
  // test.
  AudioFormat f = Format(rate, 2, channels);
  return AudioObjectCreateBuffer(&f, nullptr, 0);
}

std::vector<int16_t> Held(AudioObject* sink) {
  // Reads the buffer as 16-bit units, so this fits only sinks two bytes wide. The length counts
  // samples over all channels, not frames: 3000 stereo frames give 6000 values. The result is a
  // copy and outlives the sink.
  const int16_t* p = static_cast<const int16_t*>(AudioObjectGetBuffer(sink));
  return std::vector<int16_t>(p, p + AudioObjectGetLength(sink));
}

std::vector<int16_t> RampValues(size_t n, int step = 7) {
  std::vector<int16_t> v(n);
  // Values run from -30000 up to at most 29999 before they wrap. With step 7 the wrap comes at
  // index 8572, and no ramp here is that long, so each value occurs once and a lost, doubled or
  // swapped sample shows up.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<int16_t>((static_cast<int>(i) * step) % 60000 - 30000);
  return v;
}

TEST(Convert, StereoToMonoAveragesAtSixteenBitPrecision) {
  struct {
    // The mean is rounded down, not toward zero: (-1, 0) gives -1 and (-3, -4) gives -4, while (3,
    // 4) gives 3. The full-scale pairs need a sum wider than 16 bits, as 32767 + 32767 is 65534.
    int16_t l, r, mono;
  } cases[] = {{1, 0, 0},
               {-1, 0, -1},
               {0, -1, -1},
               {1000, 1000, 1000},
               {-7, -7, -7},
               {32767, 32767, 32767},
               {-32768, -32768, -32768},
               {32767, -32768, -1},
               {3, 4, 3},
               {-3, -4, -4}};
  std::vector<int16_t> pairs;
  // Interleaves the pairs as left, right, so ten cases become twenty values and ten stereo frames.
  for (const auto& c : cases) pairs.insert(pairs.end(), {c.l, c.r});
  AudioObject* src = Source16(44100, 2, pairs);
  AudioObject* dst = Sink16(44100, 1);
  EXPECT_EQ(AudioObjectConvert(src, dst), kAudioOk);
  EXPECT_EQ(AudioObjectIsDone(dst), 1);
  std::vector<int16_t> got = Held(dst);
  // Must stop the test on a mismatch, because the loop below uses the sink's length to index
  // `cases`.
  ASSERT_EQ(got.size(), std::size(cases));
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], cases[i].mono) << cases[i].l << "," << cases[i].r;
  AudioObjectDestroy(src);
  AudioObjectDestroy(dst);
}

TEST(Convert, MonoToStereoDoublesEverySampleAndEqualFormatsCopyExactly) {
  std::vector<int16_t> ramp = RampValues(3000);
  AudioObject* src = Source16(22050, 1, ramp);
  AudioObject* stereo = Sink16(22050, 2);
  EXPECT_EQ(AudioObjectConvert(src, stereo), kAudioOk);
  std::vector<int16_t> got = Held(stereo);
  // 3000 mono frames become 3000 stereo frames, which the length counts as 6000 samples.
  ASSERT_EQ(got.size(), 6000u);
  for (size_t i = 0; i < ramp.size(); ++i) {
    ASSERT_EQ(got[2 * i], ramp[i]);
    ASSERT_EQ(got[2 * i + 1], ramp[i]);
  }
  // The source has already been read to its end by the first conversion, so this second one yields
  // the whole ramp only if it starts over.
  AudioObject* copy = Sink16(22050, 1);
  // The source is rewound first, and the target starts empty.
  AudioObjectWriteSample(copy, 5 << 16);
  EXPECT_EQ(AudioObjectConvert(src, copy), kAudioOk);
  // An exact match also shows that the sample 5 written beforehand is gone. Had it stayed, the
  // sink would hold 3001 values.
  EXPECT_EQ(Held(copy), ramp);
  AudioObjectDestroy(src);
  AudioObjectDestroy(stereo);
  AudioObjectDestroy(copy);
}

TEST(Convert, AppendConvertKeepsWhatTheTargetHeld) {
  // Both ramps start at -30000 but climb by 3 and by 11, so the two parts can be told apart in the
  // joined result of 17 samples.
  std::vector<int16_t> a = RampValues(10, 3), b = RampValues(7, 11);
  AudioObject* first = Source16(8000, 1, a);
  AudioObject* second = Source16(8000, 1, b);
  AudioObject* sink = Sink16(8000, 1);
  EXPECT_EQ(AudioObjectConvert(first, sink), kAudioOk);
  // Unlike the plain conversion, which empties its target, this must leave the first ten samples
  // in place and write after them.
  EXPECT_EQ(AudioObjectAppendConvert(second, sink), kAudioOk);
  std::vector<int16_t> want = a;
  want.insert(want.end(), b.begin(), b.end());
  EXPECT_EQ(Held(sink), want);
  AudioObjectDestroy(first);
  AudioObjectDestroy(second);
  AudioObjectDestroy(sink);
}

TEST(Convert, RefusesWhatIsNoStreamAndWrongLayouts) {
  AudioObject* src = Source16(8000, 2, RampValues(8));
  // A zeroed object on the stack with only its kind set. It is never opened, so it is not
  // destroyed at the end either.
  AudioObject dev{};
  dev.kind = kAudioInputDevice;
  AudioObject* sink = Sink16(8000, 2);
  EXPECT_EQ(AudioObjectConvert(&dev, sink), kAudioCallerError);
  // A refused conversion still marks its target done, so code that waits on the target does not
  // wait forever.
  EXPECT_EQ(AudioObjectIsDone(sink), 1);
  EXPECT_EQ(AudioObjectConvert(src, nullptr), kAudioCallerError);
  EXPECT_FALSE(AudioObjectIsStream(&dev));
  EXPECT_TRUE(AudioObjectIsStream(src));
  // The channel conversions want exactly 2 -> 1 and 1 -> 2 at one rate.
  AudioObject* mono = Sink16(8000, 1);
  // Has the right channel count but twice the source's rate, so the rate is the only thing wrong
  // with it.
  AudioObject* mono_fast = Sink16(16000, 1);
  // In turn: a stereo target, a target at another rate, and the two directions mixed up with a
  // stereo source for the mono-to-stereo call.
  EXPECT_EQ(AudioObjectStereoToMono(src, sink), kAudioCallerError);
  EXPECT_EQ(AudioObjectStereoToMono(src, mono_fast), kAudioCallerError);
  EXPECT_EQ(AudioObjectMonoToStereo(src, mono), kAudioCallerError);
  // The same source and mono target work once the direction is right, so the refusals above left
  // both usable.
  EXPECT_EQ(AudioObjectStereoToMono(src, mono), kAudioOk);
  AudioObjectDestroy(src);
  AudioObjectDestroy(sink);
  AudioObjectDestroy(mono);
  AudioObjectDestroy(mono_fast);
}

TEST(Convert, ProgressEveryThousandFramesAndCancelStops) {
  // The callback is a lambda without captures, so what it touches has to be static. Statics
  // outlive a test run, which is why the vector is cleared before use.
  static std::vector<float> heard;
  static AudioObject* target;
  heard.clear();
  AudioObject* src = Source16(8000, 1, RampValues(3500));
  target = Sink16(8000, 1);
  // The callback and the cancel flag both sit on the target, not on the source.
  AudioObjectSetProgressCallback(target, [](float f) {
    heard.push_back(f);
    // Cancelling from inside the second report stops the conversion before a third block of 1000
    // frames is written.
    if (heard.size() == 2) AudioObjectSetCancel(target, 1);
  });
  // Cancelling is not an error: the status stays kAudioOk, the target counts as done, and the 2000
  // frames written so far are kept.
  EXPECT_EQ(AudioObjectConvert(src, target), kAudioOk);
  ASSERT_EQ(heard.size(), 2u);
  // The fraction is frames done over the source's total: 1000 of 3500 is about 0.286, and 2000 of
  // 3500 about 0.571.
  EXPECT_FLOAT_EQ(heard[0], 1000.0f / 3500.0f);
  EXPECT_FLOAT_EQ(heard[1], 2000.0f / 3500.0f);
  EXPECT_EQ(AudioObjectGetLength(target), 2000);
  EXPECT_EQ(AudioObjectIsDone(target), 1);
  AudioObjectDestroy(src);
  AudioObjectDestroy(target);
}

class FileConvert : public ::testing::Test {
 protected:
  // Made anew for each test, since gtest builds a fresh fixture object every time.
  std::filesystem::path dir_ = plivex_test::MakeTempDir("convert");

  // Writes a 16-bit stereo file of the given kind and returns its path. It holds RampValues(frames
  // * 2), interleaved, so a test can rebuild the expected samples by itself.
  std::filesystem::path StereoFile(int16_t code, const char* name, size_t frames) {
    auto path = dir_ / name;
    AudioFormat* f = AudioFormatCreate();
    AudioFormatSet(f, 44100, 2, -1, 2);
    AudioObject* w = AudioObjectCreateFile(f, Win(path).c_str(), code);
    AudioFormatDestroy(f);
    std::vector<int16_t> ramp = RampValues(frames * 2);
    std::vector<int32_t> values;
    // Samples travel as 32-bit values with the 16-bit sample in the upper half: -30000 becomes
    // -1966080000, which still fits.
    for (int16_t s : ramp) values.push_back(s * 65536);
    int32_t n = 0;
    AudioObjectWrite(w, values.data(), static_cast<int32_t>(values.size()), &n);
    // The writer has to be gone before the path is returned, because callers open the file for
    // reading straight away.
    AudioObjectDestroy(w);
    return path;
  }
};

TEST_F(FileConvert, AStereoFileBecomesAMonoSinkAveragedAtSixteenBitPrecision) {
  // Pairs (left, right) in 16-bit units and their mono value, then silence to make the file long enough.
  struct {
    int16_t l, r, mono;
  } cases[] = {{1, 0, 0}, {1000, 1000, 1000}, {-7, -7, -7}, {3, 4, 3}, {-3, -4, -4}, {32767, -32768, -1}};
  std::vector<int32_t> values;
  // Both ends of the 16-bit range fit after scaling: 32767 gives 2147418112 and -32768 gives
  // exactly the lowest 32-bit value.
  for (const auto& c : cases) values.insert(values.end(), {c.l * 65536, c.r * 65536});
  // Six pairs are 12 values. Padding to 200 samples gives 100 stereo frames, hence the 100 mono
  // samples expected below.
  values.resize(200, 0);
  const auto path = dir_ / "stereo.wav";
  AudioFormat* f = AudioFormatCreate();
  AudioFormatSet(f, 44100, 2, -1, 2);
  AudioObject* w = AudioObjectCreateFile(f, Win(path).c_str(), kAudioFileKindWav);
  AudioFormatDestroy(f);
  int32_t n = 0;
  AudioObjectWrite(w, values.data(), static_cast<int32_t>(values.size()), &n);
  AudioObjectDestroy(w);

  AudioObject* src = AudioObjectOpenFile(Win(path).c_str());
  // Opening hands back an object even when it fails, so the error has to be asked for before
  // anything is read.
  ASSERT_EQ(AudioObjectGetError(src), kAudioOk);
  AudioObject* dst = Sink16(44100, 1);
  EXPECT_EQ(AudioObjectConvert(src, dst), kAudioOk);
  std::vector<int16_t> got = Held(dst);
  ASSERT_EQ(got.size(), 100u);
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(got[i], cases[i].mono) << i;
  for (size_t i = std::size(cases); i < got.size(); ++i) EXPECT_EQ(got[i], 0) << i;
  AudioObjectDestroy(src);
  AudioObjectDestroy(dst);
}

TEST_F(FileConvert, SplitsStereoFilesOfEveryKindIntoTwoMonoFilesOfTheSameKind) {
  // All rounds use the same three paths, so each round destroys its readers and writers before the
  // next one overwrites the files.
  for (int16_t code : {kAudioFileKindWav, kAudioFileKindAiff, kAudioFileKindAifc, kAudioFileKindAu}) {
    SCOPED_TRACE(code);
    auto source_path = StereoFile(code, "stereo.snd", 2500);
    AudioObject* src = AudioObjectOpenFile(Win(source_path).c_str());
    ASSERT_EQ(AudioObjectGetError(src), kAudioOk);
    ASSERT_EQ(AudioObjectGetFileKind(src), code);
    // As the WAV import makes them: the source's rate and width, encoding left open, one channel.
    AudioFormat* f = AudioFormatCreate();
    AudioFormatSet(f, AudioObjectGetRate(src), AudioObjectGetSampleSize(src), -1, 1);
    auto left_path = dir_ / "temp.wav.left", right_path = dir_ / "temp.wav.right";
    // The kind comes from the source's code, not from the name, which ends in .left or .right
    // here. The check after reopening confirms it.
    AudioObject* left = AudioObjectCreateFile(f, Win(left_path).c_str(), AudioObjectGetFileKind(src));
    AudioObject* right = AudioObjectCreateFile(f, Win(right_path).c_str(), AudioObjectGetFileKind(src));
    AudioFormatDestroy(f);
    ASSERT_EQ(AudioObjectGetError(left), kAudioOk);
    EXPECT_EQ(AudioObjectSplitStereo(src, left, right), kAudioOk);
    // Both halves are finished and destroyed before they are reopened, so the readers see complete
    // files.
    AudioObjectFinish(left);
    AudioObjectFinish(right);
    AudioObjectDestroy(src);
    AudioObjectDestroy(left);
    AudioObjectDestroy(right);
    // The same ramp StereoFile wrote for 2500 frames. Even positions belong to the left file and
    // odd ones to the right, so the files start with -30000 and -29993.
    std::vector<int16_t> ramp = RampValues(5000);
    AudioObject* l = AudioObjectOpenFile(Win(left_path).c_str());
    AudioObject* r = AudioObjectOpenFile(Win(right_path).c_str());
    EXPECT_EQ(AudioObjectGetFileKind(l), code);
    std::vector<int32_t> lv = ReadAll(l), rv = ReadAll(r);
    ASSERT_EQ(lv.size(), 2500u);
    ASSERT_EQ(rv.size(), 2500u);
    for (size_t i = 0; i < 2500; ++i) {
      ASSERT_EQ(lv[i], ramp[2 * i] * 65536) << i;
      ASSERT_EQ(rv[i], ramp[2 * i + 1] * 65536) << i;
    }
    AudioObjectDestroy(l);
    AudioObjectDestroy(r);
  }
}

TEST(Split, MismatchedFormatsGive9AndWriteNothing) {
  AudioObject* src = Source16(44100, 2, RampValues(20));
  // Each pair below departs from the 16-bit stereo source at 44100 Hz in one way: a narrower left,
  // a narrower right, a right at half the rate, or a left with two channels.
  AudioFormat bytes1 = Format(44100, 1, 1);
  AudioFormat mono16 = Format(44100, 2, 1);
  AudioFormat other_rate = Format(22050, 2, 1);
  AudioFormat stereo16 = Format(44100, 2, 2);
  struct {
    const AudioFormat* left;
    const AudioFormat* right;
  } cases[] = {{&bytes1, &mono16}, {&mono16, &bytes1}, {&mono16, &other_rate}, {&stereo16, &mono16}};
  for (const auto& c : cases) {
    AudioObject* l = AudioObjectCreateBuffer(c.left, nullptr, 0);
    AudioObject* r = AudioObjectCreateBuffer(c.right, nullptr, 0);
    EXPECT_EQ(AudioObjectSplitStereo(src, l, r), kAudioUnsupportedFormat);
    // The formats have to be compared before the first sample goes out, otherwise the target that
    // does fit would already hold data.
    EXPECT_EQ(AudioObjectGetLength(l), 0);
    EXPECT_EQ(AudioObjectGetLength(r), 0);
    AudioObjectDestroy(l);
    AudioObjectDestroy(r);
  }
  AudioObject* mono_src = Source16(44100, 1, RampValues(20));
  // Both targets would fit a stereo source, so the mono source alone is the reason for this
  // refusal.
  AudioObject* l = AudioObjectCreateBuffer(&mono16, nullptr, 0);
  AudioObject* r = AudioObjectCreateBuffer(&mono16, nullptr, 0);
  EXPECT_EQ(AudioObjectSplitStereo(mono_src, l, r), kAudioUnsupportedFormat);
  // A missing target is a mistake of the caller and has its own status, apart from that for
  // formats that do not fit.
  EXPECT_EQ(AudioObjectSplitStereo(src, l, nullptr), kAudioCallerError);
  AudioObjectDestroy(src);
  AudioObjectDestroy(mono_src);
  AudioObjectDestroy(l);
  AudioObjectDestroy(r);
}

TEST(Split, SplitThenJoinGivesTheStereoStreamBack) {
  std::vector<int16_t> ramp = RampValues(4002, 13);
  AudioObject* src = Source16(44100, 2, ramp);
  AudioObject* l = Sink16(44100, 1);
  AudioObject* r = Sink16(44100, 1);
  ASSERT_EQ(AudioObjectSplitStereo(src, l, r), kAudioOk);
  // The halves are copied into new sources, so the join reads them from their first sample: 4002
  // values give 2001 on each side.
  std::vector<int16_t> lv = Held(l), rv = Held(r);
  AudioObject* ls = Source16(44100, 1, lv);
  AudioObject* rs = Source16(44100, 1, rv);
  AudioObject* joined = Sink16(44100, 2);
  EXPECT_EQ(AudioObjectJoinStereo(ls, rs, joined), kAudioOk);
  EXPECT_EQ(Held(joined), ramp);
  // Sources of unequal length, or a target of another width, do not join.
  AudioObject* shorter = Source16(44100, 1, std::vector<int16_t>(lv.begin(), lv.end() - 1));
  AudioObject* other = Sink16(44100, 2);
  // 2001 samples against 2000. Nothing may be written, not even the part that both sources could
  // supply.
  EXPECT_EQ(AudioObjectJoinStereo(ls, shorter, other), kAudioUnsupportedFormat);
  // Rate and channel count match the sources, so only the width of one byte stands in the way.
  AudioFormat bytes1 = Format(44100, 1, 2);
  AudioObject* narrow = AudioObjectCreateBuffer(&bytes1, nullptr, 0);
  EXPECT_EQ(AudioObjectJoinStereo(ls, rs, narrow), kAudioUnsupportedFormat);
  EXPECT_EQ(AudioObjectGetLength(other), 0);
  EXPECT_EQ(AudioObjectGetLength(narrow), 0);
  for (AudioObject* o : {src, l, r, ls, rs, joined, shorter, other, narrow}) AudioObjectDestroy(o);
}

TEST(List, GrowsByDoublingAndKeepsOrder) {
  AudioObjectList* list = AudioObjectListCreate();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->capacity, 2);
  // Used only for their addresses. They live on the stack, so the list must never free what it
  // points to.
  AudioObject o[6] = {};
  // The capacity after each add: it starts at 2 and doubles only when a full list gets one more,
  // at the third and the fifth add.
  const int32_t want[] = {2, 2, 4, 4, 8, 8};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(AudioObjectListAdd(list, &o[i]), kAudioOk);
    EXPECT_EQ(list->capacity, want[i]) << i;
  }
  EXPECT_EQ(AudioObjectListCount(list), 6);
  EXPECT_EQ(AudioObjectListGet(list, 5), &o[5]);
  // An index outside the list gives null, so a caller can tell it from a stored item.
  EXPECT_EQ(AudioObjectListGet(list, 6), nullptr);
  EXPECT_EQ(AudioObjectListGet(list, -1), nullptr);
  AudioObject extra{};
  EXPECT_EQ(AudioObjectListInsert(list, &extra, 2), kAudioOk);
  EXPECT_EQ(AudioObjectListGet(list, 2), &extra);
  // Inserting at 2 moves the old item there and those after it up by one.
  EXPECT_EQ(AudioObjectListGet(list, 3), &o[2]);
  // The list holds seven items now, so 7 is the last index allowed and 8 would leave a gap.
  EXPECT_EQ(AudioObjectListInsert(list, &extra, 8), kAudioCallerError);
  EXPECT_EQ(AudioObjectListInsert(list, &extra, -1), kAudioCallerError);
  EXPECT_EQ(AudioObjectListInsert(list, &extra, 7), kAudioOk);  // at the end: an add
  EXPECT_EQ(AudioObjectListCount(list), 8);
  // Replaces every occurrence: `extra` sits at 2 and at 7, and both become &o[0].
  EXPECT_EQ(AudioObjectListReplace(list, &extra, &o[0]), kAudioOk);
  EXPECT_EQ(AudioObjectListGet(list, 2), &o[0]);
  EXPECT_EQ(AudioObjectListGet(list, 7), &o[0]);
  EXPECT_EQ(AudioObjectListReplace(list, nullptr, &o[0]), kAudioCallerError);
  EXPECT_EQ(AudioObjectListRemoveAt(list, 0), kAudioOk);
  EXPECT_EQ(AudioObjectListGet(list, 0), &o[1]);
  // Only seven items are left after the removal, so index 7 is now one past the end.
  EXPECT_EQ(AudioObjectListRemoveAt(list, 7), kAudioCallerError);
  EXPECT_EQ(AudioObjectListCount(list), 7);

  // Starts without room, a size that doubling alone could never grow, so the add has to cover this
  // case itself.
  AudioObjectList* same = AudioObjectListCreateSized(0);
  for (int i = 0; i < AudioObjectListCount(list); ++i) AudioObjectListAdd(same, AudioObjectListGet(list, i));
  EXPECT_TRUE(AudioObjectListEqual(list, same));
  AudioObjectListRemoveAt(same, 6);
  EXPECT_FALSE(AudioObjectListEqual(list, same));
  // The counts agree again at seven, but the last item is &o[5] here and &o[0] in the other list.
  // Equality therefore compares items, not just counts.
  AudioObjectListAdd(same, &o[5]);
  EXPECT_FALSE(AudioObjectListEqual(list, same));
  EXPECT_EQ(AudioObjectListAdd(nullptr, &o[0]), kAudioCallerError);
  AudioObjectListDestroy(list);
  AudioObjectListDestroy(same);

  AudioObjectList* owned = AudioObjectListCreateSized(1);
  // The items are bare 16-byte blocks, not opened objects. AudioObjectListFreeAll frees them along
  // with the list, so no destroy call follows.
  for (int i = 0; i < 3; ++i) AudioObjectListAdd(owned, static_cast<AudioObject*>(AudioMalloc(16)));
  AudioObjectListFreeAll(owned);
}

TEST(MixBuf, MixesTheShortestAndCarriesTheRestOver) {
  std::vector<int16_t> a(100), b(80);
  for (int i = 0; i < 100; ++i) a[i] = static_cast<int16_t>(100 * i);
  for (int i = 0; i < 80; ++i) b[i] = static_cast<int16_t>(-10 * i);
  AudioObject* ia = Source16(44100, 1, a);
  AudioObject* ib = Source16(44100, 1, b);
  AudioObjectList* inputs = AudioObjectListCreate();
  AudioObjectListAdd(inputs, ia);
  AudioObjectListAdd(inputs, ib);
  AudioObject* out = Sink16(44100, 1);
  // The first call creates the state when it finds null here. Later calls must be given the same
  // pointer, as it carries the leftovers.
  AudioObjectMixState* state = nullptr;
  // Both start at -1, a value no mix can produce, so the checks show that the call really set
  // them.
  float peak = -1;
  int32_t clipped = -1;
  ASSERT_EQ(AudioObjectMixBuf(inputs, out, 1.0f, &peak, &clipped, &state, 0), kAudioOk);
  ASSERT_NE(state, nullptr);
  // The output stops at the shorter input: 80 samples are mixed and the other 20 of `a` are kept
  // in the state.
  EXPECT_EQ(state->written, 80);
  EXPECT_EQ(clipped, 0);
  std::vector<int16_t> got = Held(out);
  ASSERT_EQ(got.size(), 80u);
  for (int i = 0; i < 80; ++i) EXPECT_NEAR(got[i], 100 * i - 10 * i, 1) << i;
  // The peak is the largest output value over 32768: the last sample is 7900 - 790 = 7110, about
  // 0.217.
  EXPECT_NEAR(peak, (79 * 100.0 - 790.0) / 32768.0, 1e-3);
  // There is one leftover for each input, an empty one included, so that position i always belongs
  // to input i.
  ASSERT_EQ(state->leftovers.count, 2);
  EXPECT_EQ(AudioObjectGetLength(state->leftovers.items[0]), 20);
  EXPECT_EQ(AudioObjectGetLength(state->leftovers.items[1]), 0);

  // The next call's first 20 samples take the first input's leftover.
  std::vector<int16_t> c(30, 1000), d(30, 2000);
  AudioObject* ic = Source16(44100, 1, c);
  AudioObject* id = Source16(44100, 1, d);
  // The new input has to take the position of the old one, because leftovers are matched by
  // position in the list.
  AudioObjectListReplace(inputs, ia, ic);
  AudioObjectListReplace(inputs, ib, id);
  AudioObject* out2 = Sink16(44100, 1);
  ASSERT_EQ(AudioObjectMixBuf(inputs, out2, 1.0f, &peak, &clipped, &state, 0), kAudioOk);
  got = Held(out2);
  // Input one offers 20 leftover samples plus 30 new ones, input two only 30, so 30 come out and
  // 20 of the 1000s remain.
  ASSERT_EQ(got.size(), 30u);
  for (int i = 0; i < 20; ++i) EXPECT_NEAR(got[i], 100 * (80 + i) + 2000, 1) << i;
  for (int i = 20; i < 30; ++i) EXPECT_NEAR(got[i], 1000 + 2000, 1) << i;
  // What the first input has left after its leftover went first waits too.
  EXPECT_EQ(AudioObjectGetLength(state->leftovers.items[0]), 20);

  // Last, with no inputs: what is left is mixed out.
  AudioObject* out3 = Sink16(44100, 1);
  // With the last flag set, the shortest input no longer limits the output: the second leftover is
  // empty, yet the first one's 20 samples come out.
  ASSERT_EQ(AudioObjectMixBuf(nullptr, out3, 1.0f, &peak, &clipped, &state, 1), kAudioOk);
  got = Held(out3);
  ASSERT_EQ(got.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_NEAR(got[i], 1000, 1);
  EXPECT_EQ(state->leftovers.count, 0);

  AudioObjectMixStateDestroy(state);
  AudioObjectListDestroy(inputs);
  for (AudioObject* o : {ia, ib, ic, id, out, out2, out3}) AudioObjectDestroy(o);
}

TEST(MixBuf, ClipsAtFullScaleAndAppliesTheGain) {
  AudioFormat f32{8000, 4, 2, 1};
  // Each sample is about 0.92 of full scale, so two of them add up to about 1.83 and all ten
  // output samples must clip.
  std::vector<int32_t> loud(10, 30000 * 65536);
  AudioObject* a = AudioObjectCreateFromBuffer(&f32, loud.data(), 10);
  AudioObject* b = AudioObjectCreateFromBuffer(&f32, loud.data(), 10);
  AudioObjectList* inputs = AudioObjectListCreate();
  AudioObjectListAdd(inputs, a);
  AudioObjectListAdd(inputs, b);
  AudioObject* out = AudioObjectCreateBuffer(&f32, nullptr, 0);
  AudioObjectMixState* state = nullptr;
  float peak = 0;
  int32_t clipped = 0;
  ASSERT_EQ(AudioObjectMixBuf(inputs, out, 1.0f, &peak, &clipped, &state, 1), kAudioOk);
  EXPECT_EQ(clipped, 10);
  const int32_t* held = static_cast<const int32_t*>(AudioObjectGetBuffer(out));
  EXPECT_EQ(held[0], 2147483647);
  // The peak is taken before clipping, so it shows how far the mix went over full scale.
  EXPECT_GT(peak, 1.0f);
  AudioObjectMixStateDestroy(state);
  // The old state belongs to a finished mix, so the next mix starts with none.
  state = nullptr;
  // The first mix read both sources to their end, so they have to be rewound.
  AudioObjectSeek(a, 0);
  AudioObjectSeek(b, 0);
  AudioObject* half = AudioObjectCreateBuffer(&f32, nullptr, 0);
  // Gain is applied before clipping: 60000 times -0.5 is -30000 and fits. Clipping first would
  // leave only about -16384. The peak is a magnitude and stays positive.
  ASSERT_EQ(AudioObjectMixBuf(inputs, half, -0.5f, &peak, &clipped, &state, 1), kAudioOk);
  EXPECT_EQ(clipped, 0);
  held = static_cast<const int32_t*>(AudioObjectGetBuffer(half));
  EXPECT_NEAR(held[9], -30000 * 65536, 2);
  EXPECT_NEAR(peak, 30000.0 / 32768.0, 1e-4);
  AudioObjectMixStateDestroy(state);
  AudioObjectListDestroy(inputs);
  for (AudioObject* o : {a, b, out, half}) AudioObjectDestroy(o);
}

TEST(MixBuf, RefusesWhatItCannotMix) {
  AudioObject* a = Source16(8000, 1, std::vector<int16_t>(4, 1));
  AudioObject* stereo = Source16(8000, 2, std::vector<int16_t>(4, 1));
  AudioObject* out = Sink16(8000, 1);
  AudioObjectList* empty = AudioObjectListCreate();
  AudioObjectList* one = AudioObjectListCreate();
  AudioObjectListAdd(one, a);
  AudioObjectList* mismatched = AudioObjectListCreate();
  AudioObjectListAdd(mismatched, stereo);
  AudioObjectMixState* state = nullptr;
  float peak;
  int32_t clipped;
  EXPECT_EQ(AudioObjectMixBuf(one, nullptr, 1, &peak, &clipped, &state, 0), kAudioCallerError);
  // An empty list is refused even on the last call. Only a null list may stand for no more inputs,
  // and then only with the last flag set.
  EXPECT_EQ(AudioObjectMixBuf(empty, out, 1, &peak, &clipped, &state, 1), kAudioCallerError);
  EXPECT_EQ(AudioObjectMixBuf(nullptr, out, 1, &peak, &clipped, &state, 0), kAudioCallerError);
  EXPECT_EQ(AudioObjectMixBuf(one, out, 1.5f, &peak, &clipped, &state, 0), kAudioCallerError);
  EXPECT_EQ(AudioObjectMixBuf(one, out, -1.01f, &peak, &clipped, &state, 0), kAudioCallerError);
  // NaN fails every ordered comparison, so a test for being below -1 or above 1 would let it
  // through.
  EXPECT_EQ(AudioObjectMixBuf(one, out, NAN, &peak, &clipped, &state, 0), kAudioCallerError);
  EXPECT_EQ(AudioObjectMixBuf(mismatched, out, 1, &peak, &clipped, &state, 0), kAudioCallerError);
  // None of the refusals wrote output. They also left `a` unread, since its four samples are still
  // there for the mix below.
  EXPECT_EQ(AudioObjectGetLength(out), 0);

  // Leftovers kept for two inputs do not go with one.
  AudioObject* longer = Source16(8000, 1, std::vector<int16_t>(6, 1));
  AudioObjectList* two = AudioObjectListCreate();
  AudioObjectListAdd(two, a);
  AudioObjectListAdd(two, longer);
  // Four samples come out, leaving nothing of `a` and two samples of `longer`. Both entries stay
  // in the state.
  ASSERT_EQ(AudioObjectMixBuf(two, out, 1, &peak, &clipped, &state, 0), kAudioOk);
  ASSERT_EQ(state->leftovers.count, 2);
  AudioObject* more = Source16(8000, 1, std::vector<int16_t>(4, 1));
  AudioObjectList* alone = AudioObjectListCreate();
  AudioObjectListAdd(alone, more);
  EXPECT_EQ(AudioObjectMixBuf(alone, out, 1, &peak, &clipped, &state, 0), kAudioCallerError);
  // The refusal changes neither the output nor the state, so the caller could still go on with two
  // inputs.
  EXPECT_EQ(AudioObjectGetLength(out), 4);
  EXPECT_EQ(state->leftovers.count, 2);
  AudioObjectMixStateDestroy(state);
  for (AudioObjectList* l : {empty, one, mismatched, two, alone}) AudioObjectListDestroy(l);
  for (AudioObject* o : {a, stereo, out, longer, more}) AudioObjectDestroy(o);
}

}  // namespace
