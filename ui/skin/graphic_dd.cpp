/*
 * Turns BMP bytes into DirectDraw surfaces and blits them to the shared primary surface.
 * LoadFromArchive only notes which entry to use; Reload fetches its bytes, and MakeSurface parses
 * them, makes or reuses the surface and converts the pixels into it. LoadFromBmpFile reaches the
 * same MakeSurface by way of a file. A palette has to be taken before the conversion, because
 * 8-bit pixels go through the shared colour table that it rebuilds. Draw and DrawPart then blit,
 * and RestoreIfLost refills a surface whose memory was lost.
 */
#include "ui/skin/graphic_dd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/state/shell_state.h"
#include "audio/synth/performance.h"
#include "audio/synth/synth.h"
#include "platform/framework/collections.h"
#include "platform/framework/file.h"
#include "platform/win/paths.h"
#include "resources/format.h"
#include "services/messages.h"
#include "ui/skin/skin_table.h"

PLIVEX_IMPLEMENT_SERIAL(CGraphicDD, CObject, 0)

namespace {

constexpr UINT kStringCouldNotLockGraphic = 810;
constexpr uint32_t kStringNoVideoMemorySurface = 41020;

SkinImageState& State() { return GetSkinImageState(); }

bool DrawingEnabled() { return Shell().drawingEnabled == 1; }

uint32_t Get32(const uint8_t* b) {
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
         (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

void ClearRect(RECT& r) { r = {0, 0, 0, 0}; }

bool SurfaceLost(IDirectDrawSurface2* s) { return s && s->IsLost() == DDERR_SURFACELOST; }

// Keeps the audio output fed while a long run of blits (the skin loading, a whole screen) holds up
// the main loop, when the engine settings ask for it.
void RunDrawPump() {
  if (!Engine().pumpWhileLoading) return;
  if (State().drawPump)
    State().drawPump();
  else if (Shell().synth)
    Shell().synth->Pump();
}

// The logical palette last realised from the shared table; replaced (and deleted) by the next.
HPALETTE g_RealisedPalette = nullptr;

}  // namespace

SkinImageState& GetSkinImageState() {
  // Built on first use by the lambda, so the shared table has its reset colours before an image
  // can read it.
  static SkinImageState state = [] {
    SkinImageState s;
    ResetSharedColourTable(s.sharedColours);
    return s;
  }();
  return state;
}

void ResetSkinImageState() {
  SkinImageState& s = GetSkinImageState();
  s = SkinImageState{};
  ResetSharedColourTable(s.sharedColours);
  if (g_RealisedPalette) DeleteObject(g_RealisedPalette);
  g_RealisedPalette = nullptr;
}

CGraphicDD::CGraphicDD() = default;

CGraphicDD::CGraphicDD(HWND window, IDirectDraw2* directDraw, IDirectDrawSurface2* primary) : m_hWnd(window) {
  State().directDraw = directDraw;
  State().primary = primary;
}

CGraphicDD::~CGraphicDD() { Release(); }

int CGraphicDD::LoadFromArchive(CImageArchive* archive, HWND window, IDirectDraw2* directDraw,
                                IDirectDrawSurface2* primary, int entry, BOOL videoMemory, BOOL pageLock) {
  m_VideoMemory = videoMemory ? 1 : 0;
  m_PageLock = pageLock ? 1 : 0;
  const ImageArchiveRecord* record = archive ? archive->GetRecord(entry) : nullptr;
  if (!record) return 0;
  m_Entry = entry;
  std::memcpy(m_Name, record->name, kNameSize);
  m_Name[kNameSize] = 0;
  m_hWnd = window;
  State().directDraw = directDraw;
  State().primary = primary;
  m_HomeX = record->homeX;
  m_HomeY = record->homeY;
  m_pArchive = archive;
  ClearRect(m_SourceRect);
  ClearRect(m_DestRect);
  return 1;
}

int CGraphicDD::Reload(int originX, int originY, int displayDepth, BOOL withPalette) {
  if (!DrawingEnabled()) return 1;
  m_Loaded = 1;
  // Entry 0 counts as no entry: m_Entry starts at 0, and Release skips it in the same way.
  if (m_Entry == 0 || !m_pArchive) return 0;
  const BYTE* data = m_pArchive->GetEntry(m_Entry);
  return MakeSurface(data, m_pArchive->GetEntrySize(m_Entry), originX, originY, displayDepth, withPalette)
             ? 1
             : 0;
}

// Prefers the depth of the last pixel load, so a reload after a loss converts to the same format
// as before. An image without such a load, for example one read from a CArchive, asks the display
// mode, and 8 is the last resort.
int CGraphicDD::DisplayDepthNow() const {
  if (m_DisplayDepth) return m_DisplayDepth;
  if (State().directDraw) {
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    if (SUCCEEDED(State().directDraw->GetDisplayMode(&d)))
      return static_cast<int>(d.ddpfPixelFormat.dwRGBBitCount);
  }
  return 8;
}

void CGraphicDD::TakePaletteFrom(const uint8_t* quads, int count) {
  std::memset(m_PaletteEntries, 0, sizeof m_PaletteEntries);
  // BMP colour entries are stored blue, green, red, reserved, so the bytes 10, 20, 30, 0 become
  // red 30, green 20, blue 10. Entries past the count stay black from the memset.
  for (int i = 0; i < count; ++i) m_PaletteEntries[i] = {quads[4 * i + 2], quads[4 * i + 1], quads[4 * i], 0};
  if (m_pPalette) {
    m_pPalette->Release();
    m_pPalette = nullptr;
  }
  // The shared table changes only once the DirectDraw palette exists; on failure m_pPalette is
  // null and the old shared colours stay in force.
  if (State().directDraw && SUCCEEDED(State().directDraw->CreatePalette(
                                DDPCAPS_8BIT | DDPCAPS_ALLOW256, m_PaletteEntries, &m_pPalette, nullptr))) {
    RebuildSharedColourTable(State().sharedColours, m_PaletteEntries);
  }
}

void CGraphicDD::LoadPalette(const BmpPicture& picture) {
  // Headers shorter than 40 bytes have no colour count at offset 32, and pictures above 8 bits
  // hold their colours in the pixels themselves.
  if (picture.headerSize < 40 || picture.bitCount > 8) return;
  // The header's count of colours used; 0 stands for the full table, so a 4-bit picture gets 1 <<
  // 4 = 16.
  uint32_t count = Get32(picture.header + 32);
  if (count == 0) count = 1u << picture.bitCount;
  // Never more than the table holds or the bytes before the bits allow.
  count = std::min<uint32_t>({count, 256u, static_cast<uint32_t>(picture.colourTableBytes / 4)});
  TakePaletteFrom(picture.header + picture.headerSize, static_cast<int>(count));
}

IDirectDrawSurface2* CGraphicDD::MakeSurface(const BYTE* bmp, size_t size, int originX, int originY,
                                             int displayDepth, BOOL withPalette) {
  if (!DrawingEnabled()) return m_pSurface;
  m_Loaded = 1;
  BmpPicture picture;
  if (!bmp || !OpenBmpPicture(bmp, size, &picture)) return nullptr;
  // Without the flag no palette is taken; one the image already has stays.
  if (withPalette) LoadPalette(picture);
  m_Width = picture.width;
  m_Height = picture.height;
  m_SourceBitCount = picture.bitCount;

  if (m_GdiBitmapSwitch) {
    // The handle is about to be overwritten, so the earlier bitmap has to go first. The screen DC
    // makes the new one match the display's format.
    if (m_hGdiBitmap) DeleteObject(m_hGdiBitmap);
    HDC dc = GetDC(nullptr);
    m_hGdiBitmap =
        CreateDIBitmap(dc, reinterpret_cast<const BITMAPINFOHEADER*>(picture.header), CBM_INIT, picture.bits,
                       reinterpret_cast<const BITMAPINFO*>(picture.header), DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
  }

  if (m_pSurface) {
    // A surface of another size (the source changed) is made again.
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    if (SUCCEEDED(m_pSurface->GetSurfaceDesc(&d)) &&
        (d.dwWidth != static_cast<DWORD>(m_Width) || d.dwHeight != static_cast<DWORD>(m_Height))) {
      // Gives back the lock taken in CreateSurface before the surface goes. m_PageLocked records
      // that the lock succeeded, while m_PageLock only says that it was wanted.
      if (m_PageLocked) m_pSurface->PageUnlock(0);
      m_PageLocked = false;
      m_pSurface->Release();
      m_pSurface = nullptr;
    }
  }
  // A surface of the right size is kept and overwritten in place, so pointers to it stay good
  // across a reload.
  if (!m_pSurface && !CreateSurface(m_Width, m_Height)) return nullptr;

  m_SourceRect = {0, 0, m_Width, m_Height};
  // Right and bottom are exclusive: origin 10, home 200 and width 50 give left 210 and right 260.
  m_DestRect = {originX + m_HomeX, originY + m_HomeY, originX + m_HomeX + m_Width,
                originY + m_HomeY + m_Height};

  DDSURFACEDESC d{};
  d.dwSize = sizeof d;
  if (FAILED(m_pSurface->Lock(nullptr, &d, DDLOCK_WAIT, nullptr))) return nullptr;
  // Pixels are written only in the surface's own format, so a depth that is not the surface's never
  // writes past its rows.
  if (static_cast<int>(d.ddpfPixelFormat.dwRGBBitCount) == displayDepth)
    FillSurfaceFromPicture(picture, static_cast<uint8_t*>(d.lpSurface), d.lPitch, displayDepth, m_565 != 0,
                           State().sharedColours);
  m_Pitch = d.lPitch;
  // Counts whole rows with their padding, since the pitch may be wider than the pixels: a pitch of
  // 104 over 10 rows gives 1040.
  m_PixelBytes = d.lPitch * m_Height;
  m_pSurface->Unlock(nullptr);
  m_DisplayDepth = displayDepth;
  return m_pSurface;
}

IDirectDrawSurface2* CGraphicDD::CreateSurface(int width, int height) {
  IDirectDraw2* dd = State().directDraw;
  if (!dd || width <= 0 || height <= 0) return nullptr;
  DDSURFACEDESC d{};
  d.dwSize = sizeof d;
  d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  d.dwWidth = static_cast<DWORD>(width);
  d.dwHeight = static_cast<DWORD>(height);
  // The | binds tighter than ?:, so both system-memory flags belong to the second choice.
  d.ddsCaps.dwCaps = m_VideoMemory ? DDSCAPS_VIDEOMEMORY : DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
  IDirectDrawSurface* surface = nullptr;
  HRESULT hr = dd->CreateSurface(&d, &surface, nullptr);
  // Falls back to system memory when video memory is refused. m_VideoMemory keeps the caller's
  // choice, so a surface made again later tries video memory first.
  if (FAILED(hr) && m_VideoMemory) {
    const std::string note = FormatStringId(kStringNoVideoMemorySurface, {m_Entry});
    std::snprintf(m_SurfaceNote, sizeof m_SurfaceNote, "%s", note.c_str());
    d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    hr = dd->CreateSurface(&d, &surface, nullptr);
  }
  if (FAILED(hr) || !surface) return nullptr;
  IDirectDrawSurface2* surface2 = nullptr;
  hr = surface->QueryInterface(IID_IDirectDrawSurface2, reinterpret_cast<void**>(&surface2));
  // QueryInterface took a reference of its own, so the first interface is released whether or not
  // the query succeeded.
  surface->Release();
  if (FAILED(hr) || !surface2) return nullptr;
  if (m_PageLock) {
    // A failed page lock is reported but not fatal; the surface is used without it.
    if (FAILED(surface2->PageLock(0)))
      ShowMessage(kStringCouldNotLockGraphic);
    else
      m_PageLocked = true;
  }
  m_pSurface = surface2;
  return m_pSurface;
}

int CGraphicDD::LoadFromBmpFile(const char* path, int originX, int originY, int displayDepth) {
  std::string linuxPath;
  if (!path || !WindowsPathToLinux(path, linuxPath)) return 0;
  CFile file;
  if (!file.Open(linuxPath.c_str(), CFile::modeRead | CFile::shareDenyWrite)) return 0;
  try {
    // A 14-byte file header, then a 40-byte info header. Offsets below are within the info header:
    // width 4, height 8, bit count 14, image size 20.
    uint8_t headers[14 + 40];
    if (file.Read(headers, sizeof headers) != sizeof headers) return 0;
    const uint8_t* info = headers + 14;
    const int32_t width = static_cast<int32_t>(Get32(info + 4));
    const int32_t height = static_cast<int32_t>(Get32(info + 8));
    const int bitCount = info[14] | (info[15] << 8);
    if (bitCount == 8) {
      uint8_t quads[1024];
      if (file.Read(quads, sizeof quads) != sizeof quads) return 0;
      // The palette is taken and realised here, before the pixels are converted, which is why
      // MakeSurface is called with FALSE below.
      TakePaletteFrom(quads, 256);
      if (m_pPalette) ApplyPalette();
    }
    // An image size of 0 (allowed for uncompressed pictures) means the rows as they are stored.
    uint64_t imageSize = Get32(info + 20);
    if (imageSize == 0 && width > 0 && height > 0)
      imageSize = static_cast<uint64_t>(SkinSourceStride(width, bitCount)) * static_cast<uint64_t>(height);
    // The pixel offset plus the image size. A 640 x 480 8-bit picture with a full colour table
    // gives 1078 + 307200 = 308278. The 64-bit sum cannot wrap, and checking it against the file
    // length first keeps a false header from causing a huge allocation.
    const uint64_t total = uint64_t{Get32(headers + 10)} + imageSize;
    if (total > file.GetLength()) return 0;
    std::vector<BYTE> data(static_cast<size_t>(total));
    file.Seek(0, CFile::begin);
    if (file.Read(data.data(), static_cast<uint32_t>(total)) != total) return 0;
    // In 64 bits: a lying header's width or height near the int limits would overflow the subtraction.
    m_HomeX = static_cast<int>((int64_t{kSkinWidth} - width) / 2);
    // A picture 100 rows shorter than the skin starts at 50; one 100 rows taller starts at -50 and
    // overhangs both edges.
    m_HomeY = static_cast<int>((int64_t{kSkinHeight} - height) / 2);
    // While drawing is disabled nothing is made, which is no failure.
    if (!DrawingEnabled()) return 1;
    return MakeSurface(data.data(), data.size(), originX, originY, displayDepth, FALSE) ? 1 : 0;
  } catch (CFileException&) {
    return 0;
  }
}

int CGraphicDD::Draw(HWND, int x, int y) {
  if (m_Width <= 1 || m_Height <= 1) return 1;
  // Set before the checks below, so HitTest follows the latest position even when nothing is
  // blitted.
  m_DestRect = {x + m_HomeX, y + m_HomeY, x + m_HomeX + m_Width, y + m_HomeY + m_Height};
  if (!DrawingEnabled() || !m_pSurface || !State().primary) return 1;
  if (SurfaceLost(m_pSurface)) m_pSurface->Restore();
  RunDrawPump();
  DDBLTFX fx{};
  fx.dwSize = sizeof fx;
  DWORD flags = DDBLT_WAIT;
  if (m_Transparent) {
    flags |= DDBLT_KEYSRCOVERRIDE;
    // The low and high ends of the key range are the same, so exactly one colour is left out. The
    // override flag makes the blit use this key instead of one attached to the surface.
    fx.ddckSrcColorkey = {m_ColourKey, m_ColourKey};
  }
  State().primary->Blt(&m_DestRect, m_pSurface, &m_SourceRect, flags, m_Transparent ? &fx : nullptr);
  return 1;
}

// Clips the rectangle to the image in skin coordinates, then shifts the result twice: by the home
// position for the source and by the origin for the screen. With home 100, width 50, origin 10 and
// a rectangle from 90 to 120, the part is 100-120, the source 0-20 and the target 110-130.
// m_DestRect is left alone, so HitTest is not affected, and no colour key is applied.
int CGraphicDD::DrawPart(int originX, int originY, const RECT& skinRect) {
  if (!DrawingEnabled() || !m_pSurface || !State().primary) return 1;
  RECT part = {std::max<LONG>(skinRect.left, m_HomeX), std::max<LONG>(skinRect.top, m_HomeY),
               std::min<LONG>(skinRect.right, m_HomeX + m_Width),
               std::min<LONG>(skinRect.bottom, m_HomeY + m_Height)};
  if (part.left >= part.right || part.top >= part.bottom) return 1;
  RECT source = {part.left - m_HomeX, part.top - m_HomeY, part.right - m_HomeX, part.bottom - m_HomeY};
  RECT dest = {part.left + originX, part.top + originY, part.right + originX, part.bottom + originY};
  if (SurfaceLost(m_pSurface)) m_pSurface->Restore();
  RunDrawPump();
  State().primary->Blt(&dest, m_pSurface, &source, DDBLT_WAIT, nullptr);
  return 1;
}

void CGraphicDD::ResetSource() { m_SourceRect = {0, 0, m_Width, m_Height}; }

bool CGraphicDD::HitTest(int x, int y) const {
  return x >= m_DestRect.left && x < m_DestRect.right && y >= m_DestRect.top && y < m_DestRect.bottom;
}

int CGraphicDD::RestoreIfLost(int originX, int originY) {
  // An image without a surface has nothing to lose and counts as success.
  if (!SurfaceLost(m_pSurface)) return 1;
  if (FAILED(m_pSurface->Restore())) return 0;
  // Restore brings back only the memory, not its contents, so the pixels are converted again from
  // the archive entry.
  return Reload(originX, originY, DisplayDepthNow(), FALSE) ? 1 : 0;
}

void CGraphicDD::ApplyPalette() {
  if (!HasPalette()) return;
  // LOGPALETTE already contains one entry, so 255 more make room for 256.
  std::vector<uint8_t> block(sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY));
  auto* logical = reinterpret_cast<LOGPALETTE*>(block.data());
  logical->palVersion = 0x300;
  logical->palNumEntries = 256;
  std::memcpy(logical->palPalEntry, State().sharedColours, sizeof State().sharedColours);
  HPALETTE palette = CreatePalette(logical);
  if (!palette) return;
  // With no active window this is null, and GetDC then gives the DC of the whole screen.
  HWND active = GetActiveWindow();
  HDC dc = GetDC(active);
  if (!dc) {
    DeleteObject(palette);
    return;
  }
  SelectPalette(dc, palette, FALSE);
  RealizePalette(dc);
  ReleaseDC(active, dc);
  if (g_RealisedPalette) DeleteObject(g_RealisedPalette);
  g_RealisedPalette = palette;
}

void CGraphicDD::FillBlack() {
  if (!State().primary) return;
  DDBLTFX fx{};
  fx.dwSize = sizeof fx;
  fx.dwFillColor = 0;
  // A null target rectangle means the whole surface, and a colour fill needs no source.
  State().primary->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
}

// The pointer and pitch hold only until Unlock, and the surface cannot be blitted while it is
// locked. The pitch is read afresh because a restored surface may have another one.
int CGraphicDD::Lock() {
  if (!m_pSurface) return 0;
  if (SurfaceLost(m_pSurface)) m_pSurface->Restore();
  DDSURFACEDESC d{};
  d.dwSize = sizeof d;
  if (FAILED(m_pSurface->Lock(nullptr, &d, DDLOCK_WAIT, nullptr))) return 0;
  m_Locked = 1;
  m_pLockedPixels = static_cast<BYTE*>(d.lpSurface);
  m_Pitch = d.lPitch;
  return 1;
}

void CGraphicDD::Unlock() {
  // Makes an Unlock without a matching Lock do nothing, so Release can call it unconditionally.
  if (!m_Locked || !m_pSurface) return;
  m_pSurface->Unlock(nullptr);
  m_Locked = 0;
  m_pLockedPixels = nullptr;
}

void CGraphicDD::Release() {
  // The destructor comes through here too, so the archive must outlive its images. m_Entry and
  // m_pArchive are kept, which lets Reload make the surface again.
  if (m_pArchive && m_Entry) m_pArchive->FreeEntry(m_Entry);
  if (m_pPalette) {
    m_pPalette->Release();
    m_pPalette = nullptr;
  }
  if (m_hGdiBitmap) {
    DeleteObject(m_hGdiBitmap);
    m_hGdiBitmap = nullptr;
  }
  if (m_pSurface) {
    // The order matters: the pixel lock and the page lock both need the surface alive, so they are
    // undone before it is released.
    Unlock();
    if (m_PageLocked) m_pSurface->PageUnlock(0);
    m_PageLocked = false;
    m_pSurface->Release();
    m_pSurface = nullptr;
  }
}

void CGraphicDD::Serialize(CArchive& ar) {
  CByteArray pixels;
  if (ar.IsStoring()) {
    int32_t pixelBytes = 0;
    // Without a surface the record is still complete, with a byte count of 0 and an empty pixel
    // array.
    if (Lock()) {
      pixelBytes = m_Pitch * m_Height;
      pixels.SetSize(pixelBytes);
      std::memcpy(pixels.GetData(), m_pLockedPixels, static_cast<size_t>(pixelBytes));
      Unlock();
    }
    m_Schema = 1;
    ar << m_Schema;
    // The fields must be written in the order and widths in which the loading half reads them; the
    // casts fix each width whatever the member's own type is.
    ar << static_cast<int32_t>(m_Pitch) << m_SourceBitCount << static_cast<int32_t>(m_VideoMemory)
       << static_cast<int32_t>(m_PageLock) << static_cast<int32_t>(m_Transparent)
       << static_cast<uint32_t>(m_ColourKey) << m_HomeX << m_HomeY << m_Width << m_Height
       << static_cast<int32_t>(m_565) << m_Reserved << pixelBytes;
    pixels.Serialize(ar);
    return;
  }

  int16_t schema = 0;
  ar >> schema;
  if (schema != 1) ThrowArchiveException(CArchiveException::badSchema);
  m_Schema = schema;
  int32_t pitch = 0, video = 0, pageLock = 0, transparent = 0, is565 = 0, pixelBytes = 0;
  uint32_t colourKey = 0;
  ar >> pitch >> m_SourceBitCount >> video >> pageLock >> transparent >> colourKey >> m_HomeX >> m_HomeY >>
      m_Width >> m_Height >> is565 >> m_Reserved >> pixelBytes;
  pixels.Serialize(ar);
  m_VideoMemory = video ? 1 : 0;
  m_PageLock = pageLock ? 1 : 0;
  m_Transparent = transparent ? 1 : 0;
  m_ColourKey = colourKey;
  m_565 = is565 ? 1 : 0;
  // Checked before a surface is made or a row offset is worked out from these values. A pitch of 0
  // passes and simply copies no rows.
  if (m_Width <= 0 || m_Height <= 0 || pitch < 0) ThrowArchiveException(CArchiveException::generic);

  if (!State().directDraw && State().directDrawSource)
    State().directDrawSource(&State().directDraw, &State().primary);
  // The whole record has been read by now, so returning without a surface leaves the archive at
  // the start of whatever follows.
  if (!m_pSurface && !CreateSurface(m_Width, m_Height)) return;
  if (!Lock()) return;
  // Rows as stored, as far as both the stored rows and the surface's reach.
  const size_t stored = static_cast<size_t>(pixels.GetSize());
  // The two pitches can differ between displays. With 104 stored and 128 in the surface, 104 bytes
  // of each row are copied, from 104 * y to 128 * y.
  const size_t rowBytes = static_cast<size_t>(std::min<LONG>(pitch, m_Pitch));
  for (int y = 0; y < m_Height && rowBytes > 0; ++y) {
    const size_t at = static_cast<size_t>(pitch) * static_cast<size_t>(y);
    // A short pixel array ends the copy at its last complete row, and the rows below are not
    // written.
    if (at + rowBytes > stored) break;
    std::memcpy(m_pLockedPixels + static_cast<ptrdiff_t>(m_Pitch) * y, pixels.GetData() + at, rowBytes);
  }
  m_PixelBytes = m_Pitch * m_Height;
  Unlock();
  m_SourceRect = {0, 0, m_Width, m_Height};
}
