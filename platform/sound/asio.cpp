/*
 * Provides the ASIO host calls on top of an SDL output, with a driver list read from the registry.
 * The global functions forward to a single open driver, which goes through open, init, buffer
 * creation and start, and refuses calls made in the wrong state. Once started, the device thread
 * pulls samples from a pair of buffer halves per channel, converts them to 16-bit stereo and calls
 * the client back to refill the half just played. In manual mode no device is opened and the
 * caller triggers the buffer switches. A shared script can force errors and set the sizes, rates
 * and sample type reported.
 */
#include "platform/sound/asio.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "platform/sound/sound_internal.h"
#include "platform/win/registry.h"

// Written by AsioInstallPlatformDriver and compared by BuildList as exact text, case included, so
// a key with the same id in other letter case is not listed.
const char kAsioSdlDriverClsid[] = "{5056D8E1-0A3F-4C4E-9D6B-504C56584153}";

namespace {

// Read at the time of each call, so a change also affects a driver that is already open. A
// scripted error is returned before the driver's own state is checked.
AsioScript g_script;
// Set by an open that was scripted to report "already open", and used up by the next open that
// gets as far as testing it.
bool g_reopenFails = false;

struct ListEntry {
  std::string name;
};
// Kept apart from the list itself, so that a list found empty is not read from the registry again
// on each call.
bool g_listBuilt = false;
std::vector<ListEntry> g_list;

void BuildList() {
  if (g_listBuilt) return;
  g_listBuilt = true;
  g_list.clear();
  // Must come before the keys are read, so that a registry with no ASIO key still yields the
  // platform's own driver.
  AsioInstallPlatformDriver();
  for (const AsioDriverKey& key : ReadAsioDriverKeys()) {
    // Where Windows asks for a registered in-process server, the class must be one this platform provides.
    if (key.clsid != kAsioSdlDriverClsid) continue;
    g_list.push_back(ListEntry{key.description.empty() ? key.subkey : key.description});
  }
}

// Moves the sample's top bit to bit 31, so that a later right shift extends the sign. Three bytes
// 00 00 80 give 0x800000, shifted by 8 to 0x80000000, which is negative. `bytes` must be 1 to 4: 0
// would shift by 32, which is undefined.
int32_t ReadLe(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return static_cast<int32_t>(v << (32 - 8 * bytes));  // left-justified
}

// The first byte is the most significant: 12 34 gives 0x1234, then 0x12340000 after the shift by
// 16.
int32_t ReadBe(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return static_cast<int32_t>(v << (32 - 8 * bytes));
}

int16_t FromFloat(double v) {
  // Only NaN differs from itself. It becomes silence here because clamp would let it through to a
  // cast with an undefined result.
  if (!(v == v)) return 0;
  // The top is one step short of full scale: 1.0 gives 32768 and is held at 32767, while -1.0
  // gives exactly -32768. The cast then drops any fraction.
  const double s = std::clamp(v * 32768.0, -32768.0, 32767.0);
  return static_cast<int16_t>(s);
}

// One open driver and its state. Init allows Create, Create allows Start, and the flags
// initialised_, buffers_ and started_ record how far it has come. The device thread enters only
// through Fill, so whatever Fill reads must stay valid until Stop has returned.
class Driver {
 public:
  // The mode is read once here; switching manual mode later does not affect a driver that is
  // already open.
  explicit Driver(std::string name) : name_(std::move(name)), manual_(SoundManualMode()) {}
  ~Driver() {
    // Calls Stop, not StopCall, so a scripted stop error cannot leave the device thread running
    // over freed buffers.
    Stop();
    SoundReleaseDevice(this);
  }

  ASIOError Init(ASIODriverInfo* info) {
    if (g_script.init != ASE_OK) return g_script.init;
    if (!SoundClaimDevice(this)) return ASE_HWMalfunction;
    if (!manual_ && !sound_detail::InitAudio()) {
      // Gives the claim back, since a failed Init leaves the driver uninitialised.
      SoundReleaseDevice(this);
      return ASE_NotPresent;
    }
    if (info) {
      info->asioVersion = 2;
      info->driverVersion = 1;
      std::snprintf(info->name, sizeof(info->name), "%s", name_.c_str());
      info->errorMessage[0] = 0;
    }
    initialised_ = true;
    return ASE_OK;
  }

  ASIOError Exit() {
    if (g_script.exit != ASE_OK) return g_script.exit;
    Stop();
    // Without buffers Dispose answers ASE_InvalidMode; the result is ignored, so Exit works
    // whether or not buffers were made.
    Dispose();
    SoundReleaseDevice(this);
    initialised_ = false;
    return ASE_OK;
  }

  ASIOError BufferSize(int32_t* minSize, int32_t* maxSize, int32_t* preferred, int32_t* granularity) const {
    if (g_script.bufferSize != ASE_OK) return g_script.bufferSize;
    if (!initialised_) return ASE_NotPresent;
    if (minSize) *minSize = g_script.minSize;
    if (maxSize) *maxSize = g_script.maxSize;
    if (preferred) *preferred = g_script.preferredSize;
    if (granularity) *granularity = g_script.granularity;
    return ASE_OK;
  }

  ASIOError Create(ASIOBufferInfo* infos, int32_t channels, int32_t frames, ASIOCallbacks* callbacks) {
    if (g_script.createBuffers != ASE_OK) return g_script.createBuffers;
    // A second Create without Dispose is refused, because replacing memory_ would free the halves
    // whose addresses the client already holds.
    if (!initialised_ || buffers_) return ASE_InvalidMode;
    if (!infos || !callbacks || channels < 1 || channels > 2) return ASE_InvalidParameter;
    if (frames < g_script.minSize || frames > g_script.maxSize) return ASE_InvalidMode;
    for (int32_t i = 0; i < channels; ++i) {
      // Only the two outputs, 0 and 1, exist. They may come in any order, and infos naming the
      // same channel receive the same halves.
      if (infos[i].isInput || infos[i].channelNum < 0 || infos[i].channelNum > 1) return ASE_InvalidParameter;
    }
    // Kept for the life of the buffers, so Fill converts with the type they were sized for even if
    // the script changes.
    type_ = g_script.sampleType;
    bytes_ = AsioSampleBytes(type_);
    if (bytes_ == 0) return ASE_InvalidParameter;
    const size_t half = static_cast<size_t>(frames) * static_cast<size_t>(bytes_);
    // One zeroed block holds both halves of both channels, whatever number was asked for, so a
    // channel the client did not request plays silence. With 512 frames of 4 bytes a half is 2048
    // bytes, the block 8192, and channel 1 starts at 4096.
    memory_.reset(new (std::nothrow) uint8_t[half * 4]());
    if (!memory_) return ASE_NoMemory;
    for (int c = 0; c < 2; ++c) {
      for (int h = 0; h < 2; ++h) halves_[c][h] = memory_.get() + (c * 2 + h) * half;
    }
    for (int32_t i = 0; i < channels; ++i) {
      infos[i].buffers[0] = halves_[infos[i].channelNum][0];
      infos[i].buffers[1] = halves_[infos[i].channelNum][1];
    }
    frames_ = frames;
    // Copied, so the caller's structure need not outlive this call.
    callbacks_ = *callbacks;
    buffers_ = true;
    return ASE_OK;
  }

  ASIOError Dispose() {
    if (g_script.dispose != ASE_OK) return g_script.dispose;
    if (!buffers_) return ASE_InvalidMode;
    // The device thread reads the halves, so it must be stopped before memory_ is released.
    Stop();
    buffers_ = false;
    memory_.reset();
    return ASE_OK;
  }

  ASIOError ChannelInfo(ASIOChannelInfo* info) const {
    if (g_script.channelInfo != ASE_OK) return g_script.channelInfo;
    if (!initialised_) return ASE_NotPresent;
    if (!info || info->isInput || info->channel < 0 || info->channel > 1) return ASE_InvalidParameter;
    info->isActive = buffers_ ? ASIOTrue : ASIOFalse;
    info->channelGroup = 0;
    info->type = g_script.sampleType;
    // Channel numbers start at 0 but names at 1: channel 0 is "Out 1".
    std::snprintf(info->name, sizeof(info->name), "Out %d", info->channel + 1);
    return ASE_OK;
  }

  ASIOError Latencies(int32_t* in, int32_t* out) const {
    if (g_script.latencies != ASE_OK) return g_script.latencies;
    if (!initialised_) return ASE_NotPresent;
    // The latency given is one half, or the preferred size while there are no buffers yet.
    const int32_t frames = buffers_ ? frames_ : g_script.preferredSize;
    if (in) *in = frames;
    if (out) *out = frames;
    return ASE_OK;
  }

  ASIOError SetRate(double rate) {
    if (!initialised_) return ASE_NotPresent;
    // The rate reaches the device only when Start opens it, so it cannot change while playing.
    if (started_) return ASE_InvalidMode;
    bool scripted = false;
    bool accepted = false;
    for (double r : g_script.acceptedRates) {
      // Zero entries are empty slots. If there is a non-zero one, only the listed rates pass, by
      // exact comparison: with 44100 alone, 48000 gets ASE_NoClock. If all are zero, the range
      // test below decides.
      if (r != 0) scripted = true;
      if (r != 0 && r == rate) accepted = true;
    }
    if (!scripted) accepted = rate >= 8000.0 && rate <= 192000.0;
    if (!accepted) return ASE_NoClock;
    rate_ = rate;
    return ASE_OK;
  }

  ASIOError GetRate(double* rate) const {
    if (g_script.getSampleRate != ASE_OK) return g_script.getSampleRate;
    if (!initialised_) return ASE_NotPresent;
    if (rate) *rate = rate_;
    return ASE_OK;
  }

  ASIOError Start() {
    if (g_script.start != ASE_OK) return g_script.start;
    if (!buffers_ || started_) return ASE_InvalidMode;
    // Half 0 plays first, then half 1, and the first callback asks for half 0 again. What both
    // halves hold at Start is therefore played before any refill. These are reset before the
    // output opens, as Fill uses them from then on.
    playingHalf_ = 0;
    playOffset_ = 0;
    if (!manual_) {
      // The device runs in 16-bit stereo whatever the client's sample type; Fill converts. A
      // fraction in the rate is dropped.
      const WAVEFORMATEX format = MakePcmFormat(static_cast<DWORD>(rate_), 2, 16);
      // The device block may be smaller than a half, because Fill keeps its place in playOffset_
      // between calls. On failure started_ stays false, so Start can be tried again.
      if (!output_.Open(format, std::min(frames_, 4096), &Driver::Fill, this)) return ASE_HWMalfunction;
      output_.Pause(false);
    }
    started_ = true;
    return ASE_OK;
  }

  // The client's stop, which can be refused; Stop itself works in any state and is what the
  // clean-up paths use.
  ASIOError StopCall() {
    if (g_script.stop != ASE_OK) return g_script.stop;
    if (!started_) return ASE_InvalidMode;
    Stop();
    return ASE_OK;
  }

  // Manual mode.
  bool Started() const { return started_; }
  int32_t Frames() const { return buffers_ ? frames_ : 0; }
  double Rate() const { return rate_; }
  const void* Half(int channel, int half) const {
    if (!buffers_ || channel < 0 || channel > 1 || half < 0 || half > 1) return nullptr;
    return halves_[channel][half];
  }
  // The caller chooses the half; playingHalf_ and playOffset_ are left alone.
  void Switch(int32_t index) {
    if (buffers_ && callbacks_.bufferSwitch) callbacks_.bufferSwitch(index, ASIOFalse);
  }

 private:
  void Stop() {
    output_.Close();  // waits for a buffer switch in progress
    started_ = false;
  }

  // The device thread: plays the halves in turn; each time one has been played it asks for it again.
  static void Fill(void* self, uint8_t* out, int bytes) {
    Driver* d = static_cast<Driver*>(self);
    int16_t* samples = reinterpret_cast<int16_t*>(out);
    // A device frame is 4 bytes: two channels of 16 bits.
    const int frames = bytes / 4;
    for (int i = 0; i < frames; ++i) {
      // Tested before a frame is read, so the switch comes with the first frame of the next half.
      // With halves of 256 frames, a first request for 256 uses up half 0 and the callback runs at
      // the start of the second request.
      if (d->playOffset_ == d->frames_) {
        const int32_t played = d->playingHalf_;
        // Moves to the other half before the callback, so the client refills one half while the
        // other is playing. The callback runs on the device thread, and the rest of this block
        // waits for it.
        d->playingHalf_ ^= 1;
        d->playOffset_ = 0;
        d->callbacks_.bufferSwitch(played, ASIOFalse);
      }
      const size_t at = static_cast<size_t>(d->playOffset_) * static_cast<size_t>(d->bytes_);
      samples[2 * i] = AsioSampleTo16(d->type_, d->halves_[0][d->playingHalf_] + at);
      samples[2 * i + 1] = AsioSampleTo16(d->type_, d->halves_[1][d->playingHalf_] + at);
      ++d->playOffset_;
    }
  }

  std::string name_;
  bool manual_;
  bool initialised_ = false;
  bool buffers_ = false;
  bool started_ = false;
  double rate_ = 44100.0;
  int32_t frames_ = 0;
  ASIOSampleType type_ = ASIOSTInt32LSB;
  int bytes_ = 4;
  std::unique_ptr<uint8_t[]> memory_;
  // Indexed by channel, then half, pointing into memory_. Dispose does not clear these, so
  // buffers_ must be checked before they are used.
  uint8_t* halves_[2][2] = {};
  ASIOCallbacks callbacks_{};
  int32_t playingHalf_ = 0;
  int32_t playOffset_ = 0;
  // Declared last, so it is destroyed before the buffers that Fill reads.
  sound_detail::SdlOutput output_;
};

// At most one driver exists; while this is null the ASIO calls below answer ASE_NotPresent.
std::unique_ptr<Driver> g_driver;

}  // namespace

namespace {

constexpr char kAsioKey[] = "software\\asio";

std::string ReadString(HKEY key, const char* name) {
  char text[260];
  DWORD size = sizeof(text);
  DWORD type = 0;
  // A missing value, another type or text too long for the buffer all give an empty string.
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
      type != REG_SZ) {
    return std::string();
  }
  // The size counts the terminating zero if one was stored, but registry text may lack it; strnlen
  // handles both.
  return std::string(text, strnlen(text, size));
}

void WriteString(HKEY key, const char* name, const std::string& value) {
  // The stored size includes the terminating zero: "SDL audio output" has 16 characters and is
  // written as 17 bytes.
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>(value.size() + 1));
}

}  // namespace

void AsioInstallPlatformDriver() {
  HKEY asio = nullptr;
  // If the ASIO key exists, even with no drivers under it, nothing is added or rewritten.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAsioKey, 0, KEY_READ, &asio) == ERROR_SUCCESS) {
    RegCloseKey(asio);
    return;
  }
  HKEY driver = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "software\\asio\\Plivex SDL Audio", 0, nullptr,
                      REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &driver, nullptr) != ERROR_SUCCESS) {
    return;
  }
  WriteString(driver, "clsid", kAsioSdlDriverClsid);
  WriteString(driver, "description", "SDL audio output");
  RegCloseKey(driver);
}

std::vector<AsioDriverKey> ReadAsioDriverKeys() {
  std::vector<AsioDriverKey> keys;
  HKEY asio = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAsioKey, 0, KEY_READ, &asio) != ERROR_SUCCESS) return keys;
  for (DWORD i = 0;; ++i) {
    char name[256];
    // Must be set again on each pass: the call takes the buffer's size here and replaces it with
    // the name's length without the zero.
    DWORD size = sizeof(name);
    if (RegEnumKeyExA(asio, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY sub = nullptr;
    // A key that cannot be opened is skipped, and the search goes on with the next index.
    if (RegOpenKeyExA(asio, name, 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
    keys.push_back(
        AsioDriverKey{std::string(name, size), ReadString(sub, "clsid"), ReadString(sub, "description")});
    RegCloseKey(sub);
  }
  RegCloseKey(asio);
  return keys;
}

int AsioDriverCount() {
  BuildList();
  return static_cast<int>(g_list.size());
}

std::string AsioDriverName(int number) {
  BuildList();
  // The number is a position in the filtered list, not the index of a registry key.
  if (number < 0 || number >= static_cast<int>(g_list.size())) return std::string();
  return g_list[static_cast<size_t>(number)].name;
}

void AsioReleaseDriverList() {
  // The open driver goes first; the next count, name or open call reads the registry anew.
  AsioCloseDriver();
  g_list.clear();
  g_listBuilt = false;
}

AsioOpenResult AsioOpenDriver(int number) {
  BuildList();
  // Reports "already open" once, even when no driver is open. With reopenFails also set, the next
  // open that finds no driver fails, and the one after that proceeds normally.
  if (g_script.reportAlreadyOpen) {
    g_script.reportAlreadyOpen = false;
    g_reopenFails = g_script.reopenFails;
    return ASIO_DRIVER_ALREADY_OPEN;
  }
  if (g_driver) return ASIO_DRIVER_ALREADY_OPEN;
  if (g_reopenFails) {
    g_reopenFails = false;
    return ASIO_DRIVER_FAILED;
  }
  if (g_script.openFails || number < 0 || number >= static_cast<int>(g_list.size()))
    return ASIO_DRIVER_FAILED;
  g_driver = std::make_unique<Driver>(g_list[static_cast<size_t>(number)].name);
  return ASIO_DRIVER_OPENED;
}

// The destructor stops playback and releases the device, so no ASIOExit is needed before this.
void AsioCloseDriver() { g_driver.reset(); }

ASIOError ASIOInit(ASIODriverInfo* info) { return g_driver ? g_driver->Init(info) : ASE_NotPresent; }
ASIOError ASIOExit() { return g_driver ? g_driver->Exit() : ASE_NotPresent; }
ASIOError ASIOStart() { return g_driver ? g_driver->Start() : ASE_NotPresent; }
ASIOError ASIOStop() { return g_driver ? g_driver->StopCall() : ASE_NotPresent; }

ASIOError ASIOGetLatencies(int32_t* inputLatency, int32_t* outputLatency) {
  return g_driver ? g_driver->Latencies(inputLatency, outputLatency) : ASE_NotPresent;
}

ASIOError ASIOGetBufferSize(int32_t* minSize, int32_t* maxSize, int32_t* preferredSize,
                            int32_t* granularity) {
  return g_driver ? g_driver->BufferSize(minSize, maxSize, preferredSize, granularity) : ASE_NotPresent;
}

ASIOError ASIOGetSampleRate(ASIOSampleRate* rate) {
  return g_driver ? g_driver->GetRate(rate) : ASE_NotPresent;
}
ASIOError ASIOSetSampleRate(ASIOSampleRate rate) {
  return g_driver ? g_driver->SetRate(rate) : ASE_NotPresent;
}
ASIOError ASIOGetChannelInfo(ASIOChannelInfo* info) {
  return g_driver ? g_driver->ChannelInfo(info) : ASE_NotPresent;
}

ASIOError ASIOCreateBuffers(ASIOBufferInfo* infos, int32_t channels, int32_t bufferSize,
                            ASIOCallbacks* callbacks) {
  return g_driver ? g_driver->Create(infos, channels, bufferSize, callbacks) : ASE_NotPresent;
}

ASIOError ASIODisposeBuffers() { return g_driver ? g_driver->Dispose() : ASE_NotPresent; }

AsioScript& AsioTestScript() { return g_script; }

bool AsioManualStarted() { return g_driver && g_driver->Started(); }
int32_t AsioManualBufferFrames() { return g_driver ? g_driver->Frames() : 0; }
ASIOSampleRate AsioManualSampleRate() { return g_driver ? g_driver->Rate() : 0.0; }
const void* AsioManualBuffer(int channel, int half) {
  return g_driver ? g_driver->Half(channel, half) : nullptr;
}

void AsioManualBufferSwitch(int32_t index) {
  if (g_driver) g_driver->Switch(index);
}

// Bytes from one sample to the next. The types with 16 to 24 used bits still take 4, while plain
// 24-bit samples are packed in 3. For an unknown type 0 makes Create refuse the buffers.
int AsioSampleBytes(ASIOSampleType type) {
  switch (type) {
    case ASIOSTInt16MSB:
    case ASIOSTInt16LSB:
      return 2;
    case ASIOSTInt24MSB:
    case ASIOSTInt24LSB:
      return 3;
    case ASIOSTInt32MSB:
    case ASIOSTInt32LSB:
    case ASIOSTFloat32MSB:
    case ASIOSTFloat32LSB:
    case ASIOSTInt32MSB16:
    case ASIOSTInt32MSB18:
    case ASIOSTInt32MSB20:
    case ASIOSTInt32MSB24:
    case ASIOSTInt32LSB16:
    case ASIOSTInt32LSB18:
    case ASIOSTInt32LSB20:
    case ASIOSTInt32LSB24:
      return 4;
    case ASIOSTFloat64MSB:
    case ASIOSTFloat64LSB:
      return 8;
    default:
      return 0;
  }
}

int16_t AsioSampleTo16(ASIOSampleType type, const uint8_t* p) {
  // Aligned types hold their value in the low bits: 16, 18, 20 or 24 of them.
  auto aligned = [](int32_t value, int bits) {
    // Keeps the top 16 of the used bits: with 24, 0x00123456 shifted by 8 gives 0x1234. A value
    // beyond its stated width is clamped, so 40000 in a 16-bit type gives 32767 and does not wrap
    // to a negative sample.
    return static_cast<int16_t>(std::clamp<int32_t>(value >> (bits - 16), -32768, 32767));
  };
  switch (type) {
    case ASIOSTInt16LSB:
    case ASIOSTInt24LSB:
    case ASIOSTInt32LSB:
      // Left-justified samples have their 16 most significant bits on top, so one shift serves all
      // three widths; lower bits are dropped without rounding.
      return static_cast<int16_t>(ReadLe(p, AsioSampleBytes(type)) >> 16);
    case ASIOSTInt16MSB:
    case ASIOSTInt24MSB:
    case ASIOSTInt32MSB:
      return static_cast<int16_t>(ReadBe(p, AsioSampleBytes(type)) >> 16);
    case ASIOSTInt32LSB16:
      return aligned(ReadLe(p, 4), 16);
    case ASIOSTInt32LSB18:
      return aligned(ReadLe(p, 4), 18);
    case ASIOSTInt32LSB20:
      return aligned(ReadLe(p, 4), 20);
    case ASIOSTInt32LSB24:
      return aligned(ReadLe(p, 4), 24);
    case ASIOSTInt32MSB16:
      return aligned(ReadBe(p, 4), 16);
    case ASIOSTInt32MSB18:
      return aligned(ReadBe(p, 4), 18);
    case ASIOSTInt32MSB20:
      return aligned(ReadBe(p, 4), 20);
    case ASIOSTInt32MSB24:
      return aligned(ReadBe(p, 4), 24);
    case ASIOSTFloat32LSB:
    case ASIOSTFloat32MSB: {
      uint8_t b[4];
      // Puts the bytes in little-endian order, which the copy into a float needs on a
      // little-endian machine. memcpy also avoids an unaligned read.
      for (int i = 0; i < 4; ++i) b[i] = type == ASIOSTFloat32LSB ? p[i] : p[3 - i];
      float f;
      std::memcpy(&f, b, 4);
      return FromFloat(f);
    }
    case ASIOSTFloat64LSB:
    case ASIOSTFloat64MSB: {
      uint8_t b[8];
      for (int i = 0; i < 8; ++i) b[i] = type == ASIOSTFloat64LSB ? p[i] : p[7 - i];
      double d;
      std::memcpy(&d, b, 8);
      return FromFloat(d);
    }
    default:
      return 0;
  }
}

void ResetAsioForTests() {
  // The destructor does not consult the script, so scripted stop or exit errors cannot keep the
  // driver alive.
  g_driver.reset();
  g_script = AsioScript{};
  g_reopenFails = false;
  g_list.clear();
  g_listBuilt = false;
}
