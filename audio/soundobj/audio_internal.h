// What the library's own files share: the handler table, handler selection and detection, the memory
// handler, the sound-file handlers over libsox and the way paths reach the file system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "audio/soundobj/audio_object.h"
#include "audio/soundobj/soundobj_testing.h"

// One row of the handler table. "Nothing" entries are null and read as returning 0.
struct AudioHandler {
  const char* const* names;  // ended by null; the ending row has an empty list
  int32_t flags;
  int32_t (*start_read)(AudioObject*);
  int32_t (*read)(AudioObject*, int32_t*, int32_t);
  int32_t (*stop_read)(AudioObject*);
  int32_t (*start_write)(AudioObject*);
  int32_t (*write)(AudioObject*, const int32_t*, int32_t);
  int32_t (*stop_write)(AudioObject*);
};

// The fixed table, ended by a row whose name list is empty.
const AudioHandler* AudioHandlerTable();

// Selects the handler for the object's write kind (files being written, memory kinds).
int32_t AudioSelectHandlerByCode(AudioObject* object);
// Type detection: picks the row for a file being read and runs its start-read.
int32_t AudioDetectType(AudioObject* object);

// The handler's stop-write, run by the conversions at their end.
int32_t AudioObjectStopWrite(AudioObject* object);

// The memory handler.
int32_t AudioMemoryRead(AudioObject* object, int32_t* samples, int32_t count);
int32_t AudioMemoryWrite(AudioObject* object, const int32_t* samples, int32_t count);
// Bytes one stored sample takes in a memory buffer (0 for widths the handler does not store).
int32_t AudioMemorySampleBytes(const AudioObject* object);

// The sound-file handlers (WAV, AIFF/AIFF-C, AU, IRCAM SF) over libsox.
int32_t AudioFileStartRead(AudioObject* object);
int32_t AudioFileRead(AudioObject* object, int32_t* samples, int32_t count);
int32_t AudioFileStopRead(AudioObject* object);
int32_t AudioFileStartWrite(AudioObject* object);
int32_t AudioFileWrite(AudioObject* object, const int32_t* samples, int32_t count);
int32_t AudioFileStopWrite(AudioObject* object);
// Moves a file object to sample `sample`; false when the file cannot be positioned there.
bool AudioFileSeek(AudioObject* object, int32_t sample);
// Closes what the handler holds open and frees its work area.
void AudioFileRelease(AudioObject* object);

// A name given to the library, as the file system knows it.
std::string AudioHostPath(const char* name);

// A copy of `text` from the C heap, or null.
char* AudioStrdup(const char* text);

// A new object of `kind` with its own copy of `format`, initialised as its kind asks (null only when
// the record cannot be allocated).
AudioObject* AudioNewObject(int32_t kind, const AudioFormat* format);

// Device objects.
int32_t AudioDeviceRead(AudioObject* object, int32_t* samples, int32_t count);
int32_t AudioDeviceWrite(AudioObject* object, const int32_t* samples, int32_t count);
void AudioDeviceRelease(AudioObject* object);

// Socket objects. The stream header the sender writes first.
inline constexpr size_t kAudioSocketHeaderBytes = 16;
// 0 when `header` opens a stream of `format`; 7 a damaged header, 9 another format.
int32_t AudioSocketCheckHeader(const uint8_t* header, size_t bytes, const AudioFormat* format);
int32_t AudioSocketRead(AudioObject* object, int32_t* samples, int32_t count);
int32_t AudioSocketWrite(AudioObject* object, const int32_t* samples, int32_t count);
void AudioSocketRelease(AudioObject* object);
