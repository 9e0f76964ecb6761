// WAV files of samples: the writer, the block reader and CWavSample's import.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "audio/soundobj/audio_convert.h"
#include "audio/soundobj/audio_object.h"
#include "platform/framework/exceptions.h"
#include "platform/framework/file.h"
#include "platform/win/paths.h"
#include "services/files_paths.h"
#include "services/messages.h"
#include "song/sample.h"

namespace {

// Message ids of the WAV writer, by the step that failed.
constexpr UINT kCannotCreateFile = 144;
constexpr UINT kCannotCreateFormatChunk = 145;
constexpr UINT kCannotWriteFormat = 146;
constexpr UINT kCannotAscendFormat = 147;
constexpr UINT kCannotCreateDataChunk = 148;
constexpr UINT kCannotFlush = 149;
constexpr UINT kCannotPlaceData = 151;
constexpr UINT kCannotReadFileState = 152;
constexpr UINT kCannotAdvanceData = 153;
constexpr UINT kCannotAscendData = 154;
constexpr UINT kCannotAscendRiff = 155;

// The gap in front of the file holds the header words that ReadWavBlock stores, so one allocation
// carries both. Each header offset written there must stay below this value, or the PutLE32 calls
// would overwrite the file's first bytes.
constexpr uint32_t kWavReadOffset = 256;  // where the block reader puts the file
constexpr uint32_t kRawRate = 11025;
constexpr uint32_t kDirectRate = 44100;
constexpr uint16_t kDefaultFineTune = 63;

void PutLE16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// PutLE16 keeps only the low 16 bits of its argument, so the first call can take the whole value:
// 88200 (0x00015888) is stored as 88 58 01 00.
void PutLE32(uint8_t* p, uint32_t v) {
  PutLE16(p, v);
  PutLE16(p + 2, v >> 16);
}

uint32_t GetLE16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8; }

uint32_t GetLE32(const uint8_t* p) { return GetLE16(p) | GetLE16(p + 2) << 16; }

void WriteTag(CFile& file, const char* tag, uint32_t value) {
  uint8_t bytes[8];
  std::memcpy(bytes, tag, 4);
  PutLE32(bytes + 4, value);
  file.Write(bytes, 8);
}

// A chunk's size goes in when the chunk is left, as the multimedia file functions do, with a pad byte
// after an odd size.
void AscendChunk(CFile& file, uint64_t chunkStart) {
  // The end is noted first because the code then seeks back to patch the size at chunkStart + 4.
  // The 8 bytes of tag and size are not counted: a format chunk started at 12 ends at 12 + 8 + 18
  // = 38 and gets the size 18.
  const uint64_t end = file.GetPosition();
  const uint64_t size = end - chunkStart - 8;
  uint8_t bytes[4];
  PutLE32(bytes, static_cast<uint32_t>(size));
  file.Seek(static_cast<int64_t>(chunkStart + 4), CFile::begin);
  file.Write(bytes, 4);
  // Without this seek the next write would land on the chunk's own body. The pad byte is not
  // counted in this chunk's size, but an enclosing chunk that is closed later does count it.
  file.Seek(static_cast<int64_t>(end), CFile::begin);
  if (size & 1) {
    const uint8_t pad = 0;
    file.Write(&pad, 1);
  }
}

// Turns a CException from one step of the writer into that step's message and a false result, on
// which SaveWav stops with -1. Exceptions of other types pass through.
template <typename Step>
bool RunStep(UINT messageId, Step step) {
  try {
    step();
    return true;
  } catch (CException&) {
    ShowMessage(messageId);
    return false;
  }
}

}  // namespace

// ---- The writer ----

int CSample::SaveWav(CFile& file) {
  const uint32_t rate = m_Rate ? m_Rate : kDirectRate;
  const uint32_t length = m_pData ? GetDataLength() : 0;
  // LoadPcmBlock counts its padding in the length word, so it is taken off here. The min keeps the
  // unsigned subtraction from wrapping when the length is shorter than the padding, and the mask
  // drops an odd last byte: length 1003 with padding 100 gives 902.
  const uint32_t bytes = (length - std::min(length, m_Padding)) & ~1u;
  uint64_t riffStart = 0;
  uint64_t fmtStart = 0;
  uint64_t dataStart = 0;

  if (!RunStep(kCannotCreateFormatChunk, [&] {
        // Sizes go in as 0 for now; the remembered positions let AscendChunk patch them once the
        // bodies are written. RIFF encloses the other chunks and is therefore closed last.
        riffStart = file.GetPosition();
        WriteTag(file, "RIFF", 0);
        file.Write("WAVE", 4);
        fmtStart = file.GetPosition();
        WriteTag(file, "fmt ", 0);
      }))
    return -1;
  if (!RunStep(kCannotWriteFormat, [&] {
        uint8_t format[18] = {};
        PutLE16(format + 0, 1);  // PCM
        PutLE16(format + 2, 1);  // mono
        PutLE32(format + 4, rate);
        // Bytes per second for one channel of two-byte samples: 44100 Hz gives 88200.
        PutLE32(format + 8, rate * 2);
        PutLE16(format + 12, 2);
        PutLE16(format + 14, 16);
        PutLE16(format + 16, 0);
        file.Write(format, sizeof format);
      }))
    return -1;
  if (!RunStep(kCannotAscendFormat, [&] { AscendChunk(file, fmtStart); })) return -1;
  if (!RunStep(kCannotCreateDataChunk, [&] {
        dataStart = file.GetPosition();
        WriteTag(file, "data", 0);
      }))
    return -1;
  if (!RunStep(kCannotFlush, [&] { file.Flush(); })) return -1;
  // The audio handed to the file must lie inside the block, whatever its length word says.
  if (bytes && (!m_pBlock || bytes > m_BlockSize - std::min(m_BlockSize, kHeaderBytes))) {
    ShowMessage(kCannotPlaceData);
    return -1;
  }
  // The audio goes right behind the data chunk's header, or the chunk sizes would be wrong.
  if (!RunStep(kCannotReadFileState, [&] {
        if (file.GetPosition() != dataStart + 8) ThrowFileException(CFileException::badSeek);
      }))
    return -1;
  if (!RunStep(kCannotAdvanceData, [&] {
        if (bytes) file.Write(m_pData, bytes);
      }))
    return -1;
  if (!RunStep(kCannotAscendData, [&] { AscendChunk(file, dataStart); })) return -1;
  if (!RunStep(kCannotAscendRiff, [&] { AscendChunk(file, riffStart); })) return -1;
  return 0;
}

int CSample::SaveWav(const char* path) {
  std::string target;
  if (!path || IsPathOnCDROM(CString(path)) || !WindowsPathToLinux(path, target)) {
    ShowMessage(kCannotCreateFile);
    return -1;
  }
  // Written beside the target and renamed over it once complete, so a failure leaves the old file.
  const std::string partial = target + ".partial";
  CFile file;
  if (!file.Open(partial.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary)) {
    ShowMessage(kCannotCreateFile);
    return -1;
  }
  int result = SaveWav(file);
  // Buffered data may fail to reach the disk only at this point, so flushing and closing are
  // guarded like the other steps and a failure here still prevents the rename.
  if (result == 0 && !RunStep(kCannotAscendRiff, [&] {
        file.Flush();
        file.Close();
      }))
    result = -1;
  // Closes the file if a failed step left it open, before the partial file is renamed or removed.
  file.Abort();
  if (result == 0 && std::rename(partial.c_str(), target.c_str()) != 0) {
    ShowMessage(kCannotCreateFile);
    result = -1;
  }
  if (result != 0) std::remove(partial.c_str());
  return result;
}

// ---- The block reader ----

uint32_t ReadWavBlock(CFile& file, WavBlock& out, uint32_t fileLength) {
  // The result is built in r and copied to out only at the end, so a failed read leaves the caller
  // an empty record and nothing to free. Zero means failure; an empty file still returns 256, as
  // it counts as raw audio of length 0.
  out = WavBlock{};
  if (fileLength > std::numeric_limits<uint32_t>::max() - kWavReadOffset) return 0;
  const uint32_t size = fileLength + kWavReadOffset;
  auto* block = new (std::nothrow) uint8_t[size]();
  if (!block) return 0;
  try {
    if (file.Read(block + kWavReadOffset, fileLength) != fileLength) {
      delete[] block;
      return 0;
    }
  } catch (CException&) {
    delete[] block;
    return 0;
  }
  const uint8_t* f = block + kWavReadOffset;
  WavBlock r;
  r.block = block;
  r.size = size;
  uint32_t audioLength = 0;
  if (fileLength < 4 || std::memcmp(f, "RIFF", 4) != 0) {
    // Not a RIFF file: raw 8-bit mono audio.
    r.dataOffset = kWavReadOffset;
    r.bits = 8;
    r.channels = 1;
    r.rate = kRawRate;
    audioLength = fileLength;
  } else {
    r.riff = true;
    if (fileLength < 12) {
      delete[] block;
      return 0;
    }
    // Every size is held to the bytes present; a RIFF size of 0 (a file written as a stream) runs to
    // the end of the file.
    const uint32_t riffSize = GetLE32(f + 4);
    // The RIFF size leaves out its own 8 header bytes. The sum is made in 64 bits, so a size of
    // 0xFFFFFFFF cannot wrap and is simply cut to the file's length.
    const uint64_t riffEnd = riffSize == 0 ? fileLength : std::min<uint64_t>(8ull + riffSize, fileLength);
    bool haveFormat = false;
    bool haveData = false;
    uint64_t dataOffset = 0;
    uint64_t pos = 12;
    if (std::memcmp(f + 8, "WAVE", 4) == 0) {
      // Each pass needs a whole 8-byte chunk header inside the RIFF data. The two chunks may come
      // in either order, the first usable one of each kind counts, and a format chunk shorter than
      // 16 bytes is passed over.
      while (pos + 8 <= riffEnd && !(haveFormat && haveData)) {
        const uint8_t* chunk = f + pos;
        const uint64_t chunkSize = GetLE32(chunk + 4);
        const uint64_t body = pos + 8;
        const uint64_t available = riffEnd - body;
        if (std::memcmp(chunk, "fmt ", 4) == 0 && !haveFormat && chunkSize >= 16 && available >= 16) {
          r.formatTag = GetLE16(f + body);
          r.channels = GetLE16(f + body + 2);
          r.rate = GetLE32(f + body + 4);
          r.bits = GetLE16(f + body + 14);
          haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0 && !haveData) {
          dataOffset = body;
          audioLength = static_cast<uint32_t>(std::min(chunkSize, available));
          haveData = true;
        }
        // Chunks start on even offsets, so an odd size is followed by a pad byte: a 5-byte body at
        // 20 puts the next chunk at 26. A huge size moves the 64-bit pos past riffEnd and ends the
        // loop instead of wrapping back.
        pos = body + chunkSize + (chunkSize & 1);
      }
    }
    if (!haveFormat || !haveData) {
      delete[] block;
      return 0;
    }
    r.dataOffset = kWavReadOffset + static_cast<uint32_t>(dataOffset);
  }
  // The audio length goes only into the block's header and not into r, so LoadWav reads it back
  // from there.
  PutLE32(block + CSample::kAudioLengthOffset, audioLength);
  PutLE32(block + CSample::kPlaybackRateOffset, r.rate);
  PutLE32(block + CSample::kBitsOffset, r.bits);
  PutLE32(block + CSample::kChannelsOffset, r.channels);
  PutLE32(block + CSample::kEightBitOffset, r.bits == 8 ? 0x8000 : 0);
  PutLE32(block + CSample::kLinearPanOffset, 0x8001);
  PutLE32(block + CSample::kVolumePairOffset, 0x7FFF7FFF);
  out = r;
  return size;
}

void FreeWavBlock(WavBlock& block) {
  delete[] block.block;
  block = WavBlock{};
}

// ---- Import ----

int CWavSample::LoadPcmBlock(const uint8_t* audio, uint32_t bytes, uint32_t rate, const char* path) {
  // Copies the audio into a block of its own, so the caller may free its buffer afterwards.
  // Returns -3 when the total size would not fit in 32 bits and -1 when there is no memory;
  // m_Loaded is not set in either case.
  bytes &= ~1u;
  if (bytes > std::numeric_limits<uint32_t>::max() - kHeaderBytes - kLoadPadding) return -3;
  const uint32_t size = kHeaderBytes + bytes + kLoadPadding;
  auto* block = static_cast<uint8_t*>(VGlobalAlloc(size));
  if (!block) return -1;
  std::memset(block, 0, size);
  if (bytes) std::memcpy(block + kHeaderBytes, audio, bytes);
  AdoptBlock(block, size, CurrentPool);
  SetHeaderWord(kAudioLengthOffset, bytes + kLoadPadding);
  SetHeaderWord(kBitsOffset, 16);
  SetHeaderWord(kChannelsOffset, 1);
  SetHeaderWord(kVolumePairOffset, 0x7FFF7FFF);
  SetHeaderWord(kLinearPanOffset, 0x7FFF);
  m_Padding = kLoadPadding;

  SetDirectory("");
  SetFileName(path);
  m_FineTune = kDefaultFineTune;
  m_Channel = 0;
  m_Volume = 99;
  m_LowKey = 21;
  m_HighKey = 108;
  m_KeptByte = 99;
  m_StoredPan = kStoredPanCentre;
  m_Reserved = 0;
  m_KeptValue = 0;
  m_RootKey = 60;
  m_KeyTracking = 0;
  m_KeptWord1 = 0;
  m_KeptWord2 = 99;
  m_Pan = static_cast<uint8_t>(GetPan127());
  // At the default fine tune of 63 the exponent is 0 and the factor 1, so 44100 stays 44100. A
  // result outside the range of uint32_t becomes 0, because converting such a double is undefined.
  const double tune = std::pow(kSemitoneRatio, (static_cast<int>(m_FineTune) - 63) / 64.0);
  const double playback = std::trunc(tune * rate);
  m_Rate = playback > 0.0 && playback < 4294967295.0 ? static_cast<uint32_t>(playback) : 0;
  SetHeaderWord(kPlaybackRateOffset, m_Rate);
  m_Loaded = 1;
  return 0;
}

int CWavSample::LoadConverted(const char* path, const uint8_t* fileBytes, uint32_t fileLength, bool raw) {
  AudioObject* source;
  // Raw bytes are handed over from memory, so the caller's block must live until the conversion is
  // done. A RIFF file is opened again by its path instead, and fileBytes and fileLength go unused.
  if (raw) {
    AudioFormat format{static_cast<float>(kRawRate), 1, kAudioEncodingUnsigned, 1};
    source = AudioObjectCreateFromBuffer(&format, const_cast<uint8_t*>(fileBytes),
                                         static_cast<int32_t>(std::min<uint32_t>(fileLength, 0x7FFFFFFF)));
  } else {
    source = AudioObjectOpenFile(path);
  }
  // The converted audio stays in memory: 44100 Hz, 16-bit, mono, as the direct path takes it.
  AudioFormat format{static_cast<float>(kDirectRate), 2, kAudioEncodingSigned, 1};
  AudioObject* sink = AudioObjectCreateBuffer(&format, nullptr, 0);
  int result = -3;
  if (source && sink && AudioObjectGetError(source) == kAudioOk && AudioObjectGetError(sink) == kAudioOk) {
    const int32_t status = AudioObjectConvert(source, sink);
    if (status == kAudioOk || status == kAudioEndOfFile) {
      const int32_t samples = AudioObjectGetLength(sink);
      const auto* audio = static_cast<const uint8_t*>(AudioObjectGetBuffer(sink));
      if (samples >= 0 && (audio || samples == 0)) {
        // The product always fits: 2147483647 samples give 4294967294 bytes. LoadPcmBlock copies
        // the audio, so the sink can be destroyed right after.
        result = LoadPcmBlock(audio, static_cast<uint32_t>(samples) * 2u, kDirectRate, path);
      }
    }
  }
  if (sink) AudioObjectDestroy(sink);
  if (source) AudioObjectDestroy(source);
  return result;
}

int CWavSample::LoadWav(const char* path) {
  // Cleared first and set again at the end of LoadPcmBlock, so a load that fails on the way leaves
  // the sample marked as not loaded.
  m_Loaded = 0;
  const char* name = path ? path : "";
  std::string host;
  CFile file;
  if (!path || !WindowsPathToLinux(path, host) ||
      !file.Open(host.c_str(), CFile::modeRead | CFile::typeBinary | CFile::shareDenyNone)) {
    m_ErrorText += name;
    m_ErrorText += " not found.\n";
    return -2;
  }
  const uint64_t length = file.GetLength();
  WavBlock wav;
  const uint32_t got = length <= std::numeric_limits<uint32_t>::max()
                           ? ReadWavBlock(file, wav, static_cast<uint32_t>(length))
                           : 0;
  file.Abort();
  if (got == 0) {
    m_ErrorText += name;
    m_ErrorText += "(from mac:";
    m_ErrorText += m_Directory;
    m_ErrorText += ") has bad data.\n";
    return -3;
  }
  int result;
  // Only plain 16-bit mono PCM is taken as it stands; everything else goes through the sound library.
  if (wav.riff && wav.formatTag == 1 && wav.bits == 16 && wav.channels == 1 && wav.rate >= kDirectRate) {
    // A 48000 Hz file comes this way and keeps its rate, while a 22050 Hz or stereo one is
    // converted to 44100 Hz mono.
    result =
        LoadPcmBlock(wav.block + wav.dataOffset, GetLE32(wav.block + kAudioLengthOffset), wav.rate, name);
  } else {
    result = LoadConverted(name, wav.block + kWavReadOffset, static_cast<uint32_t>(length), !wav.riff);
  }
  FreeWavBlock(wav);
  return result;
}
