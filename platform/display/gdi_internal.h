// GDI objects and device contexts. Not for use outside platform/display.
#pragma once

#include <string>
#include <vector>

#include "platform/display/display_internal.h"
#include "platform/display/gdi.h"

namespace plivex_display {

struct BrushData {
  UINT style = BS_SOLID;
  COLORREF color = 0;
  int patternWidth = 0;
  int patternHeight = 0;
  bool patternMono = false;
  std::vector<COLORREF> pattern;  // row by row from the top
};

struct PenData {
  int style = PS_SOLID;
  int width = 1;
  COLORREF color = 0;
};

struct BitmapData {
  int width = 0;
  int height = 0;
  bool mono = false;
  int reportedBits = 32;         // what GetObject says: the screen's depth, or 1
  std::vector<uint32_t> pixels;  // 0x00RRGGBB (mono: 0 or 1) row by row from the top
  HDC selectedInto = nullptr;

  PixelTarget Target();
};

struct PaletteData {
  std::vector<PALETTEENTRY> entries;
};

struct GdiObject {
  UINT type = 0;  // OBJ_*
  bool stock = false;
  BrushData brush;
  PenData pen;
  LOGFONTA font{};
  BitmapData bitmap;
  PaletteData palette;
};

GdiObject* FindObject(HGDIOBJ handle, UINT type);

struct DCState {
  HFONT font = nullptr;
  HBRUSH brush = nullptr;
  HPEN pen = nullptr;
  HPALETTE palette = nullptr;
  COLORREF textColor = RGB(0, 0, 0);
  COLORREF bkColor = RGB(255, 255, 255);
  int bkMode = OPAQUE;
  UINT textAlign = 0;
  POINT penPos{0, 0};
  int mapMode = MM_TEXT;
  int stretchMode = BLACKONWHITE;
  bool extraClip = false;
  RECT clipExtra{};  // logical coordinates
};

enum class DCKind { Window, Screen, Memory, Surface };

struct DCData {
  DCKind kind = DCKind::Screen;
  HWND hwnd = nullptr;
  bool wholeWindow = false;  // GetWindowDC
  bool paint = false;
  RECT paintClip{};          // BeginPaint's update rectangle, client coordinates
  HBITMAP bitmap = nullptr;  // memory DCs
  HBITMAP defaultBitmap = nullptr;
  SurfaceData* surface = nullptr;
  DCState state;
  std::vector<DCState> saved;
};

DCData* FindDC(HDC dc);
HDC CreateSurfaceDC(SurfaceData* surface);

// What a DC draws into right now: the pixels, the device offset of its logical origin and its clip
// rectangle in device (target) coordinates.
struct Resolved {
  PixelTarget target;
  int originX = 0;
  int originY = 0;
  RECT clip{};
  bool mono = false;
  bool framebuffer = false;
  bool layer = false;  // a popup's layer, whose top left corner lies at `layerAt` on the screen
  POINT layerAt{};
};
bool Resolve(DCData& dc, Resolved* out);
// A drawing through `r` is done: what it can have changed on the screen is marked (its device
// `bounds`, within the clip; without bounds, the whole clip).
void NoteDrawn(const Resolved& r);
void NoteDrawn(const Resolved& r, const RECT& bounds);

// The colour a brush gives at a device pixel (patterns are tiled from the device origin).
COLORREF BrushColorAt(const BrushData& b, const DCState& s, int x, int y, bool monoTarget);

// Fonts (text.cpp).
struct FontMetrics {
  int height = 16;
  int ascent = 13;
  int descent = 3;
  int internalLeading = 2;
  int externalLeading = 0;
  int aveCharWidth = 7;
  int maxCharWidth = 14;
};
FontMetrics MetricsOf(const LOGFONTA& lf);
int TextWidth(const LOGFONTA& lf, const std::string& text);  // Windows-1252 bytes
// Draws one line with its top-left at device (x, y) within the clip; the character at underlineAt
// (or none for -1) is underlined.
void DrawTextLine(const Resolved& r, const LOGFONTA& lf, const DCState& s, int x, int y,
                  const std::string& text, int underlineAt);
const LOGFONTA& CurrentFont(const DCData& dc);
void EnsurePaintHandler();

}  // namespace plivex_display
