/*
 * Turns notes into mixer voices and remembers their serials so that a later stop can release them,
 * and loads, stores, clones and reshapes the audio behind them. Audio and header share one block,
 * taken over in AdoptBlock and given up in ReleaseBlock; its header words carry the length and
 * playback rate from which playing and the time calculations work. Play needs a non-zero playback
 * rate in that header, either loaded with the block or written by SetPitchForNote. Play fills the
 * voice table and Stop empties it, and both keep the count of used entries in step.
 */
#include "song/sample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "app/state/levels.h"
#include "audio/mixer/mixer.h"
#include "platform/framework/archive.h"
#include "platform/framework/exceptions.h"
#include "platform/win/code_page.h"

namespace {

constexpr uint32_t kFadeTailZeroed = 96;
// As a signed 16-bit value this is -16384, the level from which the fade-in climbs to 0; the
// release heads for the same value.
constexpr uint16_t kFadeInStart = 0xC000;
constexpr uint16_t kFadeInRate = 0x4000;
constexpr uint16_t kReleaseRate = 0x1000;
constexpr uint16_t kReleaseEnd = 0xC000;
constexpr uint32_t kMixerMargin = 64;  // samples kept back from the end for the mixer's read-ahead
// Maps the stored pan 0..198 onto 0..1, so the centre 99 gives one half.
constexpr double kStoredPanScale = 1.0 / 198.0;

// Built byte by byte, so neither the alignment of p nor the byte order of the machine matters.
uint32_t ReadLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void WriteLE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// Truncation toward zero into 0..UINT32_MAX; NaN gives 0.
uint32_t TruncToU32(double v) {
  // Written as a negated test so that NaN, for which every ordered comparison is false, also ends
  // here.
  if (!(v > 0.0)) return 0;
  if (v >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(v);
}

int16_t TruncToI16(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 32767.0) return 32767;
  if (v <= -32768.0) return -32768;
  return static_cast<int16_t>(v);
}

void CopyName(char* dest, const char* src) {
  // Clearing all 80 bytes supplies the terminator and leaves no stale bytes for Serialize, which
  // writes the whole array. For the same reason src must not point into dest.
  std::memset(dest, 0, CSample::kNameBytes);
  if (!src) return;
  // A longer name keeps its head, cut between characters.
  const std::string_view all(src);
  std::memcpy(dest, src, TextFitBytes(all, CSample::kNameBytes - 1));
}

}  // namespace

PLIVEX_IMPLEMENT_SERIAL(CSample, CObject, 9)

CSample::CSample() { SetDefaults(); }

CSample::~CSample() { ReleaseBlock(); }

void CSample::SetDefaults() {
  m_pBlock = nullptr;
  m_BlockSize = 0;
  m_Rate = 0;
  m_Loaded = 0;
  for (VoiceEntry& v : m_Voices) v = VoiceEntry{};
  m_ActiveVoices = 0;
  m_FineTune = 0;
  m_Channel = m_Pan = m_Volume = m_LowKey = m_HighKey = m_KeptByte = m_StoredPan = m_Reserved = 0;
  m_KeptValue = 0;
  m_RootKey = 0;
  m_KeyTracking = 0;
  std::memset(m_Directory, 0, sizeof m_Directory);
  std::memset(m_FileName, 0, sizeof m_FileName);
  m_CurrentLength = m_BaseLength = 0;
  m_Marker = 0;
  m_KeptWord1 = m_KeptWord2 = 0;
  m_SampleGain = 0;
  m_CopiedWord = 0;
  m_PanGain = 0;
  m_TempoSync = 0;
  m_SyncLoop = 0;
  m_SyncTempo = 0.0f;
  m_CopiedFloat = 1.0;
  m_Stereo = 0;
  m_pPartner = nullptr;
  m_pData = nullptr;
  m_pBlockPool = nullptr;
  m_Padding = 0;
}

void CSample::AdoptBlock(uint8_t* block, uint32_t size, CVGlobal* pool) {
  // The old block goes first, while m_pBlockPool still names its pool. Adopting the block already
  // held only updates its size and pool, without freeing it.
  if (block != m_pBlock) ReleaseBlock();
  m_pBlock = block;
  m_BlockSize = size;
  m_pBlockPool = pool;
  m_pData = block ? reinterpret_cast<int16_t*>(block + kHeaderBytes) : nullptr;
}

void CSample::TakeCopyOfBlock(const CSample& from) {
  if (&from == this || !from.m_pBlock || from.m_BlockSize < kHeaderBytes) return;
  auto* block = static_cast<uint8_t*>(VGlobalAlloc(from.m_BlockSize));
  // Raised before AdoptBlock, so the sample keeps its previous block when there is no room.
  if (!block) ThrowMemoryException();
  std::memcpy(block, from.m_pBlock, from.m_BlockSize);
  AdoptBlock(block, from.m_BlockSize, CurrentPool);
  // The address word is a 32-bit slot here; the data pointer is the block's own.
  WriteLE32(block + kDataPointerOffset, 0);
  m_Padding = from.m_Padding;
  m_Marker = kCurrentLayout;
}

void CSample::ReleaseBlock() {
  // Pooled memory goes back only to the pool that handed it out; any other pool returns it as a whole.
  if (m_pBlock && m_pBlockPool && m_pBlockPool == CurrentPool) CurrentPool->VFree(m_pBlock);
  // Cleared whether or not the memory went back, so a second call finds nothing to free.
  m_pBlock = nullptr;
  m_pData = nullptr;
  m_pBlockPool = nullptr;
  m_BlockSize = 0;
}

// Without a block each word reads as 0, which callers take as no audio or no rate. The last offset
// that fits is 296.
uint32_t CSample::HeaderWord(uint32_t offset) const {
  if (!m_pBlock || offset + 4 > kHeaderBytes || offset + 4 > m_BlockSize) return 0;
  return ReadLE32(m_pBlock + offset);
}

// A write without a block is dropped silently, so SetVolume and SetPan then change only the
// object's own fields.
void CSample::SetHeaderWord(uint32_t offset, uint32_t value) {
  if (!m_pBlock || offset + 4 > kHeaderBytes || offset + 4 > m_BlockSize) return;
  WriteLE32(m_pBlock + offset, value);
}

void CSample::SetDirectory(const char* directory) { CopyName(m_Directory, directory); }

void CSample::SetFileName(const char* fileName) { CopyName(m_FileName, fileName); }

// ---- Notes ----

void CSample::ClearVoices() {
  // The mixer is not told: voices still sounding play on, and Stop can no longer find them.
  for (VoiceEntry& v : m_Voices) v = VoiceEntry{};
  m_ActiveVoices = 0;
}

void CSample::SetPitchForNote(int note, int transposition, const float* up, const float* down) {
  // The distance n picks a factor from each table: raising multiplies the rate by up[n] and the
  // length by down[n], lowering the other way round. If up[12] is 2 and down[12] is 0.5, raising
  // 44100 Hz and 960 ticks by 12 gives 88200 Hz and 480 ticks.
  if (!up || !down) return;
  const double rate = m_Rate;
  int n = 0;
  bool raise = true;
  // Without key tracking the note itself has no effect; only the transposition moves the pitch.
  if (!m_KeyTracking) {
    const int t = std::clamp(transposition, -(kSynthNotes - 1), kSynthNotes - 1);
    n = t < 0 ? -t : t;
    raise = t >= 0;
  } else {
    // The two keys may be stored in either order; std::clamp needs its lower bound first.
    const int low = std::clamp<int>(std::min(m_LowKey, m_HighKey), 0, kSynthNotes - 1);
    const int high = std::clamp<int>(std::max(m_LowKey, m_HighKey), 0, kSynthNotes - 1);
    // The note is held to the key range before it is transposed, so the result may leave that
    // range. With keys 60 to 72, root 60, note 80 and transposition 3, it becomes 72, then 75, and
    // n is 15.
    const int k = std::clamp(std::clamp(note, low, high) + transposition, 0, kSynthNotes - 1);
    const int root = std::min<int>(m_RootKey, kSynthNotes - 1);
    n = k >= root ? k - root : root - k;
    raise = k >= root;
  }
  uint32_t playback;
  // At distance 0 the tables are skipped, so rate and length stay exact.
  if (n == 0) {
    playback = m_Rate;
    m_CurrentLength = m_BaseLength;
  } else if (raise) {
    playback = TruncToU32(rate * up[n]);
    m_CurrentLength = TruncToU32(static_cast<double>(m_BaseLength) * down[n]);
  } else {
    playback = TruncToU32(rate * down[n]);
    m_CurrentLength = TruncToU32(static_cast<double>(m_BaseLength) * up[n]);
  }
  SetHeaderWord(kPlaybackRateOffset, playback);
}

void CSample::SetVolume(int v) {
  v = std::clamp(v, 0, kLevelSteps - 1);
  const LevelTableSet& levels = LevelTables();
  const uint32_t linear = levels.linearVolume[v];
  // The same 16-bit level fills both halves of the word: 0x1234 becomes 0x12341234.
  SetHeaderWord(kVolumePairOffset, linear | linear << 16);
  // Play hands this gain to the mixer, not the header's pair, so a change is heard from the next
  // note started.
  m_SampleGain = levels.volumeGain[v];
  m_Volume = static_cast<uint8_t>(v);
}

// Leaves the stored pan alone, so the two can differ until the next load derives the pan from the
// stored one.
void CSample::SetPan(int p) {
  p = std::clamp(p, 0, kLevelSteps - 1);
  const LevelTableSet& levels = LevelTables();
  SetHeaderWord(kLinearPanOffset, static_cast<uint32_t>(levels.linearPan[p]));
  m_PanGain = levels.panGain[p];
  m_Pan = static_cast<uint8_t>(p);
}

void CSample::ApplyStoredPan() {
  // The centre 99 gives 32767. The pan gain that Play uses is not changed here.
  SetHeaderWord(kLinearPanOffset, static_cast<uint32_t>(m_StoredPan * kStoredPanScale * 65535.0));
}

int CSample::GetPan127() const { return static_cast<int>(m_StoredPan * kStoredPanScale * 127.0); }

int CSample::Play(int note, DWORD tick) {
  if (m_ActiveVoices >= kVoiceEntries) return -1;
  // Having nothing to play returns 0, which keeps -1 for a full voice table.
  if (!m_pData || m_Rate == 0) return 0;
  const uint32_t length = GetDataLength();
  const uint32_t playback = GetPlaybackRate();
  if (playback == 0) return 0;

  MixerSample block{};
  uint32_t offset = 0;
  if (m_TempoSync == 1 && m_SyncLoop > 0 && m_SyncTempo > 0.0f) {
    // Song ticks run at tempo x 8 per second (480 per beat).
    const uint32_t position = tick % m_SyncLoop;
    // At tempo 120 there are 960 ticks a second. With a loop of 1920, tick 2400 is position 480,
    // or 0.5 s; at 44100 Hz that is 22050 samples, or 44100 bytes.
    const double g = position / (static_cast<double>(m_SyncTempo) * 8.0) * playback;
    const uint64_t bytes = TruncToU32(2.0 * g);
    // An odd byte count is rounded up so that the start never splits a 16-bit sample. The sum is
    // made in 64 bits, where it cannot wrap.
    if (bytes + (bytes & 1) >= length) return 0;
    offset = static_cast<uint32_t>(bytes + (bytes & 1));
    // A start inside the audio may meet a waveform far from zero, so the voice is faded in to
    // avoid a click.
    block.envelopeStart = static_cast<int16_t>(kFadeInStart);
    block.rate1 = kFadeInRate;
    block.target1 = 0;
  }
  // Signed 64-bit arithmetic lets short audio come out negative instead of wrapping. The end
  // counts from the moved start: 88200 bytes with offset 44100 give 44100 - 22050 - 64 = 21986
  // samples.
  const int64_t end = static_cast<int64_t>(length / 2) - offset / 2 - kMixerMargin;
  if (end <= 0) return 0;

  // 1.0 plays at the sample's own rate at 44100 Hz; the scale is kept whole (not cut to 16 bits) so
  // that rates above 44100 Hz still play at their speed.
  const double scale = std::trunc(m_Rate * (1.0 / 44100.0) * 65535.0);
  block.data = m_pData + offset / 2;
  block.format = 1;
  block.loopFlag = 0;
  block.start = 0;
  block.loopStart = 0;
  block.loopEnd = block.end = static_cast<uint32_t>(end);
  // At rate 22050 and playback 44100 the scale is 32767 and the pitch 65534, close to that of a
  // 44100 Hz sample at its own rate. The rate cannot be 0 here, having been tested at the top.
  block.pitch = TruncToU32(static_cast<double>(playback) / m_Rate * scale);
  block.channelGain = kSynthChannelGain;
  block.sampleGain = m_SampleGain;
  block.pan = m_PanGain;
  block.rate2 = 0;
  block.target2 = 0;
  block.rate3 = kReleaseRate;
  block.target3 = static_cast<int16_t>(kReleaseEnd);

  // Copied once the left voice is complete, so both channels share pitch, envelope and this
  // sample's gain; only data, pan and end are replaced.
  MixerSample right = block;
  bool playRight = false;
  if (m_Stereo == 1 && m_pPartner && m_pPartner->m_pData) {
    // The partner's own length bounds its voice, in case the two channels differ in length.
    const int64_t rightEnd = std::min<int64_t>(
        end, static_cast<int64_t>(m_pPartner->GetDataLength() / 2) - offset / 2 - kMixerMargin);
    // A partner too short for this offset is skipped and the left voice plays alone.
    if (rightEnd > 0) {
      right.data = m_pPartner->m_pData + offset / 2;
      right.pan = m_pPartner->m_PanGain;
      right.loopEnd = right.end = static_cast<uint32_t>(rightEnd);
      playRight = true;
    }
  }

  auto record = [&](uint16_t serial) {
    // Serial 0 is a failed start; recorded, its stop would match every voice.
    if (serial == 0) return;
    for (VoiceEntry& v : m_Voices) {
      // 128 marks a free entry because it lies just past the MIDI notes 0 to 127.
      if (v.note == kFreeEntry) {
        v.note = static_cast<uint8_t>(note);
        v.serial = serial;
        ++m_ActiveVoices;
        return;
      }
    }
  };
  record(MixerPlaySample(&block, 1));
  if (playRight) record(MixerPlaySample(&right, 1));
  return 0;
}

int CSample::Stop(int note, int value) {
  if (m_ActiveVoices == 0) return -1;
  // Note 128 would match the free entries and drive the count below zero.
  if (note < 0 || note >= kFreeEntry) return 0;
  auto release = [&]() {
    for (VoiceEntry& v : m_Voices) {
      if (v.note != note) continue;
      if (value != kRingOn) MixerStopSample(static_cast<uint16_t>(v.serial), 1);
      v = VoiceEntry{};
      --m_ActiveVoices;
      return;
    }
  };
  release();
  // The right voice of a stereo note has an entry of its own, and each call frees just one.
  if (m_Stereo == 1) release();
  return 0;
}

// ---- Lengths and tempo ----

void CSample::SetTempo(float tempo, int ticksPerBeat, int halve) {
  if (!m_Loaded) return;
  const uint32_t playback = GetPlaybackRate();
  double seconds = playback ? static_cast<double>(GetDataLength()) / playback : 0.0;
  // The data length is in bytes, so 16-bit audio has to be halved to give seconds.
  if (halve == 1) seconds /= 2.0;
  // The float lies slightly above 1/60, which keeps whole results from being cut one too low:
  // tempo 120, 480 ticks a beat and 1 second give 960, not 959.
  const float perMinute = 0.016666668f;
  m_BaseLength = m_CurrentLength =
      TruncToU32(static_cast<double>(tempo) * perMinute * ticksPerBeat * seconds);
}

double CSample::GetDurationSeconds() const {
  const uint32_t playback = GetPlaybackRate();
  if (playback == 0) return 0.0;
  double seconds = static_cast<double>(GetDataLength()) / playback;
  // The header's bits word decides here, where SetTempo relies on its caller. The duration follows
  // the playback rate and so changes with SetPitchForNote.
  if (HeaderWord(kBitsOffset) == 16) seconds /= 2.0;
  return seconds;
}

uint32_t CSample::GetSampleCount() const {
  const uint32_t length = GetDataLength();
  return HeaderWord(kBitsOffset) == 16 ? length / 2 : length;
}

// ---- Audio ----

void CSample::ScaleLevels(double factor) {
  if (!m_pData) return;
  const uint32_t count = GetDataLength() / 2;
  // Done in place, and clipping is final: 20000 doubled becomes 32767, and halving that gives
  // 16383.
  for (uint32_t i = 0; i < count; ++i) m_pData[i] = TruncToI16(m_pData[i] * factor);
}

void CSample::FadeTail(int n) {
  if (!m_pData) return;
  const uint32_t count = GetDataLength() / 2;
  // Audio shorter than 96 samples is silenced whole. In a freshly loaded block these 96 samples
  // are the 192 bytes of padding, so the fade falls on the real audio.
  const uint32_t zeroed = std::min(count, kFadeTailZeroed);
  std::fill(m_pData + (count - zeroed), m_pData + count, int16_t{0});
  if (n <= 0) return;
  // The sample right before the silent tail gets 0/n, the one before it 1/n, ... up to n/n.
  int64_t index = static_cast<int64_t>(count - zeroed) - 1;
  // With n = 4 the factors, going backwards from the silence, are 0, 0.25, 0.5 and 0.75. The index
  // test ends the fade at the start of short audio.
  for (int i = 0; i < n && index >= 0; ++i, --index) {
    m_pData[index] = TruncToI16(m_pData[index] * (static_cast<double>(i) / n));
  }
}

CSample* CSample::Clone(void* audio, uint32_t length, int inPlace) const {
  const bool own = audio == nullptr;
  const uint8_t* source =
      own ? reinterpret_cast<const uint8_t*>(m_pData) : static_cast<const uint8_t*>(audio);
  // With no audio given, the caller's length is ignored.
  if (own) length = m_pData ? GetDataLength() : 0;
  // Keeps the sum with the header from wrapping to a small block size.
  if (length > std::numeric_limits<uint32_t>::max() - kHeaderBytes) return nullptr;
  const uint32_t size = length + kHeaderBytes;

  CSample* copy = new CSample;
  if (!copy) return nullptr;
  copy->m_Rate = m_Rate;
  copy->m_Marker = m_Marker;
  copy->m_FineTune = m_FineTune;
  copy->m_Channel = m_Channel;
  copy->m_Pan = m_Pan;
  copy->m_Volume = m_Volume;
  copy->m_LowKey = m_LowKey;
  copy->m_HighKey = m_HighKey;
  copy->m_KeptByte = m_KeptByte;
  copy->m_StoredPan = m_StoredPan;
  copy->m_Reserved = m_Reserved;
  copy->m_RootKey = m_RootKey;
  copy->m_KeptValue = m_KeptValue;
  copy->m_KeptWord1 = m_KeptWord1;
  copy->m_KeptWord2 = m_KeptWord2;
  copy->m_KeyTracking = m_KeyTracking;
  copy->m_CurrentLength = m_CurrentLength;
  copy->m_BaseLength = m_BaseLength;
  std::memcpy(copy->m_Directory, m_Directory, sizeof m_Directory);
  std::memcpy(copy->m_FileName, m_FileName, sizeof m_FileName);
  copy->m_SampleGain = m_SampleGain;
  copy->m_CopiedWord = m_CopiedWord;
  copy->m_PanGain = m_PanGain;
  copy->m_TempoSync = m_TempoSync;
  copy->m_SyncLoop = m_SyncLoop;
  copy->m_SyncTempo = m_SyncTempo;
  copy->m_CopiedFloat = m_CopiedFloat;
  // The flag is copied but the partner stays null, so the clone plays its left voice alone until
  // SetPartner is called.
  copy->m_Stereo = m_Stereo;

  uint8_t* block;
  // Without audio from the caller there is no block to take over, so inPlace then has no effect
  // and a copy is made.
  if (inPlace == 1 && !own) {
    block = static_cast<uint8_t*>(audio);
  } else {
    block = static_cast<uint8_t*>(VGlobalAlloc(size));
    if (!block) {
      delete copy;
      return nullptr;
    }
    std::memset(block, 0, kHeaderBytes);
    if (length) std::memcpy(block + kHeaderBytes, source, length);
  }
  // In place, this clears whatever the caller left in the header. Only bytes 0 to 251 are filled
  // next, so the block's address slot at 252 stays 0.
  std::memset(block, 0, kHeaderBytes);
  if (m_pBlock) std::memcpy(block, m_pBlock, std::min(kCopiedHeaderBytes, m_BlockSize));
  copy->AdoptBlock(block, size, CurrentPool);
  copy->SetHeaderWord(kDataPointerOffset, 0);
  // Must follow both the header copy, which brought this sample's length, and AdoptBlock, without
  // which the write would be dropped.
  copy->SetHeaderWord(kAudioLengthOffset, length);
  // Only this sample's own audio ends in known padding; audio from the caller counts as real
  // throughout and is stored in full.
  copy->m_Padding = own ? std::min(m_Padding, length) : 0;
  copy->m_Loaded = 1;
  return copy;
}

// ---- The stream ----

void CSample::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    // The inner minimum keeps the subtraction from wrapping for a block smaller than its header.
    const uint32_t padding =
        m_pBlock ? std::min(m_Padding, m_BlockSize - std::min(m_BlockSize, kHeaderBytes)) : 0;
    // With 1000 bytes of audio the stored size is 1300; loading makes a block of 1492 with length
    // 1192, and storing takes 192 off both again.
    const uint32_t storedSize = m_pBlock ? m_BlockSize - padding : 0;
    ar << storedSize << m_Rate << kCurrentLayout << m_FineTune;
    ar << m_Channel << m_Pan << m_Volume << m_LowKey << m_HighKey << m_KeptByte << m_StoredPan << uint8_t{0};
    ar << m_KeptValue << m_RootKey << m_KeptWord1 << m_KeptWord2 << m_KeyTracking;
    ar.Write(m_Directory, kNameBytes);
    ar.Write(m_FileName, kNameBytes);
    // The size 0 written above tells the loader to stop after the names.
    if (!m_pBlock) return;
    // The header as stored: address slots 0 and the padding left out of the audio length.
    uint8_t header[kHeaderBytes] = {};
    // Edited in a copy, because the live block's length must go on counting the padding.
    std::memcpy(header, m_pBlock, std::min(kHeaderBytes, m_BlockSize));
    WriteLE32(header + kDataPointerOffset, 0);
    WriteLE32(header + kBlockAddressOffset, 0);
    const uint32_t length = ReadLE32(header + kAudioLengthOffset);
    WriteLE32(header + kAudioLengthOffset, length - std::min(length, padding));
    ar.Write(header, std::min(kHeaderBytes, storedSize));
    if (storedSize > kHeaderBytes) ar.Write(m_pBlock + kHeaderBytes, storedSize - kHeaderBytes);
    return;
  }

  uint32_t storedSize = 0;
  uint8_t reserved = 0;
  ar >> storedSize >> m_Rate >> m_Marker >> m_FineTune;
  ar >> m_Channel >> m_Pan >> m_Volume >> m_LowKey >> m_HighKey >> m_KeptByte >> m_StoredPan >> reserved;
  ar >> m_KeptValue >> m_RootKey >> m_KeptWord1 >> m_KeptWord2 >> m_KeyTracking;
  ar.ReadExact(m_Directory, kNameBytes);
  ar.ReadExact(m_FileName, kNameBytes);
  // A stored name may fill all 80 bytes, so the last one is forced to end the text.
  m_Directory[kNameBytes - 1] = '\0';
  m_FileName[kNameBytes - 1] = '\0';
  m_Reserved = 0;
  // Replaces the pan just read with the one derived from the stored pan; the centre 99 gives 63.
  m_Pan = static_cast<uint8_t>(GetPan127());
  // Done before the size checks, so a load that fails from here on leaves the sample unloaded.
  ReleaseBlock();
  m_Loaded = 0;
  m_Padding = 0;
  if (storedSize == 0) return;  // a sample that never had audio
  if (storedSize < kHeaderBytes) ThrowArchiveException(CArchiveException::generic);
  // Checked before allocating, so a wrong size in the stream cannot claim a huge block.
  ar.RequireBytes(storedSize);
  const uint64_t size = static_cast<uint64_t>(storedSize) + kLoadPadding;
  if (size > std::numeric_limits<uint32_t>::max()) ThrowArchiveException(CArchiveException::generic);
  auto* block = static_cast<uint8_t*>(VGlobalAlloc(static_cast<size_t>(size)));
  if (!block) ThrowMemoryException();
  std::memset(block + storedSize, 0, kLoadPadding);
  // The object owns the block before the audio is read, so a read that raises does not leak it;
  // m_Loaded stays 0 until the read is complete.
  AdoptBlock(block, static_cast<uint32_t>(size), CurrentPool);
  ar.ReadExact(block, storedSize);
  WriteLE32(block + kBlockAddressOffset, 0);
  WriteLE32(block + kDataPointerOffset, 0);
  m_Loaded = 1;
  // The data always follows the header, whatever layout the marker names: an older block's stored
  // address means nothing here, and the mix reader gives such a sample its data by the marker.
  uint64_t length = static_cast<uint64_t>(ReadLE32(block + kAudioLengthOffset)) + kLoadPadding;
  // The length word is held to the room behind the header: 5000 in a stored block of 1300 becomes
  // 5192 and is cut to 1192.
  length = std::min<uint64_t>(length, size - kHeaderBytes);
  WriteLE32(block + kAudioLengthOffset, static_cast<uint32_t>(length));
  // The length is at least 192 by now, so this records the full padding that storing later takes
  // off.
  m_Padding = static_cast<uint32_t>(std::min<uint64_t>(kLoadPadding, length));
}
