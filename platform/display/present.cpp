// Presentation of the composed screen in an SDL2 window, scaled to fit with its aspect kept, and the
// hooks that keep it up to date from the message loops.
#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/display/display_internal.h"
#include "platform/display/display_testing.h"
#include "platform/display/gdi_internal.h"
#include "platform/display/overlay.h"
#include "platform/win/input_sdl.h"
#include "platform/win/window_table.h"

namespace plivex_display {
namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

constexpr Uint32 kFrameMs = 16;

bool g_rendererForTest = false;

// Where a popup's layer showed at the last presentation.
struct ShownLayer {
  HWND window;
  SDL_Surface* layer;
  RECT rect;
  bool operator==(const ShownLayer& o) const {
    return window == o.window && layer == o.layer && rect.left == o.rect.left && rect.top == o.rect.top &&
           rect.right == o.rect.right && rect.bottom == o.rect.bottom;
  }
};

struct Presenter {
  SDL_Window* window = nullptr;
  // Either the window's own surface is drawn into, or a renderer (when asked for: see OpenScreenWindow).
  bool surfacePath = false;
  SDL_Surface* shownSurface = nullptr;  // the window surface the picture was last put into
  int shownW = 0, shownH = 0;
  SDL_Surface* scaled = nullptr;  // the picture at the window's size, when it is scaled
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int textureW = 0, textureH = 0;
  int waitHook = 0;
  int eventHook = 0;
  Uint32 lastPresent = 0;
  std::vector<ShownLayer> shown;  // bottom up
  bool videoStartedHere = false;
  std::vector<uint32_t> frame;
  std::vector<SDL_Cursor*> cursors;
  std::string failure;  // why the window could not be opened, in SDL's words
};

Presenter& P() {
  static Presenter p;
  return p;
}

SDL_SystemCursor SystemCursorFor(HCURSOR c) {
  switch (reinterpret_cast<uintptr_t>(c)) {
    case IDC_IBEAM:
      return SDL_SYSTEM_CURSOR_IBEAM;
    case IDC_WAIT:
      return SDL_SYSTEM_CURSOR_WAIT;
    case IDC_CROSS:
      return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case IDC_SIZEALL:
      return SDL_SYSTEM_CURSOR_SIZEALL;
    case IDC_NO:
      return SDL_SYSTEM_CURSOR_NO;
    case IDC_HAND:
      return SDL_SYSTEM_CURSOR_HAND;
    case IDC_APPSTARTING:
      return SDL_SYSTEM_CURSOR_WAITARROW;
    default:
      return SDL_SYSTEM_CURSOR_ARROW;
  }
}

void ShowCursorShape(HCURSOR c) {
  Presenter& p = P();
  if (!p.window) return;
  if (!c) {
    SDL_ShowCursor(SDL_DISABLE);
    return;
  }
  SDL_ShowCursor(SDL_ENABLE);
  SDL_Cursor* cursor = SDL_CreateSystemCursor(SystemCursorFor(c));
  if (!cursor) return;
  SDL_SetCursor(cursor);
  p.cursors.push_back(cursor);
  // Keep the shapes of the last few changes only.
  while (p.cursors.size() > 4) {
    SDL_FreeCursor(p.cursors.front());
    p.cursors.erase(p.cursors.begin());
  }
}

// The popups' layers as they show now, bottom up.
std::vector<ShownLayer> ShownLayers() {
  Screen& s = TheScreen();
  std::vector<ShownLayer> shown;
  const std::vector<HWND> z = plivex_win::TopLevelZOrder();
  for (auto it = z.rbegin(); it != z.rend(); ++it) {
    auto layer = s.layers.find(*it);
    if (layer == s.layers.end() || !IsWindow(*it) || !IsWindowVisible(*it) || DrawsToFramebuffer(*it))
      continue;
    RECT r{};
    GetWindowRect(*it, &r);
    shown.push_back(ShownLayer{*it, layer->second, r});
  }
  return shown;
}

// Popups that came, went, moved or changed places: where they were and where they are changed.
void MarkMovedLayers(std::vector<ShownLayer>& shown) {
  std::vector<ShownLayer> now = ShownLayers();
  if (now == shown) return;
  for (const auto* list : {&shown, &now})
    for (const ShownLayer& l : *list) MarkChangedRect(l.rect);
  shown = std::move(now);
}

// Where the picture lands in a window of another size: as large as fits, its aspect kept, centred.
struct PictureFit {
  int x, y, w, h;
};

PictureFit FitPicture(int pictureW, int pictureH, int windowW, int windowH) {
  if (static_cast<int64_t>(windowW) * pictureH > static_cast<int64_t>(windowH) * pictureW) {
    const int w = std::max(1, static_cast<int>(static_cast<int64_t>(pictureW) * windowH / pictureH));
    return PictureFit{(windowW - w) / 2, 0, w, windowH};
  }
  const int h = std::max(1, static_cast<int>(static_cast<int64_t>(pictureH) * windowW / pictureW));
  return PictureFit{0, (windowH - h) / 2, windowW, h};
}

// The window pixels that show `area` of the picture: those whose nearest picture pixel is in it.
SDL_Rect WindowRectOf(const PictureFit& fit, int pictureW, int pictureH, const SDL_Rect& area) {
  const auto first = [](int at, int windowSpan, int pictureSpan) {
    return static_cast<int>((static_cast<int64_t>(at) * windowSpan + pictureSpan - 1) / pictureSpan);
  };
  const int x0 = first(area.x, fit.w, pictureW), x1 = first(area.x + area.w, fit.w, pictureW);
  const int y0 = first(area.y, fit.h, pictureH), y1 = first(area.y + area.h, fit.h, pictureH);
  return SDL_Rect{fit.x + x0, fit.y + y0, x1 - x0, y1 - y0};
}

// The picture pixel a window pixel shows; the bars around the picture count as its nearest edge.
SDL_Point WindowToPicture(const PictureFit& fit, int pictureW, int pictureH, int x, int y) {
  const auto along = [](int at, int start, int windowSpan, int pictureSpan) {
    const int64_t v = static_cast<int64_t>(at - start) * pictureSpan;
    return std::clamp(static_cast<int>(v < 0 ? -1 : v / windowSpan), 0, pictureSpan - 1);
  };
  return SDL_Point{along(x, fit.x, fit.w, pictureW), along(y, fit.y, fit.h, pictureH)};
}

// Composes and puts what changed into the window surface, scaled to fit with its aspect kept, and shows
// those window pixels alone.
bool UploadToSurface(bool all) {
  Presenter& p = P();
  SDL_Surface* surface = SDL_GetWindowSurface(p.window);
  if (!surface) return false;
  const ScreenMode m = CurrentScreenMode();
  const size_t pixels = static_cast<size_t>(m.width) * static_cast<size_t>(m.height);
  // A new surface (the window was resized) holds nothing yet, the bars around the picture included.
  const bool fresh = surface != p.shownSurface || surface->w != p.shownW || surface->h != p.shownH ||
                     p.frame.size() != pixels;
  if (fresh) {
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    p.shownSurface = surface;
    p.shownW = surface->w;
    p.shownH = surface->h;
  }
  Screen& s = TheScreen();
  const SDL_Rect whole{0, 0, m.width, m.height};
  const SDL_Rect area = all || fresh ? whole : s.dirty;
  s.dirty = SDL_Rect{0, 0, 0, 0};
  if (SDL_RectEmpty(&area)) return true;
  ComposeArea(p.frame, area);
  SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormatFrom(p.frame.data(), m.width, m.height, 32,
                                                            m.width * 4, SDL_PIXELFORMAT_RGB888);
  if (!picture) return false;
  const PictureFit fit = FitPicture(m.width, m.height, surface->w, surface->h);
  SDL_Rect to = WindowRectOf(fit, m.width, m.height, area);
  if (fit.w == m.width && fit.h == m.height) {
    SDL_Rect from = area;
    SDL_BlitSurface(picture, &from, surface, &to);
  } else {
    // Nearest pixel, by the same sums the mouse is mapped back with (WindowToPicture).
    if (!p.scaled || p.scaled->w != surface->w || p.scaled->h != surface->h) {
      if (p.scaled) SDL_FreeSurface(p.scaled);
      p.scaled = SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_RGB888);
    }
    if (p.scaled) {
      std::vector<int> column(static_cast<size_t>(to.w));
      for (int x = 0; x < to.w; ++x)
        column[static_cast<size_t>(x)] =
            static_cast<int>(static_cast<int64_t>(to.x + x - fit.x) * m.width / fit.w);
      for (int y = to.y; y < to.y + to.h; ++y) {
        const int64_t sy = static_cast<int64_t>(y - fit.y) * m.height / fit.h;
        const uint32_t* src = p.frame.data() + static_cast<size_t>(sy) * static_cast<size_t>(m.width);
        auto* dst = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(p.scaled->pixels) +
                                                static_cast<ptrdiff_t>(y) * p.scaled->pitch) +
                    to.x;
        for (int x = 0; x < to.w; ++x) dst[x] = src[column[static_cast<size_t>(x)]];
      }
      SDL_Rect from = to;
      SDL_BlitSurface(p.scaled, &from, surface, &to);
    }
  }
  SDL_FreeSurface(picture);
  if (fresh || SDL_RectEquals(&area, &whole)) return SDL_UpdateWindowSurface(p.window) == 0;
  return SDL_UpdateWindowSurfaceRects(p.window, &to, 1) == 0;
}

// Composes and uploads what changed since the last presentation (everything with `all`), then presents.
bool Upload(bool all) {
  Presenter& p = P();
  if (p.surfacePath) return p.window && UploadToSurface(all);
  if (!p.renderer) return false;
  const ScreenMode m = CurrentScreenMode();
  const bool fresh = !p.texture || p.textureW != m.width || p.textureH != m.height ||
                     p.frame.size() != static_cast<size_t>(m.width) * static_cast<size_t>(m.height);
  if (!p.texture || p.textureW != m.width || p.textureH != m.height) {
    if (p.texture) SDL_DestroyTexture(p.texture);
    p.texture =
        SDL_CreateTexture(p.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, m.width, m.height);
    p.textureW = m.width;
    p.textureH = m.height;
    SDL_RenderSetLogicalSize(p.renderer, m.width, m.height);
  }
  if (!p.texture) return false;
  Screen& s = TheScreen();
  const SDL_Rect area = all || fresh ? SDL_Rect{0, 0, m.width, m.height} : s.dirty;
  s.dirty = SDL_Rect{0, 0, 0, 0};
  if (!SDL_RectEmpty(&area)) {
    ComposeArea(p.frame, area);
    const uint32_t* first = p.frame.data() + static_cast<size_t>(area.y) * static_cast<size_t>(m.width) +
                            static_cast<size_t>(area.x);
    SDL_UpdateTexture(p.texture, &area, first, m.width * 4);
  }
  SDL_SetRenderDrawColor(p.renderer, 0, 0, 0, 255);
  SDL_RenderClear(p.renderer);
  SDL_RenderCopy(p.renderer, p.texture, nullptr, nullptr);
  SDL_RenderPresent(p.renderer);
  return true;
}

bool PresentChanges(Uint32 now) {
  Presenter& p = P();
  Guard g(DisplayLock());
  // Popups come, go and move without touching the framebuffer; what they cover then changed too.
  MarkMovedLayers(p.shown);
  if (SDL_RectEmpty(&TheScreen().dirty)) return false;  // nothing changed: nothing to compose or upload
  p.lastPresent = now;
  return Upload(false);
}

void PresentIfDue() {
  Presenter& p = P();
  if (!p.window) return;
  const Uint32 now = SDL_GetTicks();
  if (now - p.lastPresent < kFrameMs) return;
  PresentChanges(now);
}

// SDL's drivers that show nothing: "evdev" is its dummy driver with keyboard input from the console.
bool IsHeadlessDriver(const char* name) {
  return name && (SDL_strcasecmp(name, "offscreen") == 0 || SDL_strcasecmp(name, "dummy") == 0 ||
                  SDL_strcasecmp(name, "evdev") == 0);
}

// Starts SDL's video. Without a display SDL falls back to a driver that shows nothing, and the program
// would run with a window nobody sees; so unless a driver was asked for (SDL_VIDEODRIVER, as the tests
// do), only the drivers that show something are tried, and when none starts `why` gets their reasons.
bool StartVideo(std::string* why) {
  const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  if (asked && *asked) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    *why = SDL_GetError();
    return false;
  }
  // A display server that a busy machine keeps from answering at once refuses now and then: a few
  // rounds, a moment apart, before the window is given up.
  constexpr int kRounds = 4;
  constexpr Uint32 kPauseMs = 250;
  std::string reasons;
  for (int round = 0; round < kRounds; ++round) {
    if (round > 0) SDL_Delay(kPauseMs);
    reasons.clear();
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
      const char* name = SDL_GetVideoDriver(i);
      if (!name || IsHeadlessDriver(name)) continue;
      // Each driver is started once and kept: a probe (SDL_VideoInit, SDL_VideoQuit) followed by a
      // second start leaves X11 "not available" on about half the starts of a busy machine.
      SDL_SetHint(SDL_HINT_VIDEODRIVER, name);
      const bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
      if (!started) reasons += (reasons.empty() ? "" : "; ") + std::string(SDL_GetError());
      SDL_ResetHint(SDL_HINT_VIDEODRIVER);
      if (started) return true;
    }
    if (reasons.empty()) break;  // nothing to try
  }
  *why = reasons.empty() ? "no video driver" : reasons;
  return false;
}

// The window's own surface where the driver shows it itself: X11 then sends the server only the changed
// rectangles, where a renderer draws and swaps the whole window for each frame (without a graphics card,
// on the processor, through Mesa's llvmpipe). Drivers with no surface of their own (Wayland, KMS) would
// make one through a renderer anyway: they keep the renderer, which scales on the graphics card too.
bool UsesWindowSurface(const char* driver) {
  return driver && (IsHeadlessDriver(driver) || SDL_strcasecmp(driver, "x11") == 0);
}

// A window of another size than the picture: the mouse is where the picture pixel under it is, as the
// renderer's logical size does on its path. The event is translated here, moved; true when it was.
bool MapMouseToPicture(const SDL_Event& e) {
  Presenter& p = P();
  if (!p.surfacePath || !p.window) return false;
  if (e.type != SDL_MOUSEMOTION && e.type != SDL_MOUSEBUTTONDOWN && e.type != SDL_MOUSEBUTTONUP) return false;
  int w = 0, h = 0;
  SDL_GetWindowSize(p.window, &w, &h);
  if (w <= 0 || h <= 0) return false;
  const ScreenMode m = CurrentScreenMode();
  const PictureFit fit = FitPicture(m.width, m.height, w, h);
  if (fit.x == 0 && fit.y == 0 && fit.w == m.width && fit.h == m.height) return false;
  SDL_Event moved = e;
  int& x = e.type == SDL_MOUSEMOTION ? moved.motion.x : moved.button.x;
  int& y = e.type == SDL_MOUSEMOTION ? moved.motion.y : moved.button.y;
  const SDL_Point at = WindowToPicture(fit, m.width, m.height, x, y);
  x = at.x;
  y = at.y;
  plivex_win::TranslateSdlEvent(moved);
  return true;
}

}  // namespace

std::string ScreenWindowFailure() { return P().failure; }

RECT ScreenChangedArea() {
  Guard g(DisplayLock());
  const SDL_Rect& d = TheScreen().dirty;
  return SDL_RectEmpty(&d) ? RECT{} : RECT{d.x, d.y, d.x + d.w, d.y + d.h};
}

bool PresentChangesNow() { return P().window && PresentChanges(SDL_GetTicks()); }

std::vector<uint32_t> PresentedPicture() {
  Presenter& p = P();
  std::vector<uint32_t> out;
  const ScreenMode m = CurrentScreenMode();
  if (p.surfacePath) {
    int w = 0, h = 0;
    const std::vector<uint32_t> window = WindowPixels(&w, &h);
    if (window.empty()) return out;
    // Each picture pixel where the window shows it first.
    const PictureFit fit = FitPicture(m.width, m.height, w, h);
    out.resize(static_cast<size_t>(m.width) * static_cast<size_t>(m.height));
    for (int y = 0; y < m.height; ++y) {
      for (int x = 0; x < m.width; ++x) {
        const SDL_Rect at = WindowRectOf(fit, m.width, m.height, SDL_Rect{x, y, 1, 1});
        out[static_cast<size_t>(y) * static_cast<size_t>(m.width) + static_cast<size_t>(x)] =
            window[static_cast<size_t>(std::min(at.y, h - 1)) * static_cast<size_t>(w) +
                   static_cast<size_t>(std::min(at.x, w - 1))];
      }
    }
    return out;
  }
  if (!p.renderer) return out;
  out.resize(static_cast<size_t>(m.width) * static_cast<size_t>(m.height));
  SDL_Rect all{0, 0, m.width, m.height};
  if (SDL_RenderReadPixels(p.renderer, &all, SDL_PIXELFORMAT_RGB888, out.data(), m.width * 4) != 0)
    out.clear();
  for (uint32_t& v : out) v &= 0xFFFFFF;
  return out;
}

std::vector<uint32_t> WindowPixels(int* width, int* height) {
  Presenter& p = P();
  std::vector<uint32_t> out;
  *width = *height = 0;
  SDL_Surface* surface = p.surfacePath && p.window ? SDL_GetWindowSurface(p.window) : nullptr;
  if (!surface) return out;
  out.resize(static_cast<size_t>(surface->w) * static_cast<size_t>(surface->h));
  if (SDL_ConvertPixels(surface->w, surface->h, surface->format->format, surface->pixels, surface->pitch,
                        SDL_PIXELFORMAT_RGB888, out.data(), surface->w * 4) != 0) {
    out.clear();
    return out;
  }
  for (uint32_t& v : out) v &= 0xFFFFFF;
  *width = surface->w;
  *height = surface->h;
  return out;
}

void UseRendererForTest(bool renderer) { g_rendererForTest = renderer; }

void EnsureWindowHooks() { EnsurePaintHandler(); }

SDL_Surface* GetTopLayer() {
  Guard g(DisplayLock());
  Screen& s = TheScreen();
  const ScreenMode m = s.mode;
  if (!s.topLayer || s.topLayer->w != m.width || s.topLayer->h != m.height) {
    if (s.topLayer) SDL_FreeSurface(s.topLayer);
    s.topLayer = SDL_CreateRGBSurfaceWithFormat(0, m.width, m.height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (s.topLayer) SDL_FillRect(s.topLayer, nullptr, 0);
  }
  return s.topLayer;
}

void MarkScreenChanged() { MarkChanged(); }

bool OpenScreenWindow(const char* title, bool fullscreen) {
  Presenter& p = P();
  if (p.window) return true;
  p.failure.clear();
  EnsureWindowHooks();
  if (!SDL_WasInit(SDL_INIT_VIDEO)) {
    if (!StartVideo(&p.failure)) return false;
    p.videoStartedHere = true;
  }
  const ScreenMode m = CurrentScreenMode();
  // Fit the window on the desktop; the picture is scaled into it.
  int w = m.width, h = m.height;
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
    while (w > usable.w || h > usable.h) {
      w = w * 9 / 10;
      h = h * 9 / 10;
    }
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  const bool headless = IsHeadlessDriver(driver);
  p.surfacePath = !g_rendererForTest && UsesWindowSurface(driver);
  // The window surface is then the window's own memory, not a texture of a renderer SDL makes for it.
  if (headless || p.surfacePath) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  Uint32 flags = SDL_WINDOW_RESIZABLE | (fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  p.window =
      SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
  if (!p.window) {
    p.failure = SDL_GetError();
    return false;
  }
  if (!p.surfacePath) {
    // Headless drivers have no graphics card behind them: draw in software there.
    p.renderer = headless ? nullptr : SDL_CreateRenderer(p.window, -1, 0);
    if (!p.renderer) p.renderer = SDL_CreateRenderer(p.window, -1, SDL_RENDERER_SOFTWARE);
  }
  if (p.surfacePath ? !SDL_GetWindowSurface(p.window) : !p.renderer) {
    p.failure = SDL_GetError();
    SDL_DestroyWindow(p.window);
    p.window = nullptr;
    return false;
  }
  p.waitHook = AddWaitHook(PresentIfDue);
  p.eventHook = plivex_win::AddSdlEventHook([](const SDL_Event& e) {
    if (e.type == SDL_WINDOWEVENT &&
        (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED))
      MarkChanged();
    return MapMouseToPicture(e);
  });
  plivex_win::SetCursorShownHandler(ShowCursorShape);
  PresentScreen();
  return true;
}

void CloseScreenWindow() {
  Presenter& p = P();
  if (!p.window) return;
  RemoveWaitHook(p.waitHook);
  plivex_win::RemoveSdlEventHook(p.eventHook);
  plivex_win::SetCursorShownHandler(nullptr);
  for (SDL_Cursor* c : p.cursors) SDL_FreeCursor(c);
  p.cursors.clear();
  if (p.texture) SDL_DestroyTexture(p.texture);
  if (p.renderer) SDL_DestroyRenderer(p.renderer);
  if (p.scaled) SDL_FreeSurface(p.scaled);
  SDL_DestroyWindow(p.window);
  p.scaled = nullptr;
  p.shownSurface = nullptr;
  p.shownW = p.shownH = 0;
  p.surfacePath = false;
  p.texture = nullptr;
  p.renderer = nullptr;
  p.window = nullptr;
  p.textureW = p.textureH = 0;
  if (p.videoStartedHere) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    p.videoStartedHere = false;
  }
}

bool PresentScreen() {
  Guard g(DisplayLock());
  P().shown = ShownLayers();
  P().lastPresent = SDL_GetTicks();
  return Upload(true);
}

}  // namespace plivex_display
