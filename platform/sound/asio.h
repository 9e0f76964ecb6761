// An ASIO-like host layer: the installed drivers listed from the registry's "software\asio" key, one driver
// loaded at a time, and the driver calls the studio uses. The drivers this platform provides are a
// pseudo-driver over SDL2, whose device thread plays the two halves of each output channel in turn and
// calls bufferSwitch with the half just played (the one to fill next), and in manual mode a scripted
// driver whose halves a test switches itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sound/sound_device.h"

using ASIOError = int32_t;
constexpr ASIOError ASE_OK = 0;
constexpr ASIOError ASE_SUCCESS = 0x3F4847A0;
constexpr ASIOError ASE_NotPresent = -1000;
constexpr ASIOError ASE_HWMalfunction = -999;
constexpr ASIOError ASE_InvalidParameter = -998;
constexpr ASIOError ASE_InvalidMode = -997;
constexpr ASIOError ASE_SPNotAdvancing = -996;
constexpr ASIOError ASE_NoClock = -995;
constexpr ASIOError ASE_NoMemory = -994;

using ASIOBool = int32_t;
constexpr ASIOBool ASIOFalse = 0;
constexpr ASIOBool ASIOTrue = 1;
using ASIOSampleRate = double;

using ASIOSampleType = int32_t;
constexpr ASIOSampleType ASIOSTInt16MSB = 0;
constexpr ASIOSampleType ASIOSTInt24MSB = 1;
constexpr ASIOSampleType ASIOSTInt32MSB = 2;
constexpr ASIOSampleType ASIOSTFloat32MSB = 3;
constexpr ASIOSampleType ASIOSTFloat64MSB = 4;
constexpr ASIOSampleType ASIOSTInt32MSB16 = 8;
constexpr ASIOSampleType ASIOSTInt32MSB18 = 9;
constexpr ASIOSampleType ASIOSTInt32MSB20 = 10;
constexpr ASIOSampleType ASIOSTInt32MSB24 = 11;
constexpr ASIOSampleType ASIOSTInt16LSB = 16;
constexpr ASIOSampleType ASIOSTInt24LSB = 17;
constexpr ASIOSampleType ASIOSTInt32LSB = 18;
constexpr ASIOSampleType ASIOSTFloat32LSB = 19;
constexpr ASIOSampleType ASIOSTFloat64LSB = 20;
constexpr ASIOSampleType ASIOSTInt32LSB16 = 24;
constexpr ASIOSampleType ASIOSTInt32LSB18 = 25;
constexpr ASIOSampleType ASIOSTInt32LSB20 = 26;
constexpr ASIOSampleType ASIOSTInt32LSB24 = 27;

struct ASIODriverInfo {
  int32_t asioVersion;
  int32_t driverVersion;
  char name[32];
  char errorMessage[124];
  void* sysRef;
};

struct ASIOBufferInfo {
  ASIOBool isInput;
  int32_t channelNum;
  void* buffers[2];  // the two halves, filled in by ASIOCreateBuffers
};

struct ASIOChannelInfo {
  int32_t channel;
  ASIOBool isInput;
  ASIOBool isActive;
  int32_t channelGroup;
  ASIOSampleType type;
  char name[32];
};

struct ASIOTime;

struct ASIOCallbacks {
  void (*bufferSwitch)(int32_t doubleBufferIndex, ASIOBool directProcess);
  void (*sampleRateDidChange)(ASIOSampleRate rate);
  int32_t (*asioMessage)(int32_t selector, int32_t value, void* message, double* opt);
  ASIOTime* (*bufferSwitchTimeInfo)(ASIOTime* params, int32_t doubleBufferIndex, ASIOBool directProcess);
};

// ---- the driver list ------------------------------------------------------------------------------

// One subkey of "software\asio": its name and its "clsid" and "description" values.
struct AsioDriverKey {
  std::string subkey;
  std::string clsid;
  std::string description;
};

// The class id of the pseudo-driver over SDL2.
extern const char kAsioSdlDriverClsid[];

// The subkeys of HKEY_LOCAL_MACHINE "software\asio" in the registry store, in enumeration order.
std::vector<AsioDriverKey> ReadAsioDriverKeys();
// Registers the platform's pseudo-driver under "software\asio", as a driver's installer would, unless that
// key exists already. The driver list does this before it reads the keys.
void AsioInstallPlatformDriver();

// Built once, at the first call: every key whose clsid names a driver this platform provides (where Windows
// looks for a registered in-process server), numbered from 0 in key order, named by its description or
// else its subkey name.
int AsioDriverCount();
std::string AsioDriverName(int number);
void AsioReleaseDriverList();

enum AsioOpenResult : int32_t {
  ASIO_DRIVER_OPENED = 0,
  ASIO_DRIVER_ALREADY_OPEN = 1,  // a driver is loaded already: close it first
  ASIO_DRIVER_FAILED = 2,
};
AsioOpenResult AsioOpenDriver(int number);
// Closes the loaded driver (after ASIOExit); nothing when none is loaded.
void AsioCloseDriver();

// ---- the loaded driver ------------------------------------------------------------------------------

ASIOError ASIOInit(ASIODriverInfo* info);
ASIOError ASIOExit();
ASIOError ASIOStart();
ASIOError ASIOStop();
ASIOError ASIOGetLatencies(int32_t* inputLatency, int32_t* outputLatency);
ASIOError ASIOGetBufferSize(int32_t* minSize, int32_t* maxSize, int32_t* preferredSize, int32_t* granularity);
ASIOError ASIOGetSampleRate(ASIOSampleRate* rate);
ASIOError ASIOSetSampleRate(ASIOSampleRate rate);
ASIOError ASIOGetChannelInfo(ASIOChannelInfo* info);
ASIOError ASIOCreateBuffers(ASIOBufferInfo* infos, int32_t channels, int32_t bufferSize,
                            ASIOCallbacks* callbacks);
ASIOError ASIODisposeBuffers();

// What the drivers do; SoundResetForTests restores these defaults. A non-zero result replaces the call's
// work.
struct AsioScript {
  bool openFails = false;
  bool reportAlreadyOpen = false;  // the next open reports a driver already open
  bool reopenFails = false;        // and the open after closing it fails
  ASIOError init = ASE_OK;
  ASIOError bufferSize = ASE_OK;
  ASIOError createBuffers = ASE_OK;
  ASIOError channelInfo = ASE_OK;
  ASIOError latencies = ASE_OK;
  ASIOError getSampleRate = ASE_OK;
  ASIOError start = ASE_OK;
  ASIOError stop = ASE_OK;
  ASIOError dispose = ASE_OK;
  ASIOError exit = ASE_OK;
  int32_t minSize = 64;
  int32_t maxSize = 65536;
  int32_t preferredSize = 512;
  int32_t granularity = 1;
  ASIOSampleType sampleType = ASIOSTInt32LSB;
  double acceptedRates[4] = {};  // all zero: any rate from 8000 to 192000 Hz
};
AsioScript& AsioTestScript();

// Manual mode controls of the loaded driver.
bool AsioManualStarted();
int32_t AsioManualBufferFrames();
ASIOSampleRate AsioManualSampleRate();
// The half `half` of output channel `channel`, as the driver holds it.
const void* AsioManualBuffer(int channel, int half);
// Sends bufferSwitch(index) on the calling thread.
void AsioManualBufferSwitch(int32_t index);

// Bytes per sample of an integer type; 0 for the types the platform does not convert (floats, packed 24).
int AsioSampleBytes(ASIOSampleType type);
// The 16-bit value a driver plays for one sample of `type`.
int16_t AsioSampleTo16(ASIOSampleType type, const uint8_t* sample);
