// A named position in a song. Archives may hold it as a tagged object (runtime class "CSongMarker",
// schema 1, made by name); nothing in the mix layouts refers to it.
#pragma once

#include <cstdint>

#include "platform/framework/cstring.h"
#include "platform/framework/object.h"

class CSongMarker : public CObject {
  PLIVEX_DECLARE_SERIAL(CSongMarker)

 public:
  static constexpr uint16_t kVersion = 1;

  CSongMarker() = default;
  ~CSongMarker() override = default;

  // Version 1, the position and the name. Reading stops after the version word when it is not 1.
  void Serialize(CArchive& ar) override;

  uint16_t version = kVersion;
  uint32_t position = 0;
  CString name;
};
