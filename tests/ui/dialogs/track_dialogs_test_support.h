// What the track dialogs' tests share: WAV files of a sine written through the sound library, and
// the song's folders handed to the dialogs as their media directories.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "app/state/shell_state.h"
#include "audio/soundobj/audio_object.h"
#include "platform/win/paths.h"
#include "services/files_paths.h"
#include "song/song.h"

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

}  // namespace track_dialogs_test
