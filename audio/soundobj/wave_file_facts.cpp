/*
 * Opens a sound file through the library, copies its rate, channels, sample width, duration and
 * byte length into the caller's record, and destroys the object again.
 */
#include "audio/soundobj/wave_file_facts.h"

#include "audio/soundobj/audio_object.h"

bool ReadWaveFileFacts(const CString& path, WaveFileFacts& facts) {
  AudioObject* object = AudioObjectOpenFile(path.c_str());
  if (!object) return false;
  const bool opened = AudioObjectGetError(object) == kAudioOk;
  if (opened) {
    facts.rate = AudioObjectGetRate(object);
    facts.channels = AudioObjectGetChannels(object);
    facts.bytesPerSample = AudioObjectGetSampleSize(object);
    facts.seconds = AudioObjectGetDuration(object);
    const int32_t bytes = AudioObjectGetByteLength(object);
    // A negative length becomes 0, not a huge unsigned count.
    facts.dataBytes = bytes > 0 ? static_cast<uint32_t>(bytes) : 0;
  }
  AudioObjectDestroy(object);
  return opened;
}
