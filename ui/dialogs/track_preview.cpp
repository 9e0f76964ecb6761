/*
 * Plays one track at a time on a worker thread that pumps it and publishes the mixer's peaks
 * through atomics. Start, stop and drawing belong to the user-interface thread, which joins the
 * worker before the track is set up again.
 */
#include "ui/dialogs/track_preview.h"

#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

#include "app/state/shell_state.h"
#include "audio/mixer/mixer.h"
#include "audio/synth/synth.h"
#include "services/messages.h"
#include "song/song.h"
#include "song/trk.h"
#include "ui/screens/song_ui.h"

namespace {

constexpr UINT kCannotCreatePlaybackThread = 56;
constexpr int16_t kPreviewMaxBlocks = 32;
constexpr int16_t kPreviewLeadBlocks = 64;

struct PreviewState {
  std::thread thread;
  CTrk* track = nullptr;
  std::atomic<bool> running{false};
  std::atomic<bool> stopping{false};
  std::atomic<uint32_t> left{0};
  std::atomic<uint32_t> right{0};
  bool metersLit = false;  // user-interface thread only
};

PreviewState& Preview() {
  static PreviewState state;
  return state;
}

void PreviewThread(CTrk* track) {
  PreviewState& p = Preview();
  for (;;) {
    const int more = track->PreviewPump();
    // Yields between pumps, so that the loop does not hold a processor core.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!more) break;
    p.left.store(MixerLeftPeak(), std::memory_order_relaxed);
    p.right.store(MixerRightPeak(), std::memory_order_relaxed);
  }
  p.left.store(0);
  p.right.store(0);
  // Stored last with release order: whoever reads false through PreviewThreadRunning also sees the
  // peaks at zero.
  p.running.store(false, std::memory_order_release);
}

}  // namespace

void StopPreviewThread() {
  PreviewState& p = Preview();
  // A thread that ended by itself is still joinable and takes the full path below; assigning a new
  // std::thread over it would end the program.
  if (!p.thread.joinable()) return;
  p.stopping.store(true);
  // Must come before the join, as the loop leaves only when PreviewPump returns 0.
  if (p.track) p.track->EndPreview();
  p.thread.join();
  p.track = nullptr;
  p.stopping.store(false);
  // The preview had the synthesiser's keys: the song's slots get them back.
  if (Shell().song) Shell().song->RemapKeys();
  // The meters show the preview's last peaks until drawn again: a stopped preview puts them out.
  if (p.metersLit) DrawPreviewMeters();
}

int StartPreviewThread(CTrk* track, float tempo) {
  PreviewState& p = Preview();
  if (!track || p.stopping.load()) return 0;
  // The track must not be pumped while it is set up again.
  StopPreviewThread();
  track->SetSynth(Shell().synth);
  track->BeginPreview(tempo);
  track->PreviewRelease();
  track->SetPreviewFillSizes(kPreviewMaxBlocks, kPreviewLeadBlocks);
  CSynth* synth = track->GetSynth();
  track->SetPreviewSharesOutput(synth && synth->IsOutputOpen() && Shell().song && Shell().song->IsPlaying());
  if (!synth || !synth->Start()) {
    track->EndPreview();
    return 0;
  }
  p.track = track;
  // Set before the thread exists: a very short track could finish first, and setting it afterwards
  // would leave it true with nothing running.
  p.running.store(true);
  try {
    p.thread = std::thread(PreviewThread, track);
  } catch (const std::system_error&) {
    p.running.store(false);
    p.track = nullptr;
    track->EndPreview();
    ShowMessage(kCannotCreatePlaybackThread);
    return 0;
  }
  return 1;
}

bool PreviewThreadRunning() { return Preview().running.load(std::memory_order_acquire); }

void GetPreviewPeaks(uint32_t* left, uint32_t* right) {
  if (left) *left = Preview().left.load(std::memory_order_relaxed);
  if (right) *right = Preview().right.load(std::memory_order_relaxed);
}

void DrawPreviewMeters() {
  uint32_t left = 0;
  uint32_t right = 0;
  GetPreviewPeaks(&left, &right);
  // Remembers whether anything is lit, so that a stop redraws the meters only when needed.
  Preview().metersLit = left || right;
  if (Shell().songUI) Shell().songUI->DrawRecordingMeters(static_cast<int>(left), static_cast<int>(right));
}
