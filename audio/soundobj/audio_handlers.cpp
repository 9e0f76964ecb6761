// The handler table, handler selection by code and by name, type detection and the memory handler.
#include <cstdlib>
#include <cstring>

#include "audio/soundobj/audio_internal.h"
#include "audio/soundobj/g711.h"

namespace {

// Each name list ends with a null pointer, since AudioLookupHandler walks it without a count.
const char* const kAutoNames[] = {"auto", nullptr};
const char* const kMemNames[] = {"mem", nullptr};
const char* const kAuNames[] = {"au", nullptr};
const char* const kAiffNames[] = {"aiff", "aif", nullptr};
const char* const kSfNames[] = {"sf", nullptr};
const char* const kWavNames[] = {"wav", nullptr};
const char* const kEndNames[] = {nullptr};

// Rows are searched from the top and the search stops at the first empty name list, so a new row
// must stand before the kEndNames row. The function columns run start_read, read, stop_read,
// start_write, write, stop_write, and a null entry means that the step does not exist for this
// handler.
const AudioHandler kHandlers[] = {
    {kAutoNames, 2, AudioDetectType, nullptr, nullptr, nullptr, nullptr, nullptr},
    {kMemNames, 2, nullptr, AudioMemoryRead, nullptr, nullptr, AudioMemoryWrite, nullptr},
    {kAuNames, 2, AudioFileStartRead, AudioFileRead, nullptr, AudioFileStartWrite, AudioFileWrite,
     AudioFileStopWrite},
    {kAiffNames, 2, AudioFileStartRead, AudioFileRead, AudioFileStopRead, AudioFileStartWrite, AudioFileWrite,
     AudioFileStopWrite},
    {kSfNames, 2, AudioFileStartRead, AudioFileRead, nullptr, AudioFileStartWrite, AudioFileWrite, nullptr},
    {kWavNames, 2, AudioFileStartRead, AudioFileRead, nullptr, AudioFileStartWrite, AudioFileWrite,
     AudioFileStopWrite},
    {kEndNames, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Display text only. No row carries this name, so looking it up would fail.
constexpr char kAifcHandlerName[] = "aifc (uncompressed)";
constexpr int32_t kDetectBytes = 132;

// Compares without regard to ASCII case, including the closing zero. "aif" does not match "aiff"
// because its end meets an 'f'. Both arguments must be non-null.
bool SameLetters(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
    if (!x) return true;
  }
}

// The copy is made before the old name is freed, so a failed allocation leaves the old name in
// place and `name` may even point into it. The object owns the copy, and AudioObjectDestroy frees
// it.
int32_t SetHandlerName(AudioObject* object, const char* name) {
  char* copy = AudioStrdup(name);
  if (!copy) return object->status = kAudioOutOfMemory;
  AudioFree(object->handler_name);
  object->handler_name = copy;
  return kAudioOk;
}

bool IsCompanded(int32_t encoding) {
  return encoding == kAudioEncodingUlaw || encoding == kAudioEncodingAlaw;
}

uint16_t Swap16(uint16_t w) { return static_cast<uint16_t>((w << 8) | (w >> 8)); }
// Reverses all four bytes: 0x11223344 becomes 0x44332211.
uint32_t Swap32(uint32_t v) { return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24); }
// Shifts as unsigned so that negative samples keep their bit pattern without a signed left shift:
// -1 moved by 16 gives 0xFFFF0000, which is -65536.
int32_t Left(uint32_t v, int shift) { return static_cast<int32_t>(v << shift); }

}  // namespace

const AudioHandler* AudioHandlerTable() { return kHandlers; }

char* AudioStrdup(const char* text) {
  if (!text) return nullptr;
  size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(AudioMalloc(n));
  if (copy) std::memcpy(copy, text, n);
  return copy;
}

// Points the object at a row of the static table, which is never freed. On failure the previous
// handler stays set and only the status changes.
int32_t AudioLookupHandler(AudioObject* object, const char* name) {
  for (const AudioHandler* row = kHandlers; row->names[0]; ++row) {
    for (const char* const* n = row->names; *n; ++n) {
      if (SameLetters(*n, name)) {
        object->handler = row;
        return kAudioOk;
      }
    }
  }
  return object->status = kAudioUnsupportedFormat;
}

// Gives the first name of the row, not handler_name: an AIFF-C object answers "aiff" here while
// its handler_name says "aifc (uncompressed)".
const char* AudioHandlerRowName(const AudioObject* object) {
  return object && object->handler ? object->handler->names[0] : "";
}

// Clears any earlier status first, so a caller that must keep an error has to test for it before
// calling. A write kind outside the switch leaves file_kind at kAudioFileKindDetect.
int32_t AudioSelectHandlerByCode(AudioObject* object) {
  object->status = kAudioOk;
  object->file_kind = kAudioFileKindDetect;
  const char* name;
  switch (object->write_kind) {
    case kAudioFileKindAiff:
      name = "aiff";
      break;
    case kAudioFileKindWav:
      name = "wav";
      break;
    case kAudioFileKindAu:
      name = "au";
      break;
    case kAudioFileKindSf:
      name = "sf";
      break;
    // AIFF-C is written by the AIFF row, so that a file read as AIFF-C can be written back as one.
    case kAudioFileKindAifc:
      name = "aiff";
      break;
    case kAudioFileKindMemory:
      name = "mem";
      break;
    case kAudioFileKindSd2:
      // The table has no "sd2" row and no "ra" row, so both kinds get their handler name and file
      // kind but end with kAudioUnsupportedFormat from the lookup.
      name = "sd2";
      break;
    case kAudioFileKindRa:
      name = "ra";
      break;
    default:
      return object->status = kAudioUnsupportedFormat;
  }
  if (SetHandlerName(object, name)) return object->status;
  object->file_kind = object->write_kind;
  if (AudioLookupHandler(object, name)) return object->status;
  // The AIFF-C text replaces "aiff" only after the lookup, which needs the table's own name.
  if (object->write_kind == kAudioFileKindAifc) return SetHandlerName(object, kAifcHandlerName);
  return kAudioOk;
}

// Settles on a name from the file's first bytes or from a file_kind given in advance, finds its
// row and runs that row's start_read. It does not itself change file_kind.
int32_t AudioDetectType(AudioObject* object) {
  if (!object->file) return object->status = kAudioInternalError;
  const char* name = nullptr;
  bool aifc = false;
  switch (object->file_kind) {
    case kAudioFileKindMemory:
      name = "mem";
      break;
    case kAudioFileKindDetect: {
      unsigned char b[kDetectBytes];
      // The bytes are pushed back by seeking, so start_read finds the stream where detection found
      // it. A file shorter than 132 bytes, or a stream that cannot seek, ends here with
      // kAudioFileError. A file_kind given in advance skips this step.
      if (std::fread(b, 1, kDetectBytes, object->file) != static_cast<size_t>(kDetectBytes) ||
          std::fseek(object->file, -kDetectBytes, SEEK_CUR) != 0)
        return object->status = kAudioFileError;
      if (!std::memcmp(b, ".snd", 4) || !std::memcmp(b, "dns.", 4) ||
          (b[0] == 0 && !std::memcmp(b + 1, "ds.", 3))) {
        name = "au";
      } else if (!std::memcmp(b, "FORM", 4) && !std::memcmp(b + 8, "AIFF", 4)) {
        // FORM and RIFF are general containers, so the type at byte 8 decides. Bytes 4 to 7 are
        // not compared.
        name = "aiff";
      } else if (!std::memcmp(b, "FORM", 4) && !std::memcmp(b + 8, "AIFC", 4)) {
        name = "aiff";
        aifc = true;
      } else if (!std::memcmp(b, "RIFF", 4) && !std::memcmp(b + 8, "WAVE", 4)) {
        name = "wav";
      } else {
        return object->status = kAudioUnsupportedFormat;
      }
      break;
    }
    case kAudioFileKindAiff:
      name = "aiff";
      break;
    case kAudioFileKindWav:
      name = "wav";
      break;
    case kAudioFileKindAu:
      name = "au";
      break;
    case kAudioFileKindSf:
      name = "sf";
      break;
    case kAudioFileKindAifc:
      name = "aiff";
      aifc = true;
      break;
    case kAudioFileKindSd2:
      name = "sd2";
      break;
    default:
      return object->status = kAudioInternalError;
  }
  if (SetHandlerName(object, name)) return object->status;
  if (AudioLookupHandler(object, name)) return object->status;
  if (aifc && SetHandlerName(object, kAifcHandlerName)) return object->status;
  if (!object->handler->start_read) return object->status;
  // The result is stored even when it is kAudioOk, so a successful start clears an older status.
  return object->status = object->handler->start_read(object);
}

int32_t AudioObjectStopWrite(AudioObject* object) {
  if (!object || !object->handler || !object->handler->stop_write) return kAudioOk;
  return object->handler->stop_write(object);
}

int32_t AudioMemorySampleBytes(const AudioObject* object) {
  int32_t bytes = object->format ? object->format->bytes_per_sample : -1;
  return (bytes >= 1 && bytes <= 4) ? bytes : 0;
}

// Decodes up to `count` stored samples from the current position and moves it on by the number
// returned. The end of the data shows as a short count or 0 and sets no status. `position` and
// `length` count samples, not frames or bytes.
int32_t AudioMemoryRead(AudioObject* object, int32_t* samples, int32_t count) {
  const AudioFormat* f = object->format;
  if (!f || !object->buffer || count <= 0) return 0;
  const int32_t encoding = f->encoding;
  const bool full = object->full_scale != 0;
  const bool swap = object->byte_swap != 0;
  int32_t available = object->length - object->position;
  if (available <= 0) return 0;
  int32_t n = count < available ? count : available;
  int32_t at = object->position;
  switch (f->bytes_per_sample) {
    case 1: {
      const uint8_t* p = static_cast<const uint8_t*>(object->buffer) + at;
      if (IsCompanded(encoding)) {
        for (int32_t i = 0; i < n; ++i) {
          int32_t v = encoding == kAudioEncodingUlaw ? UlawToLinear(p[i]) : AlawToLinear(p[i]);
          // A decoded companded value is moved up by 16 bits, where a linear byte below is moved
          // up by 24.
          samples[i] = full ? Left(static_cast<uint32_t>(v), 16) : v;
        }
      } else {
        // Data of one byte counts as unsigned unless the encoding says signed, so an unset
        // encoding flips the top bit too. Unsigned 0xFF becomes 0x7F, which is 127, or 2130706432
        // at full scale.
        const uint8_t flip = encoding == kAudioEncodingSigned ? 0 : 0x80;
        for (int32_t i = 0; i < n; ++i) {
          int32_t v = static_cast<int8_t>(p[i] ^ flip);
          samples[i] = full ? Left(static_cast<uint32_t>(v), 24) : v;
        }
      }
      break;
    }
    case 2: {
      const uint16_t* p = static_cast<const uint16_t*>(object->buffer) + at;
      // Here the default is the other way round: an unset encoding reads as signed, and only
      // unsigned data has its top bit flipped. Unsigned 0x8000 becomes 0.
      const uint16_t flip = encoding == kAudioEncodingUnsigned ? 0x8000 : 0;
      const int shift = full ? 16 : 0;
      // One loop for each byte order, with nothing to decide inside: these vectorise.
      auto value = [&](uint16_t w) {
        return Left(static_cast<uint32_t>(static_cast<int16_t>(w ^ flip)), shift);
      };
      if (swap) {
        for (int32_t i = 0; i < n; ++i) samples[i] = value(Swap16(p[i]));
      } else {
        for (int32_t i = 0; i < n; ++i) samples[i] = value(p[i]);
      }
      break;
    }
    case 4: {
      // Samples of four bytes already fill the int32_t, so full_scale makes no difference to them.
      // Unsigned ones are refused, as in AudioMemoryWrite.
      if (encoding == kAudioEncodingUnsigned) return 0;
      const uint32_t* p = static_cast<const uint32_t*>(object->buffer) + at;
      for (int32_t i = 0; i < n; ++i) samples[i] = static_cast<int32_t>(swap ? Swap32(p[i]) : p[i]);
      break;
    }
    default:
      return 0;
  }
  object->position += n;
  return n;
}

// The reverse of AudioMemoryRead, with the same rules for sign and byte order. Nothing is clipped:
// when full_scale is 0 the samples must already fit the stored width, because the casts keep only
// the low bits.
int32_t AudioMemoryWrite(AudioObject* object, const int32_t* samples, int32_t count) {
  const AudioFormat* f = object->format;
  if (!f || count <= 0) return 0;
  const int32_t bytes = f->bytes_per_sample;
  const int32_t encoding = f->encoding;
  if (bytes < 1 || bytes > 4) {
    object->status = kAudioInternalError;
    return 0;
  }
  if (bytes == 3 || (bytes == 4 && encoding != kAudioEncodingSigned && encoding != kAudioEncodingUnset))
    return 0;
  int32_t n = count;
  // The sum is taken in 64 bits because length plus count can pass the int32_t range.
  if (static_cast<int64_t>(object->length) + count > object->capacity) {
    if (object->owns_buffer) {
      // Doubling keeps repeated small writes from copying the buffer each time: a capacity of 1024
      // and a write of 512 give 3072 samples. Capacity is an int32_t, so a larger result counts as
      // out of memory.
      int64_t grown = (static_cast<int64_t>(object->capacity) + count) * 2;
      void* bigger =
          grown <= 0x7FFFFFFF ? AudioCalloc(static_cast<size_t>(grown), static_cast<size_t>(bytes)) : nullptr;
      if (!bigger) {
        object->status = kAudioOutOfMemory;
        return 0;
      }
      if (object->buffer) std::memcpy(bigger, object->buffer, static_cast<size_t>(object->capacity) * bytes);
      // The old block goes only after its samples are copied, so a failed growth loses nothing.
      // Pointers into the old buffer are invalid from here on.
      AudioFree(object->buffer);
      object->buffer = bigger;
      object->capacity = static_cast<int32_t>(grown);
    } else {
      // A caller's buffer never grows: what fits is stored and the count says how much that was.
      int32_t room = object->capacity - object->position;
      n = room < 0 ? 0 : (room < count ? room : count);
    }
  }
  if (!object->buffer || n == 0) return 0;
  const bool full = object->full_scale != 0;
  const bool swap = object->byte_swap != 0;
  const int32_t at = object->position;
  switch (bytes) {
    case 1: {
      uint8_t* p = static_cast<uint8_t*>(object->buffer) + at;
      if (IsCompanded(encoding)) {
        for (int32_t i = 0; i < n; ++i) {
          // Full-scale samples come down by 16 bits, matching the shift AudioMemoryRead applies
          // after decoding.
          int32_t v = (full ? samples[i] >> 16 : samples[i]) + 8;
          p[i] = encoding == kAudioEncodingUlaw ? LinearToUlaw(v) : LinearToAlaw(v);
        }
      } else {
        const uint8_t flip = encoding == kAudioEncodingSigned ? 0 : 0x80;
        for (int32_t i = 0; i < n; ++i) {
          int32_t v = full ? samples[i] >> 24 : samples[i];
          p[i] = static_cast<uint8_t>(static_cast<uint8_t>(v) ^ flip);
        }
      }
      break;
    }
    case 2: {
      uint16_t* p = static_cast<uint16_t*>(object->buffer) + at;
      const uint16_t flip = encoding == kAudioEncodingUnsigned ? 0x8000 : 0;
      const int shift = full ? 16 : 0;
      auto stored = [&](int32_t v) {
        // The byte order is swapped after the sign flip, the reverse of reading, where the swap
        // comes first.
        return static_cast<uint16_t>(static_cast<uint16_t>(v >> shift) ^ flip);
      };
      if (swap) {
        for (int32_t i = 0; i < n; ++i) p[i] = Swap16(stored(samples[i]));
      } else {
        for (int32_t i = 0; i < n; ++i) p[i] = stored(samples[i]);
      }
      break;
    }
    case 4: {
      uint32_t* p = static_cast<uint32_t*>(object->buffer) + at;
      for (int32_t i = 0; i < n; ++i) {
        uint32_t v = static_cast<uint32_t>(samples[i]);
        p[i] = swap ? Swap32(v) : v;
      }
      break;
    }
  }
  object->position += n;
  // Writing over earlier samples after a seek back leaves the length alone; only passing the old
  // end extends it.
  if (object->position > object->length) object->length = object->position;
  return n;
}
