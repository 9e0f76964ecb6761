/*
 * Emulates a DirectSound device whose one primary buffer is a looping byte ring, drained either by
 * the SDL output's callback or, in manual mode, by DirectSoundManualPlay. A client creates the
 * object, sets a cooperative level, creates the buffer, then fills the ring through Lock and
 * Unlock while Play keeps it looping. Both ways of draining end in Consume, which moves the play
 * cursor and counts underruns against what Unlock recorded. The script overrides results or
 * injects failures, and the manual functions at the end reach the live buffer through one global
 * pointer.
 */
#include "platform/sound/dsound.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "platform/sound/sound_internal.h"

namespace {

// Serves twice: as the period the output is opened with, and as the distance the write cursor is
// reported ahead of the play cursor.
constexpr int kPeriodFrames = kDirectSoundPeriodFrames;
constexpr uint32_t kGuidTag = 0x504C5658;  // our device GUIDs: tag, then the device's index

DirectSoundScript g_script;
std::atomic<void (*)()> g_periodHook{nullptr};

void RunPeriodHook() {
  // The pointer is loaded once, so a hook cleared by another thread between the test and the call
  // cannot turn into a call through null.
  if (void (*hook)() = g_periodHook.load()) hook();
}

class PrimaryBuffer;
// The buffer created last, or null; it holds no reference. The manual functions act on this one,
// whichever object owns it.
std::atomic<PrimaryBuffer*> g_current{nullptr};

// Counts its own references and remembers the one primary buffer it has handed out. That pointer
// is not owning: the buffer holds a reference on this object instead, so the object outlives it,
// and BufferGone clears the pointer when the buffer dies.
class DirectSoundObject final : public IDirectSound {
 public:
  explicit DirectSoundObject(std::string deviceName) : deviceName_(std::move(deviceName)) {}

  HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, void* outer) override;
  HRESULT GetCaps(DSCAPS* caps) override;
  HRESULT SetCooperativeLevel(HWND window, DWORD level) override;
  ULONG Release() override;

  void AddRef() { ++refs_; }
  DWORD Level() const { return level_; }
  const char* DeviceName() const { return deviceName_.empty() ? nullptr : deviceName_.c_str(); }
  void BufferGone() { primary_ = nullptr; }

 private:
  // Gives up the device claim that SetCooperativeLevel may have taken, so another object can claim
  // write-primary access afterwards.
  ~DirectSoundObject() { SoundReleaseDevice(this); }

  ULONG refs_ = 1;
  // 0 means no level has been set yet, and CreateSoundBuffer refuses to work until one is.
  DWORD level_ = 0;
  std::string deviceName_;
  PrimaryBuffer* primary_ = nullptr;
};

class PrimaryBuffer final : public IDirectSoundBuffer {
 public:
  // Takes ownership of `ring` and a reference on `owner`. The starting format is 8-bit, where
  // samples are unsigned and 0x80 is silence, so the ring is filled with that value rather than
  // zero.
  PrimaryBuffer(DirectSoundObject* owner, uint8_t* ring, DWORD bytes)
      : owner_(owner), ring_(ring), bytes_(bytes), format_(MakePcmFormat(22050, 2, 8)) {
    owner_->AddRef();
    std::memset(ring_.get(), 0x80, bytes_);
  }

  HRESULT GetCaps(DSBCAPS* caps) override {
    if (!caps || caps->dwSize != sizeof(DSBCAPS)) return DSERR_INVALIDPARAM;
    if (g_script.bufferCaps != DS_OK) return g_script.bufferCaps;
    caps->dwFlags = DSBCAPS_PRIMARYBUFFER | g_script.bufferLocation;
    caps->dwBufferBytes = bytes_;
    caps->dwUnlockTransferRate = 0;
    caps->dwPlayCpuOverhead = 0;
    return DS_OK;
  }

  HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override {
    if (lost_.load()) return DSERR_BUFFERLOST;
    const DWORD cursor = CursorAt(played_.load(std::memory_order_acquire));
    if (play) *play = cursor;
    // The write cursor wraps with the ring. With 4-byte frames it lies kPeriodFrames * 4 bytes
    // after the play cursor, and a format change alters that distance.
    if (write) *write = (cursor + kPeriodFrames * format_.nBlockAlign) % bytes_;
    return DS_OK;
  }

  HRESULT GetStatus(DWORD* status) override {
    if (!status) return DSERR_INVALIDPARAM;
    *status = 0;
    // Losing the buffer does not clear `playing_`, so a lost buffer can report both states until
    // Restore or Stop.
    if (lost_.load()) *status |= DSBSTATUS_BUFFERLOST;
    if (playing_.load()) *status |= DSBSTATUS_PLAYING | DSBSTATUS_LOOPING;
    return DS_OK;
  }

  HRESULT Lock(DWORD offset, DWORD bytes, void** first, DWORD* firstBytes, void** second, DWORD* secondBytes,
               DWORD flags) override {
    if (!first || !firstBytes) return DSERR_INVALIDPARAM;
    if (owner_->Level() != DSSCL_WRITEPRIMARY) return DSERR_PRIOLEVELNEEDED;
    if (lost_.load()) return DSERR_BUFFERLOST;
    // Each scripted failure uses up one Lock call; after the count reaches zero, Lock works
    // normally.
    if (g_script.lockFailures > 0) {
      --g_script.lockFailures;
      return DSERR_INVALIDCALL;
    }
    if (flags & DSBLOCK_ENTIREBUFFER) {
      offset = 0;
      bytes = bytes_;
    } else if (flags & DSBLOCK_FROMWRITECURSOR) {
      GetCurrentPosition(nullptr, &offset);
    }
    if (bytes == 0 || bytes > bytes_ || offset >= bytes_) return DSERR_INVALIDPARAM;
    // A range that passes the end is split in two. In a 1024-byte ring, offset 1000 with 100 bytes
    // gives a first part of 24 bytes at 1000 and a second of 76 at the ring's start. A caller that
    // passes no `second` gets an error for such a range.
    const DWORD head = std::min(bytes, bytes_ - offset);
    *first = ring_.get() + offset;
    *firstBytes = head;
    if (second) *second = head < bytes ? ring_.get() : nullptr;
    if (secondBytes) *secondBytes = bytes - head;
    if (head < bytes && !second) return DSERR_INVALIDPARAM;
    return DS_OK;
  }

  HRESULT Play(DWORD, DWORD, DWORD flags) override {
    if (lost_.load()) return DSERR_BUFFERLOST;
    if (owner_->Level() != DSSCL_WRITEPRIMARY) return DSERR_PRIOLEVELNEEDED;
    if (!(flags & DSBPLAY_LOOPING)) return DSERR_INVALIDPARAM;  // a primary buffer only loops
    if (!SoundManualMode()) {
      // The output is opened here if SetFormat has not done so already. `playing_` is set before
      // the output is resumed, because Fill writes silence while it is false.
      if (!output_.IsOpen() && !OpenOutput()) return DSERR_GENERIC;
      playing_.store(true);
      output_.Pause(false);
    } else {
      playing_.store(true);
    }
    return DS_OK;
  }

  HRESULT SetFormat(const WAVEFORMATEX* format) override {
    if (g_script.setFormat != DS_OK) return g_script.setFormat;
    if (!format || !IsPlayablePcm(*format)) return DSERR_BADFORMAT;
    if (owner_->Level() < DSSCL_PRIORITY) return DSERR_PRIOLEVELNEEDED;
    // The old format is kept so that a failed open leaves the buffer describing the format it had
    // before the call.
    const WAVEFORMATEX old = format_;
    format_ = *format;
    if (!SoundManualMode()) {
      if (!OpenOutput()) {
        format_ = old;
        return DSERR_GENERIC;
      }
      // A buffer that was playing has to be resumed on the newly opened output; a stopped one
      // waits for Play.
      if (playing_.load()) output_.Pause(false);
    }
    return DS_OK;
  }

  HRESULT Stop() override {
    playing_.store(false);
    output_.Pause(true);
    return DS_OK;
  }

  // Makes the written bytes count as played-ready: data put in the ring without an Unlock still
  // plays, but is counted as an underrun. The two parts are recorded as one run from `first`,
  // which holds because Lock's second part continues at the ring's start.
  HRESULT Unlock(void* first, DWORD firstBytes, void* second, DWORD secondBytes) override {
    if (g_script.unlock != DS_OK) return g_script.unlock;
    if (!Inside(first, firstBytes) || (second && !Inside(second, secondBytes))) return DSERR_INVALIDPARAM;
    NoteWritten(static_cast<DWORD>(static_cast<uint8_t*>(first) - ring_.get()),
                firstBytes + (second ? secondBytes : 0));
    return DS_OK;
  }

  HRESULT Restore() override {
    if (!lost_.load()) return DS_OK;
    // After Lose(2), two calls to Restore fail and the third succeeds.
    if (restoreFailures_ > 0) {
      --restoreFailures_;
      return DSERR_BUFFERLOST;
    }
    // A restored buffer is stopped; its contents are whatever it held.
    playing_.store(false);
    output_.Pause(true);
    lost_.store(false);
    return DS_OK;
  }

  ULONG Release() override {
    if (--refs_ > 0) return refs_;
    // The output's callback holds a raw pointer to this buffer, so the output is closed before
    // anything is torn down.
    output_.Close();
    PrimaryBuffer* self = this;
    // Clears the global only if it still names this buffer; one created later by another object
    // stays current. A copy of `this` is needed because a failed exchange overwrites its first
    // argument.
    g_current.compare_exchange_strong(self, nullptr);
    // The owner must forget the buffer before its reference is dropped, since that Release may
    // delete the owner.
    owner_->BufferGone();
    owner_->Release();
    delete this;
    return 0;
  }

  void AddRef() { ++refs_; }

  // Manual mode.
  void SetCursor(DWORD cursor) {
    const uint64_t played = played_.load(std::memory_order_acquire);
    // Moves the cursor by changing `base_`, leaving the running total of played bytes alone. With
    // a 1024-byte ring, 1500 bytes played and a wanted cursor of 100, the base becomes 100 + 1024
    // - 476 = 648, and (648 + 1500) % 1024 is 100 again.
    base_.store((cursor % bytes_ + bytes_ - static_cast<DWORD>(played % bytes_)) % bytes_);
  }
  // Does what Fill does for a playing buffer, on the calling thread. A stopped or lost buffer
  // returns 0 and leaves `out` untouched; a null `out` still advances the cursor.
  DWORD PlayManually(DWORD bytes, void* out) {
    if (!playing_.load() || lost_.load()) return 0;
    RunPeriodHook();
    Consume(static_cast<uint8_t*>(out), bytes);
    return bytes;
  }
  void Lose(int restoreFailures) {
    restoreFailures_ = restoreFailures;
    lost_.store(true);
  }
  bool Playing() const { return playing_.load(); }
  uint32_t Underruns() const { return underruns_.load(); }
  const uint8_t* Data(DWORD* bytes) const {
    if (bytes) *bytes = bytes_;
    return ring_.get();
  }
  WAVEFORMATEX Format() const { return format_; }

 private:
  ~PrimaryBuffer() = default;

  bool Inside(const void* p, DWORD n) const {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return b >= ring_.get() && b + n <= ring_.get() + bytes_;
  }

  bool OpenOutput() {
    return output_.Open(format_, kPeriodFrames, &PrimaryBuffer::Fill, this, owner_->DeviceName());
  }

  // Written bytes, counted from the buffer's start on the same scale as the bytes played: a write lies
  // at or after the play cursor (the ring offset it has first after what was played).
  void NoteWritten(DWORD offset, DWORD n) {
    const uint64_t played = played_.load(std::memory_order_acquire);
    const DWORD cursor = CursorAt(played);
    // The ring offset is turned into a running total. With 1024 bytes, a base of 0 and 1500
    // played, the cursor is 476; a write of 100 bytes at offset 400 lies 948 bytes ahead, so it
    // covers totals 2448 to 2548.
    const uint64_t at = played + (offset + bytes_ - cursor) % bytes_;
    // The total only rises, so rewriting an earlier part of the ring does not shrink what counts
    // as written. The release store pairs with the acquire load in Consume.
    if (at + n > written_.load(std::memory_order_relaxed)) written_.store(at + n, std::memory_order_release);
  }

  // Publishes the advanced cursor, then copies the bytes it passed (wrapping), or none into `out` if null.
  void Consume(uint8_t* out, DWORD n) {
    const uint64_t before = played_.load(std::memory_order_relaxed);
    // One call adds at most one underrun, however many bytes are short. Taking 1000 bytes from a
    // total of 2000 when 2548 are written needs 3000, so it counts. The copy goes ahead
    // regardless, with whatever the ring holds.
    if (before + n > written_.load(std::memory_order_acquire)) underruns_.fetch_add(1);
    const DWORD from = CursorAt(before);
    played_.store(before + n, std::memory_order_release);
    DWORD at = from;
    while (n > 0) {
      // From position 900 in a 1024-byte ring, 300 bytes are copied as 124 up to the end and 176
      // from the start.
      const DWORD chunk = std::min(n, bytes_ - at);
      if (out) {
        std::memcpy(out, ring_.get() + at, chunk);
        out += chunk;
      }
      n -= chunk;
      at = (at + chunk) % bytes_;
    }
  }

  static void Fill(void* self, uint8_t* out, int bytes) {
    PrimaryBuffer* b = static_cast<PrimaryBuffer*>(self);
    // While stopped or lost the device gets silence and neither the cursor, the underrun count nor
    // the period hook moves. Silence depends on the format: 0x80 for unsigned 8-bit samples, 0
    // otherwise.
    if (!b->playing_.load() || b->lost_.load()) {
      std::memset(out, b->format_.wBitsPerSample == 8 ? 0x80 : 0, static_cast<size_t>(bytes));
      return;
    }
    RunPeriodHook();
    b->Consume(out, static_cast<DWORD>(bytes));
  }

  ULONG refs_ = 1;
  DirectSoundObject* owner_;
  std::unique_ptr<uint8_t[]> ring_;
  DWORD bytes_;
  WAVEFORMATEX format_;
  // The play cursor is where `base_` bytes plus the bytes played fall in the ring.
  DWORD CursorAt(uint64_t played) const { return static_cast<DWORD>((base_.load() + played) % bytes_); }
  std::atomic<DWORD> base_{0};
  std::atomic<bool> playing_{false};
  std::atomic<bool> lost_{false};
  // Running byte totals, not ring offsets, so comparing them tells unplayed data from data a full
  // lap old. CursorAt reduces them to a ring position.
  std::atomic<uint64_t> played_{0};
  std::atomic<uint64_t> written_{0};
  std::atomic<uint32_t> underruns_{0};
  int restoreFailures_ = 0;
  sound_detail::SdlOutput output_;

  friend class DirectSoundObject;
};

HRESULT DirectSoundObject::CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer,
                                             void* outer) {
  if (!buffer) return DSERR_INVALIDPARAM;
  *buffer = nullptr;
  if (outer) return DSERR_NOAGGREGATION;
  if (!desc || desc->dwSize != sizeof(DSBUFFERDESC)) return DSERR_INVALIDPARAM;
  if (g_script.createBuffer != DS_OK) return g_script.createBuffer;
  if (!(desc->dwFlags & DSBCAPS_PRIMARYBUFFER)) return DSERR_UNSUPPORTED;
  // Size and format may not be given for a primary buffer here: the size comes from the script and
  // the format from SetFormat.
  if (desc->dwBufferBytes != 0 || desc->lpwfxFormat != nullptr) return DSERR_INVALIDPARAM;
  if (level_ == 0) return DSERR_PRIOLEVELNEEDED;
  // One object has one primary buffer, so a repeated request returns the same one with another
  // reference, and each must be released.
  if (primary_) {
    primary_->AddRef();
    *buffer = primary_;
    return DS_OK;
  }
  // Rounds down to a multiple of 4, with a floor of 1024: 5003 becomes 5000, and 500 becomes 1024.
  const DWORD bytes = std::max<DWORD>(g_script.primaryBytes & ~3u, 1024);
  uint8_t* ring = new (std::nothrow) uint8_t[bytes];
  if (!ring) return DSERR_OUTOFMEMORY;
  primary_ = new PrimaryBuffer(this, ring, bytes);
  g_current.store(primary_);
  *buffer = primary_;
  return DS_OK;
}

HRESULT DirectSoundObject::GetCaps(DSCAPS* caps) {
  if (!caps || caps->dwSize != sizeof(DSCAPS)) return DSERR_INVALIDPARAM;
  if (g_script.deviceCaps != DS_OK) return g_script.deviceCaps;
  // Clears everything after the leading size field, which the caller filled in and which was just
  // checked.
  std::memset(&caps->dwFlags, 0, sizeof(DSCAPS) - sizeof(DWORD));
  caps->dwFlags = g_script.deviceFlags;
  caps->dwMinSecondarySampleRate = 1000;
  caps->dwMaxSecondarySampleRate = 200000;
  caps->dwPrimaryBuffers = 1;
  return DS_OK;
}

HRESULT DirectSoundObject::SetCooperativeLevel(HWND, DWORD level) {
  if (g_script.cooperativeLevel != DS_OK) return g_script.cooperativeLevel;
  if (level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
  if (level == DSSCL_WRITEPRIMARY) {
    // A refused claim returns before `level_` changes, so the object keeps its former level.
    // Choosing a lower level gives the claim back.
    if (!SoundClaimDevice(this)) return DSERR_ALLOCATED;
  } else {
    SoundReleaseDevice(this);
  }
  level_ = level;
  return DS_OK;
}

ULONG DirectSoundObject::Release() {
  if (--refs_ > 0) return refs_;
  delete this;
  return 0;
}

// The device list: manual mode takes the script's names, otherwise SDL's output devices.
int DeviceNames(const char** names, int max) {
  if (SoundManualMode()) {
    int n = 0;
    for (const char* name : g_script.deviceNames) {
      // Empty script slots are skipped, so numbering is by names present: in {"A", null, "B"}, "B"
      // has index 1.
      if (name && n < max) names[n++] = name;
    }
    return n;
  }
  return sound_detail::OutputDeviceNames(names, max);
}

}  // namespace

HRESULT DirectSoundCreate(const GUID* device, IDirectSound** out, void* outer) {
  if (!out) return DSERR_INVALIDPARAM;
  *out = nullptr;
  if (outer) return DSERR_NOAGGREGATION;
  std::string name;
  if (device) {
    const char* names[32];
    const int n = DeviceNames(names, 32);
    // The first GUID byte group identifies GUIDs made by DirectSoundEnumerateA, and the first byte
    // of Data4 is the index in the device list. A null `device` skips this and leaves the name
    // empty.
    if (device->Data1 != kGuidTag || device->Data4[0] >= n) return DSERR_NODRIVER;
    if (!SoundManualMode()) name = names[device->Data4[0]];
  }
  if (!SoundManualMode() && !sound_detail::InitAudio()) return DSERR_NODRIVER;
  if (g_script.create != DS_OK) {
    // Hands out an object together with the error code; it carries a reference the caller must
    // release.
    if (g_script.objectDespiteError) *out = new DirectSoundObject(name);
    return g_script.create;
  }
  *out = new DirectSoundObject(name);
  return DS_OK;
}

HRESULT DirectSoundEnumerateA(LPDSENUMCALLBACKA callback, void* context) {
  if (!callback) return DSERR_INVALIDPARAM;
  // The default device comes first, with a null GUID. A callback returning false ends the
  // enumeration, which still counts as success.
  if (!callback(nullptr, "Primary Sound Driver", "", context)) return DS_OK;
  const char* names[32];
  const int n = DeviceNames(names, 32);
  for (int i = 0; i < n; ++i) {
    // The GUID and the description are locals of the loop, so a callback that wants to keep them
    // must copy them.
    GUID guid{kGuidTag, 0x534E, 0x4453, {static_cast<uint8_t>(i), 0, 0, 0, 0, 0, 0, 0}};
    const std::string description = names[i];  // SDL's name is valid only until the next SDL call
    if (!callback(&guid, description.c_str(), "sdl", context)) break;
  }
  return DS_OK;
}

DirectSoundScript& DirectSoundTestScript() { return g_script; }

bool DirectSoundManualExists() { return g_current.load() != nullptr; }

void DirectSoundManualSetCursor(DWORD playCursor) {
  if (PrimaryBuffer* b = g_current.load()) b->SetCursor(playCursor);
}

DWORD DirectSoundManualPlay(DWORD bytes, void* out) {
  PrimaryBuffer* b = g_current.load();
  return b ? b->PlayManually(bytes, out) : 0;
}

void DirectSoundManualLose(int restoreFailures) {
  if (PrimaryBuffer* b = g_current.load()) b->Lose(restoreFailures);
}

bool DirectSoundManualPlaying() {
  PrimaryBuffer* b = g_current.load();
  return b && b->Playing();
}

// The pointer leads into the live ring and is valid until the buffer's last Release.
const uint8_t* DirectSoundManualData(DWORD* bytes) {
  PrimaryBuffer* b = g_current.load();
  if (!b) {
    if (bytes) *bytes = 0;
    return nullptr;
  }
  return b->Data(bytes);
}

WAVEFORMATEX DirectSoundManualFormat() {
  PrimaryBuffer* b = g_current.load();
  return b ? b->Format() : WAVEFORMATEX{};
}

void DirectSoundSetPeriodHook(void (*hook)()) { g_periodHook.store(hook); }

// The count belongs to the current buffer, so it starts from 0 with a new one.
uint32_t DirectSoundUnderruns() {
  PrimaryBuffer* b = g_current.load();
  return b ? b->Underruns() : 0;
}

// Assigns in place, so references obtained from DirectSoundTestScript stay valid. The period hook
// and any live buffer are left as they are.
void ResetDirectSoundForTests() { g_script = DirectSoundScript{}; }
