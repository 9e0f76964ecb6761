// The message beeps (MessageBeep: message boxes, the recording studio's beat, the end of an export)
// played through the mixer: a short tone for each kind on a voice of its own. When the output is not
// running (the song stopped, the recording studio), it is opened for the tone, fed until the tone has
// played out and closed again, on the calling thread; while the song or a preview feeds the output the
// tone only joins it. The simple beep (the recording studio's beat, every beat while recording) does not
// wait: the idle loop feeds its output and closes it (ServeMessageBeep).
#pragma once

#include <cstdint>

#include "platform/win/win_types.h"

class CSynth;

// 0 the default beep, 0x10 hand, 0x20 question, 0x30 exclamation, 0x40 asterisk (the message box icon
// kinds), 0xFFFFFFFF the simple beep; anything else sounds as the default. Nothing without a synth or
// an open mixer, and nothing while a beep is already being played here.
void PlayMessageBeep(CSynth* synth, UINT type);

// Each idle pass: feeds the output a simple beep opened for itself, and closes it once the tone has
// played out, unless somebody else started the output meanwhile (then it is theirs).
void ServeMessageBeep(CSynth* synth);

// The tone of a kind: its samples at 44100 Hz (with the mixer's read-ahead margin of silence after
// them) and its length in samples without the margin.
struct MessageBeepTone {
  const int16_t* data = nullptr;
  uint32_t length = 0;
};
MessageBeepTone MessageBeepToneFor(UINT type);

// The serial of the last beep's voice (0 when none started), for tests.
uint16_t LastMessageBeepSerial();
