// Device sound objects: the sound card's output and input on the wave mapper, polled from the caller's
// thread (no callbacks: a header's done flag says when the device is through with it).
#include <atomic>
#include <cmath>
#include <cstring>

#include "audio/soundobj/audio_internal.h"
#include "audio/soundobj/g711.h"
#include "platform/sound/wavein.h"
#include "platform/sound/waveout.h"

// Moves 32-bit samples between audio objects and a wave device through sixteen reusable headers,
// each owned by either the device or this code as its flags tell. For output, starting a play
// fills and queues headers from a source, and each later polling step refills one that has
// finished. For input, starting queues a ring of empty headers, and each read drains the finished
// ones into a staging object before handing them back. Opening comes first, and stopping or
// releasing takes the headers back from the device before the staging object goes.
struct AudioDevice {
  static constexpr int kHeaders = 16;
  WAVEFORMATEX wave{};
  WAVEHDR headers[kHeaders]{};
  DWORD header_bytes = 0;
  bool input = false;
  HWAVEIN in = nullptr;
  HWAVEOUT out = nullptr;
  bool opened = false;
  bool running = false;
  AudioFormat* format = nullptr;
  // Size of the recording ring, at least 1 because ring positions are taken modulo it. Output
  // leaves it at kHeaders.
  int in_use = 0;
  int next_collect = 0;  // input: the header the device fills first of those not yet collected
  // For input, recorded sound not yet read; for output, the copy of a written block while it
  // plays. Null means the next read or write begins a new round.
  AudioObject* staging = nullptr;
  // Output only.
  int32_t* conversion = nullptr;
  int32_t conversion_samples = 0;
  // Borrowed from the caller, except when it is the staging object itself.
  AudioObject* source = nullptr;
  // Counted in samples over all channels, not in frames, as is `queued`.
  int64_t to_play = 0;
  int64_t queued = 0;
  // Nothing more will be read from the source, though queued headers may still be sounding.
  bool exhausted = false;
  bool playing = false;
  AudioDeviceDoneCallback done = nullptr;
  void* done_value = nullptr;
};

namespace {

constexpr DWORD kInputHeaderBytes = 7168;
constexpr DWORD kOutputHeaderBytes = 12288;
constexpr double kInputSpanSeconds = 0.5;
constexpr WORD kFormatMulaw = 7;
constexpr WORD kFormatAlaw = 6;

// The device changes dwFlags while the polling thread reads them, so each poll must be a real,
// untorn load.
std::atomic_ref<DWORD> Flags(WAVEHDR& h) { return std::atomic_ref<DWORD>(h.dwFlags); }

int32_t BytesOf(const AudioDevice* d) { return d->format->bytes_per_sample; }
int32_t ChannelsOf(const AudioDevice* d) { return d->format->channels; }

int32_t QueryStatus(MMRESULT r) {
  if (r == MMSYSERR_NOERROR) return kAudioOk;
  if (r == MMSYSERR_NODRIVER || r == WAVERR_BADFORMAT) return kAudioCallerError;
  if (r == MMSYSERR_NOMEM) return kAudioOutOfMemory;
  return kAudioFailure;
}

WAVEFORMATEX WaveFormatOf(const AudioFormat* f) {
  WAVEFORMATEX w{};
  w.nChannels = static_cast<WORD>(f->channels);
  w.wBitsPerSample = static_cast<WORD>(f->bytes_per_sample * 8);
  w.nSamplesPerSec = static_cast<DWORD>(f->rate);
  w.wFormatTag = f->encoding == kAudioEncodingUlaw   ? kFormatMulaw
                 : f->encoding == kAudioEncodingAlaw ? kFormatAlaw
                                                     : WAVE_FORMAT_PCM;
  // Stereo at 16 bits gives 2 * 16 / 8 = 4 bytes per frame, and at 44100 Hz 176400 bytes per
  // second.
  w.nBlockAlign = static_cast<WORD>(w.nChannels * w.wBitsPerSample / 8);
  w.nAvgBytesPerSec = w.nBlockAlign * w.nSamplesPerSec;
  return w;
}

// Whole frames in `seconds`, guarded against a product that falls just short of a whole number.
int64_t FramesIn(double seconds, float rate) {
  double f = seconds * rate;
  // NaN, infinite, zero and negative products all count as no frames, which keeps the cast below
  // defined for them.
  if (!std::isfinite(f) || f <= 0) return 0;
  // For example 0.29 s at 100 Hz multiplies to 28.999999999999996, which would truncate to 28; the
  // nudge makes it 29.
  return static_cast<int64_t>(f + 1e-6);
}

// One 32-bit sample in the device's width and encoding.
void StoreSample(const AudioDevice* d, int32_t s, uint8_t* p) {
  const int32_t encoding = d->format->encoding;
  switch (BytesOf(d)) {
    // An encoding that is neither u-law, A-law nor signed is stored as unsigned here. Flipping the
    // top bit moves silence from 0 to 0x80.
    case 1:
      if (encoding == kAudioEncodingUlaw)
        p[0] = LinearToUlaw((s >> 16) + 8);
      else if (encoding == kAudioEncodingAlaw)
        p[0] = LinearToAlaw((s >> 16) + 8);
      else if (encoding == kAudioEncodingSigned)
        p[0] = static_cast<uint8_t>(s >> 24);
      else
        p[0] = static_cast<uint8_t>((s >> 24) ^ 0x80);
      break;
    case 2: {
      uint16_t v = static_cast<uint16_t>(s >> 16);
      // Unlike the one-byte case, the fallback at this width is signed; only the explicit unsigned
      // encoding moves silence to 0x8000.
      if (encoding == kAudioEncodingUnsigned) v ^= 0x8000;
      p[0] = static_cast<uint8_t>(v);
      p[1] = static_cast<uint8_t>(v >> 8);
      break;
    }
    case 3: {
      // The top 24 bits, packed little-endian.
      uint32_t v = static_cast<uint32_t>(s) >> 8;
      // A sample of 0x12345678 becomes 0x123456 and is stored as 56 34 12.
      for (int i = 0; i < 3; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
      break;
    }
    default: {
      uint32_t v = static_cast<uint32_t>(s);
      for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
      break;
    }
  }
}

MMRESULT Prepare(AudioDevice* d, WAVEHDR& h) {
  return d->input ? waveInPrepareHeader(d->in, &h, sizeof h) : waveOutPrepareHeader(d->out, &h, sizeof h);
}
MMRESULT Unprepare(AudioDevice* d, WAVEHDR& h) {
  return d->input ? waveInUnprepareHeader(d->in, &h, sizeof h) : waveOutUnprepareHeader(d->out, &h, sizeof h);
}

// Clears `source` first when it points at the staging object, since StopOutput would otherwise
// follow a dangling pointer on a later stop.
void DestroyStaging(AudioDevice* d) {
  if (d->source == d->staging) d->source = nullptr;
  AudioObjectDestroy(d->staging);
  d->staging = nullptr;
}

AudioDevice* DeviceOf(AudioObject* object, int32_t kind) {
  return object && object->kind == kind ? object->device : nullptr;
}

// Failure is reported through the returned object's status, not by a null return, unless
// AudioNewObject itself gave null. Callers must check the status before use.
AudioObject* OpenDevice(const AudioFormat* format, bool input) {
  const int32_t kind = input ? kAudioInputDevice : kAudioOutputDevice;
  AudioObject* object = AudioNewObject(kind, format);
  if (!object || object->status != kAudioOk) return object;
  object->open = 0;
  const AudioFormat* f = object->format;
  if (!format || f->channels < 1 || f->bytes_per_sample < 1 || f->bytes_per_sample > 4 ||
      !std::isfinite(f->rate) || f->rate < 1.0f || f->rate > 4294967295.0f) {
    object->status = kAudioCallerError;
    return object;
  }
  auto* d = new (std::nothrow) AudioDevice;
  if (!d) {
    object->status = kAudioOutOfMemory;
    return object;
  }
  // Attached before the remaining steps, so that after a failure further down AudioDeviceRelease
  // can find and free what was already allocated.
  object->device = d;
  d->input = input;
  d->wave = WaveFormatOf(f);
  d->format = AudioFormatCreate();
  if (!d->format) {
    object->status = kAudioOutOfMemory;
    return object;
  }
  AudioFormatCopy(f, d->format);
  const DWORD align = d->wave.nBlockAlign ? d->wave.nBlockAlign : 1;
  const DWORD size = input ? kInputHeaderBytes : kOutputHeaderBytes;
  // For 24-bit stereo input a frame is 6 bytes, so 7168 is cut to 7164 and no frame straddles two
  // headers.
  d->header_bytes = size - size % align;  // whole frames per header
  d->in_use = AudioDevice::kHeaders;
  if (input) {
    const double span = static_cast<double>(FramesIn(kInputSpanSeconds, f->rate)) * align;
    // Half a second of sound must fit into the sixteen headers; formats with a higher byte rate
    // are refused.
    if (span > static_cast<double>(AudioDevice::kHeaders) * d->header_bytes) {
      object->status = kAudioCallerError;
      return object;
    }
    // At 44100 Hz, 16-bit stereo, the span is 22050 * 4 = 88200 bytes; divided by 7168 that is
    // 12.3, so 13 headers are used.
    d->in_use = static_cast<int>(std::ceil(span / d->header_bytes));
    // A rate of 1 Hz gives a span of 0 frames and thus 0 headers, which would make CollectRecorded
    // divide by zero.
    if (d->in_use < 1) d->in_use = 1;
  }
  // WAVE_FORMAT_QUERY only asks whether the format is supported and opens nothing, so an
  // unsupported one is turned down before any buffer is allocated.
  MMRESULT q = input ? waveInOpen(nullptr, WAVE_MAPPER, &d->wave, 0, 0, WAVE_FORMAT_QUERY)
                     : waveOutOpen(nullptr, WAVE_MAPPER, &d->wave, 0, 0, WAVE_FORMAT_QUERY);
  if ((object->status = QueryStatus(q)) != kAudioOk) return object;
  for (WAVEHDR& h : d->headers) {
    h.lpData = static_cast<char*>(AudioCalloc(d->header_bytes, 1));
    if (!h.lpData) {
      object->status = kAudioOutOfMemory;
      return object;
    }
    h.dwBufferLength = d->header_bytes;
    h.dwLoops = 1;
  }
  if (!input) {
    d->conversion_samples =
        static_cast<int32_t>(kOutputHeaderBytes / static_cast<DWORD>(f->bytes_per_sample));
    d->conversion =
        static_cast<int32_t*>(AudioCalloc(static_cast<size_t>(d->conversion_samples), sizeof(int32_t)));
    if (!d->conversion) {
      object->status = kAudioOutOfMemory;
      return object;
    }
  }
  MMRESULT r = input ? waveInOpen(&d->in, WAVE_MAPPER, &d->wave, 0, 0, CALLBACK_NULL)
                     : waveOutOpen(&d->out, WAVE_MAPPER, &d->wave, 0, 0, CALLBACK_NULL);
  if (r != MMSYSERR_NOERROR) {
    object->status = kAudioOutOfMemory;
    return object;
  }
  d->opened = true;
  object->open = 1;
  return object;
}

// ---- output ----

// Fills header `h` with the next conversion buffer's worth of the source; false when nothing was left.
bool FillHeader(AudioObject* object, AudioDevice* d, WAVEHDR& h) {
  int64_t want = d->to_play - d->queued;
  if (want > d->conversion_samples) want = d->conversion_samples;
  std::memset(d->conversion, 0, static_cast<size_t>(d->conversion_samples) * sizeof(int32_t));
  int32_t got = 0;
  if (want > 0 && d->source) AudioObjectRead(d->source, d->conversion, static_cast<int32_t>(want), &got);
  // Set by a short read as well as by reaching the requested amount, so a source that ends early
  // cannot keep playback waiting.
  if (got < want || d->queued + got >= d->to_play) d->exhausted = true;
  if (got <= 0) return false;
  const int32_t bytes = BytesOf(d);
  for (int32_t i = 0; i < got; ++i)
    StoreSample(d, d->conversion[i], reinterpret_cast<uint8_t*>(h.lpData) + i * bytes);
  // The last header is usually only partly filled, and this length keeps the device from playing
  // stale bytes behind the new ones.
  h.dwBufferLength = static_cast<DWORD>(got * bytes);
  // Wipes the WHDR_DONE left from the previous round, or the header would look finished again
  // straight away.
  Flags(h).store(0);
  d->queued += got;
  if (Prepare(d, h) != MMSYSERR_NOERROR) {
    object->status = kAudioFileError;
    return false;
  }
  return true;
}

void TellDone(AudioDevice* d) {
  if (d->done) d->done(kAudioEndOfFile, d->done_value);
}

// One step of a running playback: 0 while it plays, 12 once it has run out.
int32_t ContinuePlayback(AudioObject* object, AudioDevice* d) {
  // The end is reported only when no header is left in the device's queue, so the tail of the
  // sound is heard in full.
  if (d->exhausted) {
    for (int i = 0; i < AudioDevice::kHeaders; ++i)
      if (Flags(d->headers[i]).load() & WHDR_INQUEUE) return kAudioOk;
    d->playing = false;
    if (d->done) {
      TellDone(d);
      return kAudioOk;
    }
    return kAudioEndOfFile;
  }
  // Refills at most one header per call, so the caller must poll often enough to keep the queue
  // from running dry. Which finished header is taken does not matter: the source is read in
  // sequence and waveOutWrite appends to the queue. Headers never used lack WHDR_DONE and are
  // skipped.
  for (WAVEHDR& h : d->headers) {
    const DWORD flags = Flags(h).load();
    if (!(flags & WHDR_DONE) || (flags & WHDR_INQUEUE)) continue;
    Unprepare(d, h);
    // False without an error status means the source had nothing left; `exhausted` is then set and
    // later calls wait for the queue to drain.
    if (!FillHeader(object, d, h)) return object->status != kAudioOk ? object->status : kAudioOk;
    if (waveOutWrite(d->out, &h, sizeof h) != MMSYSERR_NOERROR) {
      Unprepare(d, h);
      return kAudioHardwareError;
    }
    break;
  }
  return kAudioOk;
}

// Takes every header back from the device, so none is queued twice when it is reused.
void ReleaseHeaders(AudioDevice* d) {
  bool queued = false;
  for (WAVEHDR& h : d->headers) queued = queued || (Flags(h).load() & WHDR_INQUEUE);
  // A reset makes the device return its pending headers, which must happen before they can be
  // unprepared.
  if (queued) d->input ? waveInReset(d->in) : waveOutReset(d->out);
  for (WAVEHDR& h : d->headers) {
    // A header the device would not give back stays its own.
    if (Flags(h).load() & WHDR_INQUEUE) continue;
    if (Flags(h).load() & WHDR_PREPARED) Unprepare(d, h);
    Flags(h).store(0);
  }
}

int32_t StopOutput(AudioDevice* d) {
  // Must be summed before the reset below, which takes the headers off the queue. A header that is
  // partly played counts in full, so the position goes back to that header's start.
  int64_t unplayed = 0;
  for (const WAVEHDR& h : d->headers)
    if (std::atomic_ref<const DWORD>(h.dwFlags).load() & WHDR_INQUEUE) unplayed += h.dwBufferLength;
  unplayed /= BytesOf(d);
  int32_t status = kAudioOk;
  // A later play resumes where the sound was actually cut.
  if (d->source && unplayed > 0) {
    // With 16-bit stereo and two full headers queued, 24576 bytes are 12288 samples; from position
    // 40000 that leaves 27712, or frame 13856.
    const int64_t back = (d->source->position - unplayed) / ChannelsOf(d);
    AudioObjectSeek(d->source, static_cast<int32_t>(back > 0 ? back : 0));
  }
  if (waveOutReset(d->out) != MMSYSERR_NOERROR) status = kAudioHardwareError;
  ReleaseHeaders(d);
  d->playing = false;
  return status;
}

// ---- input ----

// Gathers what the device has recorded, in the order it recorded it, into a fresh staging source.
int32_t CollectRecorded(AudioDevice* d) {
  int order[AudioDevice::kHeaders];
  int n = 0;
  size_t sum = 0;
  // The device fills headers in the order they were queued, so the first unfinished one ends the
  // search. With 13 in use, next_collect 11 and four finished, this takes 11, 12, 0, 1 and moves
  // next_collect to 2.
  for (int k = 0; k < d->in_use; ++k) {
    int i = (d->next_collect + k) % d->in_use;
    if (!(Flags(d->headers[i]).load() & WHDR_DONE)) break;
    Unprepare(d, d->headers[i]);
    sum += d->headers[i].dwBytesRecorded;
    order[n++] = i;
  }
  // Every header was full, so the device had none left to record into and sound may be missing
  // after this batch.
  const bool overrun = n == d->in_use;
  d->next_collect = (d->next_collect + n) % d->in_use;
  int32_t status = kAudioOk;
  const size_t frame_bytes = static_cast<size_t>(BytesOf(d)) * ChannelsOf(d);
  const size_t frames = sum / frame_bytes;
  if (frames > 0) {
    uint8_t* data = static_cast<uint8_t*>(AudioCalloc(frames * frame_bytes, 1));
    if (!data) {
      status = kAudioOutOfMemory;
    } else {
      size_t at = 0;
      for (int k = 0; k < n; ++k) {
        const WAVEHDR& h = d->headers[order[k]];
        size_t take = h.dwBytesRecorded;
        // Bytes of an incomplete last frame are left out, because `data` holds whole frames only.
        if (take > frames * frame_bytes - at) take = frames * frame_bytes - at;
        std::memcpy(data + at, h.lpData, take);
        at += take;
      }
      d->staging = AudioObjectCreateFromBuffer(d->format, data, static_cast<int32_t>(frames));
      if (!d->staging || d->staging->status != kAudioOk) {
        status = d->staging ? d->staging->status : kAudioOutOfMemory;
        AudioObjectDestroy(d->staging);
        d->staging = nullptr;
        AudioFree(data);
      } else {
        // Hands the buffer over to the staging object; on the failure path above it is freed here
        // instead.
        d->staging->owns_buffer = 1;
      }
    }
  }
  // Runs after the copy, because the device may overwrite a header once it is queued again.
  // Requeuing in collection order keeps the ring in step with next_collect.
  for (int k = 0; k < n; ++k) {
    WAVEHDR& h = d->headers[order[k]];
    h.dwBytesRecorded = 0;
    h.dwFlags = 0;
    if (Prepare(d, h) != MMSYSERR_NOERROR || waveInAddBuffer(d->in, &h, sizeof h) != MMSYSERR_NOERROR)
      status = kAudioFileError;
  }
  // An earlier error takes precedence over the report of dropped samples.
  if (status == kAudioOk && overrun) status = kAudioDroppedSamples;
  return status;
}

}  // namespace

int32_t AudioDeviceRead(AudioObject* object, int32_t* samples, int32_t count) {
  AudioDevice* d = object->device;
  if (!d || !d->opened) {
    object->status = kAudioInternalError;
    return 0;
  }
  int32_t status = kAudioOk;
  // Recorded sound left from an earlier call is served first; the device is asked again only when
  // that is used up.
  if (!d->staging) {
    if (!d->running) return 0;
    status = CollectRecorded(d);
  }
  int32_t got = 0;
  if (d->staging) {
    AudioObjectRead(d->staging, samples, count, &got);
    // A short read shows that the staging object is spent. A read that gets exactly `count` keeps
    // it, even if nothing is left in it.
    if (got < count) DestroyStaging(d);
  }
  // Set after the read, so a caller can receive samples and a dropped-samples status from the same
  // call.
  if (status != kAudioOk) object->status = status;
  return got;
}

// Plays one block over repeated calls. The first copies the samples and starts playback; later
// ones ignore `samples` and only advance it. The result is `count` once playback reports its end
// and 0 before that or on an error, so the caller must check the status to tell these apart.
int32_t AudioDeviceWrite(AudioObject* object, const int32_t* samples, int32_t count) {
  AudioDevice* d = object->device;
  if (!d || !d->opened) {
    object->status = kAudioInternalError;
    return 0;
  }
  int32_t result;
  if (!d->staging) {
    AudioObject* staging = AudioObjectCreateBuffer(d->format, nullptr, count / ChannelsOf(d));
    if (!staging || staging->status != kAudioOk) {
      object->status = staging ? staging->status : kAudioOutOfMemory;
      AudioObjectDestroy(staging);
      return 0;
    }
    AudioMemoryWrite(staging, samples, count);
    if (staging->status != kAudioOk) {
      object->status = staging->status;
      AudioObjectDestroy(staging);
      return 0;
    }
    // The object was filled as a write target; changing its kind and rewinding it lets playback
    // read it from the start.
    staging->kind = kAudioMemorySource;
    staging->position = 0;
    d->staging = staging;
    result = AudioObjectPlayDevice(object, staging, 0.0, AudioObjectGetDuration(staging));
  } else {
    result = ContinuePlayback(object, d);
  }
  if (result == kAudioEndOfFile) {
    DestroyStaging(d);
    return count;
  }
  if (result != kAudioOk) object->status = result;
  return 0;
}

void AudioDeviceRelease(AudioObject* object) {
  AudioDevice* d = object->device;
  if (!d) return;
  if (d->opened) {
    if (d->running || d->playing) AudioObjectStopDevice(object);
    MMRESULT r;
    if (d->input) {
      // waveInClose refuses while buffers are still queued, so they are called back first.
      waveInReset(d->in);
      ReleaseHeaders(d);
      r = waveInClose(d->in);
    } else {
      r = waveOutClose(d->out);
      if (r == WAVERR_STILLPLAYING) {
        waveOutReset(d->out);
        ReleaseHeaders(d);
        r = waveOutClose(d->out);
      }
    }
    d->opened = false;
    if (r != MMSYSERR_NOERROR) {
      // The device may still write into its headers: their memory is left to it.
      for (WAVEHDR& h : d->headers) h.lpData = nullptr;
      object->status = kAudioHardwareError;
    }
  }
  // Also reached for a device that failed partway through opening, so the pointers released from
  // here on may be null.
  DestroyStaging(d);
  for (WAVEHDR& h : d->headers) AudioFree(h.lpData);
  AudioFree(d->conversion);
  AudioFormatDestroy(d->format);
  delete d;
  object->device = nullptr;
}

AudioObject* AudioObjectOpenInputDevice(const AudioFormat* format) { return OpenDevice(format, true); }
AudioObject* AudioObjectOpenOutputDevice(const AudioFormat* format) { return OpenDevice(format, false); }

int32_t AudioObjectStartDevice(AudioObject* object) {
  AudioDevice* d = DeviceOf(object, kAudioInputDevice);
  if (!d) return kAudioCallerError;
  if (!d->opened) return kAudioInternalError;
  if (d->running) return kAudioOk;
  // Clears flags from an earlier run, which would otherwise pass for finished recordings.
  ReleaseHeaders(d);
  // All headers are queued before waveInStart, so the device has somewhere to record from the
  // first sample on.
  for (int i = 0; i < d->in_use; ++i) {
    WAVEHDR& h = d->headers[i];
    h.dwBufferLength = d->header_bytes;
    h.dwBytesRecorded = 0;
    h.dwFlags = 0;
    if (Prepare(d, h) != MMSYSERR_NOERROR || waveInAddBuffer(d->in, &h, sizeof h) != MMSYSERR_NOERROR) {
      ReleaseHeaders(d);
      return object->status = kAudioFileError;
    }
  }
  // Matches the queuing order above, which began at header 0.
  d->next_collect = 0;
  if (waveInStart(d->in) != MMSYSERR_NOERROR) {
    ReleaseHeaders(d);
    return object->status = kAudioFileError;
  }
  d->running = true;
  return kAudioOk;
}

int32_t AudioObjectStopDevice(AudioObject* object) {
  if (!object || !object->device) return kAudioCallerError;
  AudioDevice* d = object->device;
  if (!d->opened) return kAudioInternalError;
  int32_t status = kAudioOk;
  if (d->input) {
    if (waveInReset(d->in) != MMSYSERR_NOERROR) status = kAudioFileError;
    ReleaseHeaders(d);
  } else {
    status = StopOutput(d);
  }
  d->running = false;
  // Comes after StopOutput, which may still seek in the staging object. Recorded sound not yet
  // read is discarded, and a block being written is given up.
  DestroyStaging(d);
  if (status != kAudioOk) object->status = status;
  return status;
}

// Only halts the device: queued headers and playback counters stay as they are, so resuming goes
// on from the same point.
int32_t AudioObjectPauseDevice(AudioObject* object) {
  if (!object || object->kind != kAudioOutputDevice) return kAudioCallerError;
  AudioDevice* d = object->device;
  if (!d || !d->opened) return kAudioInternalError;
  return waveOutPause(d->out) == MMSYSERR_NOERROR ? kAudioOk : (object->status = kAudioHardwareError);
}

int32_t AudioObjectResumeDevice(AudioObject* object) {
  if (!object || object->kind != kAudioOutputDevice) return kAudioCallerError;
  AudioDevice* d = object->device;
  if (!d || !d->opened) return kAudioInternalError;
  return waveOutRestart(d->out) == MMSYSERR_NOERROR ? kAudioOk : (object->status = kAudioHardwareError);
}

int32_t AudioObjectPlayDevice(AudioObject* device, AudioObject* source, double start, double duration) {
  AudioDevice* d = DeviceOf(device, kAudioOutputDevice);
  if (!d || !source) return kAudioCallerError;
  if (!d->opened) return kAudioInternalError;
  const double length = AudioObjectGetDuration(source);
  // Written as a negated comparison so that NaN also becomes 0. For a 10 s source, start 8 and
  // duration 5 are cut to the remaining 2 s.
  if (!(start >= 0)) start = 0;
  if (start > length) start = length;
  if (!(duration >= 0)) duration = 0;
  if (duration > length - start) duration = length - start;
  const float rate = source->format->rate;
  const int32_t channels = ChannelsOf(d);
  int64_t first = FramesIn(start, rate);
  if (first > AudioObjectGetFrames(source)) first = AudioObjectGetFrames(source);
  d->source = source;
  // Two seconds at 44100 Hz in stereo are 88200 frames, or 176400 samples. The rate is the
  // source's and the channel count the device's; nothing in this function converts between
  // differing formats.
  d->to_play = FramesIn(duration, rate) * channels;
  if (d->to_play > source->length - first * channels) d->to_play = source->length - first * channels;
  d->queued = 0;
  d->exhausted = false;
  d->playing = true;
  // Takes back headers of a playback still running, so a new play cuts off the old one.
  ReleaseHeaders(d);
  AudioObjectSeek(source, static_cast<int32_t>(first));
  // An empty range ends at once, with the callback called from inside this function.
  if (d->to_play <= 0) {
    d->exhausted = true;
    d->playing = false;
    TellDone(d);
    return kAudioEndOfFile;
  }
  // Fills as many headers as possible before the first is written, so the device starts with a
  // full queue. At 16 bits a header holds 6144 samples, so 176400 samples need 29: sixteen go out
  // now and ContinuePlayback supplies the other 13.
  int filled = 0;
  while (filled < AudioDevice::kHeaders && d->queued < d->to_play &&
         FillHeader(device, d, d->headers[filled]))
    ++filled;
  if (device->status != kAudioOk) return device->status;
  for (int i = 0; i < filled; ++i) {
    if (waveOutWrite(d->out, &d->headers[i], sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
      // This header never entered the queue, so it is unprepared directly; ReleaseHeaders then
      // recalls the ones already written.
      Unprepare(d, d->headers[i]);
      ReleaseHeaders(d);
      return kAudioHardwareError;
    }
  }
  // The second header stands free for the next step to fill.
  if (filled < 2) {
    WAVEHDR& h = d->headers[1];
    h.dwBufferLength = 0;
    Prepare(d, h);
    Flags(h).fetch_or(WHDR_DONE);
  }
  return kAudioOk;
}

// Output devices only. The callback runs on the thread that starts or polls playback, and passing
// null turns it off.
int32_t AudioObjectSetDeviceDoneCallback(AudioObject* object, AudioDeviceDoneCallback callback, void* value) {
  AudioDevice* d = DeviceOf(object, kAudioOutputDevice);
  if (!d) return kAudioCallerError;
  d->done = callback;
  d->done_value = value;
  return kAudioOk;
}
