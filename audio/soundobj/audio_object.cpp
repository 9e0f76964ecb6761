// Creation, sample I/O, position and queries of sound objects.
#include "audio/soundobj/audio_object.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "audio/soundobj/audio_internal.h"
#include "resources/strings.h"

namespace {

// The status texts live in the string table from this id on, one per code.
constexpr uint32_t kStatusTextBase = 21080;

// Counted in samples, not frames: a stereo buffer created with 0 frames gets room for 512 frames.
constexpr int32_t kDefaultSamples = 1024;

// Devices and sockets count as memory kinds so that InitCommon gives them the "mem" row.
// AudioObjectRead and AudioObjectWrite send them to their own functions before that row is used.
bool IsMemoryKind(int32_t kind) {
  return kind == kAudioMemorySink || kind == kAudioMemorySource ||
         (kind >= kAudioOutputDevice && kind <= kAudioSocketReceiver);
}
// A range test that relies on the order of the kind constants, as the one in IsMemoryKind does.
// The seeks and position queries refuse kinds outside it.
bool IsStreamKind(int32_t kind) { return kind >= kAudioMemorySink && kind <= kAudioFileRead; }
bool IsFileKind(int32_t kind) {
  return kind == kAudioFileWrite || kind == kAudioFileUpdate || kind == kAudioFileRead;
}
bool IsWrittenFileKind(int32_t kind) { return kind == kAudioFileWrite || kind == kAudioFileUpdate; }

// Never returns less than 1, so callers can divide by it even when the format is missing or its
// channel count is still -1.
int32_t ChannelsOf(const AudioObject* object) {
  int32_t c = object->format ? object->format->channels : 1;
  return c > 0 ? c : 1;
}

// An unset width of -1 gives 0, which makes the byte positions and lengths built on it 0 as well
// instead of negative.
int32_t BytesOf(const AudioObject* object) {
  int32_t b = object->format ? object->format->bytes_per_sample : 0;
  return b > 0 ? b : 0;
}

// The zeroed record matters: pointers not set yet are null, so AudioObjectDestroy can take an
// object whose creation stopped halfway.
AudioObject* NewObject(int32_t kind) {
  AudioObject* object = static_cast<AudioObject*>(AudioCalloc(1, sizeof(AudioObject)));
  if (object) object->kind = kind;
  return object;
}

// Gives the object its own copy of `format` (a fresh unset one when null).
bool TakeFormat(AudioObject* object, const AudioFormat* format) {
  object->format = AudioFormatCreate();
  if (!object->format) {
    object->status = kAudioOutOfMemory;
    return false;
  }
  if (format) {
    AudioFormatCopy(format, object->format);
  } else {
    // These values mark a format that is not known yet, as for a file about to be read. The
    // getters report the -1 as it stands.
    object->format->rate = 0;
    object->format->bytes_per_sample = -1;
    object->format->encoding = kAudioEncodingUnset;
    object->format->channels = -1;
  }
  return true;
}

// The initialisation every creation runs once the kind is set.
int32_t InitCommon(AudioObject* object) {
  object->open = 0;
  object->position = 0;
  object->data_start = 0;
  object->byte_swap = 0;
  object->progress = nullptr;
  object->cancel = 0;
  object->full_scale = 1;
  // A coefficient of -1 means that the gate is off; an envelope of -1 means that no sample has
  // been seen.
  object->gate_coefficient = -1.0f;
  object->gate_envelope = -1.0f;
  if (IsMemoryKind(object->kind)) {
    object->write_kind = kAudioFileKindMemory;
    object->file_kind = kAudioFileKindMemory;
    // The result is not needed here, since the call leaves it in object->status, which is tested
    // at the end.
    AudioSelectHandlerByCode(object);
  } else if (object->kind == kAudioFileWrite) {
    if (AudioSelectHandlerByCode(object) == kAudioOk) {
      // AU data wider than one byte is forced to signed before start_write runs, so the handler
      // starts with the final format.
      if (object->file_kind == kAudioFileKindAu && object->format->bytes_per_sample > 1)
        object->format->encoding = kAudioEncodingSigned;
      if (object->handler->start_write) object->handler->start_write(object);
    }
  } else if (object->kind == kAudioFileRead) {
    // When reading, the same AU rule has to wait until start_read has run, because the format is
    // unset before that.
    if (AudioDetectType(object) == kAudioOk && object->file_kind == kAudioFileKindAu &&
        object->format->bytes_per_sample > 1)
      object->format->encoding = kAudioEncodingSigned;
  } else {
    // kAudioFileUpdate ends here too: no branch above sets it up.
    object->status = kAudioCallerError;
  }
  // `open` tells AudioObjectDestroy whether the object has to be finished, so an object that
  // failed to start is only released.
  if (object->status == kAudioOk) object->open = 1;
  return object->status;
}

// Null means bad arguments or no memory for the record. Other failures return an object whose
// status holds the reason, and the caller must still destroy it.
AudioObject* CreateMemory(int32_t kind, const AudioFormat* format, void* buffer, int32_t frames) {
  if (!format || frames < 0) return nullptr;
  AudioObject* object = NewObject(kind);
  if (!object) return nullptr;
  if (!TakeFormat(object, format)) return object;
  // This can already set `open`, which is why the failures below set it back to 0.
  InitCommon(object);
  const int32_t channels = format->channels;
  const int32_t bytes = format->bytes_per_sample;
  if (channels < 1 || bytes < 1 || bytes > 4) {
    object->status = kAudioCallerError;
    object->open = 0;
    return object;
  }
  // Taken in 64 bits: 1200000000 stereo frames make 2400000000 samples, more than the int32_t
  // fields can hold.
  int64_t samples = static_cast<int64_t>(frames) * channels;
  if (samples > 0x7FFFFFFF) {
    object->status = kAudioOutOfMemory;
    object->open = 0;
    return object;
  }
  if (buffer) {
    object->buffer = buffer;
    // The caller keeps ownership, and the buffer must outlive the object. It is never grown or
    // freed here, and with 0 frames its capacity is 0.
    object->owns_buffer = 0;
    object->capacity = static_cast<int32_t>(samples);
  } else {
    int32_t room = frames == 0 ? kDefaultSamples : static_cast<int32_t>(samples);
    object->buffer = AudioCalloc(static_cast<size_t>(room), static_cast<size_t>(bytes));
    object->owns_buffer = 1;
    if (!object->buffer) {
      object->status = kAudioOutOfMemory;
      object->open = 0;
      return object;
    }
    object->capacity = room;
  }
  // A source starts out full, so all its samples can be read at once; without a caller's buffer
  // they are zeros. A sink starts empty and gains length as it is written.
  object->length = kind == kAudioMemorySource ? static_cast<int32_t>(samples) : 0;
  return object;
}

// Once the record exists the object owns `stream`, even if a later step fails, and
// AudioObjectDestroy closes it. When null is returned the stream still belongs to the caller.
AudioObject* OpenReading(std::FILE* stream, const char* name, int16_t file_kind) {
  AudioObject* object = NewObject(kAudioFileRead);
  if (!object) {
    return nullptr;
  }
  object->file = stream;
  if (!TakeFormat(object, nullptr)) return object;
  if (name && !(object->file_name = AudioStrdup(name))) {
    object->status = kAudioOutOfMemory;
    return object;
  }
  object->write_kind = 0;
  object->file_kind = file_kind;
  InitCommon(object);
  return object;
}

// Runs the input gate over samples just read.
void Gate(AudioObject* object, int32_t* samples, int32_t n) {
  const float k = object->gate_coefficient;
  for (int32_t i = 0; i < n; ++i) {
    const float x = static_cast<float>(samples[i]);
    // The envelope starts at the first sample's signed value; that sample is followed like the rest.
    if (object->gate_envelope == -1.0f) object->gate_envelope = x;
    // A running average of the absolute values. With k = 0.5, an envelope of 100 and a sample of
    // -300, it becomes 50 + 150 = 200.
    object->gate_envelope = object->gate_envelope * k + std::fabs(x) * (1.0f - k);
    if (object->gate_envelope < object->gate_threshold) {
      samples[i] = 0;
      continue;
    }
    // Scales the sample by the ratio of the wanted level to the envelope: with an envelope of 200
    // and a level of 400, -300 becomes -600. The sign comes from the sample, as the envelope works
    // on absolute values.
    double y = static_cast<double>(samples[i]) * (object->gate_level / object->gate_envelope);
    // An envelope of 0 makes the ratio infinite, and a sample of 0 times infinity is not a number.
    // Silence stays 0 and other samples go to the limit of their sign.
    if (!std::isfinite(y)) y = samples[i] == 0 ? 0.0 : (samples[i] > 0 ? 2147483647.0 : -2147483648.0);
    // Converting a double outside the int32_t range is undefined, so the value is clipped first.
    if (y > 2147483647.0) y = 2147483647.0;
    if (y < -2147483648.0) y = -2147483648.0;
    samples[i] = static_cast<int32_t>(y);
  }
}

// Runs `op` and returns the status it stored, leaving an earlier status in place when it stored none.
template <typename Op>
int32_t Tracked(AudioObject* object, Op op) {
  int32_t before = object->status;
  // Cleared so that a status stored by `op` can be told from an older one. A call can therefore
  // return kAudioOk while AudioObjectGetError still reports an earlier failure.
  object->status = kAudioOk;
  op();
  int32_t now = object->status;
  if (now == kAudioOk) object->status = before;
  return now;
}

}  // namespace

// Unlike CreateMemory this allocates no sample buffer, so a memory kind made here has capacity 0
// and does not own a buffer.
AudioObject* AudioNewObject(int32_t kind, const AudioFormat* format) {
  AudioObject* object = NewObject(kind);
  if (!object) return nullptr;
  if (!TakeFormat(object, format)) return object;
  InitCommon(object);
  return object;
}

// ---- formats ----

AudioFormat* AudioFormatCreate() { return static_cast<AudioFormat*>(AudioCalloc(1, sizeof(AudioFormat))); }

void AudioFormatDestroy(AudioFormat* format) { AudioFree(format); }

void AudioFormatCopy(const AudioFormat* source, AudioFormat* target) {
  if (!source || !target) return;
  *target = *source;
}

// Values outside the accepted sets are replaced by the unset ones and the call still succeeds: 3
// channels become -1. Of the encodings only signed is taken, so for another one
// AudioFormatSetEncoding must be called afterwards.
int32_t AudioFormatSet(AudioFormat* format, float rate, int32_t bytes_per_sample, int32_t encoding,
                       int32_t channels) {
  if (!format) return kAudioCallerError;
  format->rate = rate;
  format->bytes_per_sample =
      static_cast<int16_t>(bytes_per_sample >= 1 && bytes_per_sample <= 4 ? bytes_per_sample : -1);
  format->encoding = encoding == kAudioEncodingSigned ? kAudioEncodingSigned : kAudioEncodingUnset;
  format->channels = (channels == 1 || channels == 2 || channels == 4) ? channels : -1;
  return kAudioOk;
}

float AudioFormatGetRate(const AudioFormat* format) { return format ? format->rate : 0.0f; }
int32_t AudioFormatGetBytesPerSample(const AudioFormat* format) {
  return format ? format->bytes_per_sample : -1;
}
int32_t AudioFormatGetEncoding(const AudioFormat* format) {
  return format ? format->encoding : kAudioEncodingUnset;
}
int32_t AudioFormatGetChannels(const AudioFormat* format) { return format ? format->channels : -1; }

int32_t AudioFormatSetRate(AudioFormat* format, float rate) {
  if (!format) return kAudioCallerError;
  format->rate = rate;
  return kAudioOk;
}
int32_t AudioFormatSetBytesPerSample(AudioFormat* format, int32_t bytes_per_sample) {
  if (!format) return kAudioCallerError;
  format->bytes_per_sample =
      static_cast<int16_t>(bytes_per_sample >= 1 && bytes_per_sample <= 4 ? bytes_per_sample : -1);
  return kAudioOk;
}
int32_t AudioFormatSetEncoding(AudioFormat* format, int32_t encoding) {
  if (!format) return kAudioCallerError;
  // A range test that relies on the order of the encoding constants, with both ends included.
  format->encoding =
      (encoding >= kAudioEncodingUnsigned && encoding <= kAudioEncodingAlaw) ? encoding : kAudioEncodingUnset;
  return kAudioOk;
}
int32_t AudioFormatSetChannels(AudioFormat* format, int32_t channels) {
  if (!format) return kAudioCallerError;
  format->channels = (channels == 1 || channels == 2 || channels == 4) ? channels : -1;
  return kAudioOk;
}

// ---- creating and destroying ----

AudioObject* AudioObjectCreateFromBuffer(const AudioFormat* format, void* buffer, int32_t frames) {
  return CreateMemory(kAudioMemorySource, format, buffer, frames);
}

AudioObject* AudioObjectCreateBuffer(const AudioFormat* format, void* buffer, int32_t frames) {
  return CreateMemory(kAudioMemorySink, format, buffer, frames);
}

// A file that cannot be opened still gives an object, with its name and kAudioFileError, so the
// caller can ask it for the reason. Null means only that the record could not be allocated.
AudioObject* AudioObjectOpenFile(const char* name) {
  std::FILE* stream = name ? std::fopen(AudioHostPath(name).c_str(), "rb") : nullptr;
  if (!stream) {
    AudioObject* object = NewObject(kAudioFileRead);
    if (!object) return nullptr;
    if (TakeFormat(object, nullptr)) {
      object->file_name = AudioStrdup(name);
      object->file_kind = kAudioFileKindDetect;
      object->status = kAudioFileError;
    }
    return object;
  }
  AudioObject* object = OpenReading(stream, name, kAudioFileKindDetect);
  // No object took the stream over, so it is closed here.
  if (!object) std::fclose(stream);
  return object;
}

// The object takes over the stream unless null is returned. Passing a known file_kind skips the
// look at the first bytes and the seek back that goes with it.
AudioObject* AudioObjectOpenStream(std::FILE* stream, const char* name, int16_t file_kind) {
  return OpenReading(stream, name, file_kind);
}

// Null is returned for a missing format or when the record cannot be allocated. A bad name or a
// failed open is reported in the status of the returned object.
AudioObject* AudioObjectCreateFile(const AudioFormat* format, const char* name, int16_t file_kind) {
  if (!format) return nullptr;
  AudioObject* object = NewObject(kAudioFileWrite);
  if (!object) return nullptr;
  object->write_kind = file_kind;
  object->file_kind = file_kind;
  if (!name) {
    object->status = kAudioFileError;
  } else if (!(object->file_name = AudioStrdup(name))) {
    object->status = kAudioOutOfMemory;
  } else {
    std::string host = AudioHostPath(name);
    // The old file is removed rather than truncated in place; on POSIX systems a reader that has
    // it open keeps the old contents. The result is ignored because there may be no such file.
    std::remove(host.c_str());
    object->file = std::fopen(host.c_str(), "wb");
    if (!object->file) object->status = kAudioFileError;
  }
  // The format is taken even after a failed open, so the returned object has one. InitCommon must
  // not run then, because AudioSelectHandlerByCode would reset the status to kAudioOk and hide the
  // error.
  if (!TakeFormat(object, format) || object->status != kAudioOk) return object;
  InitCommon(object);
  return object;
}

int32_t AudioObjectDestroy(AudioObject* object) {
  if (!object) return kAudioOk;
  // Finishing comes first because stop_write gets the whole object, with its file, format and
  // handler state still in place.
  if (object->open) AudioObjectFinish(object);
  AudioDeviceRelease(object);
  AudioSocketRelease(object);
  AudioFileRelease(object);
  AudioFormatDestroy(object->format);
  AudioFree(object->file_name);
  AudioFree(object->handler_name);
  // A buffer handed in by the caller is left alone.
  if (object->owns_buffer) AudioFree(object->buffer);
  // The process's standard streams may have been passed to AudioObjectOpenStream and must stay
  // open.
  if (object->file && object->file != stdin && object->file != stdout && object->file != stderr)
    std::fclose(object->file);
  AudioFree(object);
  return kAudioOk;
}

// Does something only for files being written, and does not pass on the result of stop_write.
// `open` stays set, so AudioObjectDestroy runs stop_write once more after an explicit call, and
// the handlers must put up with that.
int32_t AudioObjectFinish(AudioObject* object) {
  if (object && IsWrittenFileKind(object->kind)) AudioObjectStopWrite(object);
  return kAudioOk;
}

// Sets the position to 0 and puts scale, byte order, gate and progress callback back to their
// defaults, while buffer and length stay. File objects are refused, since for them InitCommon
// would start the handler again.
int32_t AudioObjectInit(AudioObject* object) {
  if (!object || !IsMemoryKind(object->kind) || !object->format) return kAudioCallerError;
  return InitCommon(object);
}

// ---- sample I/O ----

int32_t AudioObjectRead(AudioObject* object, int32_t* samples, int32_t count, int32_t* out_read) {
  // The count may be smaller than asked, or 0, with kAudioOk when a memory source runs out, so
  // callers must look at it as well as at the status. With a null object or sample pointer it is
  // not written at all.
  int32_t unused;
  if (!out_read) out_read = &unused;
  if (!object || !samples) return kAudioCallerError;
  *out_read = 0;
  if (count == 0) return kAudioOk;
  if (count < 0) return kAudioCallerError;
  const int32_t kind = object->kind;
  if (kind != kAudioMemorySource && kind != kAudioFileRead && kind != kAudioInputDevice &&
      kind != kAudioSocketReceiver)
    return kAudioCallerError;
  int32_t n = 0;
  int32_t status = Tracked(object, [&] {
    if (kind == kAudioInputDevice)
      n = AudioDeviceRead(object, samples, count);
    else if (kind == kAudioSocketReceiver)
      n = AudioSocketRead(object, samples, count);
    else if (object->handler && object->handler->read)
      n = object->handler->read(object, samples, count);
  });
  *out_read = n;
  // The gate changes the samples already in the caller's array. Its threshold and level are
  // measured against 2147483647, so they fit samples read with full_scale on.
  if (object->gate_coefficient != -1.0f && n > 0) Gate(object, samples, n);
  return status;
}

// Turns "nothing read, no error" into kAudioEndOfFile. That code is only returned, not stored in
// the object.
int32_t AudioObjectReadSample(AudioObject* object, int32_t* sample) {
  int32_t n = 0;
  int32_t status = AudioObjectRead(object, sample, 1, &n);
  if (status == kAudioOk && n == 0) return kAudioEndOfFile;
  return status;
}

// Accepts memory kinds, files being written, the output device and the socket sender. A caller's
// buffer that is full takes fewer samples than asked and still gives kAudioOk, so `out_written`
// has to be checked too.
int32_t AudioObjectWrite(AudioObject* object, const int32_t* samples, int32_t count, int32_t* out_written) {
  int32_t unused;
  if (!out_written) out_written = &unused;
  if (!object || !samples) return kAudioCallerError;
  *out_written = 0;
  if (count == 0) return kAudioOk;
  if (count < 0) return kAudioCallerError;
  const int32_t kind = object->kind;
  if ((kind < kAudioMemorySink || kind > kAudioFileUpdate) && kind != kAudioOutputDevice &&
      kind != kAudioSocketSender)
    return kAudioCallerError;
  int32_t n = 0;
  int32_t status = Tracked(object, [&] {
    if (kind == kAudioOutputDevice)
      n = AudioDeviceWrite(object, samples, count);
    else if (kind == kAudioSocketSender)
      n = AudioSocketWrite(object, samples, count);
    else if (object->handler && object->handler->write)
      n = object->handler->write(object, samples, count);
  });
  *out_written = n;
  return status;
}

int32_t AudioObjectWriteSample(AudioObject* object, int32_t sample) {
  int32_t n = 0;
  return AudioObjectWrite(object, &sample, 1, &n);
}

// Reads frames as 16-bit mono. `count` is the number of frames wanted on entry and the number
// delivered on return. Stereo is averaged, and four channels, devices and sockets are not
// supported.
int32_t AudioObjectRead16(AudioObject* object, int16_t* frames, int32_t* count) {
  if (!object || !frames || !count) return kAudioCallerError;
  if (object->kind == kAudioInputDevice || object->kind == kAudioSocketReceiver) return kAudioNotImplemented;
  if (object->kind != kAudioMemorySource && object->kind != kAudioFileRead) return kAudioCallerError;
  const int32_t channels = object->format ? object->format->channels : -1;
  if (channels == 4) return kAudioNotImplemented;
  if (channels != 1 && channels != 2) return kAudioCallerError;
  const int32_t wanted = *count;
  *count = 0;
  if (wanted <= 0) return kAudioOk;
  const int32_t bytes = object->format->bytes_per_sample;
  const int32_t encoding = object->format->encoding;
  const bool linear8 = bytes == 1 && encoding != kAudioEncodingUlaw && encoding != kAudioEncodingAlaw;
  // Right-justified values of wider data keep their top 16 bits.
  const int shift = bytes > 2 ? 8 * (bytes - 2) : 0;
  // The code below works on right-justified samples. There is no return between this line and the
  // one that restores the setting.
  int32_t previous = AudioObjectSetFullScale(object, 0);
  int32_t block[2048];
  int32_t done = 0;
  int32_t status = kAudioOk;
  while (done < wanted) {
    int32_t frames_now = wanted - done;
    // The block holds 2048 samples, so 1024 stereo frames are read at a time.
    if (frames_now > 2048 / channels) frames_now = 2048 / channels;
    int32_t got = 0;
    status = AudioObjectRead(object, block, frames_now * channels, &got);
    int32_t whole = got / channels;
    for (int32_t i = 0; i < whole; ++i) {
      int32_t v[2];
      for (int32_t c = 0; c < channels; ++c) {
        int32_t s = block[i * channels + c];
        // Linear bytes are raised to the 16-bit range: 127 becomes 32512. Companded bytes are left
        // out, as their decoded values are already wider than a byte.
        v[c] = linear8 ? s * 256 : (s >> shift);
      }
      // Halving each side before adding keeps the sum within 16 bits: two samples of 32767 give
      // 16383 + 16383 = 32766.
      int32_t out = channels == 2 ? (v[0] >> 1) + (v[1] >> 1) : v[0];
      frames[done + i] = static_cast<int16_t>(out);
    }
    done += whole;
    // A short read ends the loop without an error, and the frames already converted still count.
    if (status != kAudioOk || got < frames_now * channels) break;
  }
  AudioObjectSetFullScale(object, previous);
  *count = done;
  return status;
}

// ---- position ----

int32_t AudioObjectSeek(AudioObject* object, int32_t frame) {
  if (!object || !IsStreamKind(object->kind)) return kAudioCallerError;
  const int32_t channels = ChannelsOf(object);
  // The frame just past the last one is allowed, so one can seek to the end: 10 stereo samples
  // accept frames 0 to 5. The check also keeps the multiplication below from overflowing.
  if (frame < 0 || frame > object->length / channels) return object->status = kAudioFailure;
  const int32_t sample = frame * channels;
  if (object->kind == kAudioFileRead) {
    // The file is moved before `position` changes, so a failed seek leaves the old position in the
    // object.
    if (!AudioFileSeek(object, sample)) return object->status = kAudioFailure;
  } else if (IsWrittenFileKind(object->kind)) {
    // A file being written only grows at its end.
    if (sample != object->position) return object->status = kAudioFailure;
  }
  object->position = sample;
  return kAudioOk;
}

int32_t AudioObjectSeekBy(AudioObject* object, int32_t frames) {
  if (!object || !IsStreamKind(object->kind)) return kAudioCallerError;
  int64_t target = static_cast<int64_t>(object->position / ChannelsOf(object)) + frames;
  // Checked in 64 bits before the cast; a narrowed value could wrap round to a frame that
  // AudioObjectSeek would accept.
  if (target < 0 || target > object->length / ChannelsOf(object)) return object->status = kAudioFailure;
  return AudioObjectSeek(object, static_cast<int32_t>(target));
}

namespace {

// Seconds as a frame count at the object's rate, or false when that is no frame number.
bool SecondsToFrames(const AudioObject* object, double seconds, int64_t* frames) {
  // The fraction is cut off toward zero later: 0.5 seconds at 44100 is frame 22050, and -0.00001
  // seconds is frame 0.
  double f = seconds * (object->format ? object->format->rate : 0.0f);
  // Keeps infinities, NaN and values outside int32_t away from the integer casts here and in the
  // callers.
  if (!std::isfinite(f) || f > 2147483647.0 || f < -2147483648.0) return false;
  *frames = static_cast<int64_t>(f);
  return true;
}

}  // namespace

int32_t AudioObjectSeekTime(AudioObject* object, double seconds) {
  if (!object || !IsStreamKind(object->kind)) return kAudioCallerError;
  int64_t frames;
  if (!SecondsToFrames(object, seconds, &frames) || frames < 0) return object->status = kAudioFailure;
  return AudioObjectSeek(object, static_cast<int32_t>(frames));
}

// Negative seconds move back; the bounds are checked in AudioObjectSeekBy.
int32_t AudioObjectSeekByTime(AudioObject* object, double seconds) {
  if (!object || !IsStreamKind(object->kind)) return kAudioCallerError;
  int64_t frames;
  if (!SecondsToFrames(object, seconds, &frames)) return object->status = kAudioFailure;
  return AudioObjectSeekBy(object, static_cast<int32_t>(frames));
}

// Like the seeks, the position questions answer 4 for an object that is no stream.
int32_t AudioObjectTell(AudioObject* object) {
  if (!object) return 0;
  if (!IsStreamKind(object->kind)) return kAudioCallerError;
  return object->position / ChannelsOf(object);
}

double AudioObjectTellTime(AudioObject* object) {
  if (!object) return 0.0;
  if (!IsStreamKind(object->kind)) return kAudioCallerError;
  // Written as a negation so that a NaN rate is caught along with zero and negative ones.
  if (!object->format || !(object->format->rate > 0)) return 0.0;
  return AudioObjectTell(object) / static_cast<double>(object->format->rate);
}

// For files this is the offset in the file, header included: sample 100 at two bytes with
// data_start 44 gives 244. For memory it is the offset in the buffer. Values too large for int32_t
// are capped.
int32_t AudioObjectGetBytePosition(AudioObject* object) {
  if (!object) return 0;
  if (!IsStreamKind(object->kind)) return kAudioCallerError;
  int64_t at = static_cast<int64_t>(object->position) * BytesOf(object);
  if (IsFileKind(object->kind)) at += object->data_start;
  return at > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(at);
}

// ---- queries and settings ----

int32_t AudioObjectGetError(const AudioObject* object) { return object ? object->status : kAudioCallerError; }

const char* AudioObjectGetStatusText(const AudioObject* object) {
  return AudioStatusText(object ? object->status : kAudioCallerError);
}

// A code outside the known range gets the text of kAudioOk, and a text missing from the table
// gives an empty string, so the result is never null.
const char* AudioStatusText(int32_t code) {
  if (code < 0 || code >= kAudioStatusCount) code = kAudioOk;
  const char* text = FindStringText(kStatusTextBase + static_cast<uint32_t>(code));
  return text ? text : "";
}

int32_t AudioObjectGetKind(const AudioObject* object) { return object ? object->kind : -1; }
int16_t AudioObjectGetFileKind(const AudioObject* object) {
  return object ? object->file_kind : kAudioFileKindDetect;
}
int16_t AudioObjectGetWriteKind(const AudioObject* object) { return object ? object->write_kind : 0; }

// Stores the kind and nothing more: the handler already chosen stays until
// AudioSelectHandlerByCode runs again.
int16_t AudioObjectSetWriteKind(AudioObject* object, int16_t write_kind) {
  if (!object) return 0;
  int16_t previous = object->write_kind;
  object->write_kind = write_kind;
  return previous;
}

const char* AudioObjectGetHandlerName(const AudioObject* object) {
  return object && object->handler_name ? object->handler_name : "";
}
// This is the object's own format, not a copy. Changing it changes how later samples are
// interpreted, and it goes away with the object.
AudioFormat* AudioObjectGetFormat(const AudioObject* object) { return object ? object->format : nullptr; }
float AudioObjectGetRate(const AudioObject* object) {
  return AudioFormatGetRate(AudioObjectGetFormat(object));
}
int32_t AudioObjectGetChannels(const AudioObject* object) {
  return AudioFormatGetChannels(AudioObjectGetFormat(object));
}
int32_t AudioObjectGetSampleSize(const AudioObject* object) {
  return AudioFormatGetBytesPerSample(AudioObjectGetFormat(object));
}
int32_t AudioObjectGetEncoding(const AudioObject* object) {
  return AudioFormatGetEncoding(AudioObjectGetFormat(object));
}
// In samples over all channels; AudioObjectGetFrames divides by the channel count.
int32_t AudioObjectGetLength(const AudioObject* object) { return object ? object->length : 0; }

int32_t AudioObjectGetFrames(const AudioObject* object) {
  if (!object || !object->format || object->format->channels <= 0) return 0;
  return object->length / object->format->channels;
}

double AudioObjectGetDuration(const AudioObject* object) {
  if (!object || !object->format || !(object->format->rate > 0)) return 0.0;
  return AudioObjectGetFrames(object) / static_cast<double>(object->format->rate);
}

// The size of the stored samples without any file header, capped at the int32_t maximum.
int32_t AudioObjectGetByteLength(const AudioObject* object) {
  if (!object) return 0;
  int64_t bytes = static_cast<int64_t>(BytesOf(object)) * object->length;
  return bytes > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(bytes);
}

// The pointer can go stale: a write that outgrows a buffer owned by the object moves the samples
// to a new block and frees this one.
void* AudioObjectGetBuffer(const AudioObject* object) {
  if (!object || (object->kind != kAudioMemorySink && object->kind != kAudioMemorySource)) return nullptr;
  return object->buffer;
}

// Objects without a format match nothing, not even themselves. Rates are compared exactly.
bool AudioObjectSameFormat(const AudioObject* a, const AudioObject* b) {
  if (!a || !b || !a->format || !b->format) return false;
  const AudioFormat& x = *a->format;
  const AudioFormat& y = *b->format;
  return x.rate == y.rate && x.bytes_per_sample == y.bytes_per_sample && x.encoding == y.encoding &&
         x.channels == y.channels;
}

bool AudioObjectIsDevice(const AudioObject* object) {
  return object && object->kind >= kAudioOutputDevice && object->kind <= kAudioSocketReceiver;
}

// Nonzero makes the memory handler use samples aligned to the top of the int32_t; 0 gives them at
// their own width. The old value is returned so that a caller can put it back, as
// AudioObjectRead16 does.
int32_t AudioObjectSetFullScale(AudioObject* object, int32_t full_scale) {
  if (!object) return 0;
  int32_t previous = object->full_scale;
  object->full_scale = full_scale;
  return previous;
}

int32_t AudioObjectGetFullScale(const AudioObject* object) { return object ? object->full_scale : 0; }

int32_t AudioObjectSetProgressCallback(AudioObject* object, AudioProgressCallback callback) {
  if (!object) return kAudioCallerError;
  object->progress = callback;
  return kAudioOk;
}

int32_t AudioObjectSetCancel(AudioObject* object, int32_t cancel) {
  if (!object) return kAudioCallerError;
  object->cancel = cancel;
  return kAudioOk;
}

int32_t AudioObjectIsDone(const AudioObject* object) { return object ? object->done : 0; }

int32_t AudioObjectSetInputGate(AudioObject* object, float time, float threshold_db, float level_db) {
  if (!object || !object->format) return kAudioCallerError;
  // The exponent's divisor is the smoothing time in samples. One channel, a time of 0.1 and a rate
  // of 8000 give 160 samples and k of about 0.9938. The channel count belongs in it because Gate
  // runs one envelope over the interleaved samples. A time of 0 gives k = 0, where the envelope is
  // just the current absolute value.
  double k = std::exp(-1.0 / (ChannelsOf(object) * static_cast<double>(time) * 0.2 * object->format->rate));
  // Also catches NaN. With k at 1 the envelope stays at its first value.
  if (!(k <= 1.0)) k = 1.0;
  object->gate_coefficient = static_cast<float>(k);
  // The next read starts a new envelope instead of going on from samples measured with the old
  // settings.
  object->gate_envelope = -1.0f;
  // Decibels become an amplitude relative to full scale: -20 dB is a tenth of 2147483647, about
  // 214748365.
  object->gate_threshold = static_cast<float>(std::pow(10.0, threshold_db / 20.0) * 2147483647.0);
  object->gate_level = static_cast<float>(std::pow(10.0, level_db / 20.0) * 2147483647.0);
  return kAudioOk;
}

// ---- memory ----

void* AudioMalloc(size_t bytes) { return std::malloc(bytes); }
// NewObject and the sample buffers rely on the zeroed memory.
void* AudioCalloc(size_t count, size_t size) { return std::calloc(count, size); }
// Null is accepted, as by free, and AudioObjectDestroy depends on that for names and formats never
// set.
void AudioFree(void* block) { std::free(block); }
