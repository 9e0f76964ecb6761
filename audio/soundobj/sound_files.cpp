// The WAV, AIFF/AIFF-C, AU and IRCAM SF handlers: the library's own header check, then libsox for the
// samples. Reads and writes go through a block buffer so that sample-at-a-time callers stay cheap.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "audio/soundobj/audio_internal.h"
#include "audio/soundobj/sound_header.h"
#include "platform/soxio/sox_io.h"

struct AudioFileState {
  soxio::Reader* reader = nullptr;
  soxio::Writer* writer = nullptr;
  bool finished = false;
  bool companded = false;       // values pass as 16-bit linear (G.711 bytes, G.72x codes)
  int32_t companded_mask = ~0;  // writing G.711: the 16-bit bits the compression looks at
  int32_t shift = 0;            // between left-justified and right-justified values
  uint32_t keep = 0xFFFFFFFFu;  // bits a written value keeps, so libsox truncates as the memory path does
  std::vector<int32_t> buffer;
  size_t begin = 0;  // reading: next unread sample in the buffer
  size_t end = 0;    // reading: end of the buffered samples; writing: samples waiting
};

namespace {

constexpr size_t kBlock = 8192;

int16_t KindOfRow(const AudioObject* object) {
  const char* row = object->handler ? object->handler->names[0] : "";
  if (!std::strcmp(row, "wav")) return kAudioFileKindWav;
  if (!std::strcmp(row, "au")) return kAudioFileKindAu;
  if (!std::strcmp(row, "sf")) return kAudioFileKindSf;
  return kAudioFileKindAiff;
}

soxio::Encoding SoxEncoding(int32_t encoding) {
  switch (encoding) {
    case kAudioEncodingUnsigned:
      return soxio::Encoding::kUnsigned;
    case kAudioEncodingSigned:
      return soxio::Encoding::kSigned;
    case kAudioEncodingUlaw:
      return soxio::Encoding::kUlaw;
    case kAudioEncodingAlaw:
      return soxio::Encoding::kAlaw;
    default:
      return soxio::Encoding::kUnknown;
  }
}

int32_t StatusOf(soxio::Failure failure) {
  switch (failure) {
    case soxio::Failure::kMemory:
      return kAudioOutOfMemory;
    case soxio::Failure::kIo:
      return kAudioFileError;
    case soxio::Failure::kFormat:
      return kAudioUnsupportedFormat;
    default:
      return kAudioMalformedInput;
  }
}

AudioFileState* NewState(AudioObject* object) {
  AudioFileRelease(object);
  AudioFileState* state = new (std::nothrow) AudioFileState;
  if (!state) return nullptr;
  try {
    state->buffer.resize(kBlock);
  } catch (const std::bad_alloc&) {
    delete state;
    return nullptr;
  }
  object->handler_state = state;
  return state;
}

// The encoding a new file gets for the object's width when the caller left it unset; -1 for a
// combination the file kind cannot store.
int32_t EncodingToWrite(int16_t kind, int32_t bytes, int32_t wanted) {
  const bool unset = wanted == kAudioEncodingUnset;
  switch (kind) {
    case kAudioFileKindWav:
      if (bytes == 1) {
        if (unset || wanted == kAudioEncodingUnsigned) return kAudioEncodingUnsigned;
        return (wanted == kAudioEncodingUlaw || wanted == kAudioEncodingAlaw) ? wanted : -1;
      }
      return (unset || wanted == kAudioEncodingSigned) ? kAudioEncodingSigned : -1;
    case kAudioFileKindAu:
    case kAudioFileKindSf:
      // These store no unsigned bytes; signed keeps the values exactly.
      if (bytes == 1)
        return (unset || wanted == kAudioEncodingSigned) ? kAudioEncodingSigned
                                                         : (wanted == kAudioEncodingUnsigned ? -1 : wanted);
      return (unset || wanted == kAudioEncodingSigned) ? kAudioEncodingSigned : -1;
    default:  // AIFF, AIFF-C
      return (unset || wanted == kAudioEncodingSigned) ? kAudioEncodingSigned : -1;
  }
}

const char* SoxTypeToWrite(int16_t kind) {
  switch (kind) {
    case kAudioFileKindWav:
      return "wav";
    case kAudioFileKindAu:
      return "au";
    case kAudioFileKindSf:
      return "sf";
    case kAudioFileKindAifc:
      return "aifc";
    default:
      return "aiff";
  }
}

bool Flush(AudioObject* object, AudioFileState* state) {
  if (state->end == 0 || !state->writer) return true;
  size_t written = soxio::Write(state->writer, state->buffer.data(), state->end);
  bool ok = written == state->end;
  state->end = 0;
  if (!ok) object->status = kAudioFileError;
  return ok;
}

bool CloseWriter(AudioObject* object, AudioFileState* state) {
  bool ok = Flush(object, state);
  if (!soxio::Close(state->writer)) ok = false;
  state->writer = nullptr;
  state->finished = true;
  if (!ok) object->status = kAudioFileError;
  return ok;
}

}  // namespace

int32_t AudioFileStartRead(AudioObject* object) {
  if (!object->file) return object->status = kAudioInternalError;
  AudioFileState* state = NewState(object);
  if (!state) return object->status = kAudioOutOfMemory;
  SoundHeader header;
  if (int32_t status = ReadSoundHeader(object->file, KindOfRow(object), &header))
    return object->status = status;
  if (header.data_offset > 0x7FFFFFFF) return object->status = kAudioUnsupportedFormat;
  soxio::Signal signal;
  soxio::Failure failure;
  state->reader = soxio::OpenRead(object->file, header.sox_type, &signal, &failure);
  if (!state->reader) return object->status = StatusOf(failure);
  // libsox must have understood the header the way the check did.
  const bool adpcm = header.stored_bits < 8;
  soxio::Encoding expected = adpcm ? soxio::Encoding::kAdpcm : SoxEncoding(header.encoding);
  if (signal.channels != static_cast<uint32_t>(header.channels) || signal.bits != header.stored_bits ||
      signal.encoding != expected || !(signal.rate > header.rate - 0.5 && signal.rate < header.rate + 0.5)) {
    soxio::Close(state->reader);
    state->reader = nullptr;
    return object->status = kAudioMalformedInput;
  }
  AudioFormat* f = object->format;
  f->rate = static_cast<float>(header.rate);
  f->bytes_per_sample = static_cast<int16_t>(header.bytes_per_sample);
  f->encoding = header.encoding;
  f->channels = header.channels;
  object->length = static_cast<int32_t>(header.samples);
  object->byte_swap = header.big_endian ? 1 : 0;
  object->file_kind = header.file_kind;
  object->data_start = static_cast<int32_t>(header.data_offset);
  object->position = 0;
  state->companded = adpcm || header.encoding == kAudioEncodingUlaw || header.encoding == kAudioEncodingAlaw;
  state->shift = 32 - (state->companded ? 16 : 8 * header.bytes_per_sample);
  return kAudioOk;
}

int32_t AudioFileRead(AudioObject* object, int32_t* samples, int32_t count) {
  AudioFileState* state = object->handler_state;
  if (!state || !state->reader || count <= 0) return 0;
  int32_t remaining = object->length - object->position;
  if (remaining <= 0) return 0;
  const size_t want = static_cast<size_t>(count < remaining ? count : remaining);
  size_t n = 0;
  while (n < want) {
    if (state->begin == state->end) {
      const size_t left = want - n;
      if (left >= kBlock) {
        // Large reads go straight into the caller's buffer.
        size_t got = soxio::Read(state->reader, samples + n, left);
        n += got;
        if (got < left) break;
        continue;
      }
      size_t ahead = static_cast<size_t>(remaining) - n;
      state->begin = 0;
      state->end = soxio::Read(state->reader, state->buffer.data(), ahead < kBlock ? ahead : kBlock);
      if (state->end == 0) break;
    }
    size_t take = state->end - state->begin;
    if (take > want - n) take = want - n;
    std::memcpy(samples + n, state->buffer.data() + state->begin, take * sizeof(int32_t));
    state->begin += take;
    n += take;
  }
  if (!object->full_scale)
    for (size_t i = 0; i < n; ++i) samples[i] >>= state->shift;
  object->position += static_cast<int32_t>(n);
  return static_cast<int32_t>(n);
}

int32_t AudioFileStopRead(AudioObject*) {
  // libsox reads nothing more once the samples have been read from a file that can seek.
  return kAudioOk;
}

int32_t AudioFileStartWrite(AudioObject* object) {
  AudioFileState* state = NewState(object);
  if (!state) return object->status = kAudioOutOfMemory;
  AudioFormat* f = object->format;
  const int16_t kind = object->file_kind;
  const int32_t bytes = f->bytes_per_sample;
  if (bytes < 1 || bytes > 4 || (f->channels != 1 && f->channels != 2 && f->channels != 4))
    return object->status = kAudioUnsupportedFormat;
  if (!(f->rate >= 1.0f && f->rate <= 1000000.0f)) return object->status = kAudioCallerError;
  const int32_t encoding = EncodingToWrite(kind, bytes, f->encoding);
  if (encoding < 0) return object->status = kAudioUnsupportedFormat;
  soxio::Signal wanted;
  wanted.rate = f->rate;
  wanted.channels = static_cast<uint32_t>(f->channels);
  wanted.bits = static_cast<uint32_t>(8 * bytes);
  wanted.encoding = SoxEncoding(encoding);
  soxio::Signal chosen;
  soxio::Failure failure;
  // libsox is handed the file already opened; should it need the name instead, that is the host's.
  const std::string host = AudioHostPath(object->file_name);
  state->writer =
      soxio::OpenWrite(object->file, host.c_str(), SoxTypeToWrite(kind), wanted, &chosen, &failure);
  if (!state->writer)
    return object->status = StatusOf(failure) == kAudioMalformedInput ? kAudioFileError : StatusOf(failure);
  if (chosen.bits != wanted.bits || chosen.encoding != wanted.encoding ||
      chosen.channels != wanted.channels) {
    soxio::Close(state->writer);
    state->writer = nullptr;
    state->finished = true;
    return object->status = kAudioUnsupportedFormat;
  }
  // The encoding the file really has, so that split and join find their formats equal.
  f->encoding = encoding;
  state->companded = encoding == kAudioEncodingUlaw || encoding == kAudioEncodingAlaw;
  state->companded_mask = encoding == kAudioEncodingUlaw ? ~3 : ~7;
  state->shift = 32 - (state->companded ? 16 : 8 * bytes);
  state->keep = (state->companded || bytes == 4) ? 0xFFFFFFFFu : ~((1u << state->shift) - 1);
  object->data_start = static_cast<int32_t>(soxio::DataStart(state->writer));
  object->position = 0;
  object->length = 0;
  object->byte_swap = (kind == kAudioFileKindWav) ? 0 : 1;
  return kAudioOk;
}

int32_t AudioFileWrite(AudioObject* object, const int32_t* samples, int32_t count) {
  AudioFileState* state = object->handler_state;
  if (!state || count <= 0) return 0;
  if (state->finished || !state->writer) {
    // The header is already final: nothing more can join the file.
    object->status = kAudioCallerError;
    return 0;
  }
  const bool full = object->full_scale != 0;
  for (int32_t i = 0; i < count; ++i) {
    uint32_t v = static_cast<uint32_t>(samples[i]);
    if (!full) v <<= state->shift;
    if (state->companded) {
      // As the memory path: the compression of the top 16 bits plus 8.
      // libsox rounds to the 14 (mu-law) or 13 (A-law) bits it compresses; clearing the bits below
      // them makes that rounding a truncation.
      int32_t linear = (static_cast<int32_t>(v) >> 16) + 8;
      if (linear > 32767) linear = 32767;
      v = static_cast<uint32_t>(linear & state->companded_mask) << 16;
    } else {
      v &= state->keep;
    }
    state->buffer[state->end++] = static_cast<int32_t>(v);
    if (state->end == kBlock && !Flush(object, state)) {
      count = i + 1;
      break;
    }
  }
  object->position += count;
  if (object->position > object->length) object->length = object->position;
  return count;
}

int32_t AudioFileStopWrite(AudioObject* object) {
  AudioFileState* state = object->handler_state;
  if (!state || !state->writer) return kAudioOk;
  return CloseWriter(object, state) ? kAudioOk : object->status;
}

bool AudioFileSeek(AudioObject* object, int32_t sample) {
  AudioFileState* state = object->handler_state;
  if (!state || !state->reader) return false;
  state->begin = state->end = 0;
  return soxio::Seek(state->reader, static_cast<uint64_t>(sample));
}

void AudioFileRelease(AudioObject* object) {
  AudioFileState* state = object->handler_state;
  if (!state) return;
  if (state->writer) CloseWriter(object, state);
  if (state->reader) soxio::Close(state->reader);
  delete state;
  object->handler_state = nullptr;
}

AudioObject* AudioObjectOpenFileForUpdate(const char* name) {
  AudioObject* reader = AudioObjectOpenFile(name);
  if (!reader || reader->status != kAudioOk) return reader;
  // What the file holds, grown with the samples really read rather than taken from the header.
  std::vector<int32_t> samples;
  int32_t block[kBlock];
  int32_t got = 0;
  int32_t status = kAudioOk;
  do {
    status = AudioObjectRead(reader, block, static_cast<int32_t>(kBlock), &got);
    samples.insert(samples.end(), block, block + got);
  } while (status == kAudioOk && got == static_cast<int32_t>(kBlock) && samples.size() < 0x7FFFFFFF - kBlock);
  if (status != kAudioOk) return reader;
  AudioFormat format = *reader->format;
  const int16_t kind = reader->file_kind;
  AudioObjectDestroy(reader);
  // The file is written again from its header: the samples it held, then whatever is written next.
  AudioObject* writer = AudioObjectCreateFile(&format, name, kind);
  if (!writer || writer->status != kAudioOk) return writer;
  int32_t written = 0;
  AudioObjectWrite(writer, samples.data(), static_cast<int32_t>(samples.size()), &written);
  writer->kind = kAudioFileUpdate;
  return writer;
}
