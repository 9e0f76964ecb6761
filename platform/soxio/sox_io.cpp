#include "platform/soxio/sox_io.h"

#include <sox.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace soxio {

struct Reader {
  sox_format_t* ft = nullptr;
  std::string type;
  std::string path;            // empty when reading from memory
  std::vector<uint8_t> owned;  // the stream's bytes when it was not a plain file
  const uint8_t* bytes = nullptr;
  size_t size = 0;
  Signal signal;  // as first opened
  // libsox's WAV reader hands out whole frames only; the rest of a frame cut by a caller's count waits
  // here for the next read.
  std::vector<sox_sample_t> carry;
  size_t carry_begin = 0;
};

struct Writer {
  sox_format_t* ft = nullptr;
  uint64_t data_start = 0;
};

namespace {

void Silent(unsigned, const char*, const char*, va_list) {}

// libsox keeps some process-wide state while it opens and closes files (its error texts, the format
// table); files may be opened from more than one thread (the Load Track worker reads track details).
std::mutex& OpenLock() {
  static std::mutex lock;
  return lock;
}

void EnsureInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    sox_globals_t* g = sox_get_globals();
    g->output_message_handler = Silent;
    g->verbosity = 0;
    sox_init();
    g->output_message_handler = Silent;
    g->verbosity = 0;
  });
}

Encoding FromSox(sox_encoding_t e) {
  switch (e) {
    case SOX_ENCODING_SIGN2:
      return Encoding::kSigned;
    case SOX_ENCODING_UNSIGNED:
      return Encoding::kUnsigned;
    case SOX_ENCODING_ULAW:
      return Encoding::kUlaw;
    case SOX_ENCODING_ALAW:
      return Encoding::kAlaw;
    case SOX_ENCODING_FLOAT:
      return Encoding::kFloat;
    case SOX_ENCODING_G721:
    case SOX_ENCODING_G723:
    case SOX_ENCODING_IMA_ADPCM:
    case SOX_ENCODING_MS_ADPCM:
    case SOX_ENCODING_OKI_ADPCM:
    case SOX_ENCODING_CL_ADPCM:
    case SOX_ENCODING_CL_ADPCM16:
      return Encoding::kAdpcm;
    case SOX_ENCODING_UNKNOWN:
      return Encoding::kUnknown;
    default:
      return Encoding::kOther;
  }
}

sox_encoding_t ToSox(Encoding e) {
  switch (e) {
    case Encoding::kSigned:
      return SOX_ENCODING_SIGN2;
    case Encoding::kUnsigned:
      return SOX_ENCODING_UNSIGNED;
    case Encoding::kUlaw:
      return SOX_ENCODING_ULAW;
    case Encoding::kAlaw:
      return SOX_ENCODING_ALAW;
    case Encoding::kFloat:
      return SOX_ENCODING_FLOAT;
    default:
      return SOX_ENCODING_UNKNOWN;
  }
}

void Describe(const sox_format_t* ft, Signal* signal) {
  if (!signal) return;
  signal->rate = ft->signal.rate;
  signal->channels = ft->signal.channels;
  signal->bits = ft->encoding.bits_per_sample;
  signal->encoding = FromSox(ft->encoding.encoding);
  uint64_t len = ft->signal.length;
  signal->length = (len == SOX_UNKNOWN_LEN || len == SOX_IGNORE_LENGTH) ? 0 : len;
}

// libsox treats "-" as standard input or output, a leading "|" as a command to run and some names as
// URLs to fetch; a path that starts with "/" or "./" is always just a file.
std::string PlainPath(const char* path) {
  if (path[0] == '/') return path;
  return std::string("./") + path;
}

// The /proc name of the plain file behind `file`, or empty.
std::string ProcPath(std::FILE* file) {
  int fd = fileno(file);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return {};
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (access(path.c_str(), F_OK) != 0) return {};
  return path;
}

bool SameSignal(const Signal& a, const Signal& b) {
  return a.rate == b.rate && a.channels == b.channels && a.bits == b.bits && a.encoding == b.encoding;
}

bool Reopen(Reader* r) {
  std::lock_guard<std::mutex> hold(OpenLock());
  const bool again = r->ft != nullptr;
  if (r->ft) sox_close(r->ft);
  if (!r->path.empty())
    r->ft = sox_open_read(r->path.c_str(), nullptr, nullptr, r->type.c_str());
  else
    r->ft = sox_open_mem_read(const_cast<uint8_t*>(r->bytes), r->size, nullptr, nullptr, r->type.c_str());
  if (!r->ft) return false;
  Signal now;
  Describe(r->ft, &now);
  // Opened again, the file must still be the one whose header was checked.
  if (again && !SameSignal(now, r->signal)) {
    sox_close(r->ft);
    r->ft = nullptr;
    return false;
  }
  r->signal = now;
  return true;
}

bool ReadRest(std::FILE* file, std::vector<uint8_t>* out) {
  uint8_t chunk[65536];
  for (;;) {
    size_t got = std::fread(chunk, 1, sizeof chunk, file);
    out->insert(out->end(), chunk, chunk + got);
    if (got < sizeof chunk) return !std::ferror(file);
  }
}

}  // namespace

Reader* OpenRead(std::FILE* file, const char* type, Signal* signal, Failure* failure) {
  EnsureInit();
  if (failure) *failure = Failure::kNone;
  if (!file || !type) {
    if (failure) *failure = Failure::kOther;
    return nullptr;
  }
  Reader* r = new (std::nothrow) Reader;
  if (!r) {
    if (failure) *failure = Failure::kMemory;
    return nullptr;
  }
  r->type = type;
  // A plain file read from its start is reopened through /proc, so libsox reads the very file the
  // caller opened (not whatever the name points to by now) and keeps its own position.
  if (std::ftell(file) == 0) r->path = ProcPath(file);
  if (r->path.empty()) {
    long at = std::ftell(file);
    try {
      if (!ReadRest(file, &r->owned)) {
        if (failure) *failure = Failure::kIo;
        delete r;
        return nullptr;
      }
    } catch (const std::bad_alloc&) {
      if (failure) *failure = Failure::kMemory;
      delete r;
      return nullptr;
    }
    if (at >= 0) std::fseek(file, at, SEEK_SET);
    r->bytes = r->owned.data();
    r->size = r->owned.size();
    if (r->size == 0) {
      if (failure) *failure = Failure::kHeader;
      delete r;
      return nullptr;
    }
  }
  if (!Reopen(r)) {
    if (failure) *failure = Failure::kHeader;
    delete r;
    return nullptr;
  }
  Describe(r->ft, signal);
  return r;
}

Reader* OpenReadMemory(const uint8_t* bytes, size_t size, const char* type, Signal* signal,
                       Failure* failure) {
  EnsureInit();
  if (failure) *failure = Failure::kNone;
  if (!bytes || size == 0 || !type) {
    if (failure) *failure = bytes ? Failure::kHeader : Failure::kOther;
    return nullptr;
  }
  Reader* r = new (std::nothrow) Reader;
  if (!r) {
    if (failure) *failure = Failure::kMemory;
    return nullptr;
  }
  r->type = type;
  r->bytes = bytes;
  r->size = size;
  if (!Reopen(r)) {
    if (failure) *failure = Failure::kHeader;
    delete r;
    return nullptr;
  }
  Describe(r->ft, signal);
  return r;
}

size_t Read(Reader* reader, int32_t* samples, size_t count) {
  if (!reader || !reader->ft || !samples || count == 0) return 0;
  const size_t channels = reader->signal.channels ? reader->signal.channels : 1;
  size_t n = 0;
  while (n < count) {
    if (reader->carry_begin < reader->carry.size()) {
      size_t take = reader->carry.size() - reader->carry_begin;
      if (take > count - n) take = count - n;
      std::memcpy(samples + n, reader->carry.data() + reader->carry_begin, take * sizeof(int32_t));
      reader->carry_begin += take;
      n += take;
      continue;
    }
    const size_t whole = (count - n) / channels * channels;
    if (whole > 0) {
      // Short only at the end of the data; a handler may still stop short of a request now and then.
      size_t got = sox_read(reader->ft, samples + n, whole);
      if (got == 0) break;
      n += got;
      continue;
    }
    // Less than a frame is wanted: read the frame and keep what is not taken.
    if (reader->carry.size() != channels) reader->carry.resize(channels);
    size_t got = sox_read(reader->ft, reader->carry.data(), channels);
    reader->carry.resize(got);
    reader->carry_begin = 0;
    if (got == 0) break;
  }
  return n;
}

bool Seek(Reader* reader, uint64_t sample) {
  if (!reader) return false;
  reader->carry.clear();
  reader->carry_begin = 0;
  // Positions inside a frame: seek to the frame, then read up to the place.
  const uint64_t channels = reader->signal.channels ? reader->signal.channels : 1;
  const size_t into = static_cast<size_t>(sample % channels);
  if (into != 0) {
    if (!Seek(reader, sample - into)) return false;
    int32_t skipped[64];
    return into <= 64 && Read(reader, skipped, into) == into;
  }
  // libsox's handlers keep counts of what is left that their seeks do not all set right; from a fresh
  // start they do.
  if (!Reopen(reader)) return false;
  if (sample == 0) return true;
  if (sox_seek(reader->ft, sample, SOX_SEEK_SET) == SOX_SUCCESS) {
    // sox_read stops at the stated length counted from where reading began; count from the new place.
    reader->ft->olength = sample;
    return true;
  }
  // Coded data (G.72x) cannot seek: read up to the place.
  if (!Reopen(reader)) return false;
  sox_sample_t scratch[4096];
  while (sample > 0) {
    size_t want = sample < 4096 ? static_cast<size_t>(sample) : 4096;
    size_t got = sox_read(reader->ft, scratch, want);
    if (got == 0) return false;
    sample -= got;
  }
  return true;
}

void Close(Reader* reader) {
  if (!reader) return;
  std::lock_guard<std::mutex> hold(OpenLock());
  if (reader->ft) sox_close(reader->ft);
  delete reader;
}

Writer* OpenWrite(std::FILE* file, const char* path, const char* type, const Signal& wanted, Signal* chosen,
                  Failure* failure) {
  EnsureInit();
  if (failure) *failure = Failure::kNone;
  if (!file || !path || !*path || !type) {
    if (failure) *failure = Failure::kOther;
    return nullptr;
  }
  if (!KnowsType(type)) {
    if (failure) *failure = Failure::kFormat;
    return nullptr;
  }
  Writer* w = new (std::nothrow) Writer;
  if (!w) {
    if (failure) *failure = Failure::kMemory;
    return nullptr;
  }
  sox_signalinfo_t signal;
  std::memset(&signal, 0, sizeof signal);
  signal.rate = wanted.rate;
  signal.channels = wanted.channels;
  signal.precision = wanted.bits;
  signal.length = 0;
  sox_encodinginfo_t encoding;
  // sox_init_encodinginfo leaves some fields as they were (opposite_endian among them: a stray value
  // writes a big-endian RIFX file).
  std::memset(&encoding, 0, sizeof encoding);
  sox_init_encodinginfo(&encoding);
  encoding.opposite_endian = sox_false;
  encoding.encoding = ToSox(wanted.encoding);
  encoding.bits_per_sample = wanted.bits;
  std::string plain = ProcPath(file);
  if (plain.empty()) plain = PlainPath(path);
  {
    std::lock_guard<std::mutex> hold(OpenLock());
    w->ft = sox_open_write(plain.c_str(), &signal, &encoding, type, nullptr, nullptr);
  }
  if (!w->ft) {
    if (failure) *failure = Failure::kIo;
    delete w;
    return nullptr;
  }
  w->data_start = w->ft->tell_off;
  Describe(w->ft, chosen);
  return w;
}

size_t Write(Writer* writer, const int32_t* samples, size_t count) {
  if (!writer || !writer->ft || !samples || count == 0) return 0;
  return sox_write(writer->ft, samples, count);
}

uint64_t DataStart(const Writer* writer) { return writer ? writer->data_start : 0; }

bool Close(Writer* writer) {
  if (!writer) return false;
  std::lock_guard<std::mutex> hold(OpenLock());
  bool ok = writer->ft && sox_close(writer->ft) == SOX_SUCCESS;
  delete writer;
  return ok;
}

bool KnowsType(const char* type) {
  EnsureInit();
  return type && sox_find_format(type, sox_false) != nullptr;
}

namespace {

struct EffectIo {
  const int32_t* in = nullptr;
  size_t count = 0;
  size_t at = 0;
  uint32_t channels = 1;
  std::vector<int32_t>* out = nullptr;
};

EffectIo*& IoOf(sox_effect_t* effect) { return *static_cast<EffectIo**>(effect->priv); }

int InputDrain(sox_effect_t* effect, sox_sample_t* obuf, size_t* osamp) {
  EffectIo* io = IoOf(effect);
  size_t n = std::min(*osamp, io->count - io->at);
  n -= n % io->channels;
  std::copy(io->in + io->at, io->in + io->at + n, obuf);
  io->at += n;
  *osamp = n;
  return n ? SOX_SUCCESS : SOX_EOF;
}

int OutputFlow(sox_effect_t* effect, const sox_sample_t* ibuf, sox_sample_t*, size_t* isamp, size_t* osamp) {
  IoOf(effect)->out->insert(IoOf(effect)->out->end(), ibuf, ibuf + *isamp);
  *osamp = 0;
  return SOX_SUCCESS;
}

const sox_effect_handler_t kInputHandler = {"plivex_in", nullptr,          SOX_EFF_MCHAN, nullptr,
                                            nullptr,     nullptr,          InputDrain,    nullptr,
                                            nullptr,     sizeof(EffectIo*)};
const sox_effect_handler_t kOutputHandler = {"plivex_out", nullptr,          SOX_EFF_MCHAN, nullptr,
                                             nullptr,      OutputFlow,       nullptr,       nullptr,
                                             nullptr,      sizeof(EffectIo*)};

bool AddEffect(sox_effects_chain_t* chain, const sox_effect_handler_t* handler,
               const std::vector<std::string>& args, EffectIo* io, sox_signalinfo_t* signal,
               const sox_signalinfo_t* outSignal) {
  if (!handler) return false;
  sox_effect_t* effect = sox_create_effect(handler);
  if (!effect) return false;
  std::vector<char*> argv;
  std::vector<std::string> copies(args);
  for (std::string& a : copies) argv.push_back(a.data());
  bool ok = sox_effect_options(effect, static_cast<int>(argv.size()), argv.data()) == SOX_SUCCESS;
  if (ok && io) IoOf(effect) = io;
  ok = ok && sox_add_effect(chain, effect, signal, outSignal) == SOX_SUCCESS;
  free(effect);
  return ok;
}

}  // namespace

bool RunEffect(const int32_t* samples, size_t count, double rate, uint32_t channels, const char* name,
               const std::vector<std::string>& args, double outRate, std::vector<int32_t>* out) {
  EnsureInit();
  if (!samples || !out || !name || channels == 0) return false;
  std::lock_guard<std::mutex> hold(OpenLock());
  out->clear();
  EffectIo io{samples, count, 0, channels, out};
  sox_encodinginfo_t encoding;
  sox_init_encodinginfo(&encoding);
  encoding.encoding = SOX_ENCODING_SIGN2;
  encoding.bits_per_sample = 32;
  encoding.opposite_endian = sox_false;
  sox_signalinfo_t in{rate, channels, 32, count, nullptr};
  sox_effects_chain_t* chain = sox_create_effects_chain(&encoding, &encoding);
  if (!chain) return false;
  sox_signalinfo_t signal = in;
  sox_signalinfo_t target = in;
  bool ok = AddEffect(chain, &kInputHandler, {}, &io, &signal, &in);
  ok = ok && AddEffect(chain, sox_find_effect(name), args, nullptr, &signal, &target);
  if (ok && outRate > 0 && signal.rate != outRate) {
    target.rate = outRate;
    ok = AddEffect(chain, sox_find_effect("rate"), {}, nullptr, &signal, &target);
  }
  ok = ok && AddEffect(chain, &kOutputHandler, {}, &io, &signal, &signal);
  ok = ok && sox_flow_effects(chain, nullptr, nullptr) == SOX_SUCCESS;
  sox_delete_effects_chain(chain);
  return ok;
}

}  // namespace soxio
