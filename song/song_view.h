// What the song asks of the studio screen and of the shell while it plays. The song never draws: it
// lights slots, draws counters, meters and the track panel only through CSongView, which the studio
// screen object (CSongUI) implements. Every call here does nothing by default, so a song without a
// screen (tests, the export engine before the studio is up) can be given the base class or none.
#pragma once

class CTrk;

class CSongView {
 public:
  virtual ~CSongView() = default;

  // ---- the panel ----
  // mode 1: the tempo in the left value panel, else the pan.
  virtual void ShowTempoOrPan(int mode, int value) { (void)mode, (void)value; }
  // mode 1: the transposition in the right value panel, else the volume.
  virtual void ShowPitchOrVolume(int mode, int value) { (void)mode, (void)value; }
  virtual int IsTempoMode() { return 0; }
  // The track's name, pan, pitch and volume in the panel.
  virtual void ShowTrackInfo(CTrk* track) { (void)track; }
  virtual void ShowPanel() {}

  // ---- lights, counters and meters ----
  // Takes the slot-state words 0-27 of the song's UI state array.
  virtual void SetTrackLights(const short* uiState) { (void)uiState; }
  virtual void UpdateTrackLights() {}
  virtual void DrawAllTrackLights() {}
  virtual void DrawBeatLight(int n) { (void)n; }
  virtual void DrawBeatCounter(int n) { (void)n; }
  virtual void DrawBarCounter(int n) { (void)n; }
  virtual void DrawRemixMeters(int left, int right) { (void)left, (void)right; }
  // Transport buttons: 0 stop, 1 play, 2 record, 3 open, 4 save, 5 export.
  virtual void DrawTransportButtonLit(int button) { (void)button; }

  // ---- whole screens ----
  // 0 remixing studio, 3 credits, 4 recording studio, 6 main menu, 7 loading.
  virtual int GetScreenType() { return 7; }
  virtual void ShowRemixingStudio() {}
  // Draws every skin image and the status font once, so that the first beats of a mix do not wait
  // for images to come into video memory.
  virtual void DrawAllImages() {}
};

// The transport button the song lights when play starts.
inline constexpr int kPlayButton = 1;

// The shell's part in playback: the Windows-key suppression of the main window. The application sets
// these when it starts; until then they do nothing.
struct SongShellCalls {
  void (*suppressWindowsKey)() = nullptr;
  void (*startWindowsKeyTimer)() = nullptr;
};
SongShellCalls& GetSongShellCalls();
