// Whole-stream moves between sound objects (copies that change the channel count or the rate, stereo
// split and join), the growable list of sound objects, and a block-wise mixer of a list of streams.
#pragma once

#include <cstdint>

#include "audio/soundobj/audio_object.h"

struct AudioObjectList {
  int32_t capacity;
  int32_t count;
  AudioObject** items;  // not owned by the list
};

// What AudioObjectMixBuf keeps between calls; made by its first call, handed back to the caller.
struct AudioObjectMixState {
  float gain;                 // the gain of the first call
  AudioObjectList leftovers;  // one memory sink per input: samples not mixed yet
  int32_t written;            // samples written by the last call
};

// Copies the whole source into the target, converting the channel layout or the rate; the end of the
// source (12) counts as success.
int32_t AudioObjectConvert(AudioObject* source, AudioObject* target);
// The same, appended to what the target already holds.
int32_t AudioObjectAppendConvert(AudioObject* source, AudioObject* target);
int32_t AudioObjectStereoToMono(AudioObject* source, AudioObject* target);
int32_t AudioObjectMonoToStereo(AudioObject* source, AudioObject* target);
int32_t AudioObjectSplitStereo(AudioObject* source, AudioObject* left, AudioObject* right);
int32_t AudioObjectJoinStereo(AudioObject* left, AudioObject* right, AudioObject* target);
// Memory or file objects (kinds 0 to 4).
bool AudioObjectIsStream(const AudioObject* object);

AudioObjectList* AudioObjectListCreate();
AudioObjectList* AudioObjectListCreateSized(int32_t capacity);
int32_t AudioObjectListAdd(AudioObjectList* list, AudioObject* object);
int32_t AudioObjectListInsert(AudioObjectList* list, AudioObject* object, int32_t index);
int32_t AudioObjectListReplace(AudioObjectList* list, AudioObject* old_object, AudioObject* new_object);
int32_t AudioObjectListCount(const AudioObjectList* list);
AudioObject* AudioObjectListGet(const AudioObjectList* list, int32_t index);
int32_t AudioObjectListRemoveAt(AudioObjectList* list, int32_t index);
bool AudioObjectListEqual(const AudioObjectList* a, const AudioObjectList* b);
// Frees the array and the list, not the objects.
void AudioObjectListDestroy(AudioObjectList* list);
// Frees every entry with AudioFree, then the list.
void AudioObjectListFreeAll(AudioObjectList* list);

// Mixes one block of every input into the output and keeps what longer inputs have left for the next
// call (`state` starts null). With `last` set and no inputs, mixes out what is left.
int32_t AudioObjectMixBuf(AudioObjectList* inputs, AudioObject* output, float gain, float* out_peak,
                          int32_t* out_clipped, AudioObjectMixState** state, int32_t last);
// Releases a state made by AudioObjectMixBuf, with the samples it still keeps.
void AudioObjectMixStateDestroy(AudioObjectMixState* state);
