// A sample: one piece of 16-bit mono audio of a track together with how it plays: the MIDI channel and
// key range on which it answers, the root key and key tracking, volume and pan, tempo sync and an
// optional stereo partner. It turns a note into voices of the mixer (at most six entries at a time) and
// releases them again.
//
// The audio lives in one sample block: a 300-byte header followed by signed 16-bit mono samples. The
// header is kept byte for byte as the track files store it; its two address slots (offset 0, the data
// pointer, and offset 252, the block's own address) are 32-bit slots that are always written as 0 and
// rebuilt from the block when it is read, so the real pointers live in the object.
//
// A block read from a stream or a WAV file gets 192 bytes of silence behind its audio, which the audio
// length counts (so the mixer's read-ahead stays inside the block). That padding is never written back:
// a stream stores, and a WAV file holds, the audio as it was read, so load and save cycles do not grow
// a sample.
//
// Memory: the object and its block come from CurrentPool; deleting a sample gives its block back to the
// pool it came from while that pool is current (else the pool takes it back when it is released).
#pragma once

#include <cstdint>

#include "audio/synth/synth.h"
#include "platform/framework/cstring.h"
#include "platform/framework/object.h"
#include "platform/win/win_types.h"
#include "services/pools.h"

class CArchive;
class CFile;
class CVGlobal;

class CSample : public CObject, public CPooledObject, public CSynthSample {
  PLIVEX_DECLARE_SERIAL(CSample)

 public:
  static constexpr uint32_t kHeaderBytes = 300;
  static constexpr uint32_t kLoadPadding = 192;
  static constexpr int kVoiceEntries = 6;
  static constexpr uint8_t kFreeEntry = 128;
  static constexpr uint16_t kCurrentLayout = 0xFFFF;  // marker of the block layout this system writes
  static constexpr int kNameBytes = 80;
  static constexpr uint8_t kStoredPanCentre = 99;
  static constexpr int kRingOn = 128;  // note-off value that lets the voices play to their end

  // Header offsets of the sample block.
  static constexpr uint32_t kDataPointerOffset = 0;
  static constexpr uint32_t kAudioLengthOffset = 16;
  static constexpr uint32_t kVolumePairOffset = 48;
  static constexpr uint32_t kPlaybackRateOffset = 56;
  static constexpr uint32_t kBitsOffset = 60;
  static constexpr uint32_t kChannelsOffset = 64;
  static constexpr uint32_t kEightBitOffset = 68;
  static constexpr uint32_t kLinearPanOffset = 72;
  static constexpr uint32_t kBlockAddressOffset = 252;
  static constexpr uint32_t kCopiedHeaderBytes = 252;  // header bytes 0..251 go with a clone

  struct VoiceEntry {
    uint8_t note = kFreeEntry;
    uint32_t serial = 0;
  };

  CSample();
  ~CSample() override;
  CSample(const CSample&) = delete;
  CSample& operator=(const CSample&) = delete;

  // No block, not loaded, every voice entry free, marker 0, the kept float 1.0, not stereo, no partner,
  // everything else 0. Does not free a block.
  void SetDefaults();

  // ---- Notes ----
  void ClearVoices() override;
  BOOL IsLoaded() const override { return m_Loaded; }
  // Sets the playback rate and the current length for a note (tables of 128 entries). The note, keys,
  // root key and transposition are brought into 0..127 (or -127..127) first, so no table index leaves
  // its table.
  void SetPitchForNote(int note, int transposition, const float* up, const float* down) override;
  // v above 127 counts as 127 (below 0 as 0): the block's volume pair, the sample gain and the volume.
  void SetVolume(int v) override;
  void SetPan(int p);
  // The block's linear pan from the stored pan (0..198).
  void ApplyStoredPan();
  int GetPan127() const;
  // Starts the voices of a note: -1 when all six entries are in use, else 0 (also when a tempo-synced
  // start falls past the end and nothing plays). A voice the mixer refused is not recorded.
  int Play(int note, DWORD tick) override;
  // Releases the voices of a note (value kRingOn frees the entries and lets the voices play out);
  // -1 when no entry is in use, else 0.
  int Stop(int note, int value) override;

  // ---- Lengths and tempo ----
  // When loaded: base length = current length = trunc(tempo / 60 x ticks per beat x seconds).
  void SetTempo(float tempo, int ticksPerBeat, int halve);
  double GetDurationSeconds() const;
  uint32_t GetSampleCount() const;
  uint32_t GetDataLength() const { return HeaderWord(kAudioLengthOffset); }
  int16_t* GetData() const { return m_pData; }

  // ---- Audio ----
  // Every sample becomes trunc(sample x factor), kept in 16 bits.
  void ScaleLevels(double factor);
  // Zeroes the last 96 samples and fades the n before them out linearly.
  void FadeTail(int n);
  // A new sample from CurrentPool with every setting copied and no partner; null when the pool has no
  // room. audio null: this sample's own audio and length. inPlace 0: `audio` is `length` bytes of
  // audio, copied into a new block. inPlace 1: `audio` is a block of length + 300 bytes from
  // CurrentPool with the audio at offset 300; it becomes the new sample's block.
  CSample* Clone(void* audio, uint32_t length, int inPlace) const;

  // Writes the audio as a mono 16-bit WAV file at the sample's rate; 0, or -1 after a message (the
  // target is left as it was).
  int SaveWav(const char* path);
  // The same into an open file (the caller closes it).
  int SaveWav(CFile& file);

  // A private copy of `from`'s block (the same size, from CurrentPool) for a sample of an old mix that
  // shared it; the marker then says the sample holds its own. Raises CMemoryException without room.
  void TakeCopyOfBlock(const CSample& from);

  // The stream form (inside a track's sample array). Loading raises CArchiveException for a block of
  // fewer than 300 bytes or more than the stream still holds, CMemoryException when the pool has no
  // room.
  void Serialize(CArchive& ar) override;

  // ---- Settings ----
  int GetChannel() const override { return m_Channel; }
  void SetChannel(int channel) { m_Channel = static_cast<uint8_t>(channel); }
  int GetLowKey() const override { return m_LowKey; }
  void SetLowKey(int key) { m_LowKey = static_cast<uint8_t>(key); }
  int GetHighKey() const override { return m_HighKey; }
  void SetHighKey(int key) { m_HighKey = static_cast<uint8_t>(key); }
  int GetRootKey() const { return m_RootKey; }
  void SetRootKey(int key) { m_RootKey = static_cast<uint8_t>(key); }
  BOOL GetKeyTracking() const { return m_KeyTracking; }
  void SetKeyTracking(BOOL on) { m_KeyTracking = on ? 1 : 0; }
  uint16_t GetFineTune() const { return m_FineTune; }
  void SetFineTune(uint16_t fineTune) { m_FineTune = fineTune; }
  int GetVolume() const { return m_Volume; }
  int GetPan() const { return m_Pan; }
  int GetStoredPan() const { return m_StoredPan; }
  void SetStoredPan(int pan) { m_StoredPan = static_cast<uint8_t>(pan); }
  uint32_t GetRate() const { return m_Rate; }
  void SetRate(uint32_t rate) { m_Rate = rate; }
  uint32_t GetPlaybackRate() const { return HeaderWord(kPlaybackRateOffset); }
  uint16_t GetMarker() const { return m_Marker; }
  void SetMarker(uint16_t marker) { m_Marker = marker; }
  uint32_t GetCurrentLength() const { return m_CurrentLength; }
  uint32_t GetBaseLength() const { return m_BaseLength; }
  int16_t GetSampleGain() const { return m_SampleGain; }
  int16_t GetPanGain() const { return m_PanGain; }
  BOOL GetTempoSync() const { return m_TempoSync; }
  void SetTempoSync(BOOL on) { m_TempoSync = on ? 1 : 0; }
  uint32_t GetSyncLoop() const { return m_SyncLoop; }
  void SetSyncLoop(uint32_t ticks) { m_SyncLoop = ticks; }
  float GetSyncTempo() const { return m_SyncTempo; }
  void SetSyncTempo(float tempo) { m_SyncTempo = tempo; }
  BOOL IsStereo() const { return m_Stereo; }
  void SetStereo(BOOL on) { m_Stereo = on ? 1 : 0; }
  CSample* GetPartner() const { return m_pPartner; }
  void SetPartner(CSample* partner) { m_pPartner = partner; }
  // Terminated texts of at most 79 characters; longer ones are cut.
  const char* GetDirectory() const { return m_Directory; }
  void SetDirectory(const char* directory);
  const char* GetFileName() const { return m_FileName; }
  void SetFileName(const char* fileName);

  // ---- The block ----
  uint8_t* GetBlock() const { return m_pBlock; }
  uint32_t GetBlockSize() const { return m_BlockSize; }
  // Bytes of silence behind the audio that the block got when it was read (0 or 192).
  uint32_t GetPadding() const { return m_Padding; }
  uint32_t HeaderWord(uint32_t offset) const;
  void SetHeaderWord(uint32_t offset, uint32_t value);
  int GetActiveVoices() const { return m_ActiveVoices; }
  const VoiceEntry& GetVoiceEntry(int i) const { return m_Voices[i]; }

 protected:
  // Takes `block` (from `pool`, or null for memory the sample does not free) of `size` bytes, frees the
  // previous one, and points the data at offset 300.
  void AdoptBlock(uint8_t* block, uint32_t size, CVGlobal* pool);
  void ReleaseBlock();
  void SetLoaded(BOOL loaded) { m_Loaded = loaded; }
  void SetPadding(uint32_t padding) { m_Padding = padding; }

  // Fields in the order of the sample's record.
  uint8_t* m_pBlock = nullptr;
  uint32_t m_BlockSize = 0;
  uint32_t m_Rate = 0;
  BOOL m_Loaded = 0;
  VoiceEntry m_Voices[kVoiceEntries];
  uint16_t m_ActiveVoices = 0;
  uint16_t m_FineTune = 0;
  uint8_t m_Channel = 0;
  uint8_t m_Pan = 0;
  uint8_t m_Volume = 0;
  uint8_t m_LowKey = 0;
  uint8_t m_HighKey = 0;
  uint8_t m_KeptByte = 0;
  uint8_t m_StoredPan = 0;
  uint8_t m_Reserved = 0;
  uint32_t m_KeptValue = 0;
  uint8_t m_RootKey = 0;
  uint8_t m_KeyTracking = 0;
  char m_Directory[kNameBytes] = {};
  char m_FileName[kNameBytes] = {};
  uint32_t m_CurrentLength = 0;
  uint32_t m_BaseLength = 0;
  uint16_t m_Marker = 0;
  uint16_t m_KeptWord1 = 0;
  uint16_t m_KeptWord2 = 0;
  int16_t m_SampleGain = 0;
  uint16_t m_CopiedWord = 0;
  int16_t m_PanGain = 0;
  BOOL m_TempoSync = 0;
  uint32_t m_SyncLoop = 0;
  float m_SyncTempo = 0.0f;
  double m_CopiedFloat = 1.0;
  BOOL m_Stereo = 0;
  CSample* m_pPartner = nullptr;

  // Beside the record: the data pointer and the block's pool, which the header cannot hold.
  int16_t* m_pData = nullptr;
  CVGlobal* m_pBlockPool = nullptr;
  uint32_t m_Padding = 0;
};

// A sample read from a WAV file on disk (importing a WAV file as a track). It shares the runtime class
// of CSample and adds the text to which the reader appends its reports.
class CWavSample : public CSample {
 public:
  CWavSample() = default;

  // 0 success, -1 out of memory, -2 file not found, -3 bad or unconvertible data.
  int LoadWav(const char* path);

  const CString& GetErrorText() const { return m_ErrorText; }
  void ClearErrorText() { m_ErrorText.Empty(); }

 private:
  int LoadPcmBlock(const uint8_t* audio, uint32_t bytes, uint32_t rate, const char* path);
  int LoadConverted(const char* path, const uint8_t* fileBytes, uint32_t fileLength, bool raw);

  CString m_ErrorText;
};

// The fixed WAV reader's result: a heap block laid out as a sample block (300-byte header, the audio
// at the data offset).
struct WavBlock {
  uint8_t* block = nullptr;
  uint32_t size = 0;        // file length + 256
  uint32_t dataOffset = 0;  // 256 for raw audio, else 300
  uint32_t bits = 0;
  uint32_t channels = 0;
  uint32_t rate = 0;
  uint32_t formatTag = 0;  // 1 for PCM; 0 for raw audio
  bool riff = false;
};

// Reads a whole file (already open, `fileLength` bytes) into a zeroed block of fileLength + 256 bytes
// and fills its header. A file not starting with "RIFF" is raw 8-bit mono audio at 11025 Hz; a RIFF
// file's "fmt " and "data" chunks are found by walking its chunks, and every size is held to the bytes
// present. Returns the block size, 0 when memory or the file failed. Free the block with FreeWavBlock.
uint32_t ReadWavBlock(CFile& file, WavBlock& out, uint32_t fileLength);
void FreeWavBlock(WavBlock& block);
