// The polyphase rate converter the pitch shift resamples through. There is one converter in the
// system: it lives in the sound-object library, because loading a sound of another rate
// (AudioObjectConvert) needs it below this module; the effects reach it through this header.
#pragma once

#include "audio/soundobj/audio_rate.h"
