// Track files (".trk"): one track on its own, as a framework archive of its CTrk (settings, slot
// phrase, direction track, effect table, samples). Versions 4 to 9 are read and version 8 is
// written. Loading can fit the track to the song tempo by pitch shift or time stretch; the effect
// chain saves tracks in place; a WAV file loads as an imported track.
//
// Track files are outside input. Every count, size and ratio is checked before it is used, a damaged
// file gives its message and no track, and nothing outside the new track is touched by a failed
// read. Writing goes through a temporary file beside the target (SaveFileSafely), so a failed write
// keeps the old file whole.
//
// Everything here runs on the user-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/framework/cstring.h"
#include "platform/win/win_types.h"

class CTrk;

// The offline processor as the loader uses it: one rebuild after another on the same track, each 0
// on success. Made for one load and deleted after it.
class TrackRebuilder {
 public:
  virtual ~TrackRebuilder() = default;
  virtual int PitchShift(CTrk& track, double ratio) = 0;
  virtual int TimeStretch(CTrk& track, double factor, int searchMode) = 0;
};

// What the loader and writer call in modules built on top of this one: the WAV import and effect
// chain of a track, the offline effects, the bubble help and the song's per-slot WAV options. Their
// owners install them. Without an importer or writer a WAV file does not load or save, without a
// rebuilder a load that needs fitting fails as a failed rebuild would; the others then have nothing
// to do.
struct TrackFileHooks {
  // CTrk::ImportWav (path, beats) and CTrk::ImportWavAtTempo (path, tempo): 0 on success.
  std::function<int(CTrk& track, const CString& path, double beats)> importWav;
  std::function<int(CTrk& track, const CString& path, double tempo)> importWavAtTempo;
  // CTrk::WriteImportedAsWav (path, sample index): 0 on success.
  std::function<int(CTrk& track, const CString& path, int sampleIndex)> writeImportedAsWav;
  // CTrk::ApplyEffectChain (tempo, no prefix, first slot -1): 1 when every effect ran.
  std::function<int(CTrk& track, double tempo)> applyEffectChain;
  // A processor showing its progress in the window (none: no progress display).
  std::function<std::unique_ptr<TrackRebuilder>(HWND progressWindow)> makeRebuilder;
  // Clears the pending flag of the bubble-help window when it is up.
  std::function<void()> clearBubbleHelpPending;
  // Sets the slot's use-tempo, use-loop-length and tempo-from-beats WAV options to 0.
  std::function<void(int slot)> clearSlotLoadOptions;
};
TrackFileHooks& GetTrackFileHooks();

// The track the track dialogs work on, and the flag beside it (1 while a slot is selected). The dialogs
// give them their meaning; they are kept here because the in-place save reads them.
struct TrackFileState {
  CTrk* DialogTrack = nullptr;
  int32_t dialogTrackFlag = 0;
};
TrackFileState& GetTrackFileState();
// State and hooks back to their state at load (tests).
void ResetTrackFileState();

// Numbers of the file layout.
constexpr uint16_t kTrackFileVersion = 8;  // the one version written
constexpr uint16_t kOldestTrackFileVersion = 4;
constexpr uint16_t kNewestTrackFileVersion = 9;
constexpr int kTrackFileEffectParams = 253;      // effect parameters 0..252 in the file
constexpr uint32_t kTrackPoolHeadroom = 0x6000;  // added to every stored memory size
constexpr double kMinStretchRatio = 0.00390625;  // 1/256
constexpr double kMaxStretchRatio = 8.0;

// The bytes the private pool of a track read from a file of `version` gets for a stored memory size.
uint64_t TrackPoolBytes(uint16_t version, uint32_t storedMemorySize);

// Writes the track to the file at the Windows path with `tempo` as its tempo, its tempo switches off,
// its ratios 1.0 and on MIDI channel 0 (the track keeps its own values and channels). A track imported from a
// WAV file is written as a WAV file instead, but never over a file already there. 0 on success, -1 after a
// message: string 156 when the file cannot be made, 29, 28 or 30 by the cause of a failed write.
int WriteTrackFile(CTrk* track, const CString& path, double tempo);

// A new track read from the ".trk" file at the Windows path, or imported from a file whose extension
// is "wav" (4 beats); null on failure. A missing or unopenable file gives null without a message; a
// damaged one shows string 132 (bad version or data), 133 (out of memory) or 20 (anything else).
CTrk* ReadTrackFile(const CString& path);

// Reads or imports a track and fits it to the song tempo: the pitch-to-tempo switch shifts its pitch
// by its tempo over the target tempo, else the stretch-to-tempo switch stretches it by that ratio
// (held to 1/256 .. 8). The target is the song tempo when above 0, else the track's own. With
// `useGivenSettings` 1 the two switches and ratios are the track's before the fitting. A negative
// import tempo imports a WAV file as that many beats, a positive one at that tempo, 0 at the song
// tempo (120 without one). The track, or null after a message (130, 131 when a rebuild fails).
CTrk* LoadTrackFile(const CString& path, BOOL clearBubbleHelp, double pitchRatio, double stretchRatio,
                    BOOL pitchToTempo, BOOL stretchToTempo, BOOL useGivenSettings, BOOL runEffectChain,
                    HWND progressWindow, double songTempo, double importTempo);
// LoadTrackFile with ratios 1.0, switches 0, the given settings, no effect chain and no tempos.
CTrk* LoadTrackFileSimple(const CString& path, BOOL clearBubbleHelp, HWND progressWindow);
// LoadTrackFile with ratios 1.0, switches 0, the track's own settings, its effect chain run, at the
// song tempo.
CTrk* LoadTrackFileInSlot(const CString& path, BOOL clearBubbleHelp, HWND progressWindow, double songTempo);

// Writes the track to its own path, with its switches, ratios and tempo as they stand, while it is
// the dialog track. Only while a slot is selected (the dialog-track flag is 1) and the track has
// content. 0 when written, 1 when nothing was to be written, -1 after a message (string 34 when the
// file cannot be made, 29, 28 or 30 by the cause of a failed write).
int SaveTrackInPlace(CTrk* track);

// Clears the WAV options the song keeps for the slot (0..15, or 16 for no slot) through
// clearSlotLoadOptions; any other number is left alone.
void ClearTrackSlot(int slot);
