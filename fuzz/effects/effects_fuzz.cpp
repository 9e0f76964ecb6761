// Effect records from arbitrary bytes. First byte even: the bytes are an archive of tagged effect
// records and presets, read, stored and read again. Odd: the bytes give a type, six values with their
// units and a tempo, and the record is applied to a short track of two samples in a pool of its own.
// Nothing may crash, leak or write outside its buffers; refusals are statuses or archive exceptions.
#include <cstdint>
#include <cstring>
#include <vector>

#include "effects/effect.h"
#include "platform/framework/framework.h"
#include "platform/widgets/answerer.h"
#include "services/pools.h"
#include "song/direction_track.h"
#include "song/sample.h"
#include "song/track.h"
#include "song/trk.h"
#include "tests/song/track_file_test_support.h"

namespace {

void ReadArchive(const uint8_t* data, size_t size) {
  std::vector<CObject*> objects;
  {
    CMemFile file(CMemFile::View{}, data, size);
    CArchive ar(&file, CArchive::load);
    try {
      while (ar.GetBytesLeft() > 0)
        objects.push_back(ar.ReadOwnedObject(PLIVEX_RUNTIME_CLASS(CObject), true));
    } catch (const CArchiveException&) {
    }
  }
  CMemFile out;
  {
    CArchive ar(&out, CArchive::store);
    for (CObject* o : objects) ar << o;
    ar.Close();
  }
  for (CObject* o : objects) delete o;
}

template <typename T>
T Take(const uint8_t*& p, const uint8_t* end) {
  T v{};
  if (static_cast<size_t>(end - p) >= sizeof v) {
    std::memcpy(&v, p, sizeof v);
    p += sizeof v;
  }
  return v;
}

CSample* Sample(int frames, int16_t first) {
  trackfile_test::SampleSpec spec;
  spec.frames = frames;
  spec.first = first;
  const trackfile_test::Bytes bytes = trackfile_test::SampleStream(spec);
  auto* sample = new CSample;
  CMemFile mem(CMemFile::View{}, bytes.data(), bytes.size());
  CArchive ar(&mem, CArchive::load);
  sample->Serialize(ar);
  return sample;
}

void ApplyValues(const uint8_t* data, size_t size) {
  const uint8_t* p = data;
  const uint8_t* end = data + size;
  CDSPEffect effect;
  effect.SetType(Take<uint16_t>(p, end));
  for (int i = 0; i < CDSPEffect::kSlots; ++i) {
    if (p >= end) break;
    effect.m_Value[i] = Take<double>(p, end);
    effect.m_Unit[i] = Take<uint16_t>(p, end);
  }
  const float tempo = Take<float>(p, end);

  CVGlobal shared;
  shared.ReserveMemoryPool(1 << 20);
  CPoolGuard guard(&shared);
  CTrk* track = new CTrk;
  auto* own = new CVGlobal;
  own->ReserveMemoryPool(1 << 18);
  {
    CPoolGuard inTrack(own);
    track->SetTrack(new CTrack);
    track->SetDirectionTrack(new CDirectionTrack);
    trackfile_test::FillParts(*track->GetTrack(), *track->GetDirectionTrack());
    CSample* left = Sample(700, -300);
    CSample* right = Sample(650, 200);
    left->SetStereo(1);
    right->SetStereo(1);
    left->SetPartner(right);
    right->SetPartner(left);
    track->GetSamples().Add(left);
    track->GetSamples().Add(right);
  }
  track->SetMemoryPool(own);
  track->SetTempo(100.0f);
  track->SetLoaded(1);
  track->SetHasContent();
  effect.Apply(track, tempo);
  delete track;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A type without an operation says so in a message box, which must not wait for a click.
  static const bool unattended = (plivex_widgets::SetUnattendedAnswers(true), true);
  (void)unattended;
  if (size == 0) return 0;
  if (data[0] % 2 == 0)
    ReadArchive(data + 1, size - 1);
  else
    ApplyValues(data + 1, size - 1);
  return 0;
}
