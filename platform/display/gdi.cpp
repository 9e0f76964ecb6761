// GDI objects, device contexts, drawing state, shapes and raster operations.
#include "platform/display/gdi.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "platform/display/gdi_internal.h"
#include "platform/win/window_table.h"

namespace plivex_display {
namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// Keeps GDI objects and device contexts in two tables under made-up handles, and draws shapes and
// raster operations through them. A drawing call looks up its DC, has Resolve turn it into a pixel
// target with an origin and a clip, and shifts its logical coordinates by that origin. It then
// writes inside the clip and hands the touched area to NoteDrawn, which marks the screen for
// presentation. Objects selected into a DC are kept as handles and looked up again at each use.
// The tables are shared state under DisplayLock, which must be recursive because entry points call
// one another while holding it.
struct Gdi {
  std::map<uintptr_t, std::unique_ptr<GdiObject>> objects;
  std::map<uintptr_t, std::unique_ptr<DCData>> dcs;
  // Handles count upward in steps of four and are not reused, so a stale handle finds nothing
  // instead of another object. The start lies far above 31, which keeps real handles apart from
  // the small numbers BrushFrom reads as system colours.
  uintptr_t nextObject = 0x20000;
  uintptr_t nextDC = 0x40000;
  // Indexed by the stock object number that GetStockObject takes. Number 9 has no stock object and
  // stays null.
  HGDIOBJ stock[18] = {};
  // Brushes handed out by GetSysColorBrush, by colour index, so that repeated calls return the
  // same handle.
  std::map<int, HBRUSH> sysBrushes;
  bool stockReady = false;
};

// The bare tables, without the stock objects. AddObject uses this instead of G() because MakeStock
// itself adds objects while the stock is still being built.
Gdi& Table() {
  static Gdi g;
  return g;
}

// Takes ownership of the object and returns its new handle. A true stock flag makes DeleteObject
// leave the object alone.
HGDIOBJ AddObject(std::unique_ptr<GdiObject> o, bool stock = false) {
  Gdi& g = Table();
  o->stock = stock;
  const uintptr_t id = g.nextObject;
  g.nextObject += 4;
  g.objects[id] = std::move(o);
  return reinterpret_cast<HGDIOBJ>(id);
}

// Runs once, from G(). Positive font heights are cell heights and negative ones character heights,
// as LOGFONT defines them.
void MakeStock(Gdi& g) {
  auto brush = [](COLORREF c, UINT style = BS_SOLID) {
    auto o = std::make_unique<GdiObject>();
    o->type = OBJ_BRUSH;
    o->brush.style = style;
    o->brush.color = c;
    return AddObject(std::move(o), true);
  };
  auto pen = [](int style, COLORREF c) {
    auto o = std::make_unique<GdiObject>();
    o->type = OBJ_PEN;
    o->pen.style = style;
    o->pen.color = c;
    return AddObject(std::move(o), true);
  };
  auto font = [](LONG height, LONG weight, const char* face) {
    auto o = std::make_unique<GdiObject>();
    o->type = OBJ_FONT;
    o->font.lfHeight = height;
    o->font.lfWeight = weight;
    std::strncpy(o->font.lfFaceName, face, LF_FACESIZE - 1);
    return AddObject(std::move(o), true);
  };
  g.stock[WHITE_BRUSH] = brush(RGB(255, 255, 255));
  g.stock[LTGRAY_BRUSH] = brush(RGB(192, 192, 192));
  g.stock[GRAY_BRUSH] = brush(RGB(128, 128, 128));
  g.stock[DKGRAY_BRUSH] = brush(RGB(64, 64, 64));
  g.stock[BLACK_BRUSH] = brush(RGB(0, 0, 0));
  g.stock[NULL_BRUSH] = brush(0, BS_NULL);
  g.stock[WHITE_PEN] = pen(PS_SOLID, RGB(255, 255, 255));
  g.stock[BLACK_PEN] = pen(PS_SOLID, RGB(0, 0, 0));
  g.stock[NULL_PEN] = pen(PS_NULL, 0);
  g.stock[OEM_FIXED_FONT] = font(12, FW_NORMAL, "Terminal");
  g.stock[ANSI_FIXED_FONT] = font(-13, FW_NORMAL, "Courier");
  g.stock[ANSI_VAR_FONT] = font(-13, FW_NORMAL, "MS Sans Serif");
  g.stock[SYSTEM_FONT] = font(16, FW_BOLD, "System");
  g.stock[DEVICE_DEFAULT_FONT] = font(16, FW_BOLD, "System");
  g.stock[SYSTEM_FIXED_FONT] = font(16, FW_NORMAL, "Fixedsys");
  g.stock[DEFAULT_GUI_FONT] = font(-11, FW_NORMAL, "MS Sans Serif");
  // The default palette is the 20 static colours.
  auto pal = std::make_unique<GdiObject>();
  pal->type = OBJ_PAL;
  PALETTEENTRY screen[256];
  GetScreenPalette(screen);
  // Entries 0 to 9 and 246 to 255 of the screen palette are the static ones, so the stock palette
  // ends up with 20 entries. They are copied as they stand when the stock is built.
  for (int i = 0; i < 10; ++i) pal->palette.entries.push_back(screen[i]);
  for (int i = 246; i < 256; ++i) pal->palette.entries.push_back(screen[i]);
  g.stock[DEFAULT_PALETTE] = AddObject(std::move(pal), true);
}

// The tables with the stock objects in place, built on first use.
Gdi& G() {
  Gdi& g = Table();
  if (!g.stockReady) {
    // Set before MakeStock runs, so that a call coming back here during the setup does not start
    // it a second time.
    g.stockReady = true;
    MakeStock(g);
  }
  return g;
}

// Takes ownership of the DC. The entry stays in the table until ReleaseDC or DeleteDC erases it.
HDC AddDC(std::unique_ptr<DCData> d) {
  Gdi& g = G();
  const uintptr_t id = g.nextDC;
  g.nextDC += 4;
  g.dcs[id] = std::move(d);
  return reinterpret_cast<HDC>(id);
}

// Rectangles without overlap give a result whose right is less than its left, or bottom less than
// top. The pixel loops then run zero times and Inside is false everywhere, so callers need no
// separate test for empty.
RECT Intersect(const RECT& a, const RECT& b) {
  return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}

// Left and top belong to the rectangle, right and bottom do not.
bool Inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

RECT Offset(RECT r, int dx, int dy) { return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

// Pixels take 32 bits each whatever depth was asked for: 0x00RRGGBB for colour, 0 or 1 for
// monochrome. The asked depth is kept in reportedBits, for callers that query it. The caller
// checks the size first.
HBITMAP NewBitmap(int w, int h, bool mono, int reportedBits) {
  auto o = std::make_unique<GdiObject>();
  o->type = OBJ_BITMAP;
  o->bitmap.width = w;
  o->bitmap.height = h;
  o->bitmap.mono = mono;
  o->bitmap.reportedBits = mono ? 1 : reportedBits;
  o->bitmap.pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), mono ? 0u : 0u);
  return static_cast<HBITMAP>(AddObject(std::move(o)));
}

// Besides 16384 each way, the area is limited to 2^26 pixels, which is 256 MB at four bytes each.
// 16384 by 4096 just passes, 16384 by 16384 does not. The product is taken in 64 bits so that it
// cannot overflow.
bool SizeAcceptable(int w, int h) {
  return w > 0 && h > 0 && w <= 16384 && h <= 16384 && static_cast<int64_t>(w) * h <= (int64_t{1} << 26);
}

// A handle that is a system colour index plus one stands for that colour's brush, as in window classes.
const BrushData* BrushFrom(HBRUSH brush, BrushData* scratch) {
  // Handle 16, for example, means index 15, which is the light grey RGB(192, 192, 192). The result
  // then points into scratch, so scratch has to live as long as the brush is used. Values 26 to 31
  // lie past the colour table and give black.
  const uintptr_t v = reinterpret_cast<uintptr_t>(brush);
  if (v > 0 && v <= 31) {
    scratch->style = BS_SOLID;
    scratch->color = GetSysColor(static_cast<int>(v) - 1);
    return scratch;
  }
  GdiObject* o = FindObject(brush, OBJ_BRUSH);
  return o ? &o->brush : nullptr;
}

// A DC with no brush chosen, or whose brush has since been deleted, draws with the white stock
// brush, so the reference is valid in either case. SelectedPen does the same with the black pen.
const BrushData& SelectedBrush(const DCState& s) {
  GdiObject* o = FindObject(s.brush, OBJ_BRUSH);
  if (!o) o = FindObject(G().stock[WHITE_BRUSH], OBJ_BRUSH);
  return o->brush;
}

const PenData& SelectedPen(const DCState& s) {
  GdiObject* o = FindObject(s.pen, OBJ_PEN);
  if (!o) o = FindObject(G().stock[BLACK_PEN], OBJ_PEN);
  return o->pen;
}

void Plot(const Resolved& r, int x, int y, COLORREF c) {
  if (Inside(r.clip, x, y)) r.target.Put(x, y, c);
}

// The area is in target coordinates and is clipped here. Marking the change is left to the caller,
// so that a shape made of several fills is noted once.
void FillDevice(const Resolved& r, const RECT& area, const BrushData& b, const DCState& s) {
  const RECT a = Intersect(area, r.clip);
  if (b.style == BS_NULL) return;
  if (b.style == BS_SOLID) {
    // Converting a solid colour once saves the work per pixel, which for an indexed target is a
    // search for the nearest palette entry.
    const uint32_t raw = RawFromColor(r.target.kind, b.color, r.target.palette);
    for (int y = a.top; y < a.bottom; ++y)
      for (int x = a.left; x < a.right; ++x) r.target.PutRaw(x, y, raw);
    return;
  }
  for (int y = a.top; y < a.bottom; ++y)
    for (int x = a.left; x < a.right; ++x) r.target.Put(x, y, BrushColorAt(b, s, x, y, r.mono));
}

// Bresenham's line with one error term for both axes; dy is kept negative so that the two tests
// mirror each other. From (0,0) to (4,2) it draws (0,0), (1,1), (2,1) and (3,2). The end point is
// left out, as GDI does, so a line of zero length draws nothing.
void DrawLineDevice(const Resolved& r, const PenData& pen, int x0, int y0, int x1, int y1) {
  if (pen.style == PS_NULL) return;
  const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  const int w = std::max(1, pen.width);
  int step = 0;
  while (!(x0 == x1 && y0 == y1)) {
    // PS_DASH draws six steps and skips three; the other styles that are not solid draw every
    // second step. The count starts again with each line.
    const bool dashOn = pen.style == PS_SOLID || (pen.style == PS_DASH ? (step % 9) < 6 : (step % 2) == 0);
    if (dashOn) {
      // A wide pen stamps a square of w by w pixels around the point. Width 3 covers offsets -1 to
      // 1, width 2 covers -1 and 0.
      for (int oy = 0; oy < w; ++oy)
        for (int ox = 0; ox < w; ++ox) Plot(r, x0 + ox - w / 2, y0 + oy - w / 2, pen.color);
    }
    ++step;
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

// Combines pattern, source and destination by the truth table in bits 16 to 23 of the raster code.
// The common codes are answered directly and the rest are built up from the table.
uint32_t Rop3(DWORD rop, uint32_t p, uint32_t s, uint32_t d) {
  const uint32_t code = (rop >> 16) & 0xFF;
  switch (code) {
    case 0xCC:
      return s;
    case 0x88:
      return s & d;
    case 0xEE:
      return s | d;
    case 0x66:
      return s ^ d;
    case 0xF0:
      return p;
    case 0x00:
      return 0;
    case 0xFF:
      return 0xFFFFFF;
    default:
      break;
  }
  uint32_t out = 0;
  // Bit i of the code is the result for pattern = bit 2 of i, source = bit 1 and destination = bit
  // 0. Code 0x5A has bits 1, 3, 4 and 6 set, the cases where pattern and destination differ, so
  // the loop yields p ^ d.
  for (int i = 0; i < 8; ++i) {
    if (!((code >> i) & 1)) continue;
    const uint32_t tp = (i & 4) ? p : ~p, ts = (i & 2) ? s : ~s, td = (i & 1) ? d : ~d;
    out |= tp & ts & td;
  }
  // The complements above also set the top byte, which is no part of a colour.
  return out & 0xFFFFFF;
}

// An operand matters when flipping it changes some result in the truth table. The shift lines up
// the entries with source 1 and those with source 0: for SRCCOPY, 0xCC against 0x33 differs, so
// the source counts. The two tests below do the same for the pattern with a shift of 4 and for the
// destination with a shift of 1.
bool RopUsesSource(DWORD rop) { return ((((rop >> 2) ^ rop) & 0x330000) != 0); }
bool RopUsesPattern(DWORD rop) { return ((((rop >> 4) ^ rop) & 0x0F0000) != 0); }
bool RopUsesDest(DWORD rop) { return ((((rop >> 1) ^ rop) & 0x550000) != 0); }

uint32_t Bits(COLORREF c) { return c & 0xFFFFFF; }

// The per-pixel raster operation of BitBlt and StretchBlt, with GDI's monochrome conversions: a
// monochrome source takes the destination's text colour for 0 and background colour for 1; a colour
// source going to a monochrome destination gives 1 where it has the source's background colour.
bool Raster(DCData& dst, int x, int y, int w, int h, DCData* src, int sx, int sy, int sw, int sh, DWORD rop) {
  // Coordinates come in logical units of each DC. Both DCs are resolved before the first pixel is
  // written, so a failure leaves the destination untouched.
  Resolved rd;
  if (!Resolve(dst, &rd)) return false;
  Resolved rs;
  const bool useSrc = RopUsesSource(rop);
  // The source may be null as long as the raster code does not depend on it.
  if (useSrc && (!src || !Resolve(*src, &rs))) return false;
  if (w == 0 || h == 0) return true;
  // Negative sizes mirror, as in StretchBlt.
  const bool flipX = (w < 0) != (sw < 0), flipY = (h < 0) != (sh < 0);
  // After the signs are noted, each rectangle is turned into a positive one over the same span: x
  // 50 with width -10 becomes x 40 with width 10. The flips are relative, so two negative widths
  // cancel out.
  if (w < 0) {
    x += w;
    w = -w;
  }
  if (h < 0) {
    y += h;
    h = -h;
  }
  if (sw < 0) {
    sx += sw;
    sw = -sw;
  }
  if (sh < 0) {
    sy += sh;
    sh = -sh;
  }
  // The loops run over the clipped destination, but source positions are worked out from the
  // unclipped corner, so clipping does not shift or rescale the picture.
  const RECT dest =
      Intersect(RECT{x + rd.originX, y + rd.originY, x + rd.originX + w, y + rd.originY + h}, rd.clip);
  // With equal formats and sizes the raw values are copied as they are. Between indexed surfaces
  // this keeps the indices themselves, where a trip through colours could land on another entry of
  // the same colour.
  const bool copy = (rop == SRCCOPY) && useSrc && rs.target.kind == rd.target.kind && !rs.mono && !rd.mono &&
                    w == sw && h == sh && !flipX && !flipY;
  const BrushData& brush = SelectedBrush(dst.state);
  const bool usePat = RopUsesPattern(rop), useDst = RopUsesDest(rop);
  // The source's background colour in the source's own pixel format. Comparing raw values means
  // both sides have gone through the same rounding.
  const uint32_t srcBkRaw = useSrc ? RawFromColor(rs.target.kind, src->state.bkColor, rs.target.palette) : 0;
  for (int dy = dest.top; dy < dest.bottom; ++dy) {
    int j = dy - (y + rd.originY);
    if (flipY) j = h - 1 - j;
    // The nearest source row, rounded down: two rows stretched to four are read as 0, 0, 1, 1. The
    // product is taken in 64 bits because large sizes could overflow an int.
    const int syDev = sy + rs.originY + static_cast<int>(static_cast<int64_t>(j) * sh / h);
    for (int dx = dest.left; dx < dest.right; ++dx) {
      int i = dx - (x + rd.originX);
      if (flipX) i = w - 1 - i;
      uint32_t s = 0;
      if (useSrc) {
        const int sxDev = sx + rs.originX + static_cast<int>(static_cast<int64_t>(i) * sw / w);
        // Where the source rectangle reaches past the source's pixels, the destination keeps what
        // it had.
        if (sxDev < 0 || syDev < 0 || sxDev >= rs.target.width || syDev >= rs.target.height) continue;
        if (copy) {
          rd.target.PutRaw(dx, dy, rs.target.GetRaw(sxDev, syDev));
          continue;
        }
        const uint32_t raw = rs.target.GetRaw(sxDev, syDev);
        if (rs.mono && !rd.mono) {
          s = Bits(raw ? dst.state.bkColor : dst.state.textColor);
        } else if (!rs.mono && rd.mono) {
          s = raw == srcBkRaw ? 0xFFFFFF : 0;
        } else {
          s = Bits(ColorFromRaw(rs.target.kind, raw, rs.target.palette));
        }
      }
      uint32_t p = 0;
      if (usePat) {
        // The pattern is looked up by target position, not by position within the rectangle, so
        // neighbouring fills with the same brush join without a seam.
        p = Bits(BrushColorAt(brush, dst.state, dx, dy, rd.mono));
        // On a monochrome target the operands become all ones or all zeros, so that the bitwise
        // operation acts on the 24 bits as it would on a single one.
        if (rd.mono) p = RawFromColor(PixelKind::Mono, p, nullptr) ? 0xFFFFFF : 0;
      }
      // Reading the destination back is skipped for codes that do not need it.
      const uint32_t d = useDst ? Bits(rd.target.Get(dx, dy)) : 0;
      const uint32_t out = Rop3(rop, p, s, d);
      // Full white is the set bit; another result is brought to 0 or 1 by the monochrome
      // conversion.
      if (rd.mono)
        rd.target.PutRaw(dx, dy, out == 0xFFFFFF ? 1u : (RawFromColor(PixelKind::Mono, out, nullptr)));
      else
        rd.target.Put(dx, dy, out);
    }
  }
  NoteDrawn(rd, dest);
  return true;
}

// Indexed by the Windows COLOR_ numbers 0 to 24; GetSysColor checks against the same count of 25.
const COLORREF kSysColors[25] = {
    RGB(192, 192, 192), RGB(0, 128, 128),   RGB(0, 0, 128),     RGB(128, 128, 128), RGB(192, 192, 192),
    RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(255, 255, 255),
    RGB(192, 192, 192), RGB(192, 192, 192), RGB(128, 128, 128), RGB(0, 0, 128),     RGB(255, 255, 255),
    RGB(192, 192, 192), RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),       RGB(192, 192, 192),
    RGB(255, 255, 255), RGB(0, 0, 0),       RGB(192, 192, 192), RGB(0, 0, 0),       RGB(255, 255, 225)};

// The part of a window (client area, or the whole window) in screen coordinates, clipped by its
// parents' client areas.
bool WindowArea(HWND hwnd, bool whole, RECT* area, POINT* origin) {
  // The origin is where the DC's logical (0,0) lies on the screen. Clipping by the parents shrinks
  // the area but leaves the origin alone, so a partly hidden child still draws in its own
  // coordinates.
  RECT wr{};
  if (!GetWindowRect(hwnd, &wr)) return false;
  POINT client{0, 0};
  ClientToScreen(hwnd, &client);
  RECT cr{};
  GetClientRect(hwnd, &cr);
  RECT a = whole ? wr : Offset(cr, client.x, client.y);
  *origin = whole ? POINT{wr.left, wr.top} : client;
  // Climbs to the window without a parent and cuts the area by the client rectangle of each
  // ancestor on the way. The window's own client area is already in the starting rectangle.
  for (HWND p = hwnd; p;) {
    plivex_win::Window* w = plivex_win::FindWindowRecord(p);
    if (!w || !w->parent) break;
    p = w->parent;
    POINT pc{0, 0};
    ClientToScreen(p, &pc);
    RECT pcr{};
    GetClientRect(p, &pcr);
    a = Intersect(a, Offset(pcr, pc.x, pc.y));
  }
  *area = a;
  return true;
}

}  // namespace

// Type 0 accepts an object of whatever type. Objects are held by pointer, so adding others to the
// table does not move them; the result stays good until the object is erased.
GdiObject* FindObject(HGDIOBJ handle, UINT type) {
  if (!handle) return nullptr;
  Gdi& g = G();
  auto it = g.objects.find(reinterpret_cast<uintptr_t>(handle));
  if (it == g.objects.end()) return nullptr;
  if (type && it->second->type != type) return nullptr;
  return it->second.get();
}

// Returns null for a null, released or unknown handle, which the drawing calls turn into their
// failure value.
DCData* FindDC(HDC dc) {
  if (!dc) return nullptr;
  Gdi& g = G();
  auto it = g.dcs.find(reinterpret_cast<uintptr_t>(dc));
  return it == g.dcs.end() ? nullptr : it->second.get();
}

// The view points straight into the bitmap's pixels and owns nothing, so it must not outlive the
// bitmap. The pitch follows from the four bytes per pixel of the storage.
PixelTarget BitmapData::Target() {
  PixelTarget t;
  t.bits = reinterpret_cast<uint8_t*>(pixels.data());
  t.width = width;
  t.height = height;
  t.pitch = width * 4;
  t.kind = mono ? PixelKind::Mono : PixelKind::Xrgb32;
  t.palette = TheScreen().palette;
  return t;
}

// The DC borrows the surface, which must stay alive while the DC is in use. ReleaseDC refuses this
// kind of DC, so DeleteDC is what removes it.
HDC CreateSurfaceDC(SurfaceData* surface) {
  auto d = std::make_unique<DCData>();
  d->kind = DCKind::Surface;
  d->surface = surface;
  return AddDC(std::move(d));
}

// Works out afresh, for each drawing, where a DC's pixels are, so moved windows, a new screen mode
// and newly selected bitmaps are picked up. On failure the output is left as it was.
bool Resolve(DCData& dc, Resolved* out) {
  Resolved r;
  switch (dc.kind) {
    case DCKind::Screen:
      r.target = ScreenTarget();
      r.clip = RECT{0, 0, r.target.width, r.target.height};
      r.framebuffer = true;
      break;
    case DCKind::Window: {
      // The DC keeps the handle after its window is destroyed; drawing through it then fails.
      if (!IsWindow(dc.hwnd)) return false;
      RECT area{};
      POINT origin{};
      if (!WindowArea(dc.hwnd, dc.wholeWindow, &area, &origin)) return false;
      if (DrawsToFramebuffer(dc.hwnd)) {
        r.target = ScreenTarget();
        r.framebuffer = true;
      } else {
        HWND top = plivex_win::TopLevelOf(dc.hwnd);
        SDL_Surface* layer = LayerFor(top);
        if (!layer) return false;
        r.target = LayerTarget(layer);
        RECT tr{};
        GetWindowRect(top, &tr);
        r.layer = true;
        r.layerAt = POINT{tr.left, tr.top};
        // Area and origin were in screen coordinates and are made relative to the popup's layer.
        // With the popup at (100,50) and a child's client area starting at (110,70), the origin
        // becomes (10,20).
        area = Offset(area, -tr.left, -tr.top);
        origin.x -= tr.left;
        origin.y -= tr.top;
      }
      r.originX = origin.x;
      r.originY = origin.y;
      r.clip = Intersect(area, RECT{0, 0, r.target.width, r.target.height});
      // A DC from BeginPaint is held to the update rectangle, which is in client coordinates and
      // so moves by the origin.
      if (dc.paint) r.clip = Intersect(r.clip, Offset(dc.paintClip, origin.x, origin.y));
      break;
    }
    case DCKind::Memory: {
      GdiObject* b = FindObject(dc.bitmap, OBJ_BITMAP);
      if (!b) return false;
      r.target = b->bitmap.Target();
      r.mono = b->bitmap.mono;
      r.clip = RECT{0, 0, r.target.width, r.target.height};
      break;
    }
    case DCKind::Surface:
      // A lost surface cannot be drawn to, so the calls made through its DC report failure.
      if (!dc.surface || dc.surface->lost) return false;
      r.target = dc.surface->Target();
      r.clip = RECT{0, 0, r.target.width, r.target.height};
      // The primary surface is the screen's framebuffer, so drawing on it has to be marked for
      // presentation like drawing in a window.
      r.framebuffer = dc.surface->primary;
      break;
  }
  if (!r.target.Valid()) return false;
  // The application's own clip is kept in logical coordinates and shifted here, so it follows a
  // window that moves.
  if (dc.state.extraClip) r.clip = Intersect(r.clip, Offset(dc.state.clipExtra, r.originX, r.originY));
  *out = r;
  return true;
}

// A drawing changes the screen only on the framebuffer, or on a popup's layer where the layer lies;
// memory and off-screen surfaces change nothing there.
void NoteDrawn(const Resolved& r, const RECT& bounds) {
  const RECT drawn = Intersect(bounds, r.clip);
  if (r.framebuffer) MarkChangedRect(drawn);
  if (r.layer) MarkChangedRect(Offset(drawn, r.layerAt.x, r.layerAt.y));
}

// For callers that do not track their bounds: marks everything the clip allows.
void NoteDrawn(const Resolved& r) { NoteDrawn(r, r.clip); }

COLORREF BrushColorAt(const BrushData& b, const DCState& s, int x, int y, bool) {
  if (b.style != BS_PATTERN || b.pattern.empty()) return b.color;
  // In C++ the remainder of a negative number is negative, so the width is added and the remainder
  // taken again. For x = -3 and a width of 8 this gives 5, and the pattern runs on evenly to the
  // left of zero.
  const int px = ((x % b.patternWidth) + b.patternWidth) % b.patternWidth;
  const int py = ((y % b.patternHeight) + b.patternHeight) % b.patternHeight;
  const COLORREF c =
      b.pattern[static_cast<size_t>(py) * static_cast<size_t>(b.patternWidth) + static_cast<size_t>(px)];
  // Monochrome patterns take their colours from the DC when they are drawn, not when the brush is
  // made: a set pixel shows the background colour, a clear one the text colour.
  if (b.patternMono) return c ? s.bkColor : s.textColor;
  return c;
}

// Falls back to the system font when no font was chosen or the chosen one has been deleted.
const LOGFONTA& CurrentFont(const DCData& dc) {
  GdiObject* f = FindObject(dc.state.font, OBJ_FONT);
  if (!f) f = FindObject(G().stock[SYSTEM_FONT], OBJ_FONT);
  return f->font;
}

// The painting that DefWindowProc leaves to the display: the class background and the one-pixel
// frame of bordered windows.
bool DefaultPaint(HWND hwnd, UINT msg, WPARAM wParam, LPARAM, LRESULT* result) {
  switch (msg) {
    case WM_PAINT: {
      // The empty BeginPaint and EndPaint pair takes the pending update and lets BeginPaint send
      // the frame and background messages, which is all a window without its own painting needs.
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      *result = 0;
      return true;
    }
    case WM_ERASEBKGND: {
      plivex_win::Window* w = plivex_win::FindWindowRecord(hwnd);
      HBRUSH brush = w && w->cls ? w->cls->info.hbrBackground : nullptr;
      // Without a class brush the background counts as not erased, and BeginPaint passes that on
      // in fErase.
      if (!brush) {
        *result = 0;
        return true;
      }
      RECT c{};
      GetClientRect(hwnd, &c);
      // The class brush may be a colour index plus one instead of a handle; FillRect accepts both.
      FillRect(reinterpret_cast<HDC>(wParam), &c, brush);
      *result = 1;
      return true;
    }
    case WM_NCPAINT: {
      plivex_win::Window* w = plivex_win::FindWindowRecord(hwnd);
      if (w && plivex_win::FrameThickness(*w) > 0) {
        HDC dc = GetWindowDC(hwnd);
        RECT r{};
        GetWindowRect(hwnd, &r);
        // GetWindowDC puts logical (0,0) at the window's corner, so the frame rectangle starts at
        // zero and not at the screen position.
        RECT frame{0, 0, r.right - r.left, r.bottom - r.top};
        FrameRect(dc, &frame, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        ReleaseDC(hwnd, dc);
      }
      *result = 0;
      return true;
    }
    default:
      return false;
  }
}

// Registers the handler once, however often it is called.
void EnsurePaintHandler() {
  static bool done = false;
  if (done) return;
  done = true;
  plivex_win::SetDefaultPaintHandler(DefaultPaint);
}

}  // namespace plivex_display

using namespace plivex_display;

// Each call makes a new DC with default drawing state, so nothing set on an earlier DC of the
// window carries over. The caller gives it back with ReleaseDC, or its entry stays in the table.
HDC GetDC(HWND hwnd) {
  Guard g(DisplayLock());
  EnsureWindowHooks();
  auto d = std::make_unique<DCData>();
  if (hwnd) {
    if (!IsWindow(hwnd)) return nullptr;
    d->kind = DCKind::Window;
    d->hwnd = hwnd;
  }
  return AddDC(std::move(d));
}

HDC GetWindowDC(HWND hwnd) {
  HDC dc = GetDC(hwnd);
  // With the whole window chosen, the origin becomes the window's corner in place of the client
  // area's. For a null window the DC stays an ordinary screen DC.
  if (DCData* d = FindDC(dc)) d->wholeWindow = hwnd != nullptr;
  return dc;
}

int ReleaseDC(HWND, HDC dc) {
  Guard g(DisplayLock());
  DCData* d = FindDC(dc);
  // DCs made for memory or surfaces are not released here but ended with DeleteDC.
  if (!d || d->kind == DCKind::Memory || d->kind == DCKind::Surface) return 0;
  G().dcs.erase(reinterpret_cast<uintptr_t>(dc));
  return 1;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
  if (!ps || !IsWindow(hwnd)) return nullptr;
  std::memset(ps, 0, sizeof *ps);
  RECT update{};
  bool erase = false, frame = false;
  // The update is taken before messages go out, and its rectangle later serves as the DC's clip.
  plivex_win::TakeWindowUpdate(hwnd, &update, &erase, &frame);
  // The frame is painted through a window DC of its own, so the update clip set below does not cut
  // it.
  if (frame) SendMessage(hwnd, WM_NCPAINT, 1, 0);
  HDC dc = GetDC(hwnd);
  {
    // The lock covers just the change to the DC. It is let go before the erase message, since that
    // runs the window procedure.
    Guard g(DisplayLock());
    if (DCData* d = FindDC(dc)) {
      d->paint = true;
      // Set before the background is erased, so that the erase too stays inside the update
      // rectangle.
      d->paintClip = update;
    }
  }
  ps->hdc = dc;
  ps->rcPaint = update;
  ps->fErase = TRUE;
  // A nonzero answer means the window procedure has erased the background, so the painter is told
  // it need not.
  if (erase) ps->fErase = SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
  return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
  if (!ps) return FALSE;
  ReleaseDC(hwnd, ps->hdc);
  return TRUE;
}

HDC CreateCompatibleDC(HDC) {
  Guard g(DisplayLock());
  auto d = std::make_unique<DCData>();
  d->kind = DCKind::Memory;
  // As in Windows, a new memory DC holds a monochrome bitmap of one pixel. A bitmap made
  // compatible with the DC at this stage is therefore monochrome as well.
  d->defaultBitmap = NewBitmap(1, 1, true, 1);
  d->bitmap = d->defaultBitmap;
  HDC dc = AddDC(std::move(d));
  // The bitmap can be tied to its DC only now, because the DC's handle comes from AddDC.
  FindObject(FindDC(dc)->bitmap, OBJ_BITMAP)->bitmap.selectedInto = dc;
  return dc;
}

BOOL DeleteDC(HDC dc) {
  Guard g(DisplayLock());
  DCData* d = FindDC(dc);
  if (!d) return FALSE;
  // A bitmap the caller selected outlives the DC. Clearing the tie lets DeleteObject accept it
  // afterwards, or another DC select it.
  if (GdiObject* b = FindObject(d->bitmap, OBJ_BITMAP)) b->bitmap.selectedInto = nullptr;
  if (d->defaultBitmap) G().objects.erase(reinterpret_cast<uintptr_t>(d->defaultBitmap));
  G().dcs.erase(reinterpret_cast<uintptr_t>(dc));
  return TRUE;
}

int SaveDC(HDC dc) {
  Guard g(DisplayLock());
  DCData* d = FindDC(dc);
  if (!d) return 0;
  // Copies the drawing state. The selected bitmap is held outside that state, so RestoreDC does
  // not bring back an earlier one. The result is the level to pass to RestoreDC, counted from 1.
  d->saved.push_back(d->state);
  return static_cast<int>(d->saved.size());
}

BOOL RestoreDC(HDC dc, int saved) {
  Guard g(DisplayLock());
  DCData* d = FindDC(dc);
  if (!d || d->saved.empty()) return FALSE;
  const int n = static_cast<int>(d->saved.size());
  // Negative numbers count back from the newest: with three saved states, -1 means level 3 and -3
  // means level 1. Zero gives level 0 and is refused.
  const int level = saved < 0 ? n + saved + 1 : saved;
  if (level < 1 || level > n) return FALSE;
  d->state = d->saved[static_cast<size_t>(level - 1)];
  // The restored level and those saved after it are dropped; restoring level 2 of 3 leaves one.
  d->saved.resize(static_cast<size_t>(level - 1));
  return TRUE;
}

HGDIOBJ GetStockObject(int which) {
  Guard g(DisplayLock());
  if (which < 0 || which >= 18) return nullptr;
  return G().stock[which];
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  Guard g(DisplayLock());
  DCData* d = FindDC(dc);
  GdiObject* o = FindObject(object, 0);
  if (!d || !o) return nullptr;
  DCState& s = d->state;
  HGDIOBJ old = nullptr;
  switch (o->type) {
    case OBJ_BRUSH:
      // A null handle in the state stands for the default. The stock object is returned in its
      // place, so the caller always has something to select back.
      old = s.brush ? static_cast<HGDIOBJ>(s.brush) : G().stock[WHITE_BRUSH];
      s.brush = static_cast<HBRUSH>(object);
      break;
    case OBJ_PEN:
      old = s.pen ? static_cast<HGDIOBJ>(s.pen) : G().stock[BLACK_PEN];
      s.pen = static_cast<HPEN>(object);
      break;
    case OBJ_FONT:
      old = s.font ? static_cast<HGDIOBJ>(s.font) : G().stock[SYSTEM_FONT];
      s.font = static_cast<HFONT>(object);
      break;
    case OBJ_BITMAP: {
      // Bitmaps can be selected into memory DCs alone; the pixels of the other kinds belong to a
      // window, the screen or a surface.
      if (d->kind != DCKind::Memory) return nullptr;
      if (o->bitmap.selectedInto && o->bitmap.selectedInto != dc) return nullptr;  // one DC at a time
      old = d->bitmap;
      // The old bitmap is untied before the new one is tied. In this order, selecting the bitmap
      // that is already selected leaves it tied to the DC.
      if (GdiObject* prev = FindObject(d->bitmap, OBJ_BITMAP)) prev->bitmap.selectedInto = nullptr;
      d->bitmap = static_cast<HBITMAP>(object);
      o->bitmap.selectedInto = dc;
      break;
    }
    case OBJ_PAL:
      return nullptr;  // SelectPalette
    default:
      return nullptr;
  }
  return old;
}

HGDIOBJ GetCurrentObject(HDC dc, UINT type) {
  Guard g(DisplayLock());
  DCData* d = FindDC(dc);
  if (!d) return nullptr;
  switch (type) {
    case OBJ_BRUSH:
      return d->state.brush ? static_cast<HGDIOBJ>(d->state.brush) : G().stock[WHITE_BRUSH];
    case OBJ_PEN:
      return d->state.pen ? static_cast<HGDIOBJ>(d->state.pen) : G().stock[BLACK_PEN];
    case OBJ_FONT:
      return d->state.font ? static_cast<HGDIOBJ>(d->state.font) : G().stock[SYSTEM_FONT];
    case OBJ_BITMAP:
      return d->bitmap;
    case OBJ_PAL:
      return d->state.palette ? static_cast<HGDIOBJ>(d->state.palette) : G().stock[DEFAULT_PALETTE];
    default:
      return nullptr;
  }
}

BOOL DeleteObject(HGDIOBJ object) {
  Guard g(DisplayLock());
  GdiObject* o = FindObject(object, 0);
  if (!o) return FALSE;
  // Reports success without deleting, so code that deletes whatever it was handed cannot remove a
  // shared object. The cached system colour brushes are covered by this too.
  if (o->stock) return TRUE;
  if (o->type == OBJ_BITMAP && o->bitmap.selectedInto) return FALSE;  // still in a DC
  // Brushes, pens and fonts may go while still selected; a DC that names them then falls back to
  // the default object.
  G().objects.erase(reinterpret_cast<uintptr_t>(object));
  return TRUE;
}

int GetObject(HGDIOBJ object, int size, void* out) {
  Guard g(DisplayLock());
  GdiObject* o = FindObject(object, 0);
  if (!o) return 0;
  // Without a buffer it returns the size needed. A buffer that is too small gets the first part,
  // and the number of bytes copied is returned.
  auto give = [&](const void* data, int n) {
    if (!out) return n;
    const int copied = std::min(n, size);
    if (copied <= 0) return 0;
    std::memcpy(out, data, static_cast<size_t>(copied));
    return copied;
  };
  switch (o->type) {
    case OBJ_FONT:
      return give(&o->font, sizeof(LOGFONTA));
    case OBJ_BITMAP: {
      BITMAP bm{};
      bm.bmWidth = o->bitmap.width;
      bm.bmHeight = o->bitmap.height;
      bm.bmPlanes = 1;
      bm.bmBitsPixel = static_cast<WORD>(o->bitmap.reportedBits);
      // Rows are reported word-aligned in the depth the bitmap claims, not in the 32 bits it is
      // stored in: 17 monochrome pixels give 4 bytes, 3 pixels of 24 bits give 10.
      bm.bmWidthBytes = ((o->bitmap.width * o->bitmap.reportedBits + 15) / 16) * 2;
      return give(&bm, sizeof bm);
    }
    case OBJ_BRUSH: {
      LOGBRUSH lb{o->brush.style, o->brush.color, 0};
      return give(&lb, sizeof lb);
    }
    case OBJ_PEN: {
      LOGPEN lp{static_cast<UINT>(o->pen.style), POINT{o->pen.width, 0}, o->pen.color};
      return give(&lp, sizeof lp);
    }
    case OBJ_PAL: {
      // For a palette the answer is the number of entries, not the entries; those come from
      // GetPaletteEntries.
      WORD n = static_cast<WORD>(o->palette.entries.size());
      return give(&n, sizeof n);
    }
    default:
      return 0;
  }
}

HBRUSH CreateSolidBrush(COLORREF color) {
  Guard g(DisplayLock());
  auto o = std::make_unique<GdiObject>();
  o->type = OBJ_BRUSH;
  o->brush.color = color;
  return static_cast<HBRUSH>(AddObject(std::move(o)));
}

HBRUSH CreatePatternBrush(HBITMAP bitmap) {
  Guard g(DisplayLock());
  GdiObject* b = FindObject(bitmap, OBJ_BITMAP);
  if (!b || b->bitmap.width <= 0 || b->bitmap.height <= 0) return nullptr;
  auto o = std::make_unique<GdiObject>();
  o->type = OBJ_BRUSH;
  o->brush.style = BS_PATTERN;
  o->brush.patternWidth = b->bitmap.width;
  o->brush.patternHeight = b->bitmap.height;
  o->brush.patternMono = b->bitmap.mono;
  // The pixels are copied, so the bitmap may be changed or deleted afterwards without affecting
  // the brush.
  for (uint32_t v : b->bitmap.pixels) o->brush.pattern.push_back(b->bitmap.mono ? v : (v & 0xFFFFFF));
  // The pixels are 0x00RRGGBB; the brush keeps COLORREF (0x00BBGGRR).
  if (!b->bitmap.mono) {
    // Swaps the outer bytes: pixel 0x00112233 has red 0x11 and becomes the COLORREF 0x00332211.
    for (COLORREF& c : o->brush.pattern)
      c = RGB(static_cast<BYTE>(c >> 16), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c));
  }
  return static_cast<HBRUSH>(AddObject(std::move(o)));
}

HPEN CreatePen(int style, int width, COLORREF color) {
  Guard g(DisplayLock());
  auto o = std::make_unique<GdiObject>();
  o->type = OBJ_PEN;
  o->pen.style = style;
  // Width 0 means a pen of one pixel, as in GDI; negative widths are brought to one as well.
  o->pen.width = std::max(1, width);
  o->pen.color = color;
  return static_cast<HPEN>(AddObject(std::move(o)));
}

HFONT CreateFontIndirect(const LOGFONTA* lf) {
  if (!lf) return nullptr;
  Guard g(DisplayLock());
  auto o = std::make_unique<GdiObject>();
  o->type = OBJ_FONT;
  o->font = *lf;
  // The caller's face name may fill the whole array, so it is ended here before it is read as a
  // string.
  o->font.lfFaceName[LF_FACESIZE - 1] = '\0';
  return static_cast<HFONT>(AddObject(std::move(o)));
}

HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                 DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                 DWORD quality, DWORD pitchAndFamily, LPCSTR face) {
  LOGFONTA lf{};
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = static_cast<BYTE>(italic ? 1 : 0);
  lf.lfUnderline = static_cast<BYTE>(underline ? 1 : 0);
  lf.lfStrikeOut = static_cast<BYTE>(strikeOut ? 1 : 0);
  lf.lfCharSet = static_cast<BYTE>(charSet);
  lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
  lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
  lf.lfQuality = static_cast<BYTE>(quality);
  lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
  // The structure starts out zeroed and the last byte is never written, so a long name is cut but
  // still terminated.
  if (face) std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirect(&lf);
}

// An index outside the table gives black.
COLORREF GetSysColor(int index) { return index >= 0 && index < 25 ? kSysColors[index] : 0; }

HBRUSH GetSysColorBrush(int index) {
  Guard g(DisplayLock());
  auto& brushes = G().sysBrushes;
  auto it = brushes.find(index);
  if (it != brushes.end()) return it->second;
  auto o = std::make_unique<GdiObject>();
  o->type = OBJ_BRUSH;
  o->brush.color = GetSysColor(index);
  // Marked as stock because the cache keeps the handle: were a caller able to delete the brush,
  // later calls would return a dead one.
  HBRUSH b = static_cast<HBRUSH>(AddObject(std::move(o), true));
  brushes[index] = b;
  return b;
}

// Writes a setter and getter pair for one field of the DC's state. The setter returns the previous
// value, which callers use to put it back; without a DC both return the fallback.
#define PLIVEX_DC_FIELD(getter, setter, type, field, fallback) \
  type setter(HDC dc, type value) {                            \
    Guard g(DisplayLock());                                    \
    DCData* d = FindDC(dc);                                    \
    if (!d) return fallback;                                   \
    type old = d->state.field;                                 \
    d->state.field = value;                                    \
    return old;                                                \
  }                                                            \
  type getter(HDC dc) {                                        \
    Guard g(DisplayLock());                                    \
    DCData* d = FindDC(dc);                                    \
    return d ? d->state.field : fallback;                      \
  }

// For colours the fallback is CLR_INVALID, which cannot be mistaken for black; for the alignment
// it is 0.
PLIVEX_DC_FIELD(GetTextColor, SetTextColor, COLORREF, textColor, CLR_INVALID)
PLIVEX_DC_FIELD(GetBkColor, SetBkColor, COLORREF, bkColor, CLR_INVALID)
PLIVEX_DC_FIELD(GetTextAlign, SetTextAlign, UINT, textAlign, 0)
#undef PLIVEX_DC_FIELD

int SetBkMode(HDC dc, int mode) {
  Guard g(DisplayLock());
  DCData* d = FindDC(dc);
  // Neither mode is 0, so 0 is free to mean failure.
  if (!d || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  int old = d->state.bkMode;
  d->state.bkMode = mode;
  return old;
}

int GetBkMode(HDC dc) {
  Guard g(DisplayLock());
  DCData* d = FindDC(dc);
  return d ? d->state.bkMode : 0;
}

int SetMapMode(HDC dc, int mode) {
  Guard g(DisplayLock());
  DCData* d = FindDC(dc);
  if (!d || mode != MM_TEXT) return 0;  // only pixels are drawn here
  int old = d->state.mapMode;
  d->state.mapMode = mode;
  return old;
}

int GetMapMode(HDC dc) {
  Guard g(DisplayLock());
  DCData* d = FindDC(dc);
  return d ? d->state.mapMode : 0;
}

// With MM_TEXT as the one mapping mode, logical and device units are the same, so the points stay
// as they are.
BOOL DPtoLP(HDC dc, POINT*, int) { return FindDC(dc) ? TRUE : FALSE; }
BOOL LPtoDP(HDC dc, POINT*, int) { return FindDC(dc) ? TRUE : FALSE; }

int SetStretchBltMode(HDC dc, int mode) {
  Guard g(DisplayLock());
  DCData* d = FindDC(dc);
  if (!d) return 0;
  int old = d->state.stretchMode;
  d->state.stretchMode = mode;
  return old;
}

int GetClipBox(HDC dc, RECT* rect) {
  Guard g(DisplayLock());
  DCData* d = FindDC(dc);
  Resolved r;
  if (!d || !rect || !Resolve(*d, &r)) return 0;
  *rect = Offset(r.clip, -r.originX, -r.originY);
  // An empty clip is a valid answer and is told apart from failure, which is 0.
  return (rect->right <= rect->left || rect->bottom <= rect->top) ? 1 : 2;  // NULLREGION, SIMPLEREGION
}

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
  Guard g(DisplayLock());
  DCData* d = FindDC(dc);
  if (!d) return 0;
  RECT r{left, top, right, bottom};
  // The first call sets the clip and later ones can only narrow it. As it is part of the DC's
  // state, SaveDC before and RestoreDC after will undo it.
  d->state.clipExtra = d->state.extraClip ? Intersect(d->state.clipExtra, r) : r;
  d->state.extraClip = true;
  RECT box{};
  // Resolves the DC again, so the returned region kind takes in the window and paint clips as well
  // as this one.
  return GetClipBox(dc, &box);
}

int GetDeviceCaps(HDC dc, int index) {
  Guard g(DisplayLock());
  DCData* d = FindDC(dc);
  if (!d) return 0;
  const ScreenMode m = TheScreen().mode;
  int bits = m.depth;
  if (d->kind == DCKind::Memory) {
    // A memory DC answers with the depth its bitmap was made for, not the 32 bits of its storage.
    if (GdiObject* b = FindObject(d->bitmap, OBJ_BITMAP)) bits = b->bitmap.reportedBits;
  }
  switch (index) {
    case TECHNOLOGY:
      return DT_RASDISPLAY;
    case HORZSIZE:
      // Millimetres at 96 dots per inch: width / 96 * 25.4, kept in whole numbers. A width of 640
      // gives 169.
      return m.width * 254 / 960;
    case VERTSIZE:
      return m.height * 254 / 960;
    case HORZRES:
      return m.width;
    case VERTRES:
      return m.height;
    case BITSPIXEL:
      return bits;
    case PLANES:
      return 1;
    case NUMCOLORS:
      // The palette answers below apply to 8 bits. There, 20 colours are static, and the value for
      // deeper modes is -1, which in GDI means more than can be counted.
      return bits == 8 ? 20 : -1;
    case RASTERCAPS:
      return RC_BITBLT | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB |
             (bits == 8 ? RC_PALETTE : 0);
    case LOGPIXELSX:
    case LOGPIXELSY:
      return 96;
    case SIZEPALETTE:
      return bits == 8 ? 256 : 0;
    case NUMRESERVED:
      return bits == 8 ? 20 : 0;
    case COLORRES:
      return bits == 8 ? 18 : 24;
    default:
      return 0;
  }
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  Guard g(DisplayLock());
  DCData* d = FindDC(dc);
  BrushData scratch;
  // The scratch brush lives in this function because a system colour handle has no object behind
  // it.
  const BrushData* b = BrushFrom(brush, &scratch);
  Resolved r;
  if (!d || !rect || !b || !Resolve(*d, &r)) return 0;
  FillDevice(r, Offset(*rect, r.originX, r.originY), *b, d->state);
  NoteDrawn(r, Offset(*rect, r.originX, r.originY));
  return 1;
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
  Guard g(DisplayLock());
  DCData* d = FindDC(dc);
  BrushData scratch;
  const BrushData* b = BrushFrom(brush, &scratch);
  Resolved r;
  if (!d || !rect || !b || !Resolve(*d, &r)) return 0;
  const RECT a = Offset(*rect, r.originX, r.originY);
  // An empty rectangle is a success with nothing drawn. Without this test the one-pixel edges
  // would still appear.
  if (a.right <= a.left || a.bottom <= a.top) return 1;
  // The four edges lie inside the rectangle, so a frame of 10 by 10 covers rows and columns 0 and
  // 9.
  FillDevice(r, RECT{a.left, a.top, a.right, a.top + 1}, *b, d->state);
  FillDevice(r, RECT{a.left, a.bottom - 1, a.right, a.bottom}, *b, d->state);
  FillDevice(r, RECT{a.left, a.top, a.left + 1, a.bottom}, *b, d->state);
  FillDevice(r, RECT{a.right - 1, a.top, a.right, a.bottom}, *b, d->state);
  NoteDrawn(r, a);
  return 1;
}

BOOL InvertRect(HDC dc, const RECT* rect) {
  if (!rect) return FALSE;
  // Right and bottom are exclusive, so the differences are the size. DSTINVERT uses neither source
  // nor pattern, which lets PatBlt do the work.
  return PatBlt(dc, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, DSTINVERT);
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
  Guard g(DisplayLock());
  DCData* d = FindDC(dc);
  Resolved r;
  if (!d || !Resolve(*d, &r)) return FALSE;
  // Corners may come in either order; the fills below need left before right and top before
  // bottom.
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  const RECT a = Offset(RECT{left, top, right, bottom}, r.originX, r.originY);
  const PenData& pen = SelectedPen(d->state);
  const BrushData& brush = SelectedBrush(d->state);
  if (pen.style == PS_NULL) {
    // Without a pen the filled area is one pixel smaller each way.
    FillDevice(r, RECT{a.left, a.top, a.right - 1, a.bottom - 1}, brush, d->state);
  } else {
    const int w = std::max(1, pen.width);
    // The brush fills what the outline leaves free. For (0,0) to (10,10) and a pen of one pixel,
    // that is 1 to 8 each way, with the outline on 0 and 9.
    FillDevice(r, RECT{a.left + w, a.top + w, a.right - w, a.bottom - w}, brush, d->state);
    BrushData line;
    line.color = pen.color;
    FillDevice(r, RECT{a.left, a.top, a.right, a.top + w}, line, d->state);
    FillDevice(r, RECT{a.left, a.bottom - w, a.right, a.bottom}, line, d->state);
    FillDevice(r, RECT{a.left, a.top, a.left + w, a.bottom}, line, d->state);
    FillDevice(r, RECT{a.right - w, a.top, a.right, a.bottom}, line, d->state);
  }
  NoteDrawn(r, a);
  return TRUE;
}

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous) {
  Guard g(DisplayLock());
  DCData* d = FindDC(dc);
  if (!d) return FALSE;
  if (previous) *previous = d->state.penPos;
  // The position is kept in logical coordinates; LineTo adds the origin when it draws.
  d->state.penPos = POINT{x, y};
  return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
  Guard g(DisplayLock());
  DCData* d = FindDC(dc);
  Resolved r;
  if (!d || !Resolve(*d, &r)) return FALSE;
  const PenData& pen = SelectedPen(d->state);
  const int x0 = d->state.penPos.x + r.originX, y0 = d->state.penPos.y + r.originY;
  const int x1 = x + r.originX, y1 = y + r.originY;
  DrawLineDevice(r, pen, x0, y0, x1, y1);
  // The next line starts here. This end pixel has not been drawn, so a following LineTo draws it
  // once, as its first.
  d->state.penPos = POINT{x, y};
  // Widens the marked area by the pen's full width on each side, which is more than the half width
  // the pen reaches. Marking too much costs a little drawing, while marking too little would leave
  // old pixels in the window.
  const int reach = std::max(1, pen.width);
  NoteDrawn(r, RECT{std::min(x0, x1) - reach, std::min(y0, y1) - reach, std::max(x0, x1) + reach + 1,
                    std::max(y0, y1) + reach + 1});
  return TRUE;
}

BOOL Polyline(HDC dc, const POINT* points, int count) {
  if (!points || count < 2) return FALSE;
  Guard g(DisplayLock());
  DCData* d = FindDC(dc);
  if (!d) return FALSE;
  // LineTo moves the pen position, but Polyline must neither use nor change it, so it is saved and
  // put back.
  const POINT keep = d->state.penPos;
  MoveToEx(dc, points[0].x, points[0].y, nullptr);
  for (int i = 1; i < count; ++i) LineTo(dc, points[i].x, points[i].y);
  d->state.penPos = keep;
  return TRUE;
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
  Guard g(DisplayLock());
  DCData* d = FindDC(dc);
  Resolved r;
  if (!d || !Resolve(*d, &r)) return CLR_INVALID;
  const int dx = x + r.originX, dy = y + r.originY;
  if (!Inside(r.clip, dx, dy)) return CLR_INVALID;
  r.target.Put(dx, dy, color);
  NoteDrawn(r, RECT{dx, dy, dx + 1, dy + 1});
  // Read back from the target, since a format with fewer colours may have stored a near one
  // instead of the one asked for.
  return r.target.Get(dx, dy);
}

COLORREF GetPixel(HDC dc, int x, int y) {
  Guard g(DisplayLock());
  DCData* d = FindDC(dc);
  Resolved r;
  if (!d || !Resolve(*d, &r)) return CLR_INVALID;
  const int dx = x + r.originX, dy = y + r.originY;
  if (!Inside(r.clip, dx, dy)) return CLR_INVALID;
  return r.target.Get(dx, dy);
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  Guard g(DisplayLock());
  DCData* d = FindDC(dc);
  if (!d) return nullptr;
  // As in Windows, a size of zero gives a monochrome bitmap of one pixel, not a failure.
  if (width == 0 || height == 0) return NewBitmap(1, 1, true, 1);
  if (!SizeAcceptable(width, height)) return nullptr;
  bool mono = false;
  int bits = TheScreen().mode.depth;
  // A memory DC passes on the format of its selected bitmap. To get a colour bitmap, callers
  // therefore ask with a window or screen DC.
  if (d->kind == DCKind::Memory) {
    if (GdiObject* b = FindObject(d->bitmap, OBJ_BITMAP)) {
      mono = b->bitmap.mono;
      bits = b->bitmap.reportedBits;
    }
  }
  return NewBitmap(width, height, mono, bits);
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
  Guard g(DisplayLock());
  if (planes != 1 || !SizeAcceptable(width, height)) return nullptr;
  const bool mono = bitsPerPixel == 1;
  if (!mono && bitsPerPixel != 8 && bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32)
    return nullptr;
  HBITMAP h = NewBitmap(width, height, mono, static_cast<int>(bitsPerPixel));
  // Without data the bitmap stays zeroed, which is black.
  if (!bits) return h;
  BitmapData& bm = FindObject(h, OBJ_BITMAP)->bitmap;
  const uint8_t* src = static_cast<const uint8_t*>(bits);
  // 10 monochrome pixels take 2 bytes a row, 3 pixels of 24 bits take 10. A wrong stride would
  // slant the picture.
  const int stride = ((width * static_cast<int>(bitsPerPixel) + 15) / 16) * 2;  // rows are word-aligned
  PALETTEENTRY pal[256];
  GetScreenPalette(pal);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = src + static_cast<ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      uint32_t v = 0;
      switch (bitsPerPixel) {
        case 1:
          // The leftmost pixel is the highest bit of a byte: pixel 10 is bit 5 of the second byte.
          v = (row[x / 8] >> (7 - x % 8)) & 1;
          break;
        case 8:
          // Indices become colours through the screen palette of this moment, so later palette
          // changes do not recolour the bitmap.
          v = (static_cast<uint32_t>(pal[row[x]].peRed) << 16) |
              (static_cast<uint32_t>(pal[row[x]].peGreen) << 8) | pal[row[x]].peBlue;
          break;
        case 16: {
          const uint32_t p = static_cast<uint32_t>(row[2 * x] | (row[2 * x + 1] << 8));
          const COLORREF c = ColorFromRaw(PixelKind::Rgb555, p, nullptr);
          // ColorFromRaw returns a COLORREF with red in the low byte, while the bitmap keeps red
          // in the high one.
          v = (static_cast<uint32_t>(GetRValue(c)) << 16) | (static_cast<uint32_t>(GetGValue(c)) << 8) |
              GetBValue(c);
          break;
        }
        case 24:
          // The bytes come as blue, green, red, so they fall into 0x00RRGGBB as they are. The
          // 32-bit case below reads the same three and drops the fourth.
          v = static_cast<uint32_t>(row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16));
          break;
        default:
          v = static_cast<uint32_t>(row[4 * x] | (row[4 * x + 1] << 8) | (row[4 * x + 2] << 16));
          break;
      }
      bm.pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = v;
    }
  }
  return h;
}

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
  Guard g(DisplayLock());
  DCData* d = FindDC(dc);
  // There is no source DC here, so raster codes that need one are refused.
  if (!d || RopUsesSource(rop)) return FALSE;
  return Raster(*d, x, y, width, height, nullptr, 0, 0, width, height, rop) ? TRUE : FALSE;
}

BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, DWORD rop) {
  Guard g(DisplayLock());
  DCData* d = FindDC(dst);
  if (!d) return FALSE;
  // The source handle may be null for codes such as BLACKNESS; Raster refuses a missing source
  // when the code needs one. Equal sizes on both sides mean no stretching and no mirroring.
  return Raster(*d, x, y, width, height, FindDC(src), sx, sy, width, height, rop) ? TRUE : FALSE;
}

BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, int sw, int sh,
                DWORD rop) {
  Guard g(DisplayLock());
  DCData* d = FindDC(dst);
  // A source without width or height has no pixel to sample. A destination of zero size, on the
  // other hand, is a success that draws nothing.
  if (!d || sw == 0 || sh == 0) return FALSE;
  return Raster(*d, x, y, width, height, FindDC(src), sx, sy, sw, sh, rop) ? TRUE : FALSE;
}

HPALETTE CreatePalette(const LOGPALETTE* palette) {
  if (!palette || palette->palNumEntries == 0 || palette->palNumEntries > 1024) return nullptr;
  Guard g(DisplayLock());
  auto o = std::make_unique<GdiObject>();
  o->type = OBJ_PAL;
  // The entries are copied, so the caller's structure is no longer needed afterwards.
  o->palette.entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
  return static_cast<HPALETTE>(AddObject(std::move(o)));
}

HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL) {
  Guard g(DisplayLock());
  DCData* d = FindDC(dc);
  if (!d || !FindObject(palette, OBJ_PAL)) return nullptr;
  HPALETTE old = d->state.palette ? d->state.palette : static_cast<HPALETTE>(G().stock[DEFAULT_PALETTE]);
  // Choosing a palette changes nothing on the screen; RealizePalette is the step that loads it.
  d->state.palette = palette;
  return old;
}

UINT RealizePalette(HDC dc) {
  Guard g(DisplayLock());
  DCData* d = FindDC(dc);
  if (!d) return 0;
  // A DC without a chosen palette has a null handle, finds nothing and returns 0, as does the
  // stock palette, whose colours are the static ones.
  GdiObject* p = FindObject(d->state.palette, OBJ_PAL);
  if (!p || p->stock) return 0;
  const bool screenDC = d->kind == DCKind::Window || d->kind == DCKind::Screen;
  if (!screenDC || TheScreen().mode.depth != 8) return 0;
  // The static colours keep their places; a full palette maps one to one (so the indices of pictures
  // made through it stay right), a shorter one fills the free places from 10 on.
  const auto& e = p->palette.entries;
  if (e.size() >= 256) {
    // Places 10 to 245 are the 236 free ones. Entry 10 goes to place 10 and so on; the palette's
    // first and last ten entries are left out in favour of the static colours.
    SetScreenPalette(10, 236, e.data() + 10);
    return 236;
  }
  // A palette of 16 entries takes places 10 to 25. One of 240 is cut to its first 236, so that the
  // upper static colours are not overwritten.
  const int n = std::min<int>(static_cast<int>(e.size()), 236);
  SetScreenPalette(10, n, e.data());
  return static_cast<UINT>(n);
}

UINT GetPaletteEntries(HPALETTE palette, UINT first, UINT count, PALETTEENTRY* out) {
  Guard g(DisplayLock());
  GdiObject* p = FindObject(palette, OBJ_PAL);
  if (!p) return 0;
  const UINT size = static_cast<UINT>(p->palette.entries.size());
  if (!out) return size;
  if (first >= size) return 0;
  // Cut to what is left after first. The test above guarantees that the subtraction does not wrap
  // around.
  const UINT n = std::min(count, size - first);
  std::memcpy(out, p->palette.entries.data() + first, sizeof(PALETTEENTRY) * n);
  return n;
}

UINT SetPaletteEntries(HPALETTE palette, UINT first, UINT count, const PALETTEENTRY* entries) {
  Guard g(DisplayLock());
  GdiObject* p = FindObject(palette, OBJ_PAL);
  if (!p || !entries || p->stock) return 0;
  const UINT size = static_cast<UINT>(p->palette.entries.size());
  if (first >= size) return 0;
  const UINT n = std::min(count, size - first);
  // Changes the palette object alone; the screen follows when a DC that has it selected is
  // realized.
  std::memcpy(p->palette.entries.data() + first, entries, sizeof(PALETTEENTRY) * n);
  return n;
}

UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF color) {
  Guard g(DisplayLock());
  GdiObject* p = FindObject(palette, OBJ_PAL);
  if (!p || p->palette.entries.empty()) return CLR_INVALID;
  const size_t n = p->palette.entries.size();
  // The starting distance is above the largest possible one, 3 * 255 * 255 = 195075, so the first
  // entry is always taken.
  int best = 0, bestD = 1 << 30;
  for (size_t i = 0; i < n; ++i) {
    const PALETTEENTRY& e = p->palette.entries[i];
    const int dr = e.peRed - GetRValue(color), dg = e.peGreen - GetGValue(color),
              db = e.peBlue - GetBValue(color);
    const int dd = dr * dr + dg * dg + db * db;
    // The strict comparison keeps the lowest index when several entries are equally near.
    if (dd < bestD) {
      bestD = dd;
      best = static_cast<int>(i);
    }
  }
  return static_cast<UINT>(best);
}
