// What the track dialogs' tests share: WAV files of a sine written through the sound library, and
// the song's folders handed to the dialogs as their media directories.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "app/state/shell_state.h"
#include "audio/soundobj/audio_object.h"
#include "platform/win/paths.h"
#include "services/files_paths.h"
#include "song/direction_track.h"
#include "song/mem_midi_file.h"
#include "song/sample.h"
#include "song/song.h"
#include "song/trk.h"
#include "ui/screens/slot_ops.h"
#include "ui/screens/studio_hooks.h"

namespace track_dialogs_test {

// 16-bit 44.1 kHz, `freq` in radians a frame, every channel alike.
inline void WriteWav(const std::filesystem::path& file, int channels, double seconds, double freq) {
  AudioFormat* format = AudioFormatCreate();
  AudioFormatSet(format, 44100.0f, 2, -1, channels);
  AudioObject* out =
      AudioObjectCreateFile(format, LinuxPathToWindows(file.string()).c_str(), kAudioFileKindWav);
  AudioFormatDestroy(format);
  std::vector<int32_t> values;
  for (int i = 0; i < static_cast<int>(seconds * 44100); ++i)
    for (int c = 0; c < channels; ++c) values.push_back(static_cast<int32_t>(1e9 * std::sin(i * freq)));
  int32_t written = 0;
  AudioObjectWrite(out, values.data(), static_cast<int32_t>(values.size()), &written);
  AudioObjectDestroy(out);
}

// The song's folders as the track dialogs find them.
class SongDirectories : public MediaDirectories {
 public:
  CString GetDirectory(int32_t i) override { return Shell().song->GetPreferences().directories[i]; }
  void SetDirectory(int32_t i, const CString& f) override {
    Shell().song->GetPreferences().directories[i] = f;
  }
  void CommitAndSave() override {}
};

// An imported loop that plays at the mix tempo: its phrase loops over `beats` beats and every sample
// lasts just as long at `mixTempo` (longer, its end is cut every loop; shorter, a hole follows it),
// with its one note held over the whole loop.
inline void ExpectLoopFitsTheMix(CTrk* track, float mixTempo, int beats) {
  ASSERT_NE(track, nullptr);
  ASSERT_TRUE(track->IsImported());
  EXPECT_EQ(track->GetLoopLengthBeats(), beats);
  const DWORD loopTicks = track->GetDirectionTrack()->GetLoopLength();
  EXPECT_EQ(loopTicks, static_cast<DWORD>(beats) * 480u);
  const double loopSeconds = loopTicks / 480.0 * 60.0 / mixTempo;
  ASSERT_GT(track->GetSampleCount(), 0);
  for (int i = 0; i < track->GetSampleCount(); ++i)
    EXPECT_NEAR(track->GetSample(i)->GetDurationSeconds(), loopSeconds, 0.005) << "sample " << i;
  CMemMidiFile& phrase = *track->GetDirectionTrack()->GetMidiFile();
  ASSERT_EQ(phrase.Rewind(), 0);
  DWORD time = 0, off = 0;
  BYTE e[3] = {};
  while (phrase.ReadShortEvent(time, e) == 0)
    if ((e[0] & 0xF0) == 0x80) off = time;
  EXPECT_GE(off + 1, loopTicks);
}

// The studio's own way into the Load Track dialogs: the slot selected, then its load command
// (LoadTrack), which hands the slot's track over and calls LoadTrackIntoSlot through the studio's
// dialog hooks. The dialog's answer.
inline int LoadTrackAsTheStudioDoes(int slot) {
  SelectTrack(slot);
  StudioDialogHooks& hooks = GetStudioDialogHooks();
  const auto dialog = hooks.loadTrackIntoSlot;
  int answer = -1;
  hooks.loadTrackIntoSlot = [&](int16_t mode) { return answer = dialog(mode); };
  LoadTrack();
  hooks.loadTrackIntoSlot = dialog;
  return answer;
}

}  // namespace track_dialogs_test
