// The song clock and the start of play: the tick from the millisecond clock, the tempo's clock rate,
// the common start of the studio and the export engine, seeking, the slot rewind and the end request.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "audio/synth/synth.h"
#include "platform/win/wintime.h"
#include "song/direction_track.h"
#include "song/mem_midi_file.h"
#include "song/sample.h"
#include "song/song.h"
#include "song/song_switches.h"
#include "song/trk.h"

DWORD CSong::Clock() const {
  // A 32-bit product would wrap after 2^32 / rate milliseconds (under five hours at 120 BPM) and drop
  // the tick back near 0, where every phrase would wait in silence for the clock to catch up.
  const uint64_t elapsed = static_cast<DWORD>(timeGetTime() - clock_start_);
  return static_cast<DWORD>((elapsed * clock_rate_) >> 8);
}

// The start that makes the clock read `tick` now: the elapsed time is rounded up, so that the clock
// reads the tick itself rather than the one before it.
void CSong::SetClockPosition(DWORD tick) {
  if (clock_rate_ == 0) return;
  const uint64_t elapsed = (uint64_t{tick} * 256 + clock_rate_ - 1) / clock_rate_;
  clock_start_ = timeGetTime() - static_cast<DWORD>(elapsed);
}

void CSong::TakeMasterDivision() {
  const CMemMidiFile* data = master_direction_ ? master_direction_->GetMidiFile() : nullptr;
  const int32_t division = data ? data->GetDivision() : 480;
  // A division of 0 from a file would divide the beat counter and the end of a mix by zero.
  ticks_per_beat_ = division > 0 ? division : 480;
}

int CSong::SetTempo(float bpm, int show) {
  if (!(bpm >= kMinTempo)) bpm = kMinTempo;  // NaN as well
  if (bpm > kMaxTempo) bpm = kMaxTempo;
  fresh_ = 0;
  TakeMasterDivision();
  const DWORD before = Clock();
  ticks_per_ms_ = static_cast<float>(ticks_per_beat_) * bpm * 1.6666667e-5f;
  clock_rate_ = static_cast<DWORD>(ticks_per_ms_ * 256.0f + 0.5f);
  // The tick goes on from where it was. The start is placed by the clock's own 8.8 rate: moving it by
  // the difference over the float rate leaves the tick off by the two rates' mismatch, about a tenth
  // of a percent of the ticks played so far.
  if (!render_flag_) SetClockPosition(before);
  if (playing_ && synth_) synth_->Pump();
  if (song_ui_ && (show || song_ui_->IsTempoMode())) song_ui_->ShowTempoOrPan(1, static_cast<int>(bpm));
  tempo_ = bpm;
  if (!playing_) {
    tempo_set_ = 1;
    base_tempo_ = bpm;
  }
  return 1;
}

void CSong::PrepareTransport(int code) {
  RewindSlots();
  step_counter_ = 0;
  SetTempo(tempo_, 1);
  SyncSampleTempo();

  for (int i = 0; i < kSongSlots; ++i) solo_snapshot_[i] = 0;
  ClearModifiers();
  fx_latched_ = 1;
  midi_delay_.switchWord = 1;

  if (synth_) synth_->BuildKeyMap(samples_);

  end_flag_ = 0;
  if (midi_delay_.secondValue < 1.0f) midi_delay_.secondValue = 32.0f;

  if (!recording_->HasTimedEvents()) mode_ &= static_cast<WORD>(~kModePlayBack);
  recording_->Rewind(start_position_);

  if (mode_ & kModeRecord) {
    recording_->DeleteAll();
    previous_state_.Reset();
    // The recording starts with the whole slot state.
    current_state_.EmitChanges(0, this, &previous_state_, recording_.get());
    previous_state_.CopyFrom(&current_state_);
    mode_ &= static_cast<WORD>(~kModePlayBack);
    key_pressed_recording_ = 0;
    performance_recorded_ = 0;
    changed_ = 1;
  }

  render_flag_ = 0;
  if (song_switches::WarmUp()) WarmUpDisplay();

  if (code == kCodePlay) {
    // A recorded performance starts at once; otherwise the first slot key starts the clock.
    start_on_first_key_ = (mode_ & kModePlayBack) ? 0 : 1;
  } else if (code >= kCodeRecallFirst && code < kCodeRecallFirst + kStoredSnapshots) {
    RecallSnapshot(stored_snapshots_[code - kCodeRecallFirst], 1, 0, 15);
    start_on_first_key_ = 0;
  } else {
    start_on_first_key_ = 1;
  }

  GetStateSnapshot(ui_state_);
  end_at_tick_armed_ = 0;
  end_at_bar_armed_ = 0;
  end_flag_ = 0;
  command_count_ = 0;
  shown_beat_ = 0;
  shown_bar_ = 0;

  clock_start_ = timeGetTime();
  current_tick_ = 0;
  playing_ = 1;
}

SHORT CSong::Play(int code, DWORD startTick, int startArg) {
  start_position_ = startTick;
  start_argument_ = startArg;
  loop_flag_ = (recording_->HasTimedEvents() && preferences_.loopMixes) ? 1 : 0;
  PrepareTransport(code);
  if (song_ui_) {
    song_ui_->DrawTransportButtonLit(kPlayButton);
    song_ui_->SetTrackLights(ui_state_);
    song_ui_->DrawAllTrackLights();
  }
  UpdateDisplay();
  if (startTick) Seek(startTick);
  if (synth_) synth_->Start();
  if (!start_on_first_key_) {
    clock_start_ = timeGetTime();
    if (startTick) SetClockPosition(startTick);
    current_tick_ = Clock();
  }
  return 0;
}

SHORT CSong::Start(int code, DWORD startTick, int startArg, int loop) {
  start_position_ = startTick;
  start_argument_ = startArg;
  loop_flag_ = loop ? 1 : 0;
  PrepareTransport(code);
  if (startTick) Seek(startTick);
  if (code != kCodeNothing) {
    if (synth_) synth_->Start();
    if (!start_on_first_key_) {
      clock_start_ = timeGetTime();
      if (startTick) SetClockPosition(startTick);
      current_tick_ = Clock();
    }
  }
  return 0;
}

SHORT CSong::Seek(DWORD tick) {
  for (int i = 0; i < kSongSlots; ++i) {
    CTrk* track = current_tracks_[i];
    if (track && !track->IsEmpty() && slot_directions_[i]) slot_directions_[i]->Seek(tick);
  }
  // Only a performance that plays back drives the slots: its state at the tick first, then the
  // events that fall right there.
  if (tick > 0 && (mode_ & kModePlayBack)) {
    recording_->ApplyStateAt(this, tick);
    recording_->Rewind(tick - 1);
    recording_->PlayBack(this, tick, kPlayBackPerStep);
  }
  return 0;
}

void CSong::RewindSlots() {
  if (master_direction_) {
    master_direction_->SetPlayMode(kPlayOn);
    master_direction_->Start(0);
    if (master_length_) master_direction_->SetLoopLengthBars(master_length_, SafeBeatsPerBar());
  }
  for (int i = 0; i < kSongSlots; ++i) RewindSlot(i);
}

void CSong::RewindSlot(int i) {
  CDirectionTrack* direction = slot_directions_[i];
  if (!direction) return;
  direction->GetState().ClearLowByte();
  direction->SetPlayMode(kPlayIdle);
  direction->Start(0);
  direction->SetSlotNumber(static_cast<WORD>(i));
  direction->SetRecapture(1);

  if (CTrack* phrase = slot_phrases_[i]) {
    phrase->Start(0);
    phrase->SetRemapOn(direction->GetRemapOn());
    phrase->SetRemapChannel(direction->GetRemapChannel());
    phrase->SetSwing(direction->GetSwing());
    phrase->SetTimeOffset(direction->GetTimeOffset());
    phrase->SetPlayMode(direction->GetPhraseSwitch() == 1 ? kPlayOn : kPlayIdle);
  }

  CTrack& echo = echo_tracks_[i];
  echo.CopySettings(*direction);
  echo.SetPlayMode(kPlayIdle);
  const WORD trigger = direction->GetTriggerMode();
  echo.SetLoop(trigger == 7 || trigger == 8 ? 0 : 1);
  const CMemMidiFile* data = direction->GetMidiFile();
  if (CMemMidiFile* echo_data = echo.GetMidiFile()) {
    echo_data->Reset(data ? data->GetFormat() : 0, data ? data->GetTrackCount() : 1,
                     data && data->GetDivision() > 0 ? data->GetDivision() : CMemMidiFile::kDivision);
  }
}

void CSong::SyncSampleTempo() {
  for (int i = 0; i < samples_.GetSize(); ++i) {
    if (auto* sample = dynamic_cast<CSample*>(samples_.GetAt(i)))
      sample->SetTempo(tempo_, ticks_per_beat_, sample_sync_);
  }
}

void CSong::WarmUpDisplay() {
  for (int i = 0; i < samples_.GetSize(); ++i) {
    if (auto* sample = dynamic_cast<CSample*>(samples_.GetAt(i))) sample->SetVolume(0);
  }
  if (song_ui_) {
    song_ui_->DrawAllImages();
    song_ui_->ShowPanel();
  }
}

void CSong::EndAt(DWORD tick) {
  bool armed = false;
  if (preferences_.fadeOut) {
    if (!end_at_tick_armed_) {
      armed = true;
      end_request_tick_ = tick;
      // The fade length comes from the preferences file as stored: none or a negative one ends at the
      // next step, and one that would run past the last tick stops there instead of wrapping round to
      // an end long gone.
      const uint64_t end =
          uint64_t{tick} + static_cast<uint64_t>(std::max<int32_t>(preferences_.fadeTicks, 0));
      end_tick_ = static_cast<DWORD>(std::min<uint64_t>(end, UINT32_MAX));
      end_at_tick_armed_ = 1;
    }
  } else if (preferences_.waitForDownbeat) {
    if (!end_at_bar_armed_) {
      armed = true;
      const DWORD beat = static_cast<DWORD>(SafeTicksPerBeat());
      end_at_bar_tick_ = tick - tick % beat + beat * SafeBeatsPerBar();
      end_at_bar_armed_ = 1;
    }
  } else {
    end_flag_ = 1;
  }
  // A fade or a wait for the downbeat that starts while recording is kept as an end mark at the
  // request: played back, the mark starts the same end there. Without it the recording would play
  // on unfaded to where the live mix stopped, and only then start its end.
  if (armed && playing_ && (mode_ & kModeRecord)) recording_->InsertEndMark(tick);
  if (GetSongShellCalls().startWindowsKeyTimer) GetSongShellCalls().startWindowsKeyTimer();
}
