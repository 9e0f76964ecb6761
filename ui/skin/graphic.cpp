/*
 * Reads and writes pictures as a position followed by a DIB. Loading keeps the DIB only long
 * enough to take its measures, its palette and a device bitmap. Storing writes the DIB held at
 * that moment, so a loaded picture needs SetDIB first if its pixels are to be stored.
 */
#include "ui/skin/graphic.h"

#include <cstdlib>

#include "platform/widgets/dialogs.h"
#include "resources/strings.h"
#include "ui/skin/graphic_dd.h"
#include "ui/skin/skin.h"

PLIVEX_IMPLEMENT_SERIAL(CGraphic, CObject, 9)
PLIVEX_IMPLEMENT_SERIAL(CGraphicRaw, CGraphic, 1)

namespace {

constexpr uint32_t kStringTroubleFreeingDib = 41021;
constexpr uint32_t kStringWarningCaption = 41022;

}  // namespace

CGraphic::~CGraphic() {
  FreeDIB();
  if (m_hBitmap) DeleteObject(m_hBitmap);
  m_hBitmap = nullptr;
  m_hPalette = nullptr;  // m_Palette deletes it
}

void CGraphic::FreeDIB() {
  if (!m_hDIB) return;
  GlobalUnlock(m_hDIB);
  // GlobalFree returns null on success and the handle itself on failure, so a non-null result
  // brings up the warning.
  if (GlobalFree(m_hDIB) != nullptr)
    MessageBoxA(nullptr, LoadStringText(kStringTroubleFreeingDib).c_str(),
                LoadStringText(kStringWarningCaption).c_str(), MB_OK);
  m_hDIB = nullptr;
  m_DibBytes = 0;
}

void CGraphic::Clear() {
  FreeDIB();
  if (m_hBitmap) DeleteObject(m_hBitmap);
  m_Palette.DeleteObject();
  m_hBitmap = nullptr;
  m_hPalette = nullptr;
  m_Valid = 0;
  m_X = m_Y = 0;
  m_Width = m_Height = m_Planes = m_BitCount = m_Colours = m_ImageSize = 0;
  m_Rect = {0, 0, 0, 0};
}

void CGraphic::SetDIB(HDIB dib, DWORD bytes) {
  FreeDIB();
  m_hDIB = dib;
  m_DibBytes = bytes;
}

void CGraphic::MakeBitmap() {
  if (m_hBitmap) DeleteObject(m_hBitmap);
  m_hBitmap = DIBToBitmap(m_hDIB, m_hPalette, m_DibBytes);
}

void CGraphic::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << m_X << m_Y;
    // SaveDIB writes straight to the file behind the archive's buffer, so x and y must be flushed
    // first to land ahead of the picture.
    ar.Flush();
    SaveDIB(m_hDIB, *ar.GetFile());
    return;
  }
  // Cleared first, so that a picture whose DIB cannot be read is left invalid by the early return.
  m_Valid = 0;
  ar >> m_X >> m_Y;
  DWORD bytes = 0;
  HDIB dib = ReadDIBFile(ar, bytes);
  if (!dib) return;
  SetDIB(dib, bytes);
  const void* header = GlobalLock(m_hDIB);
  m_Width = static_cast<int32_t>(DIBWidth(header));
  m_Height = static_cast<int32_t>(DIBHeight(header));
  m_Planes = DIBPlanes(header);
  m_BitCount = DIBBitCount(header);
  m_Colours = DIBNumColors(header);
  // Top-down pictures have a negative height; their image is as large as a bottom-up one's.
  const int64_t rows = std::llabs(static_cast<int64_t>(m_Height));
  m_ImageSize = static_cast<int32_t>(DIBRowBytes(static_cast<uint32_t>(m_Width), m_BitCount) * rows);
  m_Rect = {m_X, m_Y, m_X + m_Width, m_Y + m_Height};
  GlobalUnlock(m_hDIB);
  if (CreateDIBPalette(m_hDIB, &m_Palette)) {
    m_hPalette = m_Palette.GetSafeHandle();
    m_Valid = 1;
    MakeBitmap();
    if (!m_hBitmap) m_Valid = 0;
  }
  // Reached with or without a palette, so no DIB stays behind after a load.
  FreeDIB();
}

void LinkSkinClasses() {
  static const CRuntimeClass* const kClasses[] = {
      PLIVEX_RUNTIME_CLASS(CGraphic), PLIVEX_RUNTIME_CLASS(CGraphicRaw), PLIVEX_RUNTIME_CLASS(CGraphicDD)};
  (void)kClasses;
}
