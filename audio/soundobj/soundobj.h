// The sound-object library: every stream of samples the studio reads or writes, whatever its storage,
// as one record (AudioObject) exchanging left-justified 32-bit samples. The song's samples, the track
// loader and the recording studio call it on the main thread or on the Load Track worker, one object
// per caller at a time.
//
//   audio_object.h     objects over memory and sound files (WAV, AIFF/AIFF-C, AU, IRCAM SF), their
//                      formats, reading, writing, seeking, and the status codes
//   audio_convert.h    whole-stream copies that change channels or rate, stereo split and join, lists
//                      of objects and the block-wise mixer of a list
//   audio_rate.h       the sample-rate converter
//   g711.h             mu-law and A-law
//   sound_header.h     the checks of a sound file's header before libsox reads it
//   wave_file_facts.h  what the path services' description of a WAV file reads through this library
//   soundobj_testing.h for tests: the handler-table look-up by name
#pragma once

#include "audio/soundobj/audio_convert.h"
#include "audio/soundobj/audio_object.h"
#include "audio/soundobj/audio_rate.h"
#include "audio/soundobj/g711.h"
#include "audio/soundobj/sound_header.h"
#include "audio/soundobj/wave_file_facts.h"
