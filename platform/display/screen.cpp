// The virtual screen: mode, framebuffer, screen palette, popup layers, composition and captures.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/display/ddraw.h"
#include "platform/display/display_internal.h"
#include "platform/win/window_table.h"

namespace plivex_display {
namespace {

// The 20 colours Windows keeps in every palette.
constexpr BYTE kStaticLow[10][3] = {{0, 0, 0},       {128, 0, 0},    {0, 128, 0},   {128, 128, 0},
                                    {0, 0, 128},     {128, 0, 128},  {0, 128, 128}, {192, 192, 192},
                                    {192, 220, 192}, {166, 202, 240}};
constexpr BYTE kStaticHigh[10][3] = {{255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},
                                     {0, 255, 0},     {255, 255, 0},   {0, 0, 255},     {255, 0, 255},
                                     {0, 255, 255},   {255, 255, 255}};

// Fills the first ten and last ten entries with the static colours and leaves indices 10 to 245
// black. The high table starts at 246, so its tenth colour, white, lands on 255.
void DefaultPalette(PALETTEENTRY* p) {
  for (int i = 0; i < 256; ++i) p[i] = PALETTEENTRY{0, 0, 0, 0};
  for (int i = 0; i < 10; ++i) {
    p[i] = PALETTEENTRY{kStaticLow[i][0], kStaticLow[i][1], kStaticLow[i][2], 0};
    p[246 + i] = PALETTEENTRY{kStaticHigh[i][0], kStaticHigh[i][1], kStaticHigh[i][2], 0};
  }
}

// Records that the first-use setup in TheScreen has begun, not that it has finished.
bool g_screenReady = false;

// The two writers append the low byte first by shifting, so the bytes in the file do not depend on
// the byte order of the machine.
void PutLE16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void PutLE32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Lays one straight-alpha ARGB pixel over an opaque one. Adding 127 before dividing by 255 rounds
// to nearest: 255 over 0 with alpha 128 gives (32640 + 127) / 255 = 128. The two early returns
// leave fully opaque and fully clear pixels exact.
uint32_t Blend(uint32_t under, uint32_t argb) {
  const uint32_t a = argb >> 24;
  if (a == 255) return argb & 0xFFFFFF;
  if (a == 0) return under;
  auto mix = [&](int shift) {
    const uint32_t u = (under >> shift) & 0xFF, o = (argb >> shift) & 0xFF;
    return ((o * a + u * (255 - a) + 127) / 255) << shift;
  };
  return mix(16) | mix(8) | mix(0);
}

// The part of a layer at (left, top) that falls inside `area`.
void ComposeLayer(std::vector<uint32_t>& out, int screenW, const SDL_Rect& area, SDL_Surface* s, int left,
                  int top) {
  // The output holds the whole screen in rows of screenW pixels, not just the area, so it is
  // indexed with screen coordinates while the layer is read with its own.
  for (int y = 0; y < s->h; ++y) {
    const int sy = top + y;
    if (sy < area.y || sy >= area.y + area.h) continue;
    const uint32_t* row =
        reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) + y * s->pitch);
    // Starts at the first layer column inside the area. With left = -10 and area.x = 0, x begins
    // at 10, so sx is never left of the area and only the right edge needs testing in the loop.
    for (int x = std::max(0, area.x - left); x < s->w; ++x) {
      const int sx = left + x;
      if (sx >= area.x + area.w) break;
      uint32_t& d = out[static_cast<size_t>(sy) * static_cast<size_t>(screenW) + static_cast<size_t>(sx)];
      d = Blend(d, row[x]);
    }
  }
}

}  // namespace

// The lock is recursive because locked functions call one another: ConfigureScreen holds it while
// SetMode takes it again, and Compose does the same with ComposeArea.
std::recursive_mutex& DisplayLock() {
  static std::recursive_mutex lock;
  return lock;
}

// The screen owns its popup layers and the top layer, so they are released here.
Screen::~Screen() {
  for (auto& [hwnd, layer] : layers) SDL_FreeSurface(layer);
  if (topLayer) SDL_FreeSurface(topLayer);
}

// Rounds a row up to a multiple of four bytes and then adds the mode's padding; a negative padding
// counts as none. Five pixels of three bytes make 15, which becomes 16. The padding comes from the
// current screen mode, whatever surface the pitch is for.
int PitchFor(int width, PixelKind kind) {
  const int row = width * BytesPerPixel(kind);
  return ((row + 3) & ~3) + std::max(0, TheScreen().mode.pitchPadding);
}

// Returns the one screen, and on first use gives it the default palette and the mode from the
// environment.
Screen& TheScreen() {
  static Screen screen;
  if (!g_screenReady) {
    // Must be set before SetMode, which calls TheScreen itself; with the flag still false that
    // call would start the setup again and recurse without end.
    g_screenReady = true;
    DefaultPalette(screen.palette);
    SetMode(DefaultScreenMode());
  }
  return screen;
}

// Installs a mode after forcing it into range: each side is held to 1 to 8192, and an unknown
// depth becomes 32. The palette is left alone; ConfigureScreen resets it when that is wanted.
void SetMode(const ScreenMode& requested) {
  Screen& s = TheScreen();
  std::lock_guard<std::recursive_mutex> g(DisplayLock());
  ScreenMode mode = requested;
  mode.width = std::clamp(mode.width, 1, 8192);
  mode.height = std::clamp(mode.height, 1, 8192);
  if (mode.depth != 8 && mode.depth != 16 && mode.depth != 24) mode.depth = 32;
  // Stored before the pitch is worked out, because PitchFor reads the padding from the stored
  // mode.
  s.mode = mode;
  s.kind = KindForDepth(mode.depth, mode.green565);
  s.pitch = PitchFor(mode.width, s.kind);
  // Clears the framebuffer and may move its storage, so a PixelTarget obtained earlier from
  // ScreenTarget must not be used after a mode change.
  s.frame.assign(static_cast<size_t>(s.pitch) * static_cast<size_t>(mode.height), 0);
  ++s.modeSerial;
  // Each registered surface is marked lost and its pixels zeroed. The primary is skipped in the
  // clearing because its target is the framebuffer, which has just been cleared.
  for (SurfaceData* d : s.surfaces) {
    d->lost = true;
    if (!d->primary) std::fill(d->pixels.begin(), d->pixels.end(), 0);
  }
  MarkChanged();
}

PixelTarget ScreenTarget() {
  Screen& s = TheScreen();
  PixelTarget t;
  t.bits = s.frame.data();
  t.width = s.mode.width;
  t.height = s.mode.height;
  t.pitch = s.pitch;
  t.kind = s.kind;
  t.palette = s.palette;
  return t;
}

PixelTarget SurfaceData::Target() {
  // The primary surface draws straight into the framebuffer, so its own pixels, size and pitch are
  // not consulted.
  if (primary) return ScreenTarget();
  PixelTarget t;
  t.bits = pixels.data();
  t.width = width;
  t.height = height;
  t.pitch = pitch;
  t.kind = kind;
  t.palette = TheScreen().palette;
  return t;
}

void MarkChanged() {
  Screen& s = TheScreen();
  s.dirty = SDL_Rect{0, 0, s.mode.width, s.mode.height};
}

// Grows the dirty area by the part of r on the screen; a rectangle wholly outside changes nothing.
// The area is a single bounding box, so 10x10 changes at (0, 0) and (90, 90) together mark 100x100
// pixels.
void MarkChangedRect(const RECT& r) {
  Screen& s = TheScreen();
  const SDL_Rect screen{0, 0, s.mode.width, s.mode.height};
  const SDL_Rect area{r.left, r.top, r.right - r.left, r.bottom - r.top};
  SDL_Rect on;
  if (!SDL_IntersectRect(&area, &screen, &on)) return;
  if (SDL_RectEmpty(&s.dirty)) {
    s.dirty = on;
  } else {
    SDL_UnionRect(&s.dirty, &on, &s.dirty);
  }
}

ScreenMode DefaultScreenMode() {
  ScreenMode m;
  const char* env = std::getenv("PLIVEX_SCREEN");
  if (!env || !*env) return m;
  int w = 0, h = 0, d = 0;
  const int n = std::sscanf(env, "%dx%dx%d", &w, &h, &d);
  // Width and height are accepted or refused as a pair, while the depth is judged on its own:
  // "100x100x8" keeps the default size but still selects 8 bits.
  if (n >= 2 && w >= 320 && h >= 200 && w <= 8192 && h <= 8192) {
    m.width = w;
    m.height = h;
  }
  if (n == 3) {
    switch (d) {
      case 8:
      case 24:
      case 32:
        m.depth = d;
        break;
      // Plain 16 means the 5-6-5 layout. The values 565 and 555 name the layout and are both
      // stored as depth 16, the value SetMode accepts.
      case 16:
      case 565:
        m.depth = 16;
        m.green565 = true;
        break;
      case 555:
        m.depth = 16;
        m.green565 = false;
        break;
      default:
        break;
    }
  }
  return m;
}

void ConfigureScreen(const ScreenMode& mode) {
  std::lock_guard<std::recursive_mutex> g(DisplayLock());
  DefaultPalette(TheScreen().palette);
  SetMode(mode);
}

ScreenMode CurrentScreenMode() {
  std::lock_guard<std::recursive_mutex> g(DisplayLock());
  return TheScreen().mode;
}

void GetScreenPalette(PALETTEENTRY out[256]) {
  std::lock_guard<std::recursive_mutex> g(DisplayLock());
  std::memcpy(out, TheScreen().palette, sizeof(PALETTEENTRY) * 256);
}

void SetScreenPalette(int first, int count, const PALETTEENTRY* entries) {
  std::lock_guard<std::recursive_mutex> g(DisplayLock());
  Screen& s = TheScreen();
  // Entries falling outside 0 to 255 are skipped, but the source index still advances: with first
  // = -2, entries[2] goes to index 0. The caller's array must hold count entries even then.
  for (int i = 0; i < count; ++i) {
    const int at = first + i;
    if (at >= 0 && at < 256) s.palette[at] = entries[i];
  }
  // An 8-bit pixel stores only an index, so a palette change can alter the look of any pixel
  // without the framebuffer being written.
  MarkChanged();
}

// Decides where a window's drawing goes. No window at all, the main window and those whose top
// level is the main window use the framebuffer; other top-level windows get a layer.
bool DrawsToFramebuffer(HWND hwnd) {
  if (!hwnd) return true;
  HWND top = plivex_win::TopLevelOf(hwnd);
  return top && top == GetMainWindow();
}

// Finds or makes the pixel layer of a popup, sized to its window rectangle. The map in Screen
// keeps ownership, and a later call after a resize frees the old surface, so callers should not
// hold on to the pointer.
SDL_Surface* LayerFor(HWND top) {
  if (!top || DrawsToFramebuffer(top)) return nullptr;
  RECT r{};
  if (!GetWindowRect(top, &r)) return nullptr;
  // A window with no extent still gets a surface of 1x1.
  const int w = std::max<LONG>(1, r.right - r.left), h = std::max<LONG>(1, r.bottom - r.top);
  Screen& s = TheScreen();
  auto it = s.layers.find(top);
  if (it != s.layers.end() && it->second->w == w && it->second->h == h) return it->second;
  SDL_Surface* made = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
  // Returning before the map is touched leaves an existing layer of the old size in place when the
  // new one cannot be made.
  if (!made) return nullptr;
  SDL_FillRect(made, nullptr, 0);
  if (it != s.layers.end()) {
    SDL_Surface* old = it->second;
    // Blending is turned off so that the old pixels are copied with their alpha. Whatever the old
    // layer did not cover stays fully transparent, and whatever no longer fits is cut off.
    SDL_SetSurfaceBlendMode(old, SDL_BLENDMODE_NONE);
    SDL_BlitSurface(old, nullptr, made, nullptr);
    SDL_FreeSurface(old);
    it->second = made;
  } else {
    s.layers[top] = made;
  }
  return made;
}

PixelTarget LayerTarget(SDL_Surface* layer) {
  PixelTarget t;
  if (!layer) return t;
  t.bits = static_cast<uint8_t*>(layer->pixels);
  t.width = layer->w;
  t.height = layer->h;
  t.pitch = layer->pitch;
  t.kind = PixelKind::Argb32;
  t.palette = TheScreen().palette;
  return t;
}

// The lock is held across sizing and drawing, so the mode cannot change between the two.
void Compose(std::vector<uint32_t>& out) {
  std::lock_guard<std::recursive_mutex> g(DisplayLock());
  const ScreenMode& m = TheScreen().mode;
  out.assign(static_cast<size_t>(m.width) * static_cast<size_t>(m.height), 0);
  ComposeArea(out, SDL_Rect{0, 0, m.width, m.height});
}

// Redraws only the wanted part of an existing picture: first the framebuffer, then the popup
// layers, then the top layer. Pixels outside the area keep what they had, unless the buffer has
// the wrong size and is started afresh in black.
void ComposeArea(std::vector<uint32_t>& out, const SDL_Rect& wanted) {
  std::lock_guard<std::recursive_mutex> g(DisplayLock());
  Screen& s = TheScreen();
  const int w = s.mode.width, h = s.mode.height;
  if (out.size() != static_cast<size_t>(w) * static_cast<size_t>(h))
    out.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  const SDL_Rect screen{0, 0, w, h};
  SDL_Rect area;
  if (!SDL_IntersectRect(&wanted, &screen, &area)) return;
  PixelTarget fb = ScreenTarget();
  for (int y = area.y; y < area.y + area.h; ++y) {
    uint32_t* row = out.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
    // A 32-bit row is read directly as blue, green and red bytes. The other formats go through
    // Get, whose COLORREF has red in its lowest byte, so the channels are put into 0x00RRGGBB
    // order again.
    if (fb.kind == PixelKind::Xrgb32) {
      const uint8_t* src = fb.Row(y);
      for (int x = area.x; x < area.x + area.w; ++x)
        row[x] = static_cast<uint32_t>(src[4 * x] | (src[4 * x + 1] << 8) | (src[4 * x + 2] << 16));
    } else {
      for (int x = area.x; x < area.x + area.w; ++x) {
        const COLORREF c = fb.Get(x, y);
        row[x] = (static_cast<uint32_t>(GetRValue(c)) << 16) | (static_cast<uint32_t>(GetGValue(c)) << 8) |
                 GetBValue(c);
      }
    }
  }
  // Forget the layers of windows that are gone; draw the others from the bottom up.
  for (auto it = s.layers.begin(); it != s.layers.end();) {
    // A layer is also dropped when its window has come to draw to the framebuffer, since its old
    // contents would otherwise cover the new drawing. erase hands back the next iterator, so the
    // loop advances only in the other branch.
    if (!IsWindow(it->first) || DrawsToFramebuffer(it->first)) {
      SDL_FreeSurface(it->second);
      it = s.layers.erase(it);
    } else {
      ++it;
    }
  }
  std::vector<HWND> z = plivex_win::TopLevelZOrder();
  for (auto it = z.rbegin(); it != z.rend(); ++it) {
    auto layer = s.layers.find(*it);
    // A hidden window is passed over but keeps its layer, so its contents are there when it is
    // shown again.
    if (layer == s.layers.end() || !IsWindowVisible(*it)) continue;
    RECT r{};
    GetWindowRect(*it, &r);
    ComposeLayer(out, w, area, layer->second, r.left, r.top);
  }
  if (s.topLayer) ComposeLayer(out, w, area, s.topLayer, 0, 0);
}

std::vector<uint32_t> CaptureScreen() {
  std::vector<uint32_t> out;
  Compose(out);
  return out;
}

COLORREF CaptureScreenPixel(int x, int y) {
  std::vector<uint32_t> all = CaptureScreen();
  const ScreenMode m = CurrentScreenMode();
  if (x < 0 || y < 0 || x >= m.width || y >= m.height) return 0xFFFFFFFF;
  const uint32_t v = all[static_cast<size_t>(y) * static_cast<size_t>(m.width) + static_cast<size_t>(x)];
  // The composed value has red in bits 16 to 23 while a COLORREF has it lowest: 0x00FF8000 comes
  // back as 0x000080FF.
  return RGB(static_cast<BYTE>(v >> 16), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v));
}

bool SaveScreenBmp(const std::string& path) {
  std::vector<uint32_t> px = CaptureScreen();
  const ScreenMode m = CurrentScreenMode();
  // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and takes 16.
  const uint32_t rowBytes = (static_cast<uint32_t>(m.width) * 3 + 3) & ~3u;
  const uint32_t imageBytes = rowBytes * static_cast<uint32_t>(m.height);
  std::vector<uint8_t> b;
  b.reserve(54 + imageBytes);
  b.push_back('B');
  b.push_back('M');
  PutLE32(b, 54 + imageBytes);
  PutLE32(b, 0);
  // The pixels start after the 14-byte file header and the 40-byte info header, which makes 54.
  PutLE32(b, 54);
  PutLE32(b, 40);
  PutLE32(b, static_cast<uint32_t>(m.width));
  PutLE32(b, static_cast<uint32_t>(m.height));
  PutLE16(b, 1);
  PutLE16(b, 24);
  PutLE32(b, 0);
  PutLE32(b, imageBytes);
  // Pixels per metre in both directions, which is about 96 to the inch.
  PutLE32(b, 3780);
  PutLE32(b, 3780);
  PutLE32(b, 0);
  PutLE32(b, 0);
  // A positive height in the header means the bottom row comes first, so the rows are written in
  // reverse. Each pixel goes out as blue, green, red.
  for (int y = m.height - 1; y >= 0; --y) {
    const size_t start = b.size();
    for (int x = 0; x < m.width; ++x) {
      const uint32_t v = px[static_cast<size_t>(y) * static_cast<size_t>(m.width) + static_cast<size_t>(x)];
      b.push_back(static_cast<uint8_t>(v));
      b.push_back(static_cast<uint8_t>(v >> 8));
      b.push_back(static_cast<uint8_t>(v >> 16));
    }
    while (b.size() - start < rowBytes) b.push_back(0);
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  // A path that cannot be opened leaves the stream in a failed state, so the result is false.
  return static_cast<bool>(out);
}

// Does to the surfaces what SetMode does, but leaves the mode, the framebuffer and the mode serial
// as they are.
void LoseAllSurfaces() {
  std::lock_guard<std::recursive_mutex> g(DisplayLock());
  for (SurfaceData* d : TheScreen().surfaces) {
    d->lost = true;
    if (!d->primary) std::fill(d->pixels.begin(), d->pixels.end(), 0);
  }
}

void SetRestoreFailsForTest(bool fail) {
  std::lock_guard<std::recursive_mutex> g(DisplayLock());
  TheScreen().restoreFails = fail;
}

void SetVideoMemoryForTest(uint32_t bytes) {
  std::lock_guard<std::recursive_mutex> g(DisplayLock());
  TheScreen().videoMemoryTotal = bytes;
}

}  // namespace plivex_display

int GetSystemMetrics(int index) {
  const plivex_display::ScreenMode m = plivex_display::CurrentScreenMode();
  constexpr int kCaption = 19;
  switch (index) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN:
      return m.width;
    case SM_CYSCREEN:
      return m.height;
    // Full-screen height is the client height under a caption: 581 on a screen 600 high.
    case SM_CYFULLSCREEN:
      return m.height - kCaption;  // no task bar on the virtual screen
    case SM_CYCAPTION:
      return kCaption;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
      return 16;
    case SM_CXBORDER:
    case SM_CYBORDER:
      return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
      return 3;
    case SM_CXEDGE:
    case SM_CYEDGE:
      return 2;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
      return 32;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
      return 4;
    case SM_CMOUSEBUTTONS:
      return 3;
    // Metrics not listed here report 0.
    default:
      return 0;
  }
}
