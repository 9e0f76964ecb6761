// DirectDraw-like objects over the virtual screen: the DirectDraw object with the display mode, the
// primary surface (the studio's framebuffer) and off-screen surfaces with Lock (pitch), Blt and BltFast
// with colour keys and colour fill, surface device contexts, palettes for 8-bit modes, clippers, and
// surfaces that can be lost and restored. The interface names and flag values are DirectDraw's so the
// studio's calls carry over; objects are reference counted and freed by Release.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/display/screen.h"
#include "platform/win/win_types.h"

using HRESULT = int32_t;

// Ors the code into a base whose top bit is set, so the result is negative as an HRESULT and
// FAILED reports it. Code 450 is 0x1C2, which makes DDERR_SURFACELOST 0x887601C2. A code must stay
// below 0x10000, or its bits would run into the base.
constexpr HRESULT MakeDrawResult(int code) {
  return static_cast<HRESULT>(0x88760000u | static_cast<uint32_t>(code));
}
constexpr HRESULT DD_OK = 0;
constexpr HRESULT DDERR_GENERIC = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT DDERR_UNSUPPORTED = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT DDERR_INVALIDPARAMS = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DDERR_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT DDERR_INVALIDMODE = MakeDrawResult(80);
constexpr HRESULT DDERR_INVALIDOBJECT = MakeDrawResult(130);
constexpr HRESULT DDERR_INVALIDRECT = MakeDrawResult(150);
constexpr HRESULT DDERR_NOCOLORKEY = MakeDrawResult(215);
constexpr HRESULT DDERR_OUTOFVIDEOMEMORY = MakeDrawResult(380);
constexpr HRESULT DDERR_SURFACEBUSY = MakeDrawResult(430);
constexpr HRESULT DDERR_SURFACELOST = MakeDrawResult(450);
constexpr HRESULT DDERR_WASSTILLDRAWING = MakeDrawResult(540);
constexpr HRESULT DDERR_PRIMARYSURFACEALREADYEXISTS = MakeDrawResult(564);
constexpr HRESULT DDERR_BLTFASTCANTCLIP = MakeDrawResult(574);
constexpr HRESULT DDERR_NOTLOCKED = MakeDrawResult(584);
constexpr HRESULT DDERR_WRONGMODE = MakeDrawResult(587);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
// Tests the sign alone: zero and positive values count as success, so comparing with DD_OK is the
// stricter test. 0x80004005 is negative once cast to int32_t and therefore fails.
inline bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline bool FAILED(HRESULT hr) { return hr < 0; }

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
using REFIID = const GUID&;
// Compares member by member, with the cheap integer fields first. The interface identities below
// already differ in Data1, so two different ones are told apart without reaching the byte loop.
inline bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}
// Interface identities of this stand-in (each object answers for its own kind).
inline constexpr GUID IID_IDirectDraw{0x504C0001, 0, 0, {'P', 'L', 'I', 'V', 'E', 'X', 0, 1}};
// The second identity has no class of its own: IDirectDraw2 is an alias of IDirectDraw, so a
// pointer obtained under either identity has the same C++ type.
inline constexpr GUID IID_IDirectDraw2{0x504C0002, 0, 0, {'P', 'L', 'I', 'V', 'E', 'X', 0, 2}};
inline constexpr GUID IID_IDirectDrawSurface{0x504C0003, 0, 0, {'P', 'L', 'I', 'V', 'E', 'X', 0, 3}};
// As with the DirectDraw object, IDirectDrawSurface2 is an alias, so this identity differs from
// the previous one in value but not in the type it leads to.
inline constexpr GUID IID_IDirectDrawSurface2{0x504C0004, 0, 0, {'P', 'L', 'I', 'V', 'E', 'X', 0, 4}};

// Cooperative levels
constexpr DWORD DDSCL_FULLSCREEN = 0x00000001;
constexpr DWORD DDSCL_ALLOWREBOOT = 0x00000002;
constexpr DWORD DDSCL_NOWINDOWCHANGES = 0x00000004;
constexpr DWORD DDSCL_NORMAL = 0x00000008;
constexpr DWORD DDSCL_EXCLUSIVE = 0x00000010;

// Surface description fields
constexpr DWORD DDSD_CAPS = 0x00000001;
constexpr DWORD DDSD_HEIGHT = 0x00000002;
constexpr DWORD DDSD_WIDTH = 0x00000004;
constexpr DWORD DDSD_PITCH = 0x00000008;
constexpr DWORD DDSD_LPSURFACE = 0x00000800;
constexpr DWORD DDSD_PIXELFORMAT = 0x00001000;
constexpr DWORD DDSD_CKSRCBLT = 0x00010000;

constexpr DWORD DDSCAPS_OFFSCREENPLAIN = 0x00000040;
constexpr DWORD DDSCAPS_PALETTE = 0x00000100;
constexpr DWORD DDSCAPS_PRIMARYSURFACE = 0x00000200;
constexpr DWORD DDSCAPS_SYSTEMMEMORY = 0x00000800;
constexpr DWORD DDSCAPS_VIDEOMEMORY = 0x00004000;
constexpr DWORD DDSCAPS_LOCALVIDMEM = 0x10000000;

constexpr DWORD DDPF_PALETTEINDEXED8 = 0x00000020;
constexpr DWORD DDPF_RGB = 0x00000040;

// Zero, so it cannot be found with a bit test; it describes a Lock call with no other flag set.
constexpr DWORD DDLOCK_SURFACEMEMORYPTR = 0x00000000;
constexpr DWORD DDLOCK_WAIT = 0x00000001;
constexpr DWORD DDLOCK_READONLY = 0x00000010;
constexpr DWORD DDLOCK_WRITEONLY = 0x00000020;

constexpr DWORD DDBLT_COLORFILL = 0x00000400;
constexpr DWORD DDBLT_KEYDEST = 0x00002000;
constexpr DWORD DDBLT_KEYDESTOVERRIDE = 0x00004000;
constexpr DWORD DDBLT_KEYSRC = 0x00008000;
constexpr DWORD DDBLT_KEYSRCOVERRIDE = 0x00010000;
constexpr DWORD DDBLT_WAIT = 0x01000000;

// Also zero: it means the absence of the two colour key bits and cannot be tested with &.
// DDBLTFAST_WAIT can be combined with it without changing that.
constexpr DWORD DDBLTFAST_NOCOLORKEY = 0x00000000;
constexpr DWORD DDBLTFAST_SRCCOLORKEY = 0x00000001;
constexpr DWORD DDBLTFAST_DESTCOLORKEY = 0x00000002;
constexpr DWORD DDBLTFAST_WAIT = 0x00000010;

constexpr DWORD DDCKEY_COLORSPACE = 0x00000001;
constexpr DWORD DDCKEY_DESTBLT = 0x00000002;
constexpr DWORD DDCKEY_SRCBLT = 0x00000008;

constexpr DWORD DDPCAPS_8BIT = 0x00000004;
constexpr DWORD DDPCAPS_PRIMARYSURFACE = 0x00000010;
constexpr DWORD DDPCAPS_ALLOW256 = 0x00000040;

constexpr DWORD DDCAPS_BLT = 0x00000040;
constexpr DWORD DDCAPS_PALETTE = 0x00008000;
constexpr DWORD DDCAPS_COLORKEY = 0x00400000;
constexpr DWORD DDCAPS_BLTCOLORFILL = 0x04000000;
constexpr DWORD DDCAPS2_NONLOCALVIDMEM = 0x00080000;

constexpr DWORD DDWAITVB_BLOCKBEGIN = 0x00000001;

struct DDSCAPS {
  DWORD dwCaps;
};

// A colour key is a range from the low to the high value, both included, given as raw pixel values
// of the surface. A key of a single colour has the same number in both fields.
struct DDCOLORKEY {
  DWORD dwColorSpaceLowValue;
  DWORD dwColorSpaceHighValue;
};

// The three masks say which bits of a pixel hold red, green and blue. In a palette-indexed format
// a pixel is an index instead, and its colour comes from the palette.
struct DDPIXELFORMAT {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwFourCC;
  DWORD dwRGBBitCount;
  DWORD dwRBitMask;
  DWORD dwGBitMask;
  DWORD dwBBitMask;
  DWORD dwRGBAlphaBitMask;
};

// lpSurface is a native pointer, so the size of this struct and the offsets after that field
// depend on the pointer width. Set dwSize with sizeof and not with a fixed number.
struct DDSURFACEDESC {
  DWORD dwSize;
  // A combination of DDSD_ bits naming the fields that hold meaningful values. Keep it in step
  // with the fields that are set, because a reader may ignore a field whose bit is clear.
  DWORD dwFlags;
  DWORD dwHeight;
  DWORD dwWidth;
  // Distance in bytes from one row to the next. It can be larger than the width times the bytes
  // per pixel, so code that walks a locked surface must step rows by it.
  LONG lPitch;
  DWORD dwBackBufferCount;
  DWORD dwRefreshRate;
  DWORD dwAlphaBitDepth;
  DWORD dwReserved;
  void* lpSurface;
  DDCOLORKEY ddckCKDestOverlay;
  DDCOLORKEY ddckCKDestBlt;
  DDCOLORKEY ddckCKSrcOverlay;
  DDCOLORKEY ddckCKSrcBlt;
  DDPIXELFORMAT ddpfPixelFormat;
  DDSCAPS ddsCaps;
};

struct DDBLTFX {
  DWORD dwSize;
  DWORD dwDDFX;
  DWORD dwROP;
  DWORD dwFillColor;
  DDCOLORKEY ddckDestColorkey;
  DDCOLORKEY ddckSrcColorkey;
};

struct DDCAPS {
  DWORD dwSize;
  DWORD dwCaps;
  DWORD dwCaps2;
  DWORD dwCKeyCaps;
  DWORD dwPalCaps;
  DWORD dwVidMemTotal;
  DWORD dwVidMemFree;
};

namespace plivex_display {
// Declared here without its definition, which is enough because the surface class below holds just
// a pointer to it and hands out a reference.
class SurfaceData;
}

class IDirectDrawSurface;
class IDirectDrawPalette;
class IDirectDrawClipper;

// Shared reference counting.
class DirectDrawObject {
 public:
  ULONG AddRef();
  ULONG Release();

 protected:
  // Protected, so a bare DirectDrawObject cannot be created from outside; it exists as the base of
  // the interface classes.
  DirectDrawObject() = default;
  // Virtual so that deleting through the base runs the derived destructor, and protected so that
  // outside code cannot delete an object directly and has to go through Release.
  virtual ~DirectDrawObject() = default;

 private:
  // Starts at one: the creator already owns a reference and balances it with one Release, without
  // an AddRef first. The atomic covers the count alone, not the members of derived classes, and it
  // also makes these objects impossible to copy.
  std::atomic<ULONG> refs_{1};
};

class IDirectDraw : public DirectDrawObject {
 public:
  HRESULT QueryInterface(REFIID iid, void** out);
  HRESULT SetCooperativeLevel(HWND hwnd, DWORD flags);
  HRESULT GetDisplayMode(DDSURFACEDESC* desc);
  // Changes the virtual screen (every surface is lost); RestoreDisplayMode goes back.
  HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bits);
  HRESULT RestoreDisplayMode();
  HRESULT GetCaps(DDCAPS* driver, DDCAPS* emulation);
  HRESULT GetAvailableVidMem(DDSCAPS* caps, DWORD* total, DWORD* free);
  HRESULT CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** out, void* outer);
  HRESULT CreatePalette(DWORD flags, const PALETTEENTRY* entries, IDirectDrawPalette** out, void* outer);
  HRESULT CreateClipper(DWORD flags, IDirectDrawClipper** out, void* outer);
  HRESULT WaitForVerticalBlank(DWORD flags, void* event);

 private:
  // The constructor is private, so this friendship is what lets the free function create the
  // object.
  friend HRESULT DirectDrawCreate(GUID*, IDirectDraw**, void*);
  IDirectDraw() = default;
  ~IDirectDraw() override;
  bool modeChanged_ = false;
  DWORD coopFlags_ = 0;
};
using IDirectDraw2 = IDirectDraw;
using LPDIRECTDRAW = IDirectDraw*;
using LPDIRECTDRAW2 = IDirectDraw*;

HRESULT DirectDrawCreate(GUID* driver, IDirectDraw** out, void* outer);

class IDirectDrawSurface : public DirectDrawObject {
 public:
  HRESULT QueryInterface(REFIID iid, void** out);
  // The surface's pixels at rect (the whole surface for nullptr) with the pitch in desc->lPitch.
  HRESULT Lock(RECT* rect, DDSURFACEDESC* desc, DWORD flags, void* event);
  HRESULT Unlock(void* pixels);
  // Copies src's rectangle to this one's (stretching when the sizes differ), or fills with
  // fx->dwFillColor (DDBLT_COLORFILL); source colour keys from the surface (DDBLT_KEYSRC) or from
  // fx (DDBLT_KEYSRCOVERRIDE). A clipper keeps the destination inside its window.
  HRESULT Blt(RECT* dest, IDirectDrawSurface* src, RECT* srcRect, DWORD flags, DDBLTFX* fx);
  // Takes a point instead of a destination rectangle, so there is no stretching: the copied size
  // is that of the source rectangle. The coordinates are unsigned, so a position left of or above
  // the surface cannot be expressed and the caller has to trim the source first.
  HRESULT BltFast(DWORD x, DWORD y, IDirectDrawSurface* src, RECT* srcRect, DWORD trans);
  HRESULT GetSurfaceDesc(DDSURFACEDESC* desc);
  HRESULT GetCaps(DDSCAPS* caps);
  HRESULT GetPixelFormat(DDPIXELFORMAT* format);
  // An HRESULT and not a truth value: DD_OK means that the surface still has its memory.
  HRESULT IsLost();
  // In DirectDraw, restoring brings back the memory and not the picture, so callers should redraw
  // the contents afterwards.
  HRESULT Restore();
  HRESULT SetColorKey(DWORD flags, DDCOLORKEY* key);
  HRESULT GetColorKey(DWORD flags, DDCOLORKEY* key);
  HRESULT SetClipper(IDirectDrawClipper* clipper);
  HRESULT GetClipper(IDirectDrawClipper** out);
  HRESULT SetPalette(IDirectDrawPalette* palette);
  HRESULT GetPalette(IDirectDrawPalette** out);
  // A device context drawing into the surface; the surface counts as locked until ReleaseDC.
  HRESULT GetDC(HDC* out);
  HRESULT ReleaseDC(HDC dc);
  HRESULT PageLock(DWORD flags);
  HRESULT PageUnlock(DWORD flags);

  // Dereferences data_ without a test, so the private constructor must be given a valid pointer.
  plivex_display::SurfaceData& Data() { return *data_; }

 private:
  // Lets IDirectDraw reach the private constructor, so new surfaces come from its methods and not
  // from outside callers.
  friend class IDirectDraw;
  explicit IDirectDrawSurface(plivex_display::SurfaceData* data);
  ~IDirectDrawSurface() override;
  plivex_display::SurfaceData* data_;
};
using IDirectDrawSurface2 = IDirectDrawSurface;
using LPDIRECTDRAWSURFACE = IDirectDrawSurface*;
using LPDIRECTDRAWSURFACE2 = IDirectDrawSurface*;

class IDirectDrawPalette : public DirectDrawObject {
 public:
  HRESULT GetEntries(DWORD flags, DWORD first, DWORD count, PALETTEENTRY* out);
  HRESULT SetEntries(DWORD flags, DWORD first, DWORD count, const PALETTEENTRY* entries);
  HRESULT GetCaps(DWORD* caps);

 private:
  friend class IDirectDraw;
  // Gives surfaces direct access to the colour table and the flags below, without going through
  // GetEntries.
  friend class IDirectDrawSurface;
  IDirectDrawPalette() = default;
  ~IDirectDrawPalette() override;
  DWORD caps_ = 0;
  // Has a slot for each value of an 8-bit pixel, so a byte index cannot leave the table. The
  // braces zero it, which makes entries black until they are set.
  PALETTEENTRY entries_[256]{};
  bool onPrimary_ = false;
};
using LPDIRECTDRAWPALETTE = IDirectDrawPalette*;

class IDirectDrawClipper : public DirectDrawObject {
 public:
  HRESULT SetHWnd(DWORD flags, HWND hwnd);
  HRESULT GetHWnd(HWND* out);

 private:
  friend class IDirectDraw;
  IDirectDrawClipper() = default;
  // Null until a window is given. The class declares no destructor, so freeing a clipper does
  // nothing to the window.
  HWND hwnd_ = nullptr;
};
using LPDIRECTDRAWCLIPPER = IDirectDrawClipper*;
