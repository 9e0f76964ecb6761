// The break track of old mix files: a phrase player with a small block of its own, read so that the
// rest of such a mix can be read, then dropped.
#pragma once

#include <cstdint>

#include "song/track.h"

class CBreakTrack : public CTrack {
  PLIVEX_DECLARE_SERIAL(CBreakTrack)

 public:
  static constexpr int kBlockBytes = 16;

  CBreakTrack() = default;
  ~CBreakTrack() override = default;

  void Serialize(CArchive& ar) override;

  BYTE GetExtraA() const { return extra_a_; }
  BYTE GetExtraB() const { return extra_b_; }
  DWORD GetExtraC() const { return extra_c_; }
  const BYTE* GetBlock() const { return block_; }

 private:
  BYTE extra_a_ = 0;
  BYTE block_[kBlockBytes] = {};
  BYTE extra_b_ = 0;
  DWORD extra_c_ = 0;
};
