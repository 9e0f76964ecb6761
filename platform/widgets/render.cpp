// Drawing the dialogs. Each window of our classes paints itself when it gets WM_PAINT: its frame,
// faces and marks are drawn with Dear ImGui into a scratch canvas (through SDL's software renderer),
// copied into the window's device context, and its texts are drawn with the display's GDI text, so the
// text a control shows is measured and drawn by the same font engine as the rest of the studio. A
// window never paints over visible windows above it, nor over its own children.
#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/display/gdi.h"
#include "platform/widgets/control_model.h"
#include "platform/widgets/dialog_internal.h"
#include "platform/widgets/icons.h"
#include "platform/widgets/menu_internal.h"
#include "platform/widgets/widget_internal.h"
#include "platform/win/window_table.h"

namespace plivex_widgets {
namespace {

// Colours of the classic look (0xRRGGBB).
constexpr uint32_t kFace = 0xC0C0C0;
constexpr uint32_t kLight = 0xDFDFDF;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kShadow = 0x808080;
constexpr uint32_t kDark = 0x000000;
constexpr uint32_t kHighlight = 0x000080;
constexpr uint32_t kCaptionLeft = 0x000080;
constexpr uint32_t kCaptionRight = 0x1084D0;
constexpr uint32_t kGrayText = 0x808080;

// Takes the bytes apart for ImGui's own packing: 0x1084D0 becomes red 16, green 132, blue 208.
ImU32 Col(uint32_t rgb, uint8_t alpha = 255) {
  return IM_COL32((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, alpha);
}

// GDI keeps red in the lowest byte, so 0x1084D0 becomes 0xD08410. Passing the constants straight
// to GDI would swap red and blue.
COLORREF Ref(uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// ---- Rectangle sets ----

std::vector<RECT> Subtract(const RECT& a, const RECT& b) {
  // Rectangles that do not touch leave `a` whole. Otherwise up to four pieces remain, none
  // overlapping: {0,0,100,100} minus {20,30,60,70} gives {0,0,100,30}, {0,70,100,100},
  // {0,30,20,70} and {60,30,100,70}. If `b` covers `a`, nothing is left.
  if (b.right <= a.left || b.left >= a.right || b.bottom <= a.top || b.top >= a.bottom) return {a};
  std::vector<RECT> out;
  if (b.top > a.top) out.push_back(RECT{a.left, a.top, a.right, b.top});
  if (b.bottom < a.bottom) out.push_back(RECT{a.left, b.bottom, a.right, a.bottom});
  const LONG top = std::max(a.top, b.top), bottom = std::min(a.bottom, b.bottom);
  if (b.left > a.left) out.push_back(RECT{a.left, top, b.left, bottom});
  if (b.right < a.right) out.push_back(RECT{b.right, top, a.right, bottom});
  return out;
}

// Cuts `b` out of every rectangle of the set and drops empty pieces. Disjoint rectangles stay
// disjoint, which matters because texts are drawn once for each of them.
void SubtractAll(std::vector<RECT>& set, const RECT& b) {
  std::vector<RECT> next;
  for (const RECT& r : set)
    for (const RECT& piece : Subtract(r, b))
      if (piece.right > piece.left && piece.bottom > piece.top) next.push_back(piece);
  set.swap(next);
}

RECT ScreenRectOf(HWND h) {
  RECT r{};
  GetWindowRect(h, &r);
  return r;
}

RECT ToClient(HWND h, RECT screen) {
  POINT a{screen.left, screen.top}, b{screen.right, screen.bottom};
  ScreenToClient(h, &a);
  ScreenToClient(h, &b);
  return RECT{a.x, a.y, b.x, b.y};
}

// The open list is found through the mouse capture, so a combo box that has lost the capture no
// longer counts as dropped for painting.
ComboBoxControl* DroppedCombo() {
  HWND cap = GetCapture();
  auto* c = ControlAs<ComboBoxControl>(cap);
  return c && c->IsDropped() ? c : nullptr;
}

RECT DropScreenRect(ComboBoxControl* c) {
  RECT d = c->DropRect();
  POINT a{d.left, d.top}, b{d.right, d.bottom};
  ClientToScreen(c->Hwnd(), &a);
  ClientToScreen(c->Hwnd(), &b);
  // Below the combo box when it fits in its dialog, else above it.
  HWND top = plivex_win::TopLevelOf(c->Hwnd());
  RECT t = ScreenRectOf(top);
  // A list from 320 to 420 in a dialog that ends at 400 moves above a face whose top is 300, to
  // 200 to 300, and keeps its height.
  if (b.y > t.bottom) {
    RECT face = ScreenRectOf(c->Hwnd());
    const LONG h = b.y - a.y;
    a.y = face.top - h;
    b.y = face.top;
  }
  return RECT{a.x, a.y, b.x, b.y};
}

// Where `hwnd` may paint, in its client coordinates: not under visible children, higher siblings of it
// or of its parents, nor an open drop-down list.
std::vector<RECT> PaintableRects(HWND hwnd, bool excludeChildren) {
  RECT client{};
  GetClientRect(hwnd, &client);
  std::vector<RECT> set{client};
  auto excludeScreen = [&](const RECT& screen) { SubtractAll(set, ToClient(hwnd, screen)); };
  if (excludeChildren)
    for (HWND c : ChildrenInOrder(hwnd))
      if (IsWindowVisible(c)) excludeScreen(ScreenRectOf(c));
  // Climbs from the window to its top-level parent. At each level the siblings in front are cut
  // out and the rest is clipped to the parent, because a sibling of a parent can cover this window
  // too.
  for (HWND h = hwnd; h;) {
    plivex_win::Window* w = plivex_win::FindWindowRecord(h);
    if (!w || !w->parent) break;
    plivex_win::Window* p = plivex_win::FindWindowRecord(w->parent);
    if (!p) break;
    // Children are kept top of the z-order first.
    for (HWND s : p->children) {
      // Siblings listed after this one lie below it and cover nothing of it.
      if (s == h) break;
      if (IsWindowVisible(s)) excludeScreen(ScreenRectOf(s));
    }
    // Clip to the parent.
    RECT pc = ToClient(hwnd, ScreenRectOf(w->parent));
    std::vector<RECT> inside;
    for (const RECT& r : set) {
      RECT i{std::max(r.left, pc.left), std::max(r.top, pc.top), std::min(r.right, pc.right),
             std::min(r.bottom, pc.bottom)};
      if (i.right > i.left && i.bottom > i.top) inside.push_back(i);
    }
    set.swap(inside);
    h = w->parent;
  }
  // The open list is drawn over its dialog by PaintDroppedList and is no window of its own in this
  // search, so other windows of the same dialog have to leave its area out explicitly.
  if (ComboBoxControl* c = DroppedCombo())
    if (c->Hwnd() != hwnd && plivex_win::TopLevelOf(c->Hwnd()) == plivex_win::TopLevelOf(hwnd))
      excludeScreen(DropScreenRect(c));
  return set;
}

// ---- The scratch canvas and ImGui ----

struct IconDraw {
  uintptr_t id;
  int x, y, size;
};

// Off-screen drawing surface shared by all windows. A successful Begin opens an ImGui frame,
// shapes go to List() and pictures to Icon(), and End must follow to close the frame and copy the
// result. After a failed Begin no frame is open, so neither drawing nor End may follow.
class Canvas {
 public:
  bool Begin(int w, int h) {
    if (w <= 0 || h <= 0) return false;
    // Has to come before NewFrame, since it creates the context and the font atlas that a frame
    // needs.
    if (!Ensure(w, h)) return false;
    width_ = w;
    height_ = h;
    icons_.clear();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    // The frame has the window's size, although the surface behind it may be larger from an
    // earlier window.
    io.DisplaySize = ImVec2(static_cast<float>(w), static_cast<float>(h));
    // Nothing drawn here is animated, so a fixed frame time is enough for ImGui.
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    // The background list takes shapes without any ImGui window being opened, in coordinates that
    // start at the canvas corner.
    list_ = ImGui::GetBackgroundDrawList();
    return true;
  }

  ImDrawList* List() { return list_; }
  // Pictures are only queued here. BlendIcons puts them in after the shapes are rendered, so they
  // lie above every shape whatever the order of the calls.
  void Icon(uintptr_t id, int x, int y, int size) { icons_.push_back({id, x, y, size}); }

  // Renders what was drawn and copies it into `dc` over the given rectangles (client coordinates).
  void End(HDC dc, const std::vector<RECT>& rects, int offsetX = 0, int offsetY = 0) {
    // Closes the frame that Begin opened and makes the draw data available.
    ImGui::Render();
    // Wipes what the previous window left on the shared surface, using the same grey as kFace.
    SDL_SetRenderDrawColor(renderer_, 0xC0, 0xC0, 0xC0, 0xFF);
    SDL_Rect all{0, 0, width_, height_};
    SDL_RenderSetClipRect(renderer_, &all);
    SDL_RenderFillRect(renderer_, &all);
    ImDrawData* data = ImGui::GetDrawData();
    for (int n = 0; n < data->CmdListsCount; ++n) {
      const ImDrawList* cl = data->CmdLists[n];
      const ImDrawVert* vtx = cl->VtxBuffer.Data;
      const ImDrawIdx* idx = cl->IdxBuffer.Data;
      for (const ImDrawCmd& cmd : cl->CmdBuffer) {
        if (cmd.UserCallback) continue;
        // ImGui gives the clip as two corners and SDL wants a size: (10, 20) to (110, 60) becomes
        // 100 by 40 at (10, 20).
        SDL_Rect clip{static_cast<int>(cmd.ClipRect.x), static_cast<int>(cmd.ClipRect.y),
                      static_cast<int>(cmd.ClipRect.z - cmd.ClipRect.x),
                      static_cast<int>(cmd.ClipRect.w - cmd.ClipRect.y)};
        if (clip.w <= 0 || clip.h <= 0) continue;
        SDL_RenderSetClipRect(renderer_, &clip);
        // The indices of a command count from its vertex offset, so the vertex pointer is moved
        // and the vertex count below is reduced by the same amount.
        const ImDrawVert* v = vtx + cmd.VtxOffset;
        // Position, colour and texture coordinates are read in place from the interleaved
        // ImDrawVert array, with its size as the stride. This relies on ImGui's packed colour
        // having the byte order of SDL_Color.
        SDL_RenderGeometryRaw(renderer_, fontTexture_, &v->pos.x, sizeof(ImDrawVert),
                              reinterpret_cast<const SDL_Color*>(&v->col), sizeof(ImDrawVert), &v->uv.x,
                              sizeof(ImDrawVert), cl->VtxBuffer.Size - static_cast<int>(cmd.VtxOffset),
                              idx + cmd.IdxOffset, static_cast<int>(cmd.ElemCount), sizeof(ImDrawIdx));
      }
    }
    // SDL may hold drawing commands back. They must have reached the surface before BlendIcons and
    // the copy below touch its pixels directly.
    SDL_RenderFlush(renderer_);
    BlendIcons();
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    // The width is taken from the pitch, because rows can be padded and the bitmap's row length
    // must match the memory.
    bi.bmiHeader.biWidth = surface_->pitch / 4;
    // A negative height marks the rows as running from top to bottom, as SDL stores them.
    bi.bmiHeader.biHeight = -surface_->h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    SDL_LockSurface(surface_);
    // Copies just the rectangles the window may paint, clamped to the canvas, so windows above it
    // keep their pixels.
    for (const RECT& r : rects) {
      const int w = std::min<int>(r.right, width_) - std::max<int>(r.left, 0);
      const int h = std::min<int>(r.bottom, height_) - std::max<int>(r.top, 0);
      if (w <= 0 || h <= 0) continue;
      const int x = std::max<int>(r.left, 0), y = std::max<int>(r.top, 0);
      // The offset moves the destination alone; PaintDroppedList uses it to place a canvas that
      // starts at 0, 0 inside the dialog.
      SetDIBitsToDevice(dc, x + offsetX, y + offsetY, static_cast<DWORD>(w), static_cast<DWORD>(h), x, y, 0,
                        static_cast<UINT>(surface_->h), surface_->pixels, &bi, DIB_RGB_COLORS);
    }
    SDL_UnlockSurface(surface_);
  }

 private:
  bool Ensure(int w, int h) {
    // The context and its font atlas are made once and outlive every change of the surface.
    if (!context_) {
      context_ = ImGui::CreateContext();
      ImGui::SetCurrentContext(context_);
      ImGuiIO& io = ImGui::GetIO();
      // Keeps ImGui from writing its settings file to disk.
      io.IniFilename = nullptr;
      io.LogFilename = nullptr;
      // Texts go through GDI, but ImGui also takes the white pixel for its solid shapes from this
      // atlas, so the font is needed even for plain fills.
      io.Fonts->AddFontDefault();
      io.Fonts->Build();
    }
    if (surface_ && surface_->w >= w && surface_->h >= h) return true;
    // Each side only grows, so windows of different shapes do not force a new surface every time:
    // 300 by 50 followed by 100 by 200 ends at 300 by 200.
    const int nw = std::max(w, surface_ ? surface_->w : 0), nh = std::max(h, surface_ ? surface_->h : 0);
    // The renderer draws into the surface, so it has to go before the surface is freed.
    if (renderer_) SDL_DestroyRenderer(renderer_);  // takes its textures with it
    if (surface_) SDL_FreeSurface(surface_);
    fontTexture_ = nullptr;
    surface_ = SDL_CreateRGBSurfaceWithFormat(0, nw, nh, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface_) return false;
    renderer_ = SDL_CreateSoftwareRenderer(surface_);
    if (!renderer_) return false;
    // The background fill replaces pixels outright. Shapes are blended through the texture's own
    // mode, set below, which gives ImGui's smoothed edges their partial cover.
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
    ImGui::SetCurrentContext(context_);
    unsigned char* pixels = nullptr;
    int tw = 0, th = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &tw, &th);
    // On a little-endian machine this format stores red, green, blue and alpha in that byte order,
    // which is how ImGui delivers the atlas.
    fontTexture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, tw, th);
    if (!fontTexture_) return false;
    SDL_UpdateTexture(fontTexture_, nullptr, pixels, tw * 4);
    SDL_SetTextureBlendMode(fontTexture_, SDL_BLENDMODE_BLEND);
    // The texture died with the old renderer, so ImGui has to be given the new one.
    ImGui::GetIO().Fonts->SetTexID(reinterpret_cast<ImTextureID>(fontTexture_));
    return true;
  }

  void BlendIcons() {
    if (icons_.empty()) return;
    SDL_LockSurface(surface_);
    auto* px = static_cast<uint32_t*>(surface_->pixels);
    // Rows are stepped by the pitch in pixels, which can exceed the visible width.
    const int stride = surface_->pitch / 4;
    for (const IconDraw& d : icons_) {
      const IconImage* img = FindIconImage(d.id);
      if (!img || img->width <= 0 || img->height <= 0) continue;
      for (int y = 0; y < img->height; ++y) {
        for (int x = 0; x < img->width; ++x) {
          const int dx = d.x + x, dy = d.y + y;
          // Clips to the current frame and not to the surface, which may be larger.
          if (dx < 0 || dy < 0 || dx >= width_ || dy >= height_) continue;
          const uint32_t s =
              img->argb[static_cast<size_t>(y) * static_cast<size_t>(img->width) + static_cast<size_t>(x)];
          const uint32_t a = s >> 24;
          if (!a) continue;
          uint32_t& t = px[static_cast<size_t>(dy) * static_cast<size_t>(stride) + static_cast<size_t>(dx)];
          auto mix = [&](int shift) {
            const uint32_t sc = (s >> shift) & 0xFF, tc = (t >> shift) & 0xFF;
            // Plain source-over mixing with rounding down: a source of 200 with alpha 128 over 100
            // gives (200 * 128 + 100 * 127) / 255 = 150.
            return ((sc * a + tc * (255 - a)) / 255) << shift;
          };
          t = 0xFF000000u | mix(16) | mix(8) | mix(0);
        }
      }
    }
    SDL_UnlockSurface(surface_);
  }

  ImGuiContext* context_ = nullptr;
  SDL_Surface* surface_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* fontTexture_ = nullptr;
  ImDrawList* list_ = nullptr;
  std::vector<IconDraw> icons_;
  int width_ = 0, height_ = 0;
};

// One canvas serves every window, so one Begin and End pair must finish before the next starts.
// PaintNow ends its own before it paints a dropped list or lets the parent draw.
Canvas& TheCanvas() {
  static Canvas c;
  return c;
}

// ---- Shapes ----

void Fill(ImDrawList* l, float x0, float y0, float x1, float y1, uint32_t rgb) {
  l->AddRectFilled(ImVec2(x0, y0), ImVec2(x1, y1), Col(rgb));
}

// A one-pixel horizontal or vertical line drawn as a filled rectangle, with both end points
// included: from (2, 5) to (8, 5) it fills seven pixels. Equal end points give a single pixel. A
// slanting line would come out as a solid block.
void Line(ImDrawList* l, float x0, float y0, float x1, float y1, uint32_t rgb) {
  l->AddRectFilled(ImVec2(std::min(x0, x1), std::min(y0, y1)),
                   ImVec2(std::max(x0, x1) + 1, std::max(y0, y1) + 1), Col(rgb));
}

// The classic two-pixel edges: raised (buttons) or sunken (boxes).
void Edge(ImDrawList* l, RECT r, bool raised) {
  const float x0 = static_cast<float>(r.left), y0 = static_cast<float>(r.top);
  // The right and bottom of a RECT lie just outside it, so the last pixel row and column are one
  // less.
  const float x1 = static_cast<float>(r.right - 1), y1 = static_cast<float>(r.bottom - 1);
  const uint32_t outerTL = raised ? kLight : kShadow, outerBR = raised ? kDark : kWhite;
  const uint32_t innerTL = raised ? kWhite : kDark, innerBR = raised ? kShadow : kLight;
  Line(l, x0, y0, x1, y0, outerTL);
  Line(l, x0, y0, x0, y1, outerTL);
  // Drawn after the top and left lines, so the bottom and right colours take the shared corner
  // pixels.
  Line(l, x0, y1, x1, y1, outerBR);
  Line(l, x1, y0, x1, y1, outerBR);
  Line(l, x0 + 1, y0 + 1, x1 - 1, y0 + 1, innerTL);
  Line(l, x0 + 1, y0 + 1, x0 + 1, y1 - 1, innerTL);
  Line(l, x0 + 1, y1 - 1, x1 - 1, y1 - 1, innerBR);
  Line(l, x1 - 1, y0 + 1, x1 - 1, y1 - 1, innerBR);
}

void Etched(ImDrawList* l, RECT r) {
  // A grey frame and a white one shifted by one pixel read as a groove. The half-pixel offsets
  // centre the one-pixel strokes on whole pixels, which keeps them sharp.
  l->AddRect(ImVec2(r.left + 0.5f, r.top + 0.5f), ImVec2(r.right - 1.5f, r.bottom - 1.5f), Col(kShadow));
  l->AddRect(ImVec2(r.left + 1.5f, r.top + 1.5f), ImVec2(r.right - 0.5f, r.bottom - 0.5f), Col(kWhite));
}

void FocusRect(ImDrawList* l, RECT r) {
  // Setting every second pixel along the edges gives the dotted look.
  for (LONG x = r.left; x < r.right; x += 2) {
    Line(l, x, r.top, x, r.top, kDark);
    Line(l, x, r.bottom - 1, x, r.bottom - 1, kDark);
  }
  for (LONG y = r.top; y < r.bottom; y += 2) {
    Line(l, r.left, y, r.left, y, kDark);
    Line(l, r.right - 1, y, r.right - 1, y, kDark);
  }
}

void Triangle(ImDrawList* l, float cx, float cy, float size, int direction, uint32_t rgb) {
  // direction: 0 down, 1 up, 2 right, 3 left
  ImVec2 a, b, c;
  // `size` is half the length of the base and also the full height from base to tip. The corners
  // run clockwise in each case, which ImGui's smoothing of filled shapes expects.
  switch (direction) {
    case 0:
      a = {cx - size, cy - size / 2};
      b = {cx + size, cy - size / 2};
      c = {cx, cy + size / 2};
      break;
    case 1:
      a = {cx - size, cy + size / 2};
      b = {cx, cy - size / 2};
      c = {cx + size, cy + size / 2};
      break;
    case 2:
      a = {cx - size / 2, cy - size};
      b = {cx + size / 2, cy};
      c = {cx - size / 2, cy + size};
      break;
    default:
      a = {cx + size / 2, cy - size};
      b = {cx + size / 2, cy + size};
      c = {cx - size / 2, cy};
      break;
  }
  l->AddTriangleFilled(a, b, c, Col(rgb));
}

void ScrollBar(ImDrawList* l, RECT r, int first, int visible, int total) {
  Fill(l, r.left, r.top, r.right, r.bottom, kLight);
  const int w = r.right - r.left;
  // The arrow boxes are squares as wide as the bar, one at each end; the thumb moves in what is
  // left between them.
  RECT up{r.left, r.top, r.right, r.top + w}, down{r.left, r.bottom - w, r.right, r.bottom};
  Fill(l, up.left, up.top, up.right, up.bottom, kFace);
  Edge(l, up, true);
  Fill(l, down.left, down.top, down.right, down.bottom, kFace);
  Edge(l, down, true);
  Triangle(l, (up.left + up.right) / 2.0f, (up.top + up.bottom) / 2.0f, 3.5f, 1, kDark);
  Triangle(l, (down.left + down.right) / 2.0f, (down.top + down.bottom) / 2.0f, 3.5f, 0, kDark);
  const int track = std::max(0, static_cast<int>(down.top - up.bottom));
  // No thumb when all lines fit or when the track is too short for one.
  if (total > visible && track > 8) {
    const int thumb = std::max(8, track * visible / total);
    const int pos = up.bottom + (track - thumb) * first / std::max(1, total - visible);
    RECT t{r.left, pos, r.right, pos + thumb};
    Fill(l, t.left, t.top, t.right, t.bottom, kFace);
    Edge(l, t, true);
  }
}

void SystemIcon(ImDrawList* l, uintptr_t id, float x, float y, float s) {
  const ImVec2 c(x + s / 2, y + s / 2);
  const float r = s / 2 - 1;
  switch (id) {
    case IDI_HAND:
      l->AddCircleFilled(c, r, Col(0xD00000), 32);
      l->AddLine(ImVec2(c.x - r / 2, c.y - r / 2), ImVec2(c.x + r / 2, c.y + r / 2), Col(kWhite), 3.0f);
      l->AddLine(ImVec2(c.x + r / 2, c.y - r / 2), ImVec2(c.x - r / 2, c.y + r / 2), Col(kWhite), 3.0f);
      break;
    case IDI_EXCLAMATION:
      l->AddTriangleFilled(ImVec2(c.x, y + 1), ImVec2(x + s - 1, y + s - 2), ImVec2(x + 1, y + s - 2),
                           Col(0xF0D000));
      l->AddTriangle(ImVec2(c.x, y + 1), ImVec2(x + s - 1, y + s - 2), ImVec2(x + 1, y + s - 2), Col(kDark),
                     1.0f);
      // The upper bar and the short one below it form the exclamation mark.
      Fill(l, c.x - 1.5f, y + s * 0.33f, c.x + 1.5f, y + s * 0.68f, kDark);
      Fill(l, c.x - 1.5f, y + s * 0.75f, c.x + 1.5f, y + s * 0.83f, kDark);
      break;
    case IDI_QUESTION:
    case IDI_ASTERISK:
    // Any other id gets the circle with the "i", the same as IDI_ASTERISK.
    default:
      l->AddCircleFilled(c, r, Col(kWhite), 32);
      l->AddCircle(c, r, Col(0x0000C0), 32, 2.0f);
      if (id == IDI_QUESTION) {
        // Angles are in radians and grow clockwise on screen, so this arc runs from the left over
        // the top to just past the right side. The two fills below add the stem and the dot of the
        // question mark.
        l->PathArcTo(ImVec2(c.x, c.y - r * 0.25f), r * 0.3f, 3.3f, 6.9f, 12);
        l->PathStroke(Col(0x0000C0), 0, 3.0f);
        Fill(l, c.x - 1.5f, c.y + r * 0.05f, c.x + 1.5f, c.y + r * 0.35f, 0x0000C0);
        Fill(l, c.x - 1.5f, c.y + r * 0.5f, c.x + 1.5f, c.y + r * 0.65f, 0x0000C0);
      } else {
        Fill(l, c.x - 2, c.y - r * 0.1f, c.x + 2, c.y + r * 0.6f, 0x0000C0);
        Fill(l, c.x - 2, c.y - r * 0.5f, c.x + 2, c.y - r * 0.3f, 0x0000C0);
      }
      break;
  }
}

void DrawIcon(Canvas& cv, HICON icon, int x, int y, int size) {
  const uintptr_t id = GetIconId(icon);
  // No icon id, nothing drawn; the button or static keeps its plain face.
  if (!id) return;
  // A registered picture comes first, so it also replaces the drawn form of a system icon with the
  // same id.
  if (FindIconImage(id)) {
    cv.Icon(id, x, y, size);
  } else if (IsSystemIcon(id)) {
    SystemIcon(cv.List(), id, static_cast<float>(x), static_cast<float>(y), static_cast<float>(size));
  } else {
    // A program icon whose picture is not registered: a plain face keeps the layout readable.
    RECT r{x, y, x + size, y + size};
    Fill(cv.List(), r.left, r.top, r.right, r.bottom, kLight);
    Edge(cv.List(), r, true);
  }
}

// ---- Texts (through GDI) ----

struct TextJob {
  std::string text;
  RECT rect;
  UINT format;
  uint32_t color;
  // Zero stands for the dialog font, which DrawTexts puts in when it selects the font.
  WPARAM font;
  bool etched = false;  // disabled text: a white copy one pixel down and right
};

// Has to run after Canvas::End, whose copy would otherwise cover the texts. All jobs are drawn
// again for each clip rectangle, so a text that is partly covered appears in pieces that fit
// together.
void DrawTexts(HDC dc, const std::vector<TextJob>& jobs, const std::vector<RECT>& clip) {
  if (jobs.empty()) return;
  for (const RECT& c : clip) {
    // Clipping can only be narrowed by IntersectClipRect, so the state is saved and restored
    // around each rectangle; without that the second one would be cut by the first.
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, c.left, c.top, c.right, c.bottom);
    SetBkMode(dc, TRANSPARENT);
    for (const TextJob& j : jobs) {
      HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(j.font ? j.font : DialogFont()));
      // DrawText takes a rectangle it may change, so it gets a copy and the job stays intact for
      // the next clip rectangle.
      RECT r = j.rect;
      if (j.etched) {
        // The white copy goes first, so the grey text lies on top of it and the pair looks
        // engraved.
        RECT s{r.left + 1, r.top + 1, r.right + 1, r.bottom + 1};
        SetTextColor(dc, Ref(kWhite));
        DrawText(dc, j.text.c_str(), -1, &s, j.format);
      }
      SetTextColor(dc, Ref(j.color));
      DrawText(dc, j.text.c_str(), -1, &r, j.format);
      SelectObject(dc, old);
    }
    RestoreDC(dc, saved);
  }
}

// ---- Painting each kind ----

struct Painter {
  Canvas& cv;
  ImDrawList* l;
  // Collected while the shapes are drawn; PaintNow hands them to DrawTexts after the canvas has
  // been copied.
  std::vector<TextJob> texts;
  HWND hwnd;
  // The client area, so its left and top are 0; several of the methods rely on that and write 0
  // directly.
  RECT rc;
  WPARAM font;

  void Text(const std::string& t, RECT r, UINT format, uint32_t color, bool disabled = false) {
    // For disabled text the given colour is replaced by grey and the white copy is asked for.
    texts.push_back(TextJob{t, r, format, disabled ? kGrayText : color, font, disabled});
  }

  void Button(ButtonControl& b) {
    const bool enabled = b.IsEnabled();
    const DWORD style = b.Style();
    switch (b.Kind()) {
      case ControlKind::kGroupBox: {
        Fill(l, rc.left, rc.top, rc.right, rc.bottom, kFace);
        const int textH = 14;
        // The frame starts half a text line down, so its top edge runs through the middle of the
        // title.
        Etched(l, RECT{rc.left, rc.top + textH / 2, rc.right, rc.bottom});
        if (!b.Text().empty()) {
          const int w = MeasureText(StripMnemonic(b.Text()), font) + 4;
          // Clears the groove behind the title. The width is measured without the mnemonic mark,
          // as that character is not drawn.
          Fill(l, rc.left + 6, rc.top, rc.left + 8 + w, rc.top + textH, kFace);
          Text(b.Text(), RECT{rc.left + 8, rc.top, rc.left + 8 + w, rc.top + textH}, DT_LEFT | DT_SINGLELINE,
               kDark, !enabled);
        }
        return;
      }
      case ControlKind::kCheckBox:
      case ControlKind::kRadioButton: {
        Fill(l, rc.left, rc.top, rc.right, rc.bottom, kFace);
        const bool radio = b.Kind() == ControlKind::kRadioButton;
        const int box = 13;
        const int top = (rc.bottom - box) / 2;
        RECT r{0, top, box, top + box};
        // The inside turns grey while the button is held down, as it does when disabled, which
        // gives feedback before the check changes.
        const uint32_t inner = (b.Pushed() || !enabled) ? kFace : kWhite;
        if (radio) {
          const ImVec2 c(r.left + box / 2.0f, r.top + box / 2.0f);
          // Three discs, each a pixel smaller in radius, make the grey ring, the black ring and
          // the inside.
          l->AddCircleFilled(c, box / 2.0f, Col(kShadow), 20);
          l->AddCircleFilled(c, box / 2.0f - 1, Col(kDark), 20);
          l->AddCircleFilled(c, box / 2.0f - 2, Col(inner), 20);
          if (b.Check() == BST_CHECKED) l->AddCircleFilled(c, 2.5f, Col(enabled ? kDark : kShadow), 12);
        } else {
          Fill(l, r.left + 2, r.top + 2, r.right - 2, r.bottom - 2, inner);
          Edge(l, r, false);
          if (b.Check() != BST_UNCHECKED) {
            // The third state shows the same tick as the checked one, but in grey.
            const uint32_t mark = (b.Check() == BST_INDETERMINATE || !enabled) ? kShadow : kDark;
            ImVec2 pts[3] = {ImVec2(r.left + 3.5f, r.top + 6.5f), ImVec2(r.left + 5.5f, r.top + 9.0f),
                             ImVec2(r.left + 10.0f, r.top + 3.5f)};
            l->AddPolyline(pts, 3, Col(mark), 0, 2.0f);
          }
        }
        RECT t{box + 4, 0, rc.right, rc.bottom};
        const UINT fmt = (style & BS_MULTILINE) ? DT_WORDBREAK | DT_VCENTER : DT_SINGLELINE | DT_VCENTER;
        Text(b.Text(), t, fmt, kDark, !enabled);
        if (b.HasFocus()) {
          const int tw = MeasureText(StripMnemonic(b.Text()), font);
          FocusRect(
              l, RECT{box + 2, rc.bottom / 2 - 8, std::min<LONG>(rc.right, box + 6 + tw), rc.bottom / 2 + 8});
        }
        return;
      }
      case ControlKind::kOwnerDrawButton:
        // Only the face is painted here; the parent draws the rest when PaintNow sends
        // WM_DRAWITEM.
        Fill(l, rc.left, rc.top, rc.right, rc.bottom, kFace);
        return;
      default: {
        const bool def = b.Kind() == ControlKind::kDefPushButton;
        Fill(l, rc.left, rc.top, rc.right, rc.bottom, kFace);
        RECT r = rc;
        if (def) {
          l->AddRect(ImVec2(r.left + 0.5f, r.top + 0.5f), ImVec2(r.right - 0.5f, r.bottom - 0.5f),
                     Col(kDark));
          // The black ring marks the default button, and the normal edge moves in by one pixel to
          // make room for it.
          r = RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
        }
        if (b.Pushed()) {
          l->AddRect(ImVec2(r.left + 0.5f, r.top + 0.5f), ImVec2(r.right - 0.5f, r.bottom - 0.5f),
                     Col(kShadow));
        } else {
          Edge(l, r, true);
        }
        // Icon or label moves one pixel down and right while pressed, together with the flat grey
        // border.
        const int shift = b.Pushed() ? 1 : 0;
        if (b.Icon() && (style & BS_ICON)) {
          // At most 32 and always 6 less than the shorter side: a button of 75 by 23 gets an icon
          // of 17.
          const int size = std::min<int>(32, std::min(rc.right, rc.bottom) - 6);
          DrawIcon(cv, b.Icon(), (rc.right - size) / 2 + shift, (rc.bottom - size) / 2 + shift, size);
        } else {
          RECT t{r.left + 3 + shift, r.top + 2 + shift, r.right - 3 + shift, r.bottom - 2 + shift};
          // A line break in the text is enough for several lines, even without BS_MULTILINE.
          const bool multi = (style & BS_MULTILINE) || b.Text().find('\n') != std::string::npos;
          UINT fmt = DT_CENTER | (multi ? DT_WORDBREAK : DT_SINGLELINE | DT_VCENTER);
          if (multi) {
            // Centre the lines as a block.
            const int lines = static_cast<int>(WrapText(b.Text(), t.right - t.left, font, false).size());
            const int h = lines * 15;
            // DT_VCENTER works for single lines only, so the block is centred by hand: two lines
            // in a button 50 high start at (50 - 30) / 2 = 10. Text that is too tall starts at the
            // normal top.
            t.top = std::max<LONG>(t.top, (rc.top + rc.bottom - h) / 2 + shift);
          }
          Text(b.Text(), t, fmt, kDark, !enabled);
        }
        if (b.HasFocus()) FocusRect(l, RECT{rc.left + 4, rc.top + 4, rc.right - 4, rc.bottom - 4});
        return;
      }
    }
  }

  void Static(StaticControl& s) {
    const bool enabled = s.IsEnabled();
    const DWORD style = s.Style();
    Fill(l, rc.left, rc.top, rc.right, rc.bottom, kFace);
    switch (s.Kind()) {
      case ControlKind::kIcon:
        // The icon is held to 32 pixels and to the smaller side of the control.
        if (s.Icon()) DrawIcon(cv, s.Icon(), 0, 0, std::min<int>(32, std::min(rc.right, rc.bottom)));
        return;
      case ControlKind::kFrame: {
        const DWORD t = s.Type();
        if (t == SS_ETCHEDHORZ) {
          Line(l, rc.left, rc.top, rc.right - 1, rc.top, kShadow);
          Line(l, rc.left, rc.top + 1, rc.right - 1, rc.top + 1, kWhite);
        } else if (t == SS_BLACKRECT || t == SS_GRAYRECT || t == SS_WHITERECT) {
          Fill(l, rc.left, rc.top, rc.right, rc.bottom,
               t == SS_BLACKRECT  ? kDark
               : t == SS_GRAYRECT ? kShadow
                                  : kWhite);
        } else if (t == SS_ETCHEDFRAME) {
          Etched(l, rc);
        } else {
          const uint32_t c = t == SS_BLACKFRAME ? kDark : t == SS_GRAYFRAME ? kShadow : kWhite;
          l->AddRect(ImVec2(rc.left + 0.5f, rc.top + 0.5f), ImVec2(rc.right - 0.5f, rc.bottom - 0.5f),
                     Col(c));
        }
        return;
      }
      case ControlKind::kOwnerDrawStatic:
        return;
      default:
        break;
    }
    if (style & SS_SUNKEN) Edge(l, rc, false);
    UINT fmt = DT_WORDBREAK | DT_EXPANDTABS;
    const DWORD t = s.Type();
    if (t == SS_CENTER) fmt |= DT_CENTER;
    if (t == SS_RIGHT) fmt |= DT_RIGHT;
    // Assigned and not added, so these types lose wrapping, tab expansion and any alignment set
    // above.
    if (t == SS_SIMPLE || t == SS_LEFTNOWORDWRAP) fmt = DT_SINGLELINE;
    // Vertical centring needs a single line, so word wrap has to be taken out first.
    if (style & SS_CENTERIMAGE) fmt = (fmt & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
    if (style & SS_NOPREFIX) fmt |= DT_NOPREFIX;
    Text(s.Text(), rc, fmt, kDark, !enabled);
  }

  void Edit(EditControl& e) {
    const bool enabled = e.IsEnabled();
    const bool readOnly = e.IsReadOnly();
    const DWORD style = e.Style();
    // A read-only box gets the grey face of a disabled one, but its text stays dark.
    Fill(l, rc.left, rc.top, rc.right, rc.bottom, (enabled && !readOnly) ? kWhite : kFace);
    if (style & WS_BORDER) Edge(l, rc, false);
    RECT inner{rc.left + kEditMargin, rc.top + 2, rc.right - kEditMargin, rc.bottom - 2};
    if (e.IsMultiLine() && (style & WS_VSCROLL)) {
      const int total = static_cast<int>(e.Lines().size());
      const int visible = std::max(1, static_cast<int>(rc.bottom - 4) / kEditLineHeight);
      ScrollBar(l, RECT{rc.right - 2 - kScrollBarWidth, rc.top + 2, rc.right - 2, rc.bottom - 2},
                e.FirstVisibleLine(), visible, total);
      // Text and the lower lines' runs are laid out beside the scroll bar, not under it.
      inner.right -= kScrollBarWidth;
    }
    const std::string& text = e.Text();
    const bool showSel = e.HasFocus() || (style & ES_NOHIDESEL);
    std::vector<std::pair<int, int>> lines = e.Lines();
    const int first = e.IsMultiLine() ? e.FirstVisibleLine() : 0;
    int y = inner.top;
    if (!e.IsMultiLine()) y = (rc.top + rc.bottom - kEditLineHeight) / 2;
    for (size_t i = static_cast<size_t>(std::max(first, 0)); i < lines.size() && y < inner.bottom; ++i) {
      // An entry of Lines() is a start index and a length. A multi-line box shows each line from
      // its start, while a single-line one begins at its scrolled position, held to the length of
      // the text.
      const int start = e.IsMultiLine() ? lines[i].first : std::min(e.FirstVisibleChar(), lines[i].second);
      const int end = lines[i].first + lines[i].second;
      std::string shown = text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
      // Masked before anything is measured, so the selection and the caret follow the width of the
      // stars and not that of the hidden characters.
      if (style & ES_PASSWORD) shown.assign(shown.size(), '*');
      // Turns an index into the whole text into a horizontal position, by measuring the shown part
      // before it. Indexes outside this line are clamped to its ends.
      auto xOf = [&](int index) {
        return inner.left +
               MeasureText(shown.substr(0, static_cast<size_t>(std::clamp(index - start, 0, end - start))),
                           font);
      };
      // Cuts the selection to this line; when nothing of it falls here, s1 is not above s0 and the
      // line is drawn in one run.
      const int s0 = std::max(e.SelStart(), start), s1 = std::min(e.SelEnd(), end);
      if (showSel && s1 > s0) Fill(l, xOf(s0), y, xOf(s1), y + kEditLineHeight, kHighlight);
      // Text in up to three runs: before, inside and after the selection.
      auto run = [&](int a, int b, uint32_t color) {
        if (b <= a) return;
        // The rectangle reaches past the inner edge, so a long run is cut by the window's clipping
        // and not by its own rectangle.
        RECT r{xOf(a), y, inner.right + 64, y + kEditLineHeight};
        Text(shown.substr(static_cast<size_t>(a - start), static_cast<size_t>(b - a)), r,
             DT_SINGLELINE | DT_NOPREFIX | DT_VCENTER, color, false);
        if (!enabled) texts.back().color = kGrayText;
      };
      if (showSel && s1 > s0) {
        run(start, s0, kDark);
        run(s0, s1, kWhite);
        run(s1, end, kDark);
      } else {
        run(start, end, kDark);
      }
      // When a line wraps, its end and the start of the next line are the same index, and the
      // caret belongs to the next. With lines (0, 5) and (5, 3), a caret at 5 is drawn on the
      // second. After a line break the next start lies further on, so the caret stays at the end
      // here.
      const bool caretHere = e.Caret() >= lines[i].first && e.Caret() <= end &&
                             !(e.Caret() == end && i + 1 < lines.size() && lines[i + 1].first == end);
      if (e.HasFocus() && caretHere)
        Line(l, xOf(e.Caret()), y + 1, xOf(e.Caret()), y + kEditLineHeight - 2, kDark);
      y += kEditLineHeight;
    }
  }

  void List(ListBoxControl& lb) {
    const bool enabled = lb.IsEnabled();
    Fill(l, rc.left, rc.top, rc.right, rc.bottom, enabled ? kWhite : kFace);
    const DWORD style = lb.Style();
    const auto& items = lb.Items();
    const int visible = lb.VisibleCount();
    const int total = static_cast<int>(items.size());
    int right = rc.right;
    // LBS_DISABLENOSCROLL keeps the bar visible even when all items fit; ScrollBar then draws it
    // without a thumb.
    if ((style & WS_VSCROLL) && (total > visible || (style & LBS_DISABLENOSCROLL))) {
      ScrollBar(l, RECT{rc.right - kScrollBarWidth, rc.top, rc.right, rc.bottom}, lb.TopIndex(), visible,
                total);
      right -= kScrollBarWidth;
    }
    // Asked of the control by message, so the rows drawn here use the height that the control
    // itself reports.
    const int itemHeight = static_cast<int>(SendMessage(lb.Hwnd(), LB_GETITEMHEIGHT, 0, 0));
    for (int i = lb.TopIndex(); i < total; ++i) {
      const int y = (i - lb.TopIndex()) * itemHeight;
      if (y >= rc.bottom) break;
      const bool sel = items[static_cast<size_t>(i)].selected;
      if (sel) Fill(l, 0, y, right, y + itemHeight, kHighlight);
      Text(items[static_cast<size_t>(i)].text, RECT{3, y, right - 2, y + itemHeight},
           DT_SINGLELINE | DT_NOPREFIX | DT_VCENTER, sel ? kWhite : kDark, !enabled);
      if (lb.HasFocus() && i == lb.CurSel()) FocusRect(l, RECT{0, y, right, y + itemHeight});
    }
  }

  void ComboFace(ComboBoxControl& c) {
    const bool enabled = c.IsEnabled();
    Fill(l, rc.left, rc.top, rc.right, rc.bottom, enabled ? kWhite : kFace);
    Edge(l, rc, false);
    RECT button{rc.right - 2 - kScrollBarWidth, rc.top + 2, rc.right - 2, rc.bottom - 2};
    Fill(l, button.left, button.top, button.right, button.bottom, kFace);
    // The arrow button looks pressed for as long as the list is open.
    Edge(l, button, !c.IsDropped());
    Triangle(l, (button.left + button.right) / 2.0f, (button.top + button.bottom) / 2.0f, 3.5f, 0,
             enabled ? kDark : kShadow);
    RECT t{rc.left + 4, rc.top + 2, button.left - 2, rc.bottom - 2};
    // The chosen text is highlighted when a list-only box has the focus and is closed; with the
    // list open, the highlight is shown on the row there.
    const bool focusSel = c.HasFocus() && c.IsDropDownList() && !c.IsDropped();
    if (focusSel) Fill(l, t.left - 1, t.top + 1, t.right, t.bottom - 1, kHighlight);
    Text(c.ShownText(), t, DT_SINGLELINE | DT_NOPREFIX | DT_VCENTER, focusSel ? kWhite : kDark, !enabled);
  }

  void Slider(TrackbarControl& t) {
    Fill(l, rc.left, rc.top, rc.right, rc.bottom, kFace);
    RECT ch = t.ChannelRect();
    Edge(l, ch, false);
    if (t.Style() & TBS_AUTOTICKS) {
      const int span = std::max(1, t.Max() - t.Min());
      const int step = std::max(1, t.TicFrequency());
      for (int v = t.Min(); v <= t.Max(); v += step) {
        if (t.IsVertical()) {
          const float y = ch.top + static_cast<float>(v - t.Min()) * (ch.bottom - ch.top) / span;
          Line(l, rc.right - 6, y, rc.right - 3, y, kDark);
        } else {
          // Ticks are spread over the channel: with a range of 0 to 10 and a channel 100 wide
          // starting at 10, the value 5 lands at 60. The float keeps uneven steps from rounding
          // early.
          const float x = ch.left + static_cast<float>(v - t.Min()) * (ch.right - ch.left) / span;
          Line(l, x, rc.bottom - 5, x, rc.bottom - 2, kDark);
        }
        // With more than 100 steps the ticks would run together, so the loop ends after the first
        // one.
        if (span / step > 100) break;
      }
    }
    RECT th = t.ThumbRect();
    // Leaves the lowest six pixels free, where the ticks of a horizontal slider are drawn.
    if (!t.IsVertical()) th.bottom = std::min<LONG>(th.bottom, rc.bottom - 6);
    Fill(l, th.left, th.top, th.right, th.bottom, kFace);
    Edge(l, th, true);
    if (t.HasFocus()) FocusRect(l, RECT{0, 0, rc.right, rc.bottom});
  }

  void Spin(UpDownControl& u) {
    Fill(l, rc.left, rc.top, rc.right, rc.bottom, kFace);
    const bool horz = (u.Style() & UDS_HORZ) != 0;
    // Splits the control into two buttons, left and right when horizontal, otherwise upper and
    // lower.
    RECT a = horz ? RECT{0, 0, rc.right / 2, rc.bottom} : RECT{0, 0, rc.right, rc.bottom / 2};
    RECT b = horz ? RECT{rc.right / 2, 0, rc.right, rc.bottom} : RECT{0, rc.bottom / 2, rc.right, rc.bottom};
    Edge(l, a, true);
    Edge(l, b, true);
    const uint32_t c = u.IsEnabled() ? kDark : kShadow;
    Triangle(l, (a.left + a.right) / 2.0f, (a.top + a.bottom) / 2.0f, 3.0f, horz ? 3 : 1, c);
    Triangle(l, (b.left + b.right) / 2.0f, (b.top + b.bottom) / 2.0f, 3.0f, horz ? 2 : 0, c);
  }

  void Progress(ProgressControl& p) {
    Fill(l, rc.left, rc.top, rc.right, rc.bottom, kFace);
    Edge(l, rc, false);
    const int span = p.High() - p.Low();
    // An empty or reversed range shows the bare frame and avoids a division by zero.
    if (span <= 0) return;
    const int inner = rc.right - rc.left - 4;
    // Multiplied in 64 bits so that a large range cannot overflow. With 96 pixels inside, a range
    // of 0 to 200 and position 50, 24 are filled.
    const int filled = static_cast<int>(static_cast<int64_t>(inner) * (p.Pos() - p.Low()) / span);
    if (p.Style() & PBS_SMOOTH) {
      Fill(l, rc.left + 2, rc.top + 2, rc.left + 2 + filled, rc.bottom - 2, kHighlight);
      return;
    }
    // Blocks are two thirds as wide as the inside is high, but at least 4: a bar 20 high gets
    // blocks of 10, one every 12 pixels. The last block is cut off at the filled length.
    const int block = std::max(4, (rc.bottom - rc.top - 4) * 2 / 3);
    for (int x = 0; x + 1 < filled; x += block + 2)
      Fill(l, rc.left + 3 + x, rc.top + 3, rc.left + 3 + std::min(x + block, filled - 1), rc.bottom - 3,
           kHighlight);
  }

  void Tab(TabControl& t) {
    Fill(l, rc.left, rc.top, rc.right, rc.bottom, kFace);
    RECT body{rc.left, rc.top + 20, rc.right, rc.bottom};
    Line(l, body.left, body.top, body.right - 1, body.top, kWhite);
    Line(l, body.left, body.top, body.left, body.bottom - 1, kWhite);
    Line(l, body.left, body.bottom - 1, body.right - 1, body.bottom - 1, kDark);
    Line(l, body.right - 1, body.top, body.right - 1, body.bottom - 1, kDark);
    Line(l, body.left + 1, body.bottom - 2, body.right - 2, body.bottom - 2, kShadow);
    Line(l, body.right - 2, body.top + 1, body.right - 2, body.bottom - 2, kShadow);
    for (int i = 0; i < static_cast<int>(t.labels.size()); ++i) {
      RECT r = t.TabRect(i);
      const bool cur = i == t.current;
      if (!cur) r.top += 2;
      // The current tab is wider and reaches one pixel further down, so its fill covers the white
      // top line of the body and the two look joined. The others start two pixels lower and leave
      // that line visible.
      if (cur) r = RECT{r.left - 2, r.top, r.right + 2, r.bottom + 1};
      Fill(l, r.left, r.top, r.right, r.bottom, kFace);
      Line(l, r.left, r.top + 2, r.left, r.bottom - 1, kWhite);
      Line(l, r.left + 2, r.top, r.right - 3, r.top, kWhite);
      Line(l, r.left + 1, r.top + 1, r.left + 1, r.top + 1, kWhite);
      Line(l, r.right - 1, r.top + 2, r.right - 1, r.bottom - 1, kDark);
      Line(l, r.right - 2, r.top + 1, r.right - 2, r.bottom - 1, kShadow);
      Text(t.labels[static_cast<size_t>(i)], RECT{r.left + 4, r.top + 1, r.right - 4, r.bottom - 1},
           DT_CENTER | DT_SINGLELINE | DT_VCENTER, kDark);
    }
  }

  void DialogFrame() {
    Fill(l, rc.left, rc.top, rc.right, rc.bottom, kFace);
    // Without a caption there is no title bar or close box to draw, and the edge appears only if
    // the style asks for a frame.
    if (!HasCaption(hwnd)) {
      if (GetWindowLongPtr(hwnd, GWL_STYLE) & (DS_MODALFRAME | WS_DLGFRAME)) Edge(l, rc, true);
      return;
    }
    Edge(l, rc, true);
    const float top = kDialogBorder, bottom = kDialogBorder + kCaptionHeight - 2;
    const bool active = GetActiveWindow() == hwnd;
    const uint32_t left = active ? kCaptionLeft : kShadow, right = active ? kCaptionRight : kFace;
    // ImGui takes the colours clockwise from the upper left, so left, right, right, left gives a
    // fade from side to side.
    l->AddRectFilledMultiColor(ImVec2(kDialogBorder + 1.0f, top + 1),
                               ImVec2(rc.right - kDialogBorder - 1.0f, bottom), Col(left), Col(right),
                               Col(right), Col(left));
    // Made at the first caption and kept for the rest of the run, so repainting does not create a
    // new font each time.
    static HFONT captionFont =
        CreateFont(-11, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "MS Sans Serif");
    // Bypasses Text() because the caption has its own bold font. The title ends 28 pixels before
    // the right edge, which keeps it clear of the close box.
    texts.push_back(
        TextJob{GetWindowTextString(hwnd),
                RECT{kDialogBorder + 5, static_cast<LONG>(top + 1), rc.right - 28, static_cast<LONG>(bottom)},
                DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX, active ? kWhite : kLight,
                reinterpret_cast<WPARAM>(captionFont)});
    if (GetWindowLongPtr(hwnd, GWL_STYLE) & WS_SYSMENU) {
      RECT c = CloseBoxRect(hwnd);
      DialogState* d = DialogFromHwnd(hwnd);
      Fill(l, c.left, c.top, c.right, c.bottom, kFace);
      // Sunken while the close box is held down, as recorded in the dialog's state.
      Edge(l, c, !(d && d->closePressed));
      const float cx = (c.left + c.right) / 2.0f, cy = (c.top + c.bottom) / 2.0f;
      l->AddLine(ImVec2(cx - 3.5f, cy - 3.5f), ImVec2(cx + 3.5f, cy + 3.5f), Col(kDark), 1.8f);
      l->AddLine(ImVec2(cx + 3.5f, cy - 3.5f), ImVec2(cx - 3.5f, cy + 3.5f), Col(kDark), 1.8f);
    }
  }

  void Menu() {
    Fill(l, rc.left, rc.top, rc.right, rc.bottom, kFace);
    Edge(l, rc, true);
    const MenuData* d = MenuDataOf(MenuOfWindow(hwnd));
    // A window without menu data keeps just its frame.
    if (!d) return;
    const int hot = MenuHotItem(hwnd);
    int y = 2;
    for (size_t i = 0; i < d->items.size(); ++i) {
      const MenuItem& it = d->items[i];
      if (it.flags & MF_SEPARATOR) {
        Line(l, 3, y + 3, rc.right - 4, y + 3, kShadow);
        Line(l, 3, y + 4, rc.right - 4, y + 4, kWhite);
        // Separators take less height than items, so the position is added up row by row and
        // cannot be computed from the index. They still count in the index that is compared with
        // `hot`.
        y += kMenuSeparatorHeight;
        continue;
      }
      const bool disabled = (it.flags & (MF_GRAYED | MF_DISABLED)) != 0;
      const bool isHot = static_cast<int>(i) == hot;
      if (isHot) Fill(l, 3, y, rc.right - 3, y + kMenuItemHeight, kHighlight);
      // On the highlight, white marks an item that can be chosen and grey one that cannot.
      const uint32_t ink = isHot ? (disabled ? kShadow : kWhite) : kDark;
      if (it.flags & MF_CHECKED) {
        ImVec2 pts[3] = {ImVec2(8, y + 9.0f), ImVec2(10.5f, y + 12.0f), ImVec2(15, y + 6.0f)};
        l->AddPolyline(pts, 3, Col(ink), 0, 2.0f);
      }
      if (it.flags & MF_POPUP) Triangle(l, rc.right - 10.0f, y + kMenuItemHeight / 2.0f, 3.5f, 2, ink);
      std::string label = it.text, accel;
      // The part after a tab character is the shortcut: "Open\tCtrl+O" gives "Open" on the left
      // and "Ctrl+O" at the right edge of the same rectangle.
      if (auto tab = label.find('\t'); tab != std::string::npos) {
        accel = label.substr(tab + 1);
        label = label.substr(0, tab);
      }
      RECT t{22, y, rc.right - 20, y + kMenuItemHeight};
      // The white copy of disabled text is left out on the highlighted row, where it would stand
      // out against the dark blue.
      texts.push_back(TextJob{label, t, DT_SINGLELINE | DT_VCENTER, disabled && !isHot ? kGrayText : ink,
                              font, disabled && !isHot});
      if (!accel.empty())
        texts.push_back(TextJob{accel, t, DT_SINGLELINE | DT_VCENTER | DT_RIGHT,
                                disabled && !isHot ? kGrayText : ink, font, false});
      y += kMenuItemHeight;
    }
  }
};

// Draws the open list through the window DC of the top-level window, because the list lies outside
// the client area of its combo box. Shapes use coordinates from the list's own corner, texts those
// of the top-level window.
void PaintDroppedList(ComboBoxControl& c) {
  HWND top = plivex_win::TopLevelOf(c.Hwnd());
  RECT screen = DropScreenRect(&c);
  RECT topRect = ScreenRectOf(top);
  // Measured from the corner of the whole top-level window, which is where the origin of a
  // GetWindowDC context lies.
  RECT r{screen.left - topRect.left, screen.top - topRect.top, screen.right - topRect.left,
         screen.bottom - topRect.top};
  const int w = r.right - r.left, h = r.bottom - r.top;
  Canvas& cv = TheCanvas();
  if (!cv.Begin(w, h)) return;
  ImDrawList* l = cv.List();
  Fill(l, 0, 0, w, h, kWhite);
  l->AddRect(ImVec2(0.5f, 0.5f), ImVec2(w - 0.5f, h - 0.5f), Col(kDark));
  std::vector<TextJob> texts;
  const auto& items = c.Items();
  // `i` counts items from the first one scrolled into view, and `row` the place on screen. Rows
  // begin one pixel down to spare the black border.
  for (int i = c.DropTop(), row = 0; i < static_cast<int>(items.size()) && row < c.DropVisibleCount();
       ++i, ++row) {
    const int y = 1 + row * kListItemHeight;
    const bool hot = i == c.DropHighlight();
    if (hot) Fill(l, 1, y, w - 1, y + kListItemHeight, kHighlight);
    texts.push_back(TextJob{items[static_cast<size_t>(i)].text,
                            RECT{r.left + 3, r.top + y, r.right - 2, r.top + y + kListItemHeight},
                            DT_SINGLELINE | DT_NOPREFIX | DT_VCENTER, hot ? kWhite : kDark, c.Font()});
  }
  HDC dc = GetWindowDC(top);
  // The offsets carry the canvas to its place in the dialog; the texts below are already in those
  // coordinates and are clipped to the list.
  cv.End(dc, {RECT{0, 0, w, h}}, r.left, r.top);
  DrawTexts(dc, texts, {r});
  ReleaseDC(top, dc);
}

// Paints one window from start to end: find what may be painted, draw the shapes, copy them, then
// draw the texts. Windows that are neither dialog, menu nor known control are left alone, as are
// hidden ones.
void PaintNow(HWND hwnd) {
  const bool dialog = DialogFromHwnd(hwnd) != nullptr;
  const bool menu = IsMenuWindow(hwnd);
  Control* control = ControlFromHwnd(hwnd);
  if (!dialog && !menu && !control) return;
  if (!IsWindowVisible(hwnd)) return;
  RECT client{};
  GetClientRect(hwnd, &client);
  // Child windows are cut out for dialogs only, so repainting a dialog's face does not wipe its
  // controls.
  std::vector<RECT> rects = PaintableRects(hwnd, dialog);
  if (rects.empty() || client.right <= 0 || client.bottom <= 0) return;
  Canvas& cv = TheCanvas();
  if (!cv.Begin(client.right, client.bottom)) return;
  Painter p{cv, cv.List(), {}, hwnd, client, control ? control->Font() : DialogFont()};
  if (dialog) {
    p.DialogFrame();
  } else if (menu) {
    p.Menu();
  } else if (auto* b = dynamic_cast<ButtonControl*>(control)) {
    p.Button(*b);
  } else if (auto* s = dynamic_cast<StaticControl*>(control)) {
    p.Static(*s);
  } else if (auto* e = dynamic_cast<EditControl*>(control)) {
    p.Edit(*e);
  } else if (auto* lb = dynamic_cast<ListBoxControl*>(control)) {
    p.List(*lb);
  } else if (auto* c = dynamic_cast<ComboBoxControl*>(control)) {
    p.ComboFace(*c);
  } else if (auto* t = dynamic_cast<TrackbarControl*>(control)) {
    p.Slider(*t);
  } else if (auto* u = dynamic_cast<UpDownControl*>(control)) {
    p.Spin(*u);
  } else if (auto* pr = dynamic_cast<ProgressControl*>(control)) {
    p.Progress(*pr);
  } else if (auto* tab = dynamic_cast<TabControl*>(control)) {
    p.Tab(*tab);
  }
  HDC dc = GetDC(hwnd);
  // The order matters: the copy replaces the pixels in these rectangles, so texts drawn earlier
  // would be lost.
  cv.End(dc, rects);
  DrawTexts(dc, p.texts, rects);
  ReleaseDC(hwnd, dc);
  // Owner-drawn controls are drawn by their dialog over the face just painted.
  if (control && (control->Kind() == ControlKind::kOwnerDrawStatic ||
                  control->Kind() == ControlKind::kOwnerDrawButton)) {
    HWND parent = GetParent(hwnd);
    // A fresh context is taken for the parent's drawing, after the one used for the face has been
    // released.
    HDC odc = GetDC(hwnd);
    DRAWITEMSTRUCT dis{};
    dis.CtlType = control->Kind() == ControlKind::kOwnerDrawStatic ? ODT_STATIC : ODT_BUTTON;
    dis.CtlID = static_cast<UINT>(control->Id());
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState = (control->IsEnabled() ? 0 : ODS_DISABLED) | (control->HasFocus() ? ODS_FOCUS : 0);
    // Tells the parent to draw the pressed look while the button is held down.
    if (auto* b = dynamic_cast<ButtonControl*>(control); b && b->Pushed()) dis.itemState |= ODS_SELECTED;
    dis.hwndItem = hwnd;
    dis.hDC = odc;
    dis.rcItem = client;
    if (parent)
      SendMessage(parent, WM_DRAWITEM, static_cast<WPARAM>(control->Id()), reinterpret_cast<LPARAM>(&dis));
    ReleaseDC(hwnd, odc);
  }
  // Comes last, when the shared canvas is free again and the face is finished. The list is thus
  // repainted with every paint of its open combo box.
  if (auto* c = dynamic_cast<ComboBoxControl*>(control); c && c->IsDropped()) PaintDroppedList(*c);
}

int MeasureWithGdi(std::string_view text, WPARAM font) {
  // One memory context is kept for all measuring, so text can be measured without a window or a
  // paint in progress.
  static HDC dc = CreateCompatibleDC(nullptr);
  // Without a context the width is estimated at six pixels per character, so "OK" counts as 12 and
  // layouts still get a usable size.
  if (!dc) return static_cast<int>(text.size()) * 6;
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(font ? font : DialogFont()));
  SIZE size{};
  GetTextExtentPoint32(dc, std::string(text).c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  return size.cx;
}

}  // namespace

// Connects the widgets to GDI and to the painter above. The flag makes further calls do nothing,
// so the font is created once.
void InstallWidgetRenderer() {
  static bool done = false;
  if (done) return;
  done = true;
  // The dialog font: 8-point sans serif, as the templates were laid out for.
  SetDialogFont(reinterpret_cast<WPARAM>(
      CreateFont(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "MS Sans Serif")));
  // Follows SetDialogFont, because MeasureWithGdi falls back to the dialog font when it is given
  // none.
  SetTextMeasure(MeasureWithGdi);
  SetWidgetPainter(PaintNow);
}

}  // namespace plivex_widgets
