// CGraphic: a device-independent picture with its palette and position, as old mix files carry them;
// CGraphicRaw: a CGraphic that also keeps the file it came from.
#pragma once

#include <cstdint>

#include "platform/display/cpalette.h"
#include "platform/display/gdi.h"
#include "platform/framework/archive.h"
#include "platform/framework/cstring.h"
#include "platform/framework/file.h"
#include "platform/framework/object.h"
#include "services/bitmap_files.h"
#include "services/pools.h"

class CGraphic : public CObject, public CPooledObject {
  PLIVEX_DECLARE_SERIAL(CGraphic)

  CGraphic() = default;
  ~CGraphic() override;
  CGraphic(const CGraphic&) = delete;
  CGraphic& operator=(const CGraphic&) = delete;

  // Frees what the picture holds and sets the position, handles and sizes to 0.
  void Clear();
  // The device bitmap of the held DIB, with its palette.
  void MakeBitmap();
  // Loading: x and y (16-bit each), then a BMP file image; the picture is valid when it has a palette
  // and its device bitmap could be made, and the DIB is not kept. Storing: x and y, then the held DIB
  // as a BMP file image (nothing when none is held).
  void Serialize(CArchive& ar) override;

  BOOL IsValid() const { return m_Valid; }
  int16_t GetX() const { return m_X; }
  int16_t GetY() const { return m_Y; }
  int32_t GetWidth() const { return m_Width; }
  int32_t GetHeight() const { return m_Height; }
  int32_t GetPlanes() const { return m_Planes; }
  int32_t GetBitCount() const { return m_BitCount; }
  int32_t GetColourCount() const { return m_Colours; }
  int32_t GetImageSize() const { return m_ImageSize; }
  const RECT& GetRect() const { return m_Rect; }
  HBITMAP GetBitmap() const { return m_hBitmap; }
  HPALETTE GetPaletteHandle() const { return m_hPalette; }
  HDIB GetDIB() const { return m_hDIB; }
  // Hands the picture a packed DIB (which it then owns) of `bytes` bytes, as when it is to be stored.
  void SetDIB(HDIB dib, DWORD bytes);
  void SetPosition(int16_t x, int16_t y) {
    m_X = x;
    m_Y = y;
  }

 protected:
  void FreeDIB();

  CPalette m_Palette;
  HBITMAP m_hBitmap = nullptr;
  HDIB m_hDIB = nullptr;
  HPALETTE m_hPalette = nullptr;
  BOOL m_Valid = 0;
  int16_t m_X = 0;
  int16_t m_Y = 0;
  int32_t m_Width = 0;
  int32_t m_Height = 0;
  int32_t m_Planes = 0;
  int32_t m_BitCount = 0;
  int32_t m_Colours = 0;
  int32_t m_ImageSize = 0;
  RECT m_Rect = {0, 0, 0, 0};
  DWORD m_DibBytes = 0;
};

class CGraphicRaw : public CGraphic {
  PLIVEX_DECLARE_SERIAL(CGraphicRaw)

  CGraphicRaw() = default;

  CFile m_File;
  CString m_FileName;
};
