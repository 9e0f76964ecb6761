// The thin door to libsox that the sound-object library reads and writes sound files through. libsox is
// initialised once, with its messages off; nothing here parses headers on its own or trusts the caller's
// path to be a plain file name beyond making it one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace soxio {

enum class Encoding : int32_t { kUnknown = 0, kSigned, kUnsigned, kUlaw, kAlaw, kFloat, kAdpcm, kOther };

// How an open or close went, in terms the library maps onto its own status codes.
enum class Failure : int32_t { kNone = 0, kHeader, kFormat, kMemory, kIo, kOther };

struct Signal {
  double rate = 0;
  uint32_t channels = 0;
  uint32_t bits = 0;  // stored bits per sample (4 for G.721 data)
  Encoding encoding = Encoding::kUnknown;
  uint64_t length = 0;  // samples over all channels; 0 when the header does not say
};

struct Reader;
struct Writer;

// Opens the file behind `file` for reading from its first byte, through libsox's handler for `type`
// ("wav", "aiff", "aifc", "au", "sf"). The caller's stream and its position are left alone. A stream
// that is not a plain file is read whole into memory first.
Reader* OpenRead(std::FILE* file, const char* type, Signal* signal, Failure* failure);
// The same over bytes the caller keeps alive until Close.
Reader* OpenReadMemory(const uint8_t* bytes, size_t size, const char* type, Signal* signal, Failure* failure);
// Left-justified 32-bit samples; fewer than asked at the end of the data.
size_t Read(Reader* reader, int32_t* samples, size_t count);
// Positions the reader at sample `sample` (all channels counted). False when libsox cannot seek there.
bool Seek(Reader* reader, uint64_t sample);
void Close(Reader* reader);

// Writes a `type` file into the file behind `file`, which the caller has just created (empty) as `path`;
// libsox gets the very file the caller opened whenever the system lets it. `wanted.encoding` kUnknown
// lets libsox choose; `chosen` receives what the header will say.
Writer* OpenWrite(std::FILE* file, const char* path, const char* type, const Signal& wanted, Signal* chosen,
                  Failure* failure);
size_t Write(Writer* writer, const int32_t* samples, size_t count);
// Byte offset of the first sample in the file being written.
uint64_t DataStart(const Writer* writer);
// Completes the header with the final length and closes the file. False when that failed.
bool Close(Writer* writer);

// Runs `samples` (left-justified 32-bit, `channels` interleaved, at `rate`) through one libsox effect
// (`name` with its arguments as the sox command line takes them) and, when the effect changes the rate,
// libsox's `rate` back to `outRate` (0: whatever the effect gives). The result goes to `out`. False
// when libsox does not know the effect, refuses its arguments or fails. Used by tests and benchmarks as
// an independent reference.
bool RunEffect(const int32_t* samples, size_t count, double rate, uint32_t channels, const char* name,
               const std::vector<std::string>& args, double outRate, std::vector<int32_t>* out);

// True when libsox has a handler for `type` (the library's own detection picks the type first).
bool KnowsType(const char* type);

}  // namespace soxio
