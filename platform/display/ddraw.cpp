// DirectDraw-like objects: the DirectDraw object, surfaces, palettes and clippers.
#include "platform/display/ddraw.h"

#include <algorithm>
#include <cstring>

#include "platform/display/display_internal.h"
#include "platform/display/gdi.h"
#include "platform/display/gdi_internal.h"

using namespace plivex_display;

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// The structure is cleared first, so an Index8 format keeps zero masks: its colours come from a
// palette. The default case serves the 24-bit and 32-bit kinds, which share their masks and differ
// in the bit count alone.
void DescribeFormat(PixelKind kind, DDPIXELFORMAT* pf) {
  std::memset(pf, 0, sizeof *pf);
  pf->dwSize = sizeof *pf;
  switch (kind) {
    case PixelKind::Index8:
      pf->dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED8;
      pf->dwRGBBitCount = 8;
      break;
    case PixelKind::Rgb555:
      pf->dwFlags = DDPF_RGB;
      pf->dwRGBBitCount = 16;
      pf->dwRBitMask = 0x7C00;
      pf->dwGBitMask = 0x03E0;
      pf->dwBBitMask = 0x001F;
      break;
    case PixelKind::Rgb565:
      pf->dwFlags = DDPF_RGB;
      pf->dwRGBBitCount = 16;
      pf->dwRBitMask = 0xF800;
      pf->dwGBitMask = 0x07E0;
      pf->dwBBitMask = 0x001F;
      break;
    default:
      pf->dwFlags = DDPF_RGB;
      pf->dwRGBBitCount = kind == PixelKind::Rgb24 ? 24 : 32;
      pf->dwRBitMask = 0xFF0000;
      pf->dwGBitMask = 0x00FF00;
      pf->dwBBitMask = 0x0000FF;
      break;
  }
}

RECT Intersect(const RECT& a, const RECT& b) {
  return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}

bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// Right and bottom are exclusive, so r.right == w still fits. An inverted rectangle can pass,
// which is why callers test Empty as well when the rectangle comes from outside.
bool Within(const RECT& r, int w, int h) {
  return r.left >= 0 && r.top >= 0 && r.right <= w && r.bottom <= h;
}

// The rectangle a clipper on the destination lets through, in the destination's coordinates.
bool ClipRectFor(SurfaceData& dst, RECT* out) {
  // False means there is no clipper and leaves *out alone; Blt then insists that the destination
  // fits the surface.
  if (!dst.clipper) return false;
  HWND hwnd = nullptr;
  dst.clipper->GetHWnd(&hwnd);
  RECT bounds{0, 0, dst.width, dst.height};
  // The primary is bounded by the current screen mode, not by the size stored in its surface data.
  if (dst.primary) {
    const ScreenMode m = TheScreen().mode;
    bounds = RECT{0, 0, m.width, m.height};
  }
  // The window may have been destroyed since SetHWnd accepted it, so it is tested again. With no
  // live window the whole bounds are let through.
  if (hwnd && IsWindow(hwnd)) {
    RECT wr{};
    GetWindowRect(hwnd, &wr);
    *out = Intersect(bounds, wr);
  } else {
    *out = bounds;
  }
  return true;
}

// Both ends are included, and whole raw pixel values are compared, not separate colour channels.
// With lo and hi both 5, just the value 5 matches.
bool KeyMatches(uint32_t v, uint32_t lo, uint32_t hi) { return v >= lo && v <= hi; }

// Copies src rectangle s onto dst rectangle d (clipped to clip), with nearest-pixel stretching and
// optional source and destination colour keys.
void CopyPixels(const PixelTarget& dst, const RECT& d, const RECT& clip, const PixelTarget& srcIn,
                const RECT& s, bool srcKey, uint32_t sLo, uint32_t sHi, bool destKey, uint32_t dLo,
                uint32_t dHi) {
  // Only the loops use the clipped area. Source positions are still worked out from the corner and
  // size of d, so clipping cuts the picture without shifting or rescaling it.
  const RECT area = Intersect(d, clip);
  // Past this point dw and dh are above zero, which the divisions below need, and the row length
  // given to memcpy cannot be negative.
  if (Empty(area)) return;
  const int dw = d.right - d.left, dh = d.bottom - d.top;
  const int sw = s.right - s.left, sh = s.bottom - s.top;
  // The same memory on both sides: read from a copy.
  std::vector<uint8_t> copy;
  PixelTarget src = srcIn;
  if (src.bits == dst.bits) {
    // The whole surface is copied, not just s, so the same pitch and coordinates work on the copy.
    // Without it an overlapping move would read pixels it had already overwritten.
    copy.assign(src.bits, src.bits + static_cast<size_t>(src.pitch) * static_cast<size_t>(src.height));
    src.bits = copy.data();
  }
  const bool sameKind = src.kind == dst.kind;
  // With one format, no keys and equal sizes, each row can be copied as a block of bytes; anything
  // else goes pixel by pixel.
  const bool plain = sameKind && !srcKey && !destKey && dw == sw && dh == sh;
  const int bpp = BytesPerPixel(dst.kind);
  for (int y = area.top; y < area.bottom; ++y) {
    // Nearest row, rounded down: 2 source rows over 4 destination rows give 0, 0, 1, 1, and 4 over
    // 2 give 0, 2. The product is taken in 64 bits so that it cannot overflow before the division,
    // and the result stays below sh because y - d.top is below dh.
    const int sy = s.top + static_cast<int>(static_cast<int64_t>(y - d.top) * sh / dh);
    if (plain) {
      // When the clip cuts the left edge, the source start moves by the same number of pixels:
      // d.left 10 and area.left 15 begin 5 pixels into s.
      const int sx = s.left + (area.left - d.left);
      std::memcpy(dst.Row(y) + static_cast<ptrdiff_t>(area.left) * bpp,
                  src.Row(sy) + static_cast<ptrdiff_t>(sx) * bpp,
                  static_cast<size_t>(area.right - area.left) * static_cast<size_t>(bpp));
      continue;
    }
    for (int x = area.left; x < area.right; ++x) {
      const int sx = s.left + static_cast<int>(static_cast<int64_t>(x - d.left) * sw / dw);
      const uint32_t raw = src.GetRaw(sx, sy);
      if (srcKey && KeyMatches(raw, sLo, sHi)) continue;
      if (destKey && KeyMatches(dst.GetRaw(x, y), dLo, dHi)) continue;
      // Within one format the raw value moves unchanged, so an 8-bit index stays the same index
      // whatever the palettes hold. Between formats it is first turned into a colour through the
      // source's palette.
      if (sameKind)
        dst.PutRaw(x, y, raw);
      else
        dst.Put(x, y, ColorFromRaw(src.kind, raw, src.palette));
    }
  }
}

// The value is in the surface's own pixel format, not a COLORREF: 0xF800 is full red on an Rgb565
// surface. An inverted area from Intersect fills nothing.
void FillPixels(const PixelTarget& dst, const RECT& area, uint32_t raw) {
  for (int y = area.top; y < area.bottom; ++y)
    for (int x = area.left; x < area.right; ++x) dst.PutRaw(x, y, raw);
}

}  // namespace

ULONG DirectDrawObject::AddRef() { return ++refs_; }

ULONG DirectDrawObject::Release() {
  // The count is copied out because refs_ goes with the object. Deleting itself requires that the
  // object was made with new, as the create functions here do.
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT DirectDrawCreate(GUID*, IDirectDraw** out, void*) {
  if (!out) return DDERR_INVALIDPARAMS;
  Guard g(DisplayLock());
  TheScreen();
  EnsureWindowHooks();
  *out = new IDirectDraw();
  return DD_OK;
}

IDirectDraw::~IDirectDraw() {
  // Dropping the last reference undoes a mode change that the caller did not restore.
  if (modeChanged_) RestoreDisplayMode();
}

HRESULT IDirectDraw::QueryInterface(REFIID iid, void** out) {
  if (!out) return DDERR_INVALIDPARAMS;
  // Both interface versions are served by this one object, so the same pointer goes out with one
  // more reference for the caller to release.
  if (iid == IID_IDirectDraw || iid == IID_IDirectDraw2) {
    AddRef();
    *out = this;
    return DD_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT IDirectDraw::SetCooperativeLevel(HWND hwnd, DWORD flags) {
  // A live window is required for exclusive mode only; DDSCL_NORMAL passes with a null one. The
  // window itself is not kept, just the flags.
  if ((flags & DDSCL_EXCLUSIVE) && !IsWindow(hwnd)) return DDERR_INVALIDPARAMS;
  if (!(flags & (DDSCL_NORMAL | DDSCL_EXCLUSIVE))) return DDERR_INVALIDPARAMS;
  coopFlags_ = flags;
  return DD_OK;
}

HRESULT IDirectDraw::GetDisplayMode(DDSURFACEDESC* desc) {
  if (!desc) return DDERR_INVALIDPARAMS;
  Guard g(DisplayLock());
  Screen& s = TheScreen();
  std::memset(desc, 0, sizeof *desc);
  desc->dwSize = sizeof *desc;
  desc->dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
  desc->dwWidth = static_cast<DWORD>(s.mode.width);
  desc->dwHeight = static_cast<DWORD>(s.mode.height);
  desc->lPitch = s.pitch;
  desc->dwRefreshRate = 60;
  DescribeFormat(s.kind, &desc->ddpfPixelFormat);
  return DD_OK;
}

HRESULT IDirectDraw::SetDisplayMode(DWORD width, DWORD height, DWORD bits) {
  // Both checks come before the lock and SetMode, so a refused request leaves the mode and
  // modeChanged_ as they were.
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return DDERR_INVALIDMODE;
  if (width < 320 || height < 200 || width > 8192 || height > 8192) return DDERR_INVALIDMODE;
  Guard g(DisplayLock());
  // Starts from a copy of the current mode, so fields not set below carry over.
  ScreenMode m = TheScreen().mode;
  m.width = static_cast<int>(width);
  m.height = static_cast<int>(height);
  m.depth = static_cast<int>(bits);
  m.green565 = true;
  SetMode(m);
  modeChanged_ = true;
  return DD_OK;
}

HRESULT IDirectDraw::RestoreDisplayMode() {
  // Acts only if this object changed the mode, and clears the flag so that a second call does
  // nothing. It goes to the default mode, not to the one in force before SetDisplayMode.
  if (!modeChanged_) return DD_OK;
  modeChanged_ = false;
  SetMode(DefaultScreenMode());
  return DD_OK;
}

HRESULT IDirectDraw::GetCaps(DDCAPS* driver, DDCAPS* emulation) {
  Guard g(DisplayLock());
  Screen& s = TheScreen();
  // Both structures get the same answers, and either pointer may be null.
  for (DDCAPS* c : {driver, emulation}) {
    if (!c) continue;
    // The caller's dwSize is kept across the clearing.
    const DWORD size = c->dwSize;
    std::memset(c, 0, sizeof *c);
    c->dwSize = size;
    c->dwCaps = DDCAPS_BLT | DDCAPS_BLTCOLORFILL | DDCAPS_COLORKEY | (s.mode.depth == 8 ? DDCAPS_PALETTE : 0);
    c->dwCaps2 = 0;
    c->dwCKeyCaps = DDCKEY_SRCBLT;
    c->dwPalCaps = DDPCAPS_8BIT | DDPCAPS_ALLOW256;
    c->dwVidMemTotal = s.videoMemoryTotal;
    // The minimum keeps the unsigned subtraction from wrapping: if more were used than the total,
    // 0 is reported.
    c->dwVidMemFree = s.videoMemoryTotal - std::min(s.videoMemoryUsed, s.videoMemoryTotal);
  }
  return DD_OK;
}

HRESULT IDirectDraw::GetAvailableVidMem(DDSCAPS*, DWORD* total, DWORD* free) {
  Guard g(DisplayLock());
  Screen& s = TheScreen();
  if (total) *total = s.videoMemoryTotal;
  if (free) *free = s.videoMemoryTotal - std::min(s.videoMemoryUsed, s.videoMemoryTotal);
  return DD_OK;
}

HRESULT IDirectDraw::CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** out, void*) {
  if (!desc || !out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  Guard g(DisplayLock());
  Screen& s = TheScreen();
  // The caps field counts only when its flag says that it was filled in.
  const DWORD caps = (desc->dwFlags & DDSD_CAPS) ? desc->ddsCaps.dwCaps : 0;
  // Held by a unique_ptr until every check has passed, so each refusal below frees it and the
  // screen's list never sees it.
  auto data = std::make_unique<SurfaceData>();
  data->caps = caps;
  data->kind = s.kind;
  data->modeSerial = s.modeSerial;
  // One primary may exist at a time. It takes its size and pitch from the screen, ignores any size
  // in desc, and gets no pixel buffer here.
  if (caps & DDSCAPS_PRIMARYSURFACE) {
    for (SurfaceData* d : s.surfaces)
      if (d->primary) return DDERR_PRIMARYSURFACEALREADYEXISTS;
    data->primary = true;
    data->width = s.mode.width;
    data->height = s.mode.height;
    data->pitch = s.pitch;
  } else {
    if (!(desc->dwFlags & DDSD_WIDTH) || !(desc->dwFlags & DDSD_HEIGHT)) return DDERR_INVALIDPARAMS;
    // The limit also keeps the byte count in range: 16384 x 16384 at 4 bytes a pixel is
    // 1,073,741,824, which fits the 32-bit videoBytes.
    if (desc->dwWidth == 0 || desc->dwHeight == 0 || desc->dwWidth > 16384 || desc->dwHeight > 16384)
      return DDERR_INVALIDPARAMS;
    data->width = static_cast<int>(desc->dwWidth);
    data->height = static_cast<int>(desc->dwHeight);
    data->pitch = PitchFor(data->width, data->kind);
    const size_t bytes = static_cast<size_t>(data->pitch) * static_cast<size_t>(data->height);
    if (caps & DDSCAPS_VIDEOMEMORY) {
      if (s.videoMemoryUsed + bytes > s.videoMemoryTotal) return DDERR_OUTOFVIDEOMEMORY;
      data->videoBytes = static_cast<uint32_t>(bytes);
      // Charged after the last check that can refuse, so no refusal has to give memory back. The
      // surface's destructor returns the amount kept in videoBytes.
      s.videoMemoryUsed += data->videoBytes;
      data->caps |= DDSCAPS_LOCALVIDMEM;
    } else {
      data->caps |= DDSCAPS_SYSTEMMEMORY;
    }
    data->caps |= DDSCAPS_OFFSCREENPLAIN;
    data->pixels.assign(bytes, 0);
  }
  if (desc->dwFlags & DDSD_CKSRCBLT) {
    data->hasSourceKey = true;
    data->sourceKeyLow = desc->ddckCKSrcBlt.dwColorSpaceLowValue;
    data->sourceKeyHigh = desc->ddckCKSrcBlt.dwColorSpaceHighValue;
  }
  // From here the surface object owns the data and deletes it; the screen's list holds a plain
  // pointer that the destructor takes out.
  SurfaceData* raw = data.release();
  s.surfaces.push_back(raw);
  *out = new IDirectDrawSurface(raw);
  return DD_OK;
}

HRESULT IDirectDraw::CreatePalette(DWORD flags, const PALETTEENTRY* entries, IDirectDrawPalette** out,
                                   void*) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  if (!(flags & DDPCAPS_8BIT)) return DDERR_UNSUPPORTED;
  auto* p = new IDirectDrawPalette();
  p->caps_ = flags;
  // A non-null array must hold the full 256 entries, since the whole table is copied.
  if (entries) std::memcpy(p->entries_, entries, sizeof p->entries_);
  *out = p;
  return DD_OK;
}

HRESULT IDirectDraw::CreateClipper(DWORD, IDirectDrawClipper** out, void*) {
  // The new clipper has no window until SetHWnd gives it one.
  if (!out) return DDERR_INVALIDPARAMS;
  *out = new IDirectDrawClipper();
  return DD_OK;
}

// Returns at once without waiting, so a loop that calls it is not paced by it.
HRESULT IDirectDraw::WaitForVerticalBlank(DWORD, void*) { return DD_OK; }

IDirectDrawSurface::IDirectDrawSurface(SurfaceData* data) : data_(data) {}

IDirectDrawSurface::~IDirectDrawSurface() {
  Guard g(DisplayLock());
  Screen& s = TheScreen();
  // Taken off the list before the data is deleted, so that no walk over the screen's surfaces
  // meets a dangling pointer.
  s.surfaces.erase(std::remove(s.surfaces.begin(), s.surfaces.end(), data_), s.surfaces.end());
  s.videoMemoryUsed -= std::min(s.videoMemoryUsed, data_->videoBytes);
  if (data_->clipper) data_->clipper->Release();
  if (data_->palette) {
    // Cleared before Release, which may delete the palette. If someone else still holds it, later
    // SetEntries calls no longer reach the screen.
    data_->palette->onPrimary_ = false;
    data_->palette->Release();
  }
  delete data_;
}

HRESULT IDirectDrawSurface::QueryInterface(REFIID iid, void** out) {
  if (!out) return DDERR_INVALIDPARAMS;
  if (iid == IID_IDirectDrawSurface || iid == IID_IDirectDrawSurface2) {
    AddRef();
    *out = this;
    return DD_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT IDirectDrawSurface::Lock(RECT* rect, DDSURFACEDESC* desc, DWORD, void*) {
  if (!desc) return DDERR_INVALIDPARAMS;
  Guard g(DisplayLock());
  SurfaceData& d = *data_;
  if (d.lost) return DDERR_SURFACELOST;
  // The display lock ends when this returns, so the locked flag is what holds off other locks,
  // blits and DCs until Unlock.
  if (d.locked) return DDERR_SURFACEBUSY;
  RECT r = rect ? *rect : RECT{0, 0, d.width, d.height};
  // A rectangle that sticks out is refused, not clipped.
  if (Empty(r) || !Within(r, d.width, d.height)) return DDERR_INVALIDRECT;
  PixelTarget t = d.Target();
  std::memset(desc, 0, sizeof *desc);
  desc->dwSize = sizeof *desc;
  desc->dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT | DDSD_LPSURFACE | DDSD_CAPS;
  desc->dwWidth = static_cast<DWORD>(r.right - r.left);
  desc->dwHeight = static_cast<DWORD>(r.bottom - r.top);
  desc->lPitch = t.pitch;
  // Points at the first pixel of the rectangle, while lPitch stays that of the whole surface. For
  // left 10, top 5 at 16 bits a pixel, it is the start of row 5 plus 20 bytes.
  desc->lpSurface = t.Row(r.top) + static_cast<ptrdiff_t>(r.left) * BytesPerPixel(t.kind);
  desc->ddsCaps.dwCaps = d.caps;
  DescribeFormat(d.kind, &desc->ddpfPixelFormat);
  d.locked = true;
  d.lockedRect = r;
  return DD_OK;
}

HRESULT IDirectDrawSurface::Unlock(void*) {
  Guard g(DisplayLock());
  if (!data_->locked) return DDERR_NOTLOCKED;
  data_->locked = false;
  // Writes through the pointer go unseen, so the whole rectangle kept by Lock is reported as
  // changed.
  if (data_->primary) MarkChangedRect(data_->lockedRect);
  return DD_OK;
}

HRESULT IDirectDrawSurface::Blt(RECT* dest, IDirectDrawSurface* src, RECT* srcRect, DWORD flags,
                                DDBLTFX* fx) {
  Guard g(DisplayLock());
  SurfaceData& d = *data_;
  if (d.lost) return DDERR_SURFACELOST;
  if (d.locked) return DDERR_SURFACEBUSY;
  RECT dr = dest ? *dest : RECT{0, 0, d.width, d.height};
  if (Empty(dr)) return DDERR_INVALIDRECT;
  RECT clip{0, 0, d.width, d.height};
  // A clipper replaces clip and lets the destination stick out; without one the destination must
  // lie wholly on the surface.
  if (!ClipRectFor(d, &clip) && !Within(dr, d.width, d.height)) return DDERR_INVALIDRECT;
  PixelTarget dt = d.Target();
  if (flags & DDBLT_COLORFILL) {
    if (!fx) return DDERR_INVALIDPARAMS;
    FillPixels(dt, Intersect(dr, clip), fx->dwFillColor);
  } else {
    if (!src) return DDERR_INVALIDPARAMS;
    SurfaceData& s = src->Data();
    if (s.lost) return DDERR_SURFACELOST;
    if (s.locked && &s != &d) return DDERR_SURFACEBUSY;
    RECT sr = srcRect ? *srcRect : RECT{0, 0, s.width, s.height};
    if (Empty(sr) || !Within(sr, s.width, s.height)) return DDERR_INVALIDRECT;
    bool useKey = false;
    uint32_t lo = 0, hi = 0;
    // The override takes its key from fx and wins when both flags are set; the surface's stored
    // key is then neither needed nor read.
    if (flags & DDBLT_KEYSRCOVERRIDE) {
      if (!fx) return DDERR_INVALIDPARAMS;
      useKey = true;
      lo = fx->ddckSrcColorkey.dwColorSpaceLowValue;
      hi = fx->ddckSrcColorkey.dwColorSpaceHighValue;
    } else if (flags & DDBLT_KEYSRC) {
      if (!s.hasSourceKey) return DDERR_NOCOLORKEY;
      useKey = true;
      lo = s.sourceKeyLow;
      hi = s.sourceKeyHigh;
    }
    bool useDestKey = false;
    uint32_t dlo = 0, dhi = 0;
    if (flags & DDBLT_KEYDESTOVERRIDE) {
      if (!fx) return DDERR_INVALIDPARAMS;
      useDestKey = true;
      dlo = fx->ddckDestColorkey.dwColorSpaceLowValue;
      dhi = fx->ddckDestColorkey.dwColorSpaceHighValue;
    } else if (flags & DDBLT_KEYDEST) {
      if (!d.hasDestKey) return DDERR_NOCOLORKEY;
      useDestKey = true;
      dlo = d.destKeyLow;
      dhi = d.destKeyHigh;
    }
    // A reversed range shrinks to its low value: low 5 and high 3 become 5..5.
    CopyPixels(dt, dr, clip, s.Target(), sr, useKey, lo, std::max(lo, hi), useDestKey, dlo,
               std::max(dlo, dhi));
  }
  // Only the part that the clip let through is reported.
  if (d.primary) MarkChangedRect(Intersect(dr, clip));
  return DD_OK;
}

HRESULT IDirectDrawSurface::BltFast(DWORD x, DWORD y, IDirectDrawSurface* src, RECT* srcRect, DWORD trans) {
  Guard g(DisplayLock());
  SurfaceData& d = *data_;
  // Refused for having a clipper at all, even where nothing would be cut.
  if (d.clipper) return DDERR_BLTFASTCANTCLIP;
  if (!src) return DDERR_INVALIDPARAMS;
  SurfaceData& s = src->Data();
  if (d.lost || s.lost) return DDERR_SURFACELOST;
  if (d.locked || (s.locked && &s != &d)) return DDERR_SURFACEBUSY;
  RECT sr = srcRect ? *srcRect : RECT{0, 0, s.width, s.height};
  if (Empty(sr) || !Within(sr, s.width, s.height)) return DDERR_INVALIDRECT;
  const int dx = static_cast<int>(x), dy = static_cast<int>(y);
  // The size comes from the source rectangle, so nothing is stretched. An x of 0xFFFFFFFF becomes
  // -1 and fails the test below.
  RECT dr{dx, dy, dx + (sr.right - sr.left), dy + (sr.bottom - sr.top)};
  if (!Within(dr, d.width, d.height)) return DDERR_INVALIDRECT;
  const bool srcKey = (trans & DDBLTFAST_SRCCOLORKEY) != 0;
  const bool destKey = (trans & DDBLTFAST_DESTCOLORKEY) != 0;
  if (srcKey && !s.hasSourceKey) return DDERR_NOCOLORKEY;
  if (destKey && !d.hasDestKey) return DDERR_NOCOLORKEY;
  CopyPixels(d.Target(), dr, RECT{0, 0, d.width, d.height}, s.Target(), sr, srcKey, s.sourceKeyLow,
             std::max(s.sourceKeyLow, s.sourceKeyHigh), destKey, d.destKeyLow,
             std::max(d.destKeyLow, d.destKeyHigh));
  if (d.primary) MarkChangedRect(dr);
  return DD_OK;
}

HRESULT IDirectDrawSurface::GetSurfaceDesc(DDSURFACEDESC* desc) {
  if (!desc) return DDERR_INVALIDPARAMS;
  Guard g(DisplayLock());
  SurfaceData& d = *data_;
  std::memset(desc, 0, sizeof *desc);
  desc->dwSize = sizeof *desc;
  desc->dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT | DDSD_CAPS;
  desc->dwWidth = static_cast<DWORD>(d.width);
  desc->dwHeight = static_cast<DWORD>(d.height);
  // The primary's pitch is read from the screen at the time of the call.
  desc->lPitch = d.primary ? TheScreen().pitch : d.pitch;
  desc->ddsCaps.dwCaps = d.caps;
  if (d.hasSourceKey) {
    desc->dwFlags |= DDSD_CKSRCBLT;
    desc->ddckCKSrcBlt = DDCOLORKEY{d.sourceKeyLow, d.sourceKeyHigh};
  }
  DescribeFormat(d.kind, &desc->ddpfPixelFormat);
  return DD_OK;
}

HRESULT IDirectDrawSurface::GetCaps(DDSCAPS* caps) {
  if (!caps) return DDERR_INVALIDPARAMS;
  caps->dwCaps = data_->caps;
  return DD_OK;
}

HRESULT IDirectDrawSurface::GetPixelFormat(DDPIXELFORMAT* format) {
  if (!format) return DDERR_INVALIDPARAMS;
  DescribeFormat(data_->kind, format);
  return DD_OK;
}

HRESULT IDirectDrawSurface::IsLost() {
  Guard g(DisplayLock());
  return data_->lost ? DDERR_SURFACELOST : DD_OK;
}

HRESULT IDirectDrawSurface::Restore() {
  Guard g(DisplayLock());
  Screen& s = TheScreen();
  SurfaceData& d = *data_;
  // A surface that is not lost needs nothing, and the failures below leave it lost, so the caller
  // can try again later.
  if (!d.lost) return DD_OK;
  if (s.restoreFails) return DDERR_WRONGMODE;
  if (d.primary) {
    // The primary is the screen as it is now.
    d.width = s.mode.width;
    d.height = s.mode.height;
    d.pitch = s.pitch;
    d.kind = s.kind;
    d.modeSerial = s.modeSerial;
  } else if (d.kind != s.kind) {
    return DDERR_WRONGMODE;  // made for another colour depth
  }
  d.lost = false;
  return DD_OK;
}

HRESULT IDirectDrawSurface::SetColorKey(DWORD flags, DDCOLORKEY* key) {
  Guard g(DisplayLock());
  SurfaceData& d = *data_;
  const bool source = (flags & DDCKEY_SRCBLT) != 0;
  const bool dest = (flags & DDCKEY_DESTBLT) != 0;
  // Exactly one of the two must be named: neither and both are equally refused.
  if (source == dest) return DDERR_INVALIDPARAMS;
  const bool range = (flags & DDCKEY_COLORSPACE) != 0;
  // The references pick the source or the destination key, so the code below serves both.
  bool& has = source ? d.hasSourceKey : d.hasDestKey;
  uint32_t& lo = source ? d.sourceKeyLow : d.destKeyLow;
  uint32_t& hi = source ? d.sourceKeyHigh : d.destKeyHigh;
  // A null key removes the stored one; blits that ask for it then fail with DDERR_NOCOLORKEY.
  if (!key) {
    has = false;
    return DD_OK;
  }
  has = true;
  lo = key->dwColorSpaceLowValue;
  // The high value counts only with DDCKEY_COLORSPACE: a key of 5 and 9 is stored as 5..9 with the
  // flag and as 5..5 without.
  hi = range ? key->dwColorSpaceHighValue : key->dwColorSpaceLowValue;
  return DD_OK;
}

HRESULT IDirectDrawSurface::GetColorKey(DWORD flags, DDCOLORKEY* key) {
  if (!key) return DDERR_INVALIDPARAMS;
  Guard g(DisplayLock());
  SurfaceData& d = *data_;
  // Anything without the source flag is taken as a question about the destination key.
  const bool source = (flags & DDCKEY_SRCBLT) != 0;
  if (source ? !d.hasSourceKey : !d.hasDestKey) return DDERR_NOCOLORKEY;
  *key = source ? DDCOLORKEY{d.sourceKeyLow, d.sourceKeyHigh} : DDCOLORKEY{d.destKeyLow, d.destKeyHigh};
  return DD_OK;
}

HRESULT IDirectDrawSurface::SetClipper(IDirectDrawClipper* clipper) {
  Guard g(DisplayLock());
  // The new reference is taken before the old one is dropped; otherwise setting the same clipper
  // again could delete it in between. Null just detaches.
  if (clipper) clipper->AddRef();
  if (data_->clipper) data_->clipper->Release();
  data_->clipper = clipper;
  return DD_OK;
}

HRESULT IDirectDrawSurface::GetClipper(IDirectDrawClipper** out) {
  if (!out) return DDERR_INVALIDPARAMS;
  Guard g(DisplayLock());
  *out = data_->clipper;
  // The caller gets a reference of its own to release. With no clipper set, *out is null and the
  // call reports DDERR_INVALIDOBJECT.
  if (*out) (*out)->AddRef();
  return *out ? DD_OK : DDERR_INVALIDOBJECT;
}

HRESULT IDirectDrawSurface::SetPalette(IDirectDrawPalette* palette) {
  Guard g(DisplayLock());
  // A palette suits 8-bit surfaces only, but null is accepted on any format and detaches.
  if (data_->kind != PixelKind::Index8 && palette) return DDERR_INVALIDPARAMS;
  if (palette) palette->AddRef();
  if (data_->palette) {
    data_->palette->onPrimary_ = false;
    data_->palette->Release();
  }
  data_->palette = palette;
  // Runs after the old palette's flag was cleared, so setting the same palette again ends with the
  // flag on. Detaching with null leaves the screen's colours alone.
  if (palette && data_->primary) {
    palette->onPrimary_ = true;
    SetScreenPalette(0, 256, palette->entries_);
  }
  return DD_OK;
}

HRESULT IDirectDrawSurface::GetPalette(IDirectDrawPalette** out) {
  if (!out) return DDERR_INVALIDPARAMS;
  Guard g(DisplayLock());
  *out = data_->palette;
  if (*out) (*out)->AddRef();
  return *out ? DD_OK : DDERR_INVALIDOBJECT;
}

HRESULT IDirectDrawSurface::GetDC(HDC* out) {
  if (!out) return DDERR_INVALIDPARAMS;
  Guard g(DisplayLock());
  SurfaceData& d = *data_;
  if (d.lost) return DDERR_SURFACELOST;
  if (d.locked) return DDERR_SURFACEBUSY;
  *out = CreateSurfaceDC(&d);
  if (!*out) return DDERR_GENERIC;
  // Set only once a DC exists, so a failure leaves the surface free. It is the same flag that Lock
  // uses, so blits are refused until ReleaseDC.
  d.locked = true;
  return DD_OK;
}

HRESULT IDirectDrawSurface::ReleaseDC(HDC dc) {
  Guard g(DisplayLock());
  if (!data_->locked) return DDERR_NOTLOCKED;
  DeleteDC(dc);
  data_->locked = false;  // what was drawn through the DC marked its own part of the screen
  return DD_OK;
}

HRESULT IDirectDrawSurface::PageLock(DWORD) {
  ++data_->pageLocks;
  return DD_OK;
}

HRESULT IDirectDrawSurface::PageUnlock(DWORD) {
  // Only a count is kept; refusing at zero stops it from wrapping, so each unlock needs its own
  // PageLock.
  if (data_->pageLocks == 0) return DDERR_NOTLOCKED;
  --data_->pageLocks;
  return DD_OK;
}

IDirectDrawPalette::~IDirectDrawPalette() = default;

HRESULT IDirectDrawPalette::GetEntries(DWORD, DWORD first, DWORD count, PALETTEENTRY* out) {
  // Comparing with 256 - first avoids a sum that could wrap for a huge count. First 200 with count
  // 100 fails, as 100 is above 56; first 256 with count 0 passes and copies nothing.
  if (!out || first > 256 || count > 256 - first) return DDERR_INVALIDPARAMS;
  std::memcpy(out, entries_ + first, sizeof(PALETTEENTRY) * count);
  return DD_OK;
}

HRESULT IDirectDrawPalette::SetEntries(DWORD, DWORD first, DWORD count, const PALETTEENTRY* entries) {
  if (!entries || first > 256 || count > 256 - first) return DDERR_INVALIDPARAMS;
  std::memcpy(entries_ + first, entries, sizeof(PALETTEENTRY) * count);
  // Only the changed range goes to the screen, and only while this palette is marked as the
  // primary's.
  if (onPrimary_) SetScreenPalette(static_cast<int>(first), static_cast<int>(count), entries);
  return DD_OK;
}

HRESULT IDirectDrawPalette::GetCaps(DWORD* caps) {
  if (!caps) return DDERR_INVALIDPARAMS;
  *caps = caps_;
  return DD_OK;
}

HRESULT IDirectDrawClipper::SetHWnd(DWORD, HWND hwnd) {
  // Null is accepted and takes the window away; ClipRectFor then lets the whole bounds through.
  if (hwnd && !IsWindow(hwnd)) return DDERR_INVALIDPARAMS;
  hwnd_ = hwnd;
  return DD_OK;
}

HRESULT IDirectDrawClipper::GetHWnd(HWND* out) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = hwnd_;
  return DD_OK;
}
