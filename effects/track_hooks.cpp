#include "effects/track_hooks.h"

#include <memory>

#include "effects/processor.h"
#include "song/track_file.h"

namespace {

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

void InstallEffectTrackFileHooks() {
  GetTrackFileHooks().makeRebuilder = [](HWND progressWindow) -> std::unique_ptr<TrackRebuilder> {
    return std::make_unique<ProcessorRebuilder>(progressWindow != nullptr);
  };
}
