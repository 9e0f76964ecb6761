// CGraphicDD: one skin image in a display surface, made from a skin-archive entry or a BMP file,
// converted to the display's pixels once, drawn by blitting, and reloaded from its source when the
// surface is lost. Every CGraphicDD shares the DirectDraw object, the primary surface and the 256-colour
// table that 8-bit pictures are converted through.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/display/ddraw.h"
#include "platform/display/gdi.h"
#include "platform/framework/archive.h"
#include "platform/framework/object.h"
#include "services/pools.h"
#include "ui/skin/image_archive.h"
#include "ui/skin/pixel_convert.h"

// What every CGraphicDD shares, one copy for the process.
struct SkinImageState {
  IDirectDraw2* directDraw = nullptr;
  IDirectDrawSurface2* primary = nullptr;
  // Entries 0-9 and 246-255 always hold the static colours.
  PALETTEENTRY sharedColours[256] = {};
  // Run before every blit while the engine's pump-while-loading setting is on, in place of the
  // synthesiser's own pump (Shell().synth). None: the synthesiser is pumped.
  void (*drawPump)() = nullptr;
  // Gives the DirectDraw object and primary surface of the one studio screen object, for images read
  // from an archive before any image set them. None until the studio sets one.
  void (*directDrawSource)(IDirectDraw2** directDraw, IDirectDrawSurface2** primary) = nullptr;
};
SkinImageState& GetSkinImageState();
void ResetSkinImageState();  // back to the state at load (tests)

class CGraphicDD : public CObject, public CPooledObject {
  PLIVEX_DECLARE_SERIAL(CGraphicDD)

  static constexpr int kNameSize = 16;

  CGraphicDD();
  CGraphicDD(HWND window, IDirectDraw2* directDraw, IDirectDrawSurface2* primary);
  ~CGraphicDD() override;
  CGraphicDD(const CGraphicDD&) = delete;
  CGraphicDD& operator=(const CGraphicDD&) = delete;

  // Takes entry n of the archive (its number, name and home position) when the archive has it; the
  // pixels come with Reload. 1, or 0 when there is no entry n.
  int LoadFromArchive(CImageArchive* archive, HWND window, IDirectDraw2* directDraw,
                      IDirectDrawSurface2* primary, int entry, BOOL videoMemory, BOOL pageLock);
  // The entry's pixels at the origin and display depth; with the palette flag the picture's colour
  // table also becomes the shared table. 1 while drawing is disabled; 0 without an entry or when the
  // surface cannot be made.
  int Reload(int originX, int originY, int displayDepth, BOOL withPalette);
  // An 8-bit or other BMP file (a Windows path), centred on the skin; its colour table (8-bit) becomes
  // the shared table and the screen palette. Nonzero on success.
  int LoadFromBmpFile(const char* path, int originX, int originY, int displayDepth);
  // The surface made from a BMP file image of `size` bytes (null on failure, or while drawing is
  // disabled with nothing made).
  IDirectDrawSurface2* MakeSurface(const BYTE* bmp, size_t size, int originX, int originY, int displayDepth,
                                   BOOL withPalette);
  IDirectDrawSurface2* CreateSurface(int width, int height);

  // Blits the image at x, y plus its home position. Images 1 pixel wide or high are never drawn.
  int Draw(HWND window, int x, int y);
  // Blits the part of the image under a skin rectangle to the same place (restoring the backdrop
  // under a text).
  int DrawPart(int originX, int originY, const RECT& skinRect);
  void ResetSource();
  bool HitTest(int x, int y) const;
  // Restores a lost surface and reloads its pixels (without the palette); 0 when that fails, else 1.
  int RestoreIfLost(int originX, int originY);
  bool HasPalette() const { return m_pPalette != nullptr; }
  // Realises the shared table as the screen palette, for an image that has a palette.
  void ApplyPalette();
  // Fills the whole primary surface with 0.
  void FillBlack();
  int Lock();
  void Unlock();
  void Release();

  void Serialize(CArchive& ar) override;

  void SetGreen565(BOOL on) { m_565 = on ? 1 : 0; }
  void SetGdiBitmap(BOOL on) { m_GdiBitmapSwitch = on ? 1 : 0; }
  void SetTransparent(BOOL on, DWORD colourKey) {
    m_Transparent = on ? 1 : 0;
    m_ColourKey = colourKey;
  }
  void SetDestRect(const RECT& r) { m_DestRect = r; }

  int GetEntryNumber() const { return m_Entry; }
  const char* GetName() const { return m_Name; }
  int GetHomeX() const { return m_HomeX; }
  int GetHomeY() const { return m_HomeY; }
  int GetWidth() const { return m_Width; }
  int GetHeight() const { return m_Height; }
  int GetSourceBitCount() const { return m_SourceBitCount; }
  BOOL IsLoaded() const { return m_Loaded; }
  BOOL IsLocked() const { return m_Locked; }
  BYTE* GetLockedPixels() const { return m_pLockedPixels; }
  LONG GetPitch() const { return m_Pitch; }
  const RECT& GetSourceRect() const { return m_SourceRect; }
  const RECT& GetDestRect() const { return m_DestRect; }
  IDirectDrawSurface2* GetSurface() const { return m_pSurface; }
  IDirectDrawPalette* GetPalette() const { return m_pPalette; }
  const PALETTEENTRY* GetPaletteEntries() const { return m_PaletteEntries; }
  HBITMAP GetGdiBitmap() const { return m_hGdiBitmap; }
  BOOL InVideoMemory() const { return m_VideoMemory; }
  // The note made when a surface could not go to video memory ("Couldn't create surface # n in Video
  // Ram..."); it is not shown.
  const char* GetSurfaceNote() const { return m_SurfaceNote; }

 private:
  void LoadPalette(const BmpPicture& picture);
  void TakePaletteFrom(const uint8_t* quads, int count);
  int DisplayDepthNow() const;

  BOOL m_GdiBitmapSwitch = 0;
  HBITMAP m_hGdiBitmap = nullptr;
  int16_t m_Schema = 1;
  BOOL m_Loaded = 0;
  BOOL m_Locked = 0;
  BYTE* m_pLockedPixels = nullptr;
  LONG m_Pitch = 0;
  int32_t m_SourceBitCount = 0;
  int32_t m_PixelBytes = 0;
  int32_t m_Entry = 0;
  char m_Name[kNameSize + 1] = {};
  RECT m_SourceRect = {0, 0, 0, 0};
  RECT m_DestRect = {0, 0, 0, 0};
  CImageArchive* m_pArchive = nullptr;
  BOOL m_VideoMemory = 0;
  BOOL m_PageLock = 0;
  BOOL m_Transparent = 0;
  DWORD m_ColourKey = 0;
  int32_t m_HomeX = 0;
  int32_t m_HomeY = 0;
  int32_t m_Width = 0;
  int32_t m_Height = 0;
  BOOL m_565 = 0;
  int32_t m_Reserved = 0;
  HWND m_hWnd = nullptr;
  IDirectDrawSurface2* m_pSurface = nullptr;
  IDirectDrawPalette* m_pPalette = nullptr;
  PALETTEENTRY m_PaletteEntries[256] = {};

  int32_t m_DisplayDepth = 0;  // of the last pixel load, for reloading after a loss
  bool m_PageLocked = false;
  char m_SurfaceNote[64] = {};
};
