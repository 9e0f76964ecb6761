// Bytes as a sound file: opened by name the way the studio opens one (type detection), then as a
// stream of each kind a caller can ask for; whatever opens is read to its end, read as 16-bit frames,
// rewound and converted, so every path from the header to the samples sees the bytes.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "audio/soundobj/audio_convert.h"
#include "audio/soundobj/audio_object.h"
#include "platform/win/paths.h"

namespace {

// The studio hands the library Windows names.
std::string WindowsName(const std::string& linux_path) { return LinuxPathToWindows(linux_path); }

const std::string& ScratchPath() {
  static const std::string path = [] {
    std::random_device rd;
    return (std::filesystem::temp_directory_path() /
            ("plivex-fuzz-soundfile-" + std::to_string(rd()) + "-" + std::to_string(rd())))
        .string();
  }();
  return path;
}

void Exercise(AudioObject* object) {
  if (!object) return;
  if (AudioObjectGetError(object) == kAudioOk) {
    int32_t block[1024];
    int32_t got = 0;
    do {
      AudioObjectRead(object, block, 1024, &got);
    } while (got == 1024);
    AudioObjectSeek(object, 0);
    int16_t frames[512];
    int32_t count = 512;
    AudioObjectRead16(object, frames, &count);
    AudioObjectSeek(object, AudioObjectGetFrames(object) / 2);
    AudioObjectTell(object);
    // A short conversion through the rate converter and the channel paths.
    if (AudioObjectGetFrames(object) <= 20000 && AudioObjectGetChannels(object) <= 2) {
      AudioFormat* f = AudioFormatCreate();
      AudioFormatSet(f, 11025.0f, 2, -1, 1);
      AudioObject* sink = AudioObjectCreateBuffer(f, nullptr, 0);
      AudioObjectConvert(object, sink);
      AudioObjectDestroy(sink);
      AudioFormatDestroy(f);
    }
  }
  AudioObjectDestroy(object);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* file = std::fopen(ScratchPath().c_str(), "wb");
  if (!file) return 0;
  if (size) std::fwrite(data, 1, size, file);
  std::fclose(file);
  Exercise(AudioObjectOpenFile(WindowsName(ScratchPath()).c_str()));
  for (int16_t kind :
       {kAudioFileKindWav, kAudioFileKindAiff, kAudioFileKindAifc, kAudioFileKindAu, kAudioFileKindSf}) {
    std::FILE* stream = std::fopen(ScratchPath().c_str(), "rb");
    if (stream) Exercise(AudioObjectOpenStream(stream, "fuzz", kind));
  }
  std::remove(ScratchPath().c_str());
  return 0;
}
