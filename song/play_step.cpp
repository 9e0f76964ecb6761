// The idle pass and the play step: pending commands, the recorded performance, the slot-state
// snapshot and its recording, the due MIDI events of the sixteen slots turned into notes, the display
// of beat, bar, meters, lights and track panel, and the end of a mix with its drain and loop.
#include <algorithm>
#include <cmath>
#include <limits>

#include "audio/mixer/mixer.h"
#include "audio/synth/synth.h"
#include "platform/win/messages.h"
#include "platform/win/wintime.h"
#include "song/direction_track.h"
#include "song/song.h"
#include "song/song_switches.h"
#include "song/trk.h"

namespace {

constexpr BYTE kNoteOff = 0x80;
constexpr BYTE kNoteOn = 0x90;
constexpr BYTE kProgram = 0xC0;
constexpr BYTE kChannelPressure = 0xD0;
constexpr BYTE kSystem = 0xF0;

int ScaledVelocity(BYTE velocity, double level, double gain) {
  const double scaled = std::trunc(std::trunc(velocity * level) * gain);
  // A level factor or gain from a file can be anything; the synthesiser keeps only 0..127.
  if (!(scaled > 0.0)) return 0;
  return scaled >= 127.0 ? 127 : static_cast<int>(scaled);
}

}  // namespace

SHORT CSong::RunQueuedCommands() {
  if (!playing_) return 0;
  if (GetSongShellCalls().suppressWindowsKey) GetSongShellCalls().suppressWindowsKey();
  if (!start_on_first_key_) {
    if (synth_) synth_->Pump();
    current_tick_ = Clock();
  }
  for (;;) {
    int code = kCodeNothing;
    int value = kKeyDown;
    PopCommand(code, value);
    if (code == kCodeNothing) break;
    DispatchCommand(code, value, reinterpret_cast<int*>(&current_tick_));
  }
  if (!start_on_first_key_) {
    if (!end_flag_ && synth_) synth_->Pump();
    PlayStep();
  }
  UpdateDisplay();
  return 0;
}

SHORT CSong::PlayStep() { return playing_ ? PlayStepAt(current_tick_) : 0; }

SHORT CSong::PlayStepAt(DWORD tick) {
  // The notes of this step start at their tick's own frame of the output.
  if (synth_ && clock_rate_ != 0 && !render_flag_) {
    const double since = static_cast<DWORD>(timeGetTime() - clock_start_);
    synth_->SetNoteLateness(since - static_cast<double>(tick) * 256.0 / clock_rate_);
  }
  struct ForgetNoteTime {
    CSynth* synth;
    ~ForgetNoteTime() {
      if (synth) synth->SetNoteLateness(-1);
    }
  } forget{synth_};
  if (mode_ & kModePlayBack) recording_->PlayBack(this, tick, kPlayBackPerStep);
  GetStateSnapshot(ui_state_);
  if (mode_ & kModeRecord) {
    current_state_.EmitChanges(tick, this, &previous_state_, recording_.get());
    previous_state_.CopyFrom(&current_state_);
  }
  for (int i = 0; i < kSongSlots; ++i) {
    CTrk* track = current_tracks_[i];
    if (slot_directions_[i])
      PlaySlotPhrase(tick, slot_directions_[i], slot_phrases_[i], static_cast<SHORT>(i), track);
    if (echo_tracks_[i].GetPlayMode() != kPlayIdle) PlayEchoTrack(tick, &echo_tracks_[i], track);
  }
  ++step_counter_;
  const BOOL ended_before = end_flag_;
  if ((end_at_tick_armed_ && tick >= end_tick_) || (end_at_bar_armed_ && tick >= end_at_bar_tick_))
    end_flag_ = 1;
  // A fade or a wait for the downbeat ends the mix here, after this step was recorded as one that
  // goes on: without its stop events and end mark the recording would end at its last change, and
  // play back only up to there.
  if (end_flag_ && !ended_before && (mode_ & kModeRecord) && playing_) {
    current_state_.EmitChanges(tick, this, &previous_state_, recording_.get());
    previous_state_.CopyFrom(&current_state_);
  }
  // A step after the end (the export engine polls IsEnded) must not stop the mix again.
  if (end_flag_ && !render_flag_ && playing_) EndOfMix();
  return 0;
}

void CSong::EndOfMix() {
  if (!start_on_first_key_ && synth_) {
    if (preferences_.cutAtEnd == 1) synth_->StopAllSamples();
    synth_->FillEqual();
    {
      CWaitCursor wait;
      const DWORD began = timeGetTime();
      while (synth_->GetActiveVoices() > 0) {
        synth_->FillEqual();
        if (timeGetTime() - began >= kDrainLimitMs) break;
        // The output needs time to play what was filled; waiting a millisecond also lets an injected
        // clock move on.
        Sleep(1);
      }
    }
    synth_->Stop();
  }

  playing_ = 0;
  if (master_direction_) master_direction_->Stop();
  for (CTrk* track : current_tracks_) {
    if (track) track->Stop();
  }
  ClearModifiers();
  midi_delay_.switchWord = 1;
  GetStateSnapshot(ui_state_);

  if (song_ui_ && song_ui_->GetScreenType() == 0) song_ui_->ShowRemixingStudio();

  if ((mode_ & kModeRecord) && !key_pressed_recording_) {
    // Nobody played: nothing worth keeping was recorded.
    recording_->DeleteAll();
    performance_recorded_ = 0;
  }
  mode_ = 0;
  if (loop_flag_) {
    mode_ = kModePlayBack;
    Play(kCodePlay, 0, -1);
  }
}

SHORT CSong::PlaySlotPhrase(DWORD tick, CDirectionTrack* direction, CTrack* phrase, SHORT slot, CTrk* track) {
  if (!direction) return 0;
  CTrack* echo = InSlots(slot) ? &echo_tracks_[slot] : nullptr;
  const int result = direction->GetEvents(tick, event_buffer_, CTrack::kEventCapacity, phrase, echo);
  if (result == 1 || result == 2) {
    HandleMidiEvent(event_buffer_.GetData(), static_cast<SHORT>(std::min(event_buffer_.Size(), 32767)), tick,
                    track);
  }
  return static_cast<SHORT>(result);
}

SHORT CSong::PlayEchoTrack(DWORD tick, CTrack* echo, CTrk* track) {
  if (!echo) return 0;
  const int result = echo->GetEvents(tick, event_buffer_, CTrack::kEventCapacity);
  if (result == 1 || result == 2) {
    HandleMidiEvent(event_buffer_.GetData(), static_cast<SHORT>(std::min(event_buffer_.Size(), 32767)), tick,
                    track);
  }
  return static_cast<SHORT>(result);
}

int CSong::HandleMidiEvent(const BYTE* data, SHORT length, DWORD tick, CTrk* track) {
  if (!data || length <= 0) return 0;
  if (synth_) {
    int sounding = 0;
    for (const CDirectionTrack* direction : slot_directions_) {
      if (direction && direction->GetPlayMode() != kPlayIdle) ++sounding;
    }
    const float volume = 1.0f - level_drop_ * static_cast<float>(sounding);
    synth_->SetMasterVolume(volume);
    if (end_at_tick_armed_) {
      // The ramp spans the whole fade, so the mix is silent exactly where it ends.
      const double span = static_cast<double>(end_tick_) - static_cast<double>(end_request_tick_);
      const double into = static_cast<double>(tick) - static_cast<double>(end_request_tick_);
      const double left = span > 0.0 ? 1.0 - into / span : 0.0;
      synth_->SetMasterVolume(static_cast<float>(std::clamp(left, 0.0, 1.0)) * volume);
    }
  }

  for (int i = 0; i < length;) {
    const BYTE status = data[i];
    if (!(status & 0x80)) {
      ++i;
      continue;
    }
    const BYTE command = status & 0xF0;
    const int channel = status & 0x0F;
    if (command == kSystem) break;
    if (command == kNoteOn || command == kNoteOff) {
      if (i + 2 >= length) break;
      const BYTE note = data[i + 1];
      const BYTE velocity = data[i + 2];
      if (command == kNoteOn) {
        CTrk* slot_track = current_tracks_[channel];
        const CDirectionTrack* direction = slot_track ? slot_track->GetDirectionTrack() : nullptr;
        const int scaled = ScaledVelocity(velocity, slot_track ? slot_track->GetLevelFactor() : 1.0,
                                          direction ? direction->GetGain() : 1.0);
        const int pitch = slot_track && slot_track->HasStateBit3() ? slot_track->GetTranspose() : 0;
        if (track) track->AutoPanStep();
        if (synth_) synth_->NoteOn(channel, note, scaled, pitch, tick);
      } else if (synth_) {
        synth_->NoteOff(channel, note, velocity);
      }
      i += 3;
    } else if (command == kProgram || command == kChannelPressure) {
      i += 2;
    } else {
      i += 3;  // poly pressure, controller, pitch bend
    }
    if (synth_) synth_->Pump();
  }
  return 0;
}

void CSong::UpdateDisplay() {
  SongProcessState& state = GetSongProcessState();
  if (synth_ && song_switches::ExtraPump()) synth_->PumpAlt();
  if (song_switches::BeatCounter()) ShowBeatAndBar(current_tick_);
  if (song_switches::Meters()) {
    if (state.meterCounter == 0 && song_ui_) {
      const auto level = [](uint32_t peak) {
        return static_cast<int>(std::min<uint32_t>(peak, std::numeric_limits<int>::max()));
      };
      song_ui_->DrawRemixMeters(level(MixerLeftPeak()), level(MixerRightPeak()));
    }
    state.meterCounter = (state.meterCounter + 1) % 3;
  }
  if (song_ui_) {
    song_ui_->SetTrackLights(ui_state_);
    if (song_switches::Lights()) song_ui_->UpdateTrackLights();
  }
  SelectCurrentTrack();
}

void CSong::SelectCurrentTrack() {
  CTrk* selected = InSlots(current_slot_) ? current_tracks_[current_slot_] : nullptr;
  if (!selected) return;
  SongProcessState& state = GetSongProcessState();
  const bool panel = song_ui_ && song_switches::TrackPanel();
  if (song_switches::PanelFollows()) {
    if (current_track_ != selected) {
      current_track_ = selected;
      if (panel) song_ui_->ShowTrackInfo(selected);
    }
    return;
  }
  const DWORD now = timeGetTime();
  if (current_track_ != selected) {
    current_track_ = selected;
    const DWORD before = state.lastSelectionChange;
    state.lastSelectionChange = now;
    if (panel) {
      state.pendingPanelSlot = current_slot_;
      if (now - before > kPanelDebounceMs) {
        song_ui_->ShowTrackInfo(selected);
        state.pendingPanelSlot = kNoPendingPanel;
      }
    }
  } else if (state.pendingPanelSlot != kNoPendingPanel &&
             now - state.lastSelectionChange > kPanelDebounceMs) {
    if (song_ui_) song_ui_->ShowTrackInfo(selected);
    state.pendingPanelSlot = kNoPendingPanel;
  }
}

void CSong::ShowBeatAndBar(DWORD tick) {
  const DWORD beat_ticks = static_cast<DWORD>(SafeTicksPerBeat());
  const DWORD beat = (tick / beat_ticks) % 4 + 1;
  const DWORD bar = (tick / (beat_ticks * SafeBeatsPerBar())) % 8 + 1;
  if (beat == shown_beat_) return;
  shown_beat_ = beat;
  const bool new_bar = bar != shown_bar_;
  if (new_bar) shown_bar_ = bar;
  if (!song_ui_) return;
  song_ui_->DrawBeatLight(static_cast<int>(beat));
  song_ui_->DrawBeatCounter(static_cast<int>(beat));
  if (new_bar) song_ui_->DrawBarCounter(static_cast<int>(bar));
}

void CSong::ResetBeatCounter() {
  shown_beat_ = 0;
  shown_bar_ = 0;
  if (!song_ui_) return;
  song_ui_->DrawBeatLight(0);
  song_ui_->DrawBeatCounter(4);
  song_ui_->DrawBarCounter(0);
}
