// State shared by the display's files: pixel formats, the screen, surfaces and popup layers. Not for
// use outside platform/display.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/display/screen.h"
#include "platform/win/messages.h"

class IDirectDrawClipper;
class IDirectDrawPalette;

namespace plivex_display {

enum class PixelKind { Index8, Rgb555, Rgb565, Rgb24, Xrgb32, Argb32, Mono };

int BytesPerPixel(PixelKind kind);
PixelKind KindForDepth(int depth, bool green565);

// Pixels somewhere in memory, read and written as COLORREF.
struct PixelTarget {
  uint8_t* bits = nullptr;
  int width = 0;
  int height = 0;
  int pitch = 0;
  PixelKind kind = PixelKind::Xrgb32;
  const PALETTEENTRY* palette = nullptr;  // Index8: the colours the indices stand for

  bool Valid() const { return bits && width > 0 && height > 0; }
  uint8_t* Row(int y) const { return bits + static_cast<ptrdiff_t>(y) * pitch; }
  COLORREF Get(int x, int y) const;
  void Put(int x, int y, COLORREF c) const;
  uint32_t GetRaw(int x, int y) const;
  void PutRaw(int x, int y, uint32_t v) const;
};

// The raw pixel value a colour has in a format (nearest entry for Index8).
uint32_t RawFromColor(PixelKind kind, COLORREF c, const PALETTEENTRY* palette);
COLORREF ColorFromRaw(PixelKind kind, uint32_t raw, const PALETTEENTRY* palette);
int NearestPaletteIndex(const PALETTEENTRY* palette, COLORREF c);

// Everything below is guarded by this lock; it is never held while waiting for another thread.
std::recursive_mutex& DisplayLock();

class SurfaceData {
 public:
  std::vector<uint8_t> pixels;  // unused by the primary, which is the screen's framebuffer
  int width = 0;
  int height = 0;
  int pitch = 0;
  PixelKind kind = PixelKind::Xrgb32;
  DWORD caps = 0;
  bool primary = false;
  bool lost = false;
  bool locked = false;
  bool hasSourceKey = false;
  uint32_t sourceKeyLow = 0, sourceKeyHigh = 0;
  bool hasDestKey = false;
  uint32_t destKeyLow = 0, destKeyHigh = 0;
  IDirectDrawClipper* clipper = nullptr;
  IDirectDrawPalette* palette = nullptr;
  uint32_t videoBytes = 0;  // taken from the video memory on offer
  int pageLocks = 0;
  uint32_t modeSerial = 0;  // the screen mode the surface was made in
  RECT lockedRect{};        // what the last Lock handed out

  PixelTarget Target();
};

struct Screen {
  ~Screen();
  ScreenMode mode;
  PixelKind kind = PixelKind::Xrgb32;
  std::vector<uint8_t> frame;
  int pitch = 0;
  PALETTEENTRY palette[256]{};
  uint32_t modeSerial = 1;
  // What changed on the screen since the last presentation, in screen pixels (empty: nothing).
  SDL_Rect dirty{0, 0, 0, 0};
  bool restoreFails = false;
  uint32_t videoMemoryTotal = 16u << 20;
  uint32_t videoMemoryUsed = 0;
  std::vector<SurfaceData*> surfaces;
  // Top-level popups draw into layers of their own, composed above the framebuffer.
  std::map<HWND, SDL_Surface*> layers;
  SDL_Surface* topLayer = nullptr;
};

Screen& TheScreen();  // set up with DefaultScreenMode() on first use
PixelTarget ScreenTarget();
void MarkChanged();  // the whole screen
// A part of the screen, in screen pixels; clipped to the screen.
void MarkChangedRect(const RECT& r);
void SetMode(const ScreenMode& mode);  // framebuffer made again, surfaces lost
int PitchFor(int width, PixelKind kind);

// Whether a window draws into the studio's framebuffer (the main window and its children) rather
// than a popup layer.
bool DrawsToFramebuffer(HWND hwnd);
// The layer of a top-level popup, made or resized to fit its window; nullptr for studio windows.
SDL_Surface* LayerFor(HWND topLevel);
PixelTarget LayerTarget(SDL_Surface* layer);

// The composed picture as 0x00RRGGBB.
void Compose(std::vector<uint32_t>& out);
// Only `area` of it, into a picture of the whole screen's size (made so when it is not).
void ComposeArea(std::vector<uint32_t>& out, const SDL_Rect& area);

void EnsureWindowHooks();  // default painting for windows, presentation at idle

}  // namespace plivex_display
