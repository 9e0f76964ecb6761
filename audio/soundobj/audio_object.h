// The sound-object library: one record, AudioObject, for every stream of samples the studio reads or
// writes (memory sinks and sources, sound files being read, written or updated, the sound card's input
// and output, and the two ends of a local TCP stream). Whatever the storage, callers
// exchange signed 32-bit samples, left-justified (an 8-bit sample arrives shifted left by 24, a 16-bit
// one by 16), channels interleaved; lengths and positions count samples over all channels unless they
// say frames. Every operation reports one of the status codes below.
#pragma once

#include <cstdint>
#include <cstdio>

// Status codes; AudioStatusText gives their texts.
constexpr int32_t kAudioOk = 0;
constexpr int32_t kAudioFailure = 1;
constexpr int32_t kAudioOutOfMemory = 2;
constexpr int32_t kAudioBadCommandLine = 3;
constexpr int32_t kAudioCallerError = 4;
constexpr int32_t kAudioInternalError = 5;
constexpr int32_t kAudioFileError = 6;
constexpr int32_t kAudioMalformedInput = 7;
constexpr int32_t kAudioNotImplemented = 8;
constexpr int32_t kAudioUnsupportedFormat = 9;
constexpr int32_t kAudioNoSoundData = 10;
constexpr int32_t kAudioHardwareError = 11;
constexpr int32_t kAudioEndOfFile = 12;
constexpr int32_t kAudioDroppedSamples = 13;
constexpr int32_t kAudioStatusCount = 14;

// Object kinds.
constexpr int32_t kAudioMemorySink = 0;
constexpr int32_t kAudioMemorySource = 1;
constexpr int32_t kAudioFileWrite = 2;
constexpr int32_t kAudioFileUpdate = 3;
constexpr int32_t kAudioFileRead = 4;
constexpr int32_t kAudioOutputDevice = 5;
constexpr int32_t kAudioInputDevice = 6;
constexpr int32_t kAudioSocketSender = 7;
constexpr int32_t kAudioSocketReceiver = 8;

// File-kind codes, one bit each; -1 asks for detection (or means none).
constexpr int16_t kAudioFileKindDetect = -1;
constexpr int16_t kAudioFileKindAiff = 1;
constexpr int16_t kAudioFileKindWav = 2;
constexpr int16_t kAudioFileKindAu = 4;
constexpr int16_t kAudioFileKindSf = 8;
constexpr int16_t kAudioFileKindAifc = 16;
constexpr int16_t kAudioFileKindMemory = 32;
constexpr int16_t kAudioFileKindSd2 = 64;
constexpr int16_t kAudioFileKindRa = 128;

// Encodings; -1 leaves the choice to the handler (unsigned for 1-byte samples, signed for wider ones).
constexpr int32_t kAudioEncodingUnset = -1;
constexpr int32_t kAudioEncodingUnsigned = 1;
constexpr int32_t kAudioEncodingSigned = 2;
constexpr int32_t kAudioEncodingUlaw = 3;
constexpr int32_t kAudioEncodingAlaw = 4;

struct AudioFormat {
  float rate;                // Hz, frames per second
  int16_t bytes_per_sample;  // 1..4, -1 unset
  int32_t encoding;          // kAudioEncoding*, -1 unset
  int32_t channels;          // 1, 2 or 4, -1 unset
};

struct AudioHandler;
struct AudioFileState;
struct AudioDevice;

using AudioProgressCallback = void (*)(float fraction_done);

struct AudioObject {
  AudioFormat* format;  // the object's own copy
  char* file_name;
  std::FILE* file;
  void* buffer;  // memory kinds: samples in the stored width
  int32_t data_start;
  int32_t capacity;  // samples
  int32_t position;  // samples
  int32_t owns_buffer;
  int32_t open;
  int32_t kind;
  int16_t write_kind;
  int16_t file_kind;
  char* handler_name;
  const AudioHandler* handler;
  uint8_t byte_swap;
  int32_t full_scale;
  int32_t length;  // samples
  int32_t status;
  AudioFileState* handler_state;  // the file handler's private work area
  float gate_coefficient;         // -1.0: gate off
  float gate_envelope;            // -1.0: not started
  float gate_threshold;
  float gate_level;
  AudioProgressCallback progress;
  int32_t cancel;
  int32_t done;
  // Device objects (kinds 5 and 6): the device record.
  AudioDevice* device;
  // Socket objects (kinds 7 and 8). Descriptors are -1 when closed.
  int32_t socket;
  int32_t connection;  // the one connection a listener accepted
  int32_t listener;
  int32_t connected;
  uint16_t address_family;
  uint16_t port;
  uint32_t address;    // 127.0.0.1
  int32_t* port_cell;  // owned when the object listens
  int32_t owns_port_cell;
  uint8_t pending[4];  // bytes of a partial sample
  int32_t pending_count;
  int32_t stream_header_done;
  int32_t stream_ended;       // a socket failure or the peer's close ended the stream
  uint8_t stream_header[16];  // the sender's header as far as it has come
  int32_t stream_header_count;
};

// Formats.
AudioFormat* AudioFormatCreate();
void AudioFormatDestroy(AudioFormat* format);
void AudioFormatCopy(const AudioFormat* source, AudioFormat* target);
int32_t AudioFormatSet(AudioFormat* format, float rate, int32_t bytes_per_sample, int32_t encoding,
                       int32_t channels);
float AudioFormatGetRate(const AudioFormat* format);
int32_t AudioFormatGetBytesPerSample(const AudioFormat* format);
int32_t AudioFormatGetEncoding(const AudioFormat* format);
int32_t AudioFormatGetChannels(const AudioFormat* format);
int32_t AudioFormatSetRate(AudioFormat* format, float rate);
int32_t AudioFormatSetBytesPerSample(AudioFormat* format, int32_t bytes_per_sample);
int32_t AudioFormatSetEncoding(AudioFormat* format, int32_t encoding);
int32_t AudioFormatSetChannels(AudioFormat* format, int32_t channels);

// Creating and destroying. Each returns the object (null only where noted); test AudioObjectGetError
// before use.
AudioObject* AudioObjectCreateFromBuffer(const AudioFormat* format, void* buffer, int32_t frames);
AudioObject* AudioObjectCreateBuffer(const AudioFormat* format, void* buffer, int32_t frames);
// `name` is a Windows path. The header decides the kind (AU, AIFF, AIFF-C or WAV), whatever the name;
// a damaged file gives 7, a kind, encoding or layout the library does not read 9, a file shorter than
// 132 bytes or one that cannot be opened 6.
AudioObject* AudioObjectOpenFile(const char* name);
// The same over a stream the caller opened, from its current position; `file_kind` -1 detects. The
// object closes the stream when it is destroyed.
AudioObject* AudioObjectOpenStream(std::FILE* stream, const char* name, int16_t file_kind);
// Creates a sound file of `file_kind` (1 AIFF, 2 WAV, 4 AU, 8 IRCAM SF, 16 AIFF-C) for `format`. An
// unset encoding is chosen by the kind and written back into the object's format.
AudioObject* AudioObjectCreateFile(const AudioFormat* format, const char* name, int16_t file_kind);
// Opens an existing sound file for update: its header is read (as AudioObjectOpenFile does), then the
// object takes writes appended after the samples already there, and finishing rewrites the header.
AudioObject* AudioObjectOpenFileForUpdate(const char* name);
int32_t AudioObjectDestroy(AudioObject* object);
int32_t AudioObjectFinish(AudioObject* object);
int32_t AudioObjectInit(AudioObject* object);

// Sample I/O. A read delivers fewer samples than asked at the end of the data, without an error. A write
// reports how many samples were stored: all of them but where a caller's fixed buffer is full.
int32_t AudioObjectRead(AudioObject* object, int32_t* samples, int32_t count, int32_t* out_read);
int32_t AudioObjectReadSample(AudioObject* object, int32_t* sample);
int32_t AudioObjectWrite(AudioObject* object, const int32_t* samples, int32_t count, int32_t* out_written);
int32_t AudioObjectWriteSample(AudioObject* object, int32_t sample);
int32_t AudioObjectRead16(AudioObject* object, int16_t* frames, int32_t* count);

// Position (kinds 0 to 4).
int32_t AudioObjectSeek(AudioObject* object, int32_t frame);
int32_t AudioObjectSeekBy(AudioObject* object, int32_t frames);
int32_t AudioObjectSeekTime(AudioObject* object, double seconds);
int32_t AudioObjectSeekByTime(AudioObject* object, double seconds);
int32_t AudioObjectTell(AudioObject* object);
double AudioObjectTellTime(AudioObject* object);
int32_t AudioObjectGetBytePosition(AudioObject* object);

// Queries and settings.
int32_t AudioObjectGetError(const AudioObject* object);
const char* AudioObjectGetStatusText(const AudioObject* object);
const char* AudioStatusText(int32_t code);
int32_t AudioObjectGetKind(const AudioObject* object);
int16_t AudioObjectGetFileKind(const AudioObject* object);
int16_t AudioObjectGetWriteKind(const AudioObject* object);
int16_t AudioObjectSetWriteKind(AudioObject* object, int16_t write_kind);
const char* AudioObjectGetHandlerName(const AudioObject* object);
AudioFormat* AudioObjectGetFormat(const AudioObject* object);
float AudioObjectGetRate(const AudioObject* object);
int32_t AudioObjectGetChannels(const AudioObject* object);
int32_t AudioObjectGetSampleSize(const AudioObject* object);
int32_t AudioObjectGetEncoding(const AudioObject* object);
int32_t AudioObjectGetLength(const AudioObject* object);
int32_t AudioObjectGetFrames(const AudioObject* object);
double AudioObjectGetDuration(const AudioObject* object);
int32_t AudioObjectGetByteLength(const AudioObject* object);
void* AudioObjectGetBuffer(const AudioObject* object);
bool AudioObjectSameFormat(const AudioObject* a, const AudioObject* b);
bool AudioObjectIsDevice(const AudioObject* object);
int32_t AudioObjectSetFullScale(AudioObject* object, int32_t full_scale);
int32_t AudioObjectGetFullScale(const AudioObject* object);
int32_t AudioObjectSetProgressCallback(AudioObject* object, AudioProgressCallback callback);
int32_t AudioObjectSetCancel(AudioObject* object, int32_t cancel);
int32_t AudioObjectIsDone(const AudioObject* object);
int32_t AudioObjectSetInputGate(AudioObject* object, float time, float threshold_db, float level_db);

// ---- Devices (kinds 5 and 6), polled from the caller's thread ----
// The sound card's output (kind 5) and input (kind 6) on the wave mapper. A format the device refuses
// gives 4 (as does an input format whose 0.5 s of buffering does not fit the headers); a device that
// cannot be opened, 2. Reads of an input device deliver what has been recorded since the last read (13
// after the data when every buffer had filled); a write to an output device plays its samples and
// reports them written once they have all been played (call again with the same samples until then).
AudioObject* AudioObjectOpenInputDevice(const AudioFormat* format);
AudioObject* AudioObjectOpenOutputDevice(const AudioFormat* format);
int32_t AudioObjectStartDevice(AudioObject* object);
int32_t AudioObjectStopDevice(AudioObject* object);
int32_t AudioObjectPauseDevice(AudioObject* object);
int32_t AudioObjectResumeDevice(AudioObject* object);
// Plays `duration` seconds of `source` from `start` seconds on an output device; both are clamped to
// the source.
int32_t AudioObjectPlayDevice(AudioObject* device, AudioObject* source, double start, double duration);
// Told 12 when the output's playback has run out (instead of the write returning it).
using AudioDeviceDoneCallback = void (*)(int32_t status, void* value);
int32_t AudioObjectSetDeviceDoneCallback(AudioObject* object, AudioDeviceDoneCallback callback, void* value);

// ---- Sockets (kinds 7 and 8): a stream of 4-byte samples between two ends on 127.0.0.1 ----
// With no port cell (`port_cell` null or pointing at null) the object listens on a free port of
// 127.0.0.1 and accepts one peer from 127.0.0.1; the port is written into a cell the object owns and
// *port_cell, when given, points at it until the object is destroyed. With a cell, the object connects
// to that port. The connection is made on the first read or write. The sender opens the stream with a
// 16-byte header ("PLXS", version 1, 4 bytes per sample, channels, rate) that the receiver checks
// against its own format before it takes any sample: a damaged header gives 7, another format 9. A peer
// that closes gives 12 (7 when it stops inside a sample); a socket failure, a refused peer, no peer
// within the stream timeout or a send that waits longer gives 1. Each of these ends the stream. A read
// that finds nothing within the stream timeout reads 0 samples and the stream goes on.
AudioObject* AudioObjectOpenSocket(int32_t** port_cell, const AudioFormat* format, int32_t kind);
AudioObject* AudioObjectOpenSocketSender(int32_t** port_cell, const AudioFormat* format);
AudioObject* AudioObjectOpenSocketReceiver(int32_t** port_cell, const AudioFormat* format);

// Memory, from the C heap.
void* AudioMalloc(size_t bytes);
void* AudioCalloc(size_t count, size_t size);
void AudioFree(void* block);
