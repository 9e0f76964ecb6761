// CPalette: the framework's owner of one logical palette handle, which it deletes when it is
// destroyed or given another.
#pragma once

#include "platform/display/gdi.h"

class CPalette {
 public:
  CPalette() = default;
  ~CPalette() { DeleteObject(); }
  CPalette(const CPalette&) = delete;
  CPalette& operator=(const CPalette&) = delete;

  // Takes ownership of `palette`; FALSE (and nothing taken) for a null handle.
  BOOL Attach(HPALETTE palette) {
    if (palette == nullptr) return FALSE;
    DeleteObject();
    m_hObject = palette;
    return TRUE;
  }
  // Gives the handle up without deleting it.
  HPALETTE Detach() {
    HPALETTE h = m_hObject;
    m_hObject = nullptr;
    return h;
  }
  BOOL DeleteObject() {
    if (m_hObject == nullptr) return FALSE;
    const BOOL ok = ::DeleteObject(m_hObject);
    m_hObject = nullptr;
    return ok;
  }
  HPALETTE GetSafeHandle() const { return m_hObject; }
  operator HPALETTE() const { return m_hObject; }

  HPALETTE m_hObject = nullptr;
};
