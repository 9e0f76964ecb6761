// Tracks for the effect tests: a track in a pool of its own (as loaded tracks are) whose samples hold
// given audio, built the way a track file builds them.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/framework/archive.h"
#include "platform/framework/file.h"
#include "services/pools.h"
#include "song/direction_track.h"
#include "song/sample.h"
#include "song/track.h"
#include "song/trk.h"
#include "tests/song/track_file_test_support.h"

namespace effects_test {

// The phase starts at zero and nothing clamps the result, so `amplitude` must stay within the
// 16-bit range. At the default rate, 4410 frames last 0.1 s.
inline std::vector<int16_t> Sine(int frames, double freq, double amplitude, double rate = 44100) {
  std::vector<int16_t> out(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i)
    out[static_cast<size_t>(i)] =
        static_cast<int16_t>(std::lround(amplitude * std::sin(2 * 3.141592653589793 * freq * i / rate)));
  return out;
}

// A sample read from its stream, then given `audio`.
inline CSample* MakeSample(const std::vector<int16_t>& audio, bool stereo) {
  trackfile_test::SampleSpec spec;
  spec.frames = static_cast<int>(audio.size());
  const trackfile_test::Bytes bytes = trackfile_test::SampleStream(spec);
  auto* sample = new CSample;
  CMemFile mem(CMemFile::View{}, bytes.data(), bytes.size());
  CArchive ar(&mem, CArchive::load);
  sample->Serialize(ar);
  // An empty vector may hand out a null pointer, which memcpy must not get even for zero bytes.
  // The length is in bytes, two per value.
  if (!audio.empty()) std::memcpy(sample->GetData(), audio.data(), audio.size() * 2);
  sample->SetStereo(stereo);
  return sample;
}

struct TrackDeleter {
  void operator()(CTrk* t) const { delete t; }
};
using TrackPtr = std::unique_ptr<CTrk, TrackDeleter>;

class EffectsTest : public ::testing::Test {
 protected:
  // `guard_` is declared after `pool_`, so the pool exists before it becomes current and outlives
  // the guard on teardown.
  EffectsTest() {
    pool_.ReserveMemoryPool(4 << 20);
    ResetTrkState();
  }

  // Samples of the given audio; `pairs` flags samples 0/1, 2/3, ... as stereo pairs, left first.
  TrackPtr MakeTrack(const std::vector<std::vector<int16_t>>& audio, bool pairs = false,
                     float tempo = 100.0f) {
    TrackPtr t(new CTrk);
    auto* own = new CVGlobal;
    // 64 KiB for the track's parts, then each sample's audio plus 4 KiB. Two samples of 6000
    // values give 65536 + 2 * (12000 + 4096) = 97728 bytes.
    size_t bytes = 1 << 16;
    for (const auto& a : audio) bytes += a.size() * 2 + 4096;
    own->ReserveMemoryPool(static_cast<DWORD>(bytes));
    {
      // The parts and samples must be created while `own` is current. The scope ends before the
      // track is handed its pool, so the fixture's pool is current again for the test.
      CPoolGuard guard(own);
      t->SetTrack(new CTrack);
      t->SetDirectionTrack(new CDirectionTrack);
      trackfile_test::FillParts(*t->GetTrack(), *t->GetDirectionTrack());
      for (size_t i = 0; i < audio.size(); ++i)
        t->GetSamples().Add(MakeSample(audio[i], pairs && i % 2 == 0));
    }
    t->SetMemoryPool(own);
    // Partners need both samples to exist, hence a second pass. With an odd count the last sample
    // keeps its stereo flag but gets no partner.
    if (pairs)
      for (int i = 0; i + 1 < t->GetSampleCount(); i += 2) {
        t->GetSample(i)->SetPartner(t->GetSample(i + 1));
        t->GetSample(i + 1)->SetStereo(1);
        t->GetSample(i + 1)->SetPartner(t->GetSample(i));
      }
    t->SetTempo(tempo);
    t->SetLoaded(1);
    // CDSPEffect::Apply returns 0 for a track without this mark.
    t->SetHasContent();
    return t;
  }

  // Returns a copy, which stays valid when an effect replaces the samples. It includes the read
  // padding, so 3000 frames come back as 3096 values.
  static std::vector<int16_t> Audio(const CSample* s) {
    if (!s || !s->GetData()) return {};
    return std::vector<int16_t>(s->GetData(), s->GetData() + s->GetDataLength() / 2);
  }

  CVGlobal pool_;
  CPoolGuard guard_{&pool_};
};

}  // namespace effects_test
