#include "song/break_track.h"

#include "platform/framework/archive.h"

PLIVEX_IMPLEMENT_SERIAL(CBreakTrack, CTrack, 9)

void CBreakTrack::Serialize(CArchive& ar) {
  CTrack::Serialize(ar);
  if (ar.IsStoring()) {
    // Only the low byte of the extra value has a place in the stream.
    ar << extra_a_ << static_cast<BYTE>(extra_c_) << extra_b_;
    ar.Write(block_, kBlockBytes);
    return;
  }
  if (!loaded_) return;
  BYTE c = 0;
  ar >> extra_a_ >> c >> extra_b_;
  extra_c_ = c;
  ar.ReadExact(block_, kBlockBytes);
}
