/*
 * Connects track loading and effect chains to the offline effects through two hooks.
 * InstallEffectTrackFileHooks stores a function that runs one effect of a chain and a factory that
 * makes a rebuilder. Each rebuilder holds a processor of its own, which is set to show progress
 * only when a progress window was passed.
 */
#include "effects/track_hooks.h"

#include <cmath>
#include <memory>

#include "effects/effect.h"
#include "effects/processor.h"
#include "song/track_file.h"
#include "song/trk.h"

namespace {

// A stored float taken as a whole number; what no 16-bit code can be (a damaged file) is 0.
uint16_t StoredCode(double v) {
  return std::isfinite(v) && v >= 0.0 && v <= 65535.0 ? static_cast<uint16_t>(v) : 0;
}

class ProcessorRebuilder : public TrackRebuilder {
 public:
  explicit ProcessorRebuilder(bool showProgress) { processor_.SetShowProgress(showProgress ? 1 : 0); }
  int PitchShift(CTrk& track, double ratio) override { return processor_.PitchShift(track, ratio); }
  int TimeStretch(CTrk& track, double factor, int searchMode) override {
    return processor_.TimeStretch(track, factor, searchMode);
  }

 private:
  CDSPProcessor processor_;
};

}  // namespace

int RunChainEffect(CTrk& track, uint16_t type, const double* slotParams, double tempo) {
  auto effect = std::make_unique<CDSPEffect>();
  effect->SetType(type);
  const int n = CDSPEffect::kSlots;
  // The slot holds five groups of kSlots numbers, for value, unit, min, max and kind: with six to
  // a group, parameter 2 reads entries 2, 8, 14, 20 and 26.
  for (int i = 0; i < n; ++i) {
    effect->m_Value[i] = slotParams[i];
    effect->m_Unit[i] = StoredCode(slotParams[n + i]);
    effect->m_Min[i] = slotParams[2 * n + i];
    effect->m_Max[i] = slotParams[3 * n + i];
    effect->m_Kind[i] = StoredCode(slotParams[4 * n + i]);
  }
  return effect->Apply(&track, static_cast<float>(tempo)) == 1 ? 1 : 0;
}

void InstallEffectTrackFileHooks() {
  CTrk::SetEffectRunner(&RunChainEffect);
  GetTrackFileHooks().makeRebuilder = [](HWND progressWindow) -> std::unique_ptr<TrackRebuilder> {
    return std::make_unique<ProcessorRebuilder>(progressWindow != nullptr);
  };
}
