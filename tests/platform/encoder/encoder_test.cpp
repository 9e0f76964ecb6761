// The build engine's Ogg Opus files: the calls the export makes, what the file holds, and that a
// failure leaves no file under the target's name (and an older one untouched).
#include "platform/encoder/encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/platform/encoder/opus_readback.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Interleaved 16-bit stereo bytes of a sine at `hz`, `frames` long.
std::vector<uint8_t> Sine(int frames, double hz, double amplitude) {
  // A frame takes four bytes: two channels of two bytes, low byte first. Channel 1 of frame 10
  // therefore sits at bytes 42 and 43. The amplitude must stay within 32767, or the cast to 16
  // bits would not hold the value.
  std::vector<uint8_t> bytes(static_cast<size_t>(frames) * 4);
  for (int i = 0; i < frames; ++i) {
    const auto v = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * i / 44100.0)));
    for (int c = 0; c < 2; ++c) {
      bytes[static_cast<size_t>(i) * 4 + c * 2] = static_cast<uint8_t>(v & 0xFF);
      bytes[static_cast<size_t>(i) * 4 + c * 2 + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
    }
  }
  return bytes;
}

// The export's calls, in its order, up to the start call; the engine and the audio pin are kept.
class EncoderSession : public ::testing::Test {
 protected:
  // The encoder library keeps state across tests, such as an injected fault or the access paths,
  // so it is reset before and after each one.
  void SetUp() override { ResetEncoderForTests(); }
  void TearDown() override {
    if (pin_) pin_->Release();
    if (engine_) engine_->Release();
    ResetEncoderForTests();
  }

  // Returns the first failure to create the engine, otherwise the result of PrepareToEncode; the
  // steps between are checked by expectations. A test that calls this again must first release and
  // clear engine_, pin_ and sample_: engine_ and sample_ are overwritten, and a leftover pin_
  // would be kept in place of the new engine's audio pin.
  HX_RESULT Begin(const std::string& path, int audience) {
    HX_RESULT r = RMACreateRMBuildEngine(&engine_);
    if (HX_FAILED(r)) return r;
    IEncoderPinEnumerator* pins = nullptr;
    EXPECT_EQ(engine_->GetPinEnumerator(&pins), HXR_OK);
    IEncoderInputPin* pin = nullptr;
    // Each pin handed out carries a reference. The first audio pin's reference moves to pin_, the
    // others are released at once. The loop ends on any result but HXR_OK, so the check after it
    // tells the normal end of the list from an error.
    for (r = pins->First(&pin); r == HXR_OK; r = pins->Next(&pin)) {
      char mime[kMimeTypeBufferSize] = {};
      EXPECT_EQ(pin->GetOutputMimeType(mime, sizeof mime), HXR_OK);
      if (!pin_ && std::strcmp(mime, kAudioPinMimeType) == 0)
        pin_ = pin;
      else
        pin->Release();
    }
    pins->Release();
    EXPECT_EQ(r, HXR_NO_MORE_PINS);
    EXPECT_NE(pin_, nullptr);
    engine_->SetPinEnabled(kAudioPinMimeType, 1);
    IEncoderClipProperties* clip = nullptr;
    EXPECT_EQ(engine_->GetClipProperties(&clip), HXR_OK);
    clip->SetTitle("Night Drive");
    clip->SetAuthor("Ada");
    clip->SetCopyright("(c) 2026 Ada");
    clip->SetDoOutputFile(1);
    clip->SetOutputFilename(path.c_str());
    clip->Release();
    IEncoderTargetSettings* target = nullptr;
    EXPECT_EQ(engine_->GetTargetSettings(&target), HXR_OK);
    EXPECT_EQ(target->SetAudioContent(kAudioContentStereoMusic), HXR_OK);
    // Cleared first, so the audience added next is the only one and alone decides the bitrate.
    target->RemoveAllTargetAudiences();
    EXPECT_EQ(target->AddTargetAudience(audience), HXR_OK);
    target->Release();
    IEncoderObjectFactory* factory = nullptr;
    EXPECT_EQ(engine_->GetObjectFactory(&factory), HXR_OK);
    IEncoderBuffer* buffer = nullptr;
    EXPECT_EQ(factory->CreateBuffer(&buffer), HXR_OK);
    // The 19 bytes are 18 characters and the closing zero. The zero must not reach the file, where
    // the ENCODER comment is compared without it.
    buffer->Set(reinterpret_cast<const uint8_t*>("Plivex Studio Demo"), 19);
    EXPECT_EQ(engine_->SetProperty(kGeneratedByProperty, buffer), HXR_OK);
    buffer->Release();
    EXPECT_EQ(factory->CreateMediaSample(&sample_), HXR_OK);
    factory->Release();
    IEncoderAudioPinFormat* format = nullptr;
    EXPECT_EQ(pin_->GetPinFormat(&format), HXR_OK);
    // This has to match what Sine produces: 44100 Hz, stereo, 16 bits.
    format->SetNumChannels(2);
    format->SetSampleRate(44100);
    format->SetSampleSize(16);
    format->Release();
    // Comes last because it checks the settings made above; without a pin format or with a missing
    // folder it refuses.
    return engine_->PrepareToEncode();
  }

  // One sample object serves every call and is pointed at the new bytes each time. Callers may
  // pass a temporary vector, whose bytes last only until the call is over.
  HX_RESULT Encode(const std::vector<uint8_t>& pcm, uint32_t flags = 0) {
    HX_RESULT r = sample_->SetBuffer(pcm.data(), static_cast<uint32_t>(pcm.size()), 0, flags);
    if (HX_SUCCEEDED(r)) r = pin_->Encode(sample_);
    return r;
  }

  // TearDown leaves the sample alone, so each test that calls Begin also calls this. Clearing the
  // pointer makes a second call harmless.
  void TearDownSample() {
    if (sample_) sample_->Release();
    sample_ = nullptr;
  }

  fs::path Folder() { return plivex_test::MakeTempDir("encoder"); }
  // Exactly one entry with this name is required, so a temporary file left beside the target fails
  // the check too.
  static bool OnlyFile(const fs::path& folder, const std::string& name) {
    int n = 0;
    bool found = false;
    for (const auto& e : fs::directory_iterator(folder)) {
      ++n;
      found = found || e.path().filename() == name;
    }
    return n == 1 && found;
  }
  static bool Empty(const fs::path& folder) { return fs::is_empty(folder); }

  IEncoderBuildEngine* engine_ = nullptr;
  IEncoderInputPin* pin_ = nullptr;
  IEncoderMediaSample* sample_ = nullptr;
};

TEST_F(EncoderSession, WritesAnOggOpusFileWithTheClipTextsAndTheWholeSound) {
  const fs::path folder = Folder();
  const std::string path = (folder / "mix.opus").string();
  ASSERT_EQ(Begin(path, 1), HXR_OK);
  uint32_t suggested = 0;
  ASSERT_EQ(pin_->GetSuggestedInputSize(&suggested), HXR_OK);
  EXPECT_EQ(suggested, kSuggestedInputBytes);
  const std::vector<uint8_t> pcm = Sine(44100 * 2, 440.0, 8000.0);  // two seconds
  // The 352800 bytes go in as 98 blocks of 3584 bytes (896 frames) and a last one of 1568, so a
  // short final block is covered as well.
  for (size_t at = 0; at < pcm.size(); at += 3584) {
    const size_t n = std::min<size_t>(3584, pcm.size() - at);
    ASSERT_EQ(Encode(std::vector<uint8_t>(pcm.begin() + at, pcm.begin() + at + n)), HXR_OK);
  }
  // Nothing under the target's name until the end.
  EXPECT_FALSE(fs::exists(path));
  ASSERT_EQ(engine_->DoneEncoding(), HXR_OK);
  TearDownSample();
  EXPECT_TRUE(OnlyFile(folder, "mix.opus"));

  const opus_test::OpusFileFacts facts = opus_test::ReadOpusFile(path);
  ASSERT_TRUE(facts.opened);
  EXPECT_EQ(facts.channels, 2);
  EXPECT_EQ(facts.samples, 96000);  // two seconds at 48 kHz
  EXPECT_EQ(facts.comments.at("TITLE"), "Night Drive");
  EXPECT_EQ(facts.comments.at("ARTIST"), "Ada");
  EXPECT_EQ(facts.comments.at("COPYRIGHT"), "(c) 2026 Ada");
  EXPECT_EQ(facts.comments.at("ENCODER"), "Plivex Studio Demo");
  // The level of the middle second is the sine's (amplitude 8000 / 32768, RMS / sqrt 2), within 1 dB.
  double sum = 0;
  size_t n = 0;
  // The 192000 interleaved floats are read from 48000 up to 144000, the middle second. The start
  // and end, where the codec settles and fades, stay out of the level.
  for (size_t i = facts.pcm.size() / 4; i < facts.pcm.size() * 3 / 4; ++i, ++n)
    sum += facts.pcm[i] * facts.pcm[i];
  // The expected value is 0.244 / 1.414, about 0.173.
  const double rms = std::sqrt(sum / n), expected = 8000.0 / 32768.0 / std::sqrt(2.0);
  EXPECT_LT(std::fabs(20 * std::log10(rms / expected)), 1.0);
}

TEST_F(EncoderSession, TheListenerConnectionChoosesTheBitrate) {
  const fs::path folder = Folder();
  uintmax_t sizes[2] = {};
  for (int audience : {0, 5}) {
    const std::string path = (folder / ("a" + std::to_string(audience) + ".opus")).string();
    ASSERT_EQ(Begin(path, audience), HXR_OK);
    // Noise-like content fills whatever bitrate it is given.
    std::vector<uint8_t> pcm = Sine(44100 * 3, 3000.0, 6000.0);
    // The odd step of 7 reaches low and high bytes of both channels in turn, which spreads the
    // disturbance over the whole signal.
    for (size_t i = 0; i < pcm.size(); i += 7) pcm[i] ^= static_cast<uint8_t>(i * 31);
    ASSERT_EQ(Encode(pcm), HXR_OK);
    ASSERT_EQ(engine_->DoneEncoding(), HXR_OK);
    TearDownSample();
    // Released by hand because the next round's Begin needs empty members.
    pin_->Release();
    pin_ = nullptr;
    engine_->Release();
    engine_ = nullptr;
    sizes[audience ? 1 : 0] = fs::file_size(path);
  }
  // 64 kbit/s for three seconds is about 24 kB, 256 kbit/s about 96 kB.
  EXPECT_NEAR(static_cast<double>(sizes[0]), 24000.0, 6000.0);
  EXPECT_GT(sizes[1], sizes[0] * 3);
}

TEST_F(EncoderSession, FailuresLeaveNoFileAndTheOlderOneAsItWas) {
  struct Case {
    const char* what;
    EncoderFault fault;
  };
  const Case cases[] = {{"a full disk", EncoderFault::kWrite},
                        {"an encoder that stops", EncoderFault::kEncode},
                        {"an end that fails", EncoderFault::kEnd},
                        {"released before the end", EncoderFault::kNone}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = Folder();
    const std::string path = (folder / "mix.opus").string();
    // An older file of three known bytes stands under the target's name, so any write to it or
    // replacement of it shows.
    plivex_test::WriteBytes(path, {1, 2, 3});
    ASSERT_EQ(Begin(path, 0), HXR_OK);
    // Set after Begin, so the start succeeds and the failure falls in the encoding or at its end.
    SetEncoderFaultForTests(c.fault);
    HX_RESULT r = Encode(Sine(44100, 440.0, 8000.0));
    // A fault may surface in Encode or only in DoneEncoding, and r keeps whichever failed. With
    // kNone the end is deliberately not called: the engine is released in the middle of the work.
    if (HX_SUCCEEDED(r) && c.fault != EncoderFault::kNone) r = engine_->DoneEncoding();
    EXPECT_EQ(HX_FAILED(r), c.fault != EncoderFault::kNone);
    TearDownSample();
    pin_->Release();
    pin_ = nullptr;
    // The folder is examined only after this release, since that is when an unfinished encode must
    // have cleaned up after itself.
    engine_->Release();
    engine_ = nullptr;
    SetEncoderFaultForTests(EncoderFault::kNone);
    EXPECT_TRUE(OnlyFile(folder, "mix.opus"));
    EXPECT_EQ(plivex_test::ReadBytes(path), (std::vector<uint8_t>{1, 2, 3}));
  }
}

TEST_F(EncoderSession, RefusesToStartWithoutAFolderOrAFormat) {
  // Only the final PrepareToEncode fails here. The engine, pin and sample exist by then and have
  // to be released before the next engine is made.
  EXPECT_LT(Begin((Folder() / "missing" / "mix.opus").string(), 0), 0);
  TearDownSample();
  pin_->Release();
  pin_ = nullptr;
  engine_->Release();
  engine_ = nullptr;
  // Outside 0..5 there is no listener connection.
  ASSERT_EQ(RMACreateRMBuildEngine(&engine_), HXR_OK);
  IEncoderTargetSettings* target = nullptr;
  ASSERT_EQ(engine_->GetTargetSettings(&target), HXR_OK);
  EXPECT_LT(target->AddTargetAudience(6), 0);
  EXPECT_LT(target->AddTargetAudience(-1), 0);
  target->Release();
  // No pin format: no start.
  EXPECT_LT(engine_->PrepareToEncode(), 0);
}

TEST(EncoderLibrary, KeepsTheAccessPathsOfTheBlock) {
  char block[2048] = {};
  // Each entry ends in a zero, and the literal's own terminator, which sizeof counts, adds the
  // empty entry that closes the block.
  const char entries[] = "DT_Plugins=C:\\x\\\0DT_Codecs=C:\\x\\\0";
  std::memcpy(block, entries, sizeof entries);
  ASSERT_EQ(SetDLLAccessPath(block, sizeof block), HXR_OK);
  EXPECT_EQ(GetDLLAccessPaths(), (std::vector<std::string>{"DT_Plugins=C:\\x\\", "DT_Codecs=C:\\x\\"}));
  // A block without its closing zero is read only up to its size.
  char full[8];
  std::memset(full, 'a', sizeof full);
  ASSERT_EQ(SetDLLAccessPath(full, sizeof full), HXR_OK);
  EXPECT_EQ(GetDLLAccessPaths(), (std::vector<std::string>{"aaaaaaaa"}));
  // This test doesn't use the fixture, so it clears the stored paths itself.
  ResetEncoderForTests();
}

}  // namespace
