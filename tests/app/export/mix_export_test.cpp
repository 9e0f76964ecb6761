// The export engine on a demo mix with a recorded performance: the file it writes, the PCM it hands
// the encoder, its timing and progress, and each failure with its messages and the mixer given back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "platform/framework/file.h"
#include "platform/sound/dsound.h"
#include "platform/widgets/answerer.h"
#include "resources/format.h"
#include "resources/strings.h"
#include "services/files_paths.h"
#include "services/random.h"
#include "tests/app/export/export_test_support.h"
#include "tests/platform/encoder/opus_readback.h"
#include "tests/platform/sound/device_clock_test_support.h"

namespace {

namespace fs = std::filesystem;
using export_test::DemoPerformance;
using plivex_widgets::Answerer;
using sound_test::DeviceClock;

double Rms(const std::vector<float>& v, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += double{v[i]} * v[i];
  return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

class MixExport : public DemoPerformance {
 protected:
  ExportClipInfo Clip() const {
    ExportClipInfo clip;
    clip.title = "Night Drive Take";
    clip.author = "Ada Lovelace";
    clip.copyright = "(c) 2026 Ada";
    clip.targetIndex = 1;
    return clip;
  }
  // The mixer is as the engine settings have it and the song is stopped, its render flag down.
  void ExpectPlaybackSetUpBack() {
    EXPECT_EQ(MixerMmxSelected(), Engine().useMMX != 0);
    EXPECT_EQ(MixerActiveVoices(), 0);
    EXPECT_FALSE(song_->IsPlaying());
    EXPECT_FALSE(song_->GetRenderFlag());
  }
};

TEST_F(MixExport, ARecordedPerformanceBecomesAnOggOpusFile) {
  Record();
  fs::path file;
  const std::string target = Target("take.opus", &file);
  COpusExport exporter;
  exporter.SetClipInfo(Clip());
  ASSERT_EQ(exporter.Export(song_, target.c_str()), 1);
  ExpectPlaybackSetUpBack();

  // What went to the pin: whole buffers of 14 blocks, stamped with their first block's time, the last
  // one (and only it) flagged as the end.
  ASSERT_FALSE(tapped_.empty());
  for (size_t i = 0; i < tapped_.size(); ++i) {
    EXPECT_EQ(tapped_[i].bytes.size(), 3584u);
    EXPECT_EQ(tapped_[i].time, static_cast<uint32_t>(i * 14 * kExportBlockDuration));
    EXPECT_EQ(tapped_[i].flags, i + 1 == tapped_.size() ? kSampleFlagEndOfStream : 0u);
  }
  EXPECT_EQ(exporter.GetBlockCount(), tapped_.size() * 14);
  const std::vector<int16_t> pcm = TappedPcm();
  // The performance (three seconds of play) with its ring-out, and never held at full scale.
  const double seconds = static_cast<double>(pcm.size() / 2) / 44100.0;
  EXPECT_GT(seconds, 3.0);
  EXPECT_LT(seconds, 3.0 + kExportTailLimitMs / 1000.0);
  int fullScale = 0;
  for (int16_t s : pcm) fullScale += s == 32767 || s == -32768;
  EXPECT_LT(fullScale, 4);

  const opus_test::OpusFileFacts facts = opus_test::ReadOpusFile(file.string());
  ASSERT_TRUE(facts.opened);
  EXPECT_EQ(facts.channels, 2);
  // Its length is the PCM's, within one block (64 frames at 44100 Hz are under 70 at 48 kHz).
  const double expected48k = static_cast<double>(pcm.size() / 2) * 48000.0 / 44100.0;
  EXPECT_NEAR(static_cast<double>(facts.samples), expected48k, 70.0);
  EXPECT_EQ(facts.comments.at("TITLE"), "Night Drive Take");
  EXPECT_EQ(facts.comments.at("ARTIST"), "Ada Lovelace");
  EXPECT_EQ(facts.comments.at("COPYRIGHT"), "(c) 2026 Ada");
  EXPECT_EQ(facts.comments.at("ENCODER"), "Plivex Studio Demo");
  // Not silent, and as loud as what was rendered, within 1 dB.
  std::vector<float> rendered(pcm.size());
  for (size_t i = 0; i < pcm.size(); ++i) rendered[i] = static_cast<float>(pcm[i] / 32768.0);
  const double pcmLevel = Rms(rendered, 0, rendered.size());
  const double fileLevel = Rms(facts.pcm, 0, facts.pcm.size());
  EXPECT_GT(pcmLevel, 0.005);
  EXPECT_LT(std::fabs(20 * std::log10(fileLevel / pcmLevel)), 1.0);
  // Nothing else beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(MixExport, ThePcmAtThePinIsTheBlockByBlockRenderOfThePerformance) {
  Record();
  // Tracks that vary their pitch draw on the generator: both renders start from the same seed.
  RandomSeed(1234);
  COpusExport exporter;
  exporter.SetClipInfo(Clip());
  ASSERT_EQ(exporter.Export(song_, Target("a.opus").c_str()), 1);
  const std::vector<int16_t> exported = TappedPcm();

  // The same performance played by hand: one play step at each block's tick, then the block.
  RandomSeed(1234);
  MixerClose();
  MixerOpen(Engine().voices, 44100);
  song_->Start(kCodeNothing, 0, -1, 0);
  song_->SetModeWord(kModePlayBack);
  std::vector<int16_t> reference(exported.size());
  double position = 0;
  DWORD tick = 0;
  for (size_t at = 0; at < reference.size(); at += 128) {
    if (!song_->IsEnded()) song_->PlayStepAt(tick);
    position += static_cast<double>(song_->GetTicksPerMs()) * kExportBlockDuration;
    tick = static_cast<DWORD>(position);
    MixerSynthesizeBlock(reference.data() + at);
  }
  ASSERT_EQ(exported.size(), reference.size());
  size_t first = 0;
  while (first < exported.size() && exported[first] == reference[first]) ++first;
  EXPECT_EQ(first, exported.size()) << "first difference at frame " << first / 2 << ": " << exported[first]
                                    << " against " << reference[first];
  // After n blocks the song stands at trunc(n x block duration x tick rate).
  const uint32_t n = exporter.GetBlockCount();
  double expect = 0;
  for (uint32_t i = 0; i < n; ++i)
    expect += static_cast<double>(song_->GetTicksPerMs()) * kExportBlockDuration;
  EXPECT_EQ(exporter.GetCurrentTick(), static_cast<int32_t>(expect));
}

// Where the first sound is, in samples.
size_t Onset(const std::vector<int16_t>& pcm) {
  size_t i = 0;
  while (i < pcm.size() && pcm[i] == 0) ++i;
  return i & ~size_t{1};
}

TEST_F(MixExport, TheExportIsTheLivePlayOfThePerformanceBitForBit) {
  Record();
  RandomSeed(5);
  COpusExport exporter;
  ASSERT_EQ(exporter.Export(song_, Target("live.opus").c_str()), 1);
  const std::vector<int16_t> exported = TappedPcm();

  // The same performance played live, heard at the sound card.
  DeviceClock device(clock_.NowMs());
  RandomSeed(5);
  song_->SetModeWord(kModePlayBack);
  song_->Play(kCodePlay, 0, -1);
  for (DWORD ms = 0; ms < 30000 && song_->IsPlaying(); ++ms) {
    song_->RunQueuedCommands();
    device.Advance(1);
  }
  ASSERT_FALSE(song_->IsPlaying());
  const std::vector<int16_t>& live = device.played;

  // From its first sound (the card's latency before it) every sample the card played is the
  // export's, and the export goes on at most one buffer and the output's lead beyond the live end.
  const size_t e = Onset(exported), l = Onset(live);
  ASSERT_LT(e, exported.size());
  ASSERT_LT(l, live.size());
  const size_t liveLength = live.size() - l, exportLength = exported.size() - e;
  ASSERT_GT(liveLength, 5u * 44100);  // two and a half seconds and more
  ASSERT_GE(exportLength, liveLength);
  size_t same = 0;
  while (same < liveLength && exported[e + same] == live[l + same]) ++same;
  EXPECT_EQ(same, liveLength) << "first difference at frame " << same / 2 << " of " << liveLength / 2;
  EXPECT_LT(exportLength - liveLength, 4410u * 2);
}

// A voice that never dies (a loop started on the mixer behind the song's back) rings on after the mix
// has ended: the render stops it ten seconds later instead of growing the file without end.
TEST_F(MixExport, ARingOutThatNeverEndsIsCutTenSecondsAfterTheEnd) {
  struct Ringing : CMixExport {
    int Run() override {
      static std::vector<int16_t> loop(4410 + kMixerReadAhead, 3000);
      if (!AllocateBuffer(3584)) return 0;
      MixerSample s{};
      s.data = loop.data();
      s.format = 1;
      s.loopFlag = 2;
      s.loopEnd = s.end = 4410;
      s.pitch = 65536;
      MixerPlaySample(&s, 1);
      for (int i = 0; i < 100000 && !IsDone(); ++i) {
        RenderBuffer();
        if (m_Song->IsEnded() && !endedAt) endedAt = GetBlockCount();
      }
      return IsDone() ? 1 : 0;
    }
    uint32_t endedAt = 0;
  } exporter;
  Record();
  ASSERT_EQ(exporter.Export(song_, Target("ring.opus").c_str()), 1);
  ASSERT_GT(exporter.endedAt, 0u);
  const double tailMs = (exporter.GetBlockCount() - exporter.endedAt) * kExportBlockDuration;
  EXPECT_GE(tailMs, kExportTailLimitMs - 14 * kExportBlockDuration);
  EXPECT_LE(tailMs, kExportTailLimitMs + 14 * kExportBlockDuration);
}

TEST_F(MixExport, ShowsItsProgressTextAndADotEvery350Ticks) {
  Record();
  COpusExport exporter;
  ASSERT_EQ(exporter.Export(song_, Target("p.opus").c_str()), 1);
  ASSERT_FALSE(progress_.lines.empty());
  EXPECT_EQ(progress_.lines.front(), "Exporting Ogg Opus...");
  const int steps = exporter.GetCurrentTick() / kExportProgressInterval;
  ASSERT_GT(steps, 2);
  EXPECT_EQ(static_cast<int>(progress_.lines.size()), 1 + steps);
  EXPECT_EQ(progress_.lines[1], "Exporting Ogg Opus...");
  EXPECT_EQ(progress_.lines[2], "Exporting Ogg Opus....");
  EXPECT_EQ(GetProgressState().dotCount, steps % 37);
}

TEST_F(MixExport, TheBaseExporterAndTheOpusOneNameThemselves) {
  struct Base : CMixExport {
    int Run() override { return 1; }
  } base;
  EXPECT_EQ(base.GetProgressTextId(), 644u);
  EXPECT_EQ(LoadStringText(base.GetProgressTextId()), "Exporting...");
  EXPECT_TRUE(base.GetExporterName().IsEmpty());
  EXPECT_EQ(base.Open(), 1);
  COpusExport opus;
  EXPECT_EQ(opus.GetProgressTextId(), 461u);
  EXPECT_EQ(opus.GetExporterName(), "Ogg Opus");
  EXPECT_EQ(opus.GetTargetIndex(), 0);
  // The component folders, four entries in a zero-filled block.
  const std::vector<std::string>& paths = GetDLLAccessPaths();
  ASSERT_EQ(paths.size(), 4u);
  const std::string folder = std::string(GetAppDirectory().c_str()) + "\\Drivers\\Opus\\";
  EXPECT_EQ(paths[0], "DT_Plugins=" + folder);
  EXPECT_EQ(paths[3], "DT_Common=" + folder);
  // The buffer: zero-filled, replaced, freed.
  ASSERT_EQ(base.AllocateBuffer(1024), 1);
  EXPECT_EQ(base.GetBufferSize(), 1024u);
  EXPECT_EQ(std::count(base.GetBuffer(), base.GetBuffer() + 1024, 0), 1024);
  EXPECT_EQ(base.AllocateBuffer(0), 0);
  EXPECT_EQ(base.GetBuffer(), nullptr);
}

struct FailureCase {
  const char* what;
  EncoderFault fault;
  int voices;                  // engine voices while exporting (0: the mixer cannot open)
  bool lockTarget;             // another program holds the target
  std::vector<UINT> messages;  // the boxes shown, in order
  UINT reason = 0;             // the reason given in message 641
  bool targetIsFolder = false;
};

class MixExportFailure : public MixExport, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(MixExportFailure, ShowsItsMessagesLeavesNoFileAndGivesTheMixerBack) {
  const FailureCase& c = GetParam();
  Record();
  fs::path file;
  const std::string target = Target("fail.opus", &file);
  if (c.targetIsFolder) {
    fs::create_directory(file);
  } else {
    plivex_test::WriteBytes(file, {7, 7, 7});  // an older export of the same name
  }
  Engine().voices = static_cast<uint8_t>(c.voices);
  Engine().useMMX = 0;
  SetEncoderFaultForTests(c.fault);
  std::unique_ptr<CFile> holder;
  if (c.lockTarget) {
    holder = std::make_unique<CFile>(file.c_str(), CFile::modeReadWrite | CFile::shareExclusive);
  }

  Answerer answers;
  for (size_t i = 0; i < c.messages.size(); ++i) answers.MessageBox(IDOK);
  COpusExport exporter;
  EXPECT_EQ(exporter.Export(song_, target.c_str()), 0);
  EXPECT_TRUE(answers.Errors().empty()) << answers.Errors().front();
  ASSERT_EQ(answers.Seen().size(), c.messages.size());
  for (size_t i = 0; i < c.messages.size(); ++i) {
    std::string expected;
    if (c.messages[i] == IDS_EXPORT_CANNOT_EXPORT_TO)
      expected = FormatStringId(641, {target, LoadStringText(c.reason)});
    else
      expected = FormatStringId(c.messages[i], {"Ogg Opus"});
    EXPECT_EQ(answers.Seen()[i].text, expected);
  }
  if (c.lockTarget) {
    EXPECT_TRUE(tapped_.empty());  // nothing was encoded
  }
  holder.reset();
  if (c.targetIsFolder) {
    EXPECT_TRUE(fs::is_directory(file));
  } else {
    EXPECT_EQ(plivex_test::ReadBytes(file), (std::vector<uint8_t>{7, 7, 7}));
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
  ExpectPlaybackSetUpBack();
}

INSTANTIATE_TEST_SUITE_P(
    EachFailure, MixExportFailure,
    ::testing::Values(
        FailureCase{"the mixer cannot open", EncoderFault::kNone, 0, false, {2096}},
        FailureCase{"the encoder cannot start", EncoderFault::kCreate, 48, false, {2095}},
        FailureCase{"the target is locked", EncoderFault::kNone, 48, true, {641, 2097}, 642},
        FailureCase{"the target cannot be written", EncoderFault::kNone, 48, false, {641, 2097}, 643, true},
        FailureCase{"no input size", EncoderFault::kSuggestedSizeZero, 48, false, {2097}},
        FailureCase{"the encoder stops", EncoderFault::kEncode, 48, false, {2097}},
        FailureCase{"the disk is full", EncoderFault::kWrite, 48, false, {2097}},
        FailureCase{"the end fails", EncoderFault::kEnd, 48, false, {2097}}));

TEST_F(MixExport, PlayStartsAsBeforeAfterAFailedExport) {
  Record();
  SetEncoderFaultForTests(EncoderFault::kEncode);
  Answerer answers;
  answers.MessageBox(IDOK);
  COpusExport exporter;
  ASSERT_EQ(exporter.Export(song_, Target("x.opus").c_str()), 0);
  SetEncoderFaultForTests(EncoderFault::kNone);
  // The song was stopped half-way; it plays its recording again from the start.
  song_->SetModeWord(kModePlayBack);
  song_->Play(kCodePlay, 0, -1);
  EXPECT_TRUE(song_->IsPlaying());
  EXPECT_FALSE(song_->IsWaitingForFirstKey());
  for (int ms = 0; ms < 200; ++ms) {
    song_->RunQueuedCommands();
    clock_.Advance(1);
  }
  EXPECT_GT(song_->GetCurrentTick(), 150u);
}

}  // namespace
