/*
 * Copies PCM between audio objects that differ in rate or channel count, keeps growable lists of
 * object pointers, and mixes several inputs into one output block by block. The conversions share
 * one loop, which sizes the blocks and handles progress and cancel, while each conversion supplies
 * a step that reads, reshapes and writes. The mixer may be called repeatedly for one output:
 * samples that longer inputs have left over wait in a state object that the caller passes back
 * each time. The lists hold plain pointers, so adding, replacing or removing an entry does not
 * create or destroy the object behind it.
 */
#include "audio/soundobj/audio_convert.h"

#include <cmath>
#include <cstdio>

#include "audio/soundobj/audio_internal.h"
#include "audio/soundobj/audio_rate.h"
#include "resources/format.h"

namespace {

// Buffer size of one pass: frames in the conversions, single samples in the mixer and in Keep.
constexpr int32_t kBlockFrames = 1024;
constexpr uint32_t kMixReadErrorText = 21094;

// An object without a format gives -1 here and 0 from Rate, so it fails the tests for one or two
// channels.
int32_t Channels(const AudioObject* o) { return o->format ? o->format->channels : -1; }
float Rate(const AudioObject* o) { return o->format ? o->format->rate : 0.0f; }

// The channel count is left out because the callers compare a stereo object with mono ones and
// check the channels themselves.
bool SameLayout(const AudioObject* a, const AudioObject* b) {
  return a->format && b->format && a->format->rate == b->format->rate &&
         a->format->encoding == b->format->encoding &&
         a->format->bytes_per_sample == b->format->bytes_per_sample;
}

// Runs `frames` frames through `step` (which handles up to its argument in frames and returns a status)
// in blocks. The target's progress callback hears of every thousandth frame, and its cancel flag stops
// the loop after the frame during which it was seen.
template <typename Step>
int32_t ForFrames(AudioObject* target, int64_t frames, Step step) {
  int64_t done = 0;
  while (done < frames) {
    int64_t n = frames - done < kBlockFrames ? frames - done : kBlockFrames;
    // Cuts the block so that it ends on a multiple of 1000 and the progress test below can hit it.
    // With 2500 frames the blocks are 1000, 1000 and 500; the callback gets 0.4 and 0.8, and the
    // last 500 frames bring no call.
    if (target->progress && n > 1000 - done % 1000) n = 1000 - done % 1000;
    if (target->cancel) n = 1;
    if (int32_t status = step(static_cast<int32_t>(n))) return status;
    done += n;
    if (target->progress && done % 1000 == 0)
      target->progress(static_cast<float>(done) / static_cast<float>(frames));
    // Cancelling returns kAudioOk, so the status alone does not tell a cancelled run from a
    // complete one.
    if (target->cancel) return kAudioOk;
  }
  return kAudioOk;
}

// Reads `count` samples; a short read is the end of the data.
int32_t ReadBlock(AudioObject* source, int32_t* samples, int32_t count, int32_t* got) {
  // On a short read *got still counts valid samples, so the steps write those before they return
  // the end-of-file status.
  int32_t status = AudioObjectRead(source, samples, count, got);
  if (status == kAudioOk && *got < count) return kAudioEndOfFile;
  return status;
}

int32_t WriteBlock(AudioObject* target, const int32_t* samples, int32_t count) {
  // An empty block counts as success and never reaches the object's write function.
  if (count <= 0) return kAudioOk;
  int32_t written = 0;
  return AudioObjectWrite(target, samples, count, &written);
}

int32_t CopyEqual(AudioObject* source, AudioObject* target) {
  const int32_t channels = Channels(source) > 0 ? Channels(source) : 1;
  int32_t block[kBlockFrames * 4];
  // length counts samples over all channels, while ForFrames counts frames, hence the division.
  return ForFrames(target, source->length / channels, [&](int32_t n) {
    int32_t got = 0;
    int32_t status = ReadBlock(source, block, n * channels, &got);
    // The write comes before the read status is returned, so the tail of a short read is not lost;
    // a write error takes precedence over a read status.
    if (int32_t w = WriteBlock(target, block, got)) return w;
    return status;
  });
}

int32_t FinishConversion(AudioObject* target, int32_t status) {
  // Runs on failure too: writing is stopped and done is set whatever the status. Running out of
  // source data is the normal end of a conversion and is reported as kAudioOk.
  AudioObjectStopWrite(target);
  target->done = 1;
  return status == kAudioEndOfFile ? kAudioOk : status;
}

int32_t ConvertInto(AudioObject* source, AudioObject* target) {
  int32_t status;
  // A rate difference is decided first, so the branches below see equal rates only. Among those, a
  // channel pair other than equal, 2 to 1 or 1 to 2 is refused with kAudioCallerError by the
  // function it falls through to.
  if (Rate(source) != Rate(target)) {
    int32_t clipped = 0;
    status = AudioObjectRateConvert(source, target, 1.0f, 1.0f, Rate(target), 1.0f, &clipped);
  } else if (Channels(source) == Channels(target)) {
    status = CopyEqual(source, target);
  } else if (Channels(source) == 2) {
    status = AudioObjectStereoToMono(source, target);
  } else {
    status = AudioObjectMonoToStereo(source, target);
  }
  return FinishConversion(target, status);
}

void ListFreeItems(AudioObjectList* list) {
  for (int32_t i = 0; i < list->count; ++i) AudioObjectDestroy(list->items[i]);
  // The pointer array and its capacity stay, so the list can be filled again.
  list->count = 0;
}

bool ListGrow(AudioObjectList* list, int32_t needed) {
  if (needed <= list->capacity) return true;
  // Doubles in 64 bits so the size cannot wrap before the limit test. From capacity 0 with 5
  // needed it goes 2, 4, 8.
  int64_t grown = list->capacity > 0 ? static_cast<int64_t>(list->capacity) * 2 : 2;
  while (grown < needed) grown *= 2;
  if (grown > 0x7FFFFFFF) return false;
  AudioObject** items =
      static_cast<AudioObject**>(AudioCalloc(static_cast<size_t>(grown), sizeof(AudioObject*)));
  if (!items) return false;
  // The old array is released only after its pointers are copied; a failed allocation returns
  // earlier and leaves the list as it was.
  for (int32_t i = 0; i < list->count; ++i) items[i] = list->items[i];
  AudioFree(list->items);
  list->items = items;
  list->capacity = static_cast<int32_t>(grown);
  return true;
}

}  // namespace

bool AudioObjectIsStream(const AudioObject* object) {
  // A range test, so it depends on the stream kinds being consecutive in the enumeration, from
  // kAudioMemorySink to kAudioFileRead.
  return object && object->kind >= kAudioMemorySink && object->kind <= kAudioFileRead;
}

int32_t AudioObjectConvert(AudioObject* source, AudioObject* target) {
  if (!AudioObjectIsStream(source) || !AudioObjectIsStream(target)) {
    if (target) target->done = 1;
    return kAudioCallerError;
  }
  target->done = 0;
  // The source is rewound before the target is emptied, so a failed seek does not reset the
  // target's length.
  if (int32_t status = AudioObjectSeek(source, 0)) return FinishConversion(target, status);
  // Only memory targets are emptied here; for the other stream kinds length and position stay as
  // they are.
  if (target->kind == kAudioMemorySink || target->kind == kAudioMemorySource) {
    target->length = 0;
    target->position = 0;
  }
  return ConvertInto(source, target);
}

int32_t AudioObjectAppendConvert(AudioObject* source, AudioObject* target) {
  if (!AudioObjectIsStream(source) || !AudioObjectIsStream(target)) {
    if (target) target->done = 1;
    return kAudioCallerError;
  }
  target->done = 0;
  if (int32_t status = AudioObjectSeek(source, 0)) return FinishConversion(target, status);
  // Moves the target to its end, in frames, so the converted data follows what it already holds.
  if (int32_t status = AudioObjectSeek(target, AudioObjectGetFrames(target)))
    return FinishConversion(target, status);
  return ConvertInto(source, target);
}

int32_t AudioObjectStereoToMono(AudioObject* source, AudioObject* target) {
  if (!source || !target || Channels(source) != 2 || Channels(target) != 1 || Rate(source) != Rate(target))
    return kAudioCallerError;
  int32_t block[kBlockFrames * 2];
  return ForFrames(target, source->length / 2, [&](int32_t n) {
    int32_t got = 0;
    int32_t status = ReadBlock(source, block, n * 2, &got);
    int32_t frames = got / 2;
    for (int32_t i = 0; i < frames; ++i) {
      // Averages the upper 16 bits of each sample and drops the lower ones. Upper halves 3 and 4
      // give 7 >> 1 = 3, and -3 and -4 give -4, as the shift rounds down. The shift back is done
      // unsigned because the value may be negative.
      int32_t l = block[2 * i] >> 16, r = block[2 * i + 1] >> 16;
      // Writing into the same buffer works because index i never passes 2 * i, the next pair still
      // to be read.
      block[i] = static_cast<int32_t>(static_cast<uint32_t>((l + r) >> 1) << 16);
    }
    if (int32_t w = WriteBlock(target, block, frames)) return w;
    return status;
  });
}

int32_t AudioObjectMonoToStereo(AudioObject* source, AudioObject* target) {
  if (!source || !target || Channels(source) != 1 || Channels(target) != 2 || Rate(source) != Rate(target))
    return kAudioCallerError;
  int32_t in[kBlockFrames];
  int32_t out[kBlockFrames * 2];
  return ForFrames(target, source->length, [&](int32_t n) {
    int32_t got = 0;
    int32_t status = ReadBlock(source, in, n, &got);
    // Both channels get the full 32-bit sample, with no change in level.
    for (int32_t i = 0; i < got; ++i) out[2 * i] = out[2 * i + 1] = in[i];
    if (int32_t w = WriteBlock(target, out, 2 * got)) return w;
    return status;
  });
}

int32_t AudioObjectSplitStereo(AudioObject* source, AudioObject* left, AudioObject* right) {
  if (!source || !left || !right) return kAudioCallerError;
  if (Channels(source) != 2 || Channels(left) != 1 || Channels(right) != 1 || !SameLayout(source, left) ||
      !SameLayout(source, right))
    return kAudioUnsupportedFormat;
  int32_t block[kBlockFrames * 2];
  int32_t l[kBlockFrames], r[kBlockFrames];
  // The source is not rewound first, and progress and cancel are taken from the left target only.
  // Unlike the conversions above, a source that ends early comes back as kAudioEndOfFile.
  int32_t status = ForFrames(left, source->length / 2, [&](int32_t n) {
    int32_t got = 0;
    int32_t st = ReadBlock(source, block, n * 2, &got);
    int32_t frames = got / 2;
    for (int32_t i = 0; i < frames; ++i) {
      l[i] = block[2 * i];
      r[i] = block[2 * i + 1];
    }
    if (int32_t w = WriteBlock(left, l, frames)) return w;
    if (int32_t w = WriteBlock(right, r, frames)) return w;
    return st;
  });
  AudioObjectStopWrite(left);
  AudioObjectStopWrite(right);
  return status;
}

int32_t AudioObjectJoinStereo(AudioObject* left, AudioObject* right, AudioObject* target) {
  if (!left || !right || !target) return kAudioCallerError;
  // Both sides must have the same length, since the left one alone sets the number of frames.
  if (Channels(left) != 1 || Channels(right) != 1 || Channels(target) != 2 || !SameLayout(target, left) ||
      !SameLayout(target, right) || left->length != right->length)
    return kAudioUnsupportedFormat;
  int32_t l[kBlockFrames], r[kBlockFrames];
  int32_t block[kBlockFrames * 2];
  int32_t status = ForFrames(target, left->length, [&](int32_t n) {
    int32_t got_l = 0, got_r = 0;
    int32_t st = ReadBlock(left, l, n, &got_l);
    int32_t st_r = ReadBlock(right, r, n, &got_r);
    // The left status wins when both reads fail. Only frames that both sides delivered are
    // written.
    if (st == kAudioOk) st = st_r;
    int32_t frames = got_l < got_r ? got_l : got_r;
    for (int32_t i = 0; i < frames; ++i) {
      block[2 * i] = l[i];
      block[2 * i + 1] = r[i];
    }
    if (int32_t w = WriteBlock(target, block, 2 * frames)) return w;
    return st;
  });
  AudioObjectStopWrite(target);
  return status;
}

// ---- lists ----

AudioObjectList* AudioObjectListCreate() { return AudioObjectListCreateSized(2); }

AudioObjectList* AudioObjectListCreateSized(int32_t capacity) {
  if (capacity < 0) return nullptr;
  AudioObjectList* list = static_cast<AudioObjectList*>(AudioCalloc(1, sizeof(AudioObjectList)));
  if (!list) return nullptr;
  // Capacity 0 is allowed and leaves items null; the first add then allocates two entries.
  if (capacity > 0) {
    list->items =
        static_cast<AudioObject**>(AudioCalloc(static_cast<size_t>(capacity), sizeof(AudioObject*)));
    if (!list->items) {
      AudioFree(list);
      return nullptr;
    }
  }
  list->capacity = capacity;
  return list;
}

int32_t AudioObjectListAdd(AudioObjectList* list, AudioObject* object) {
  if (!list) return kAudioCallerError;
  if (!ListGrow(list, list->count + 1)) return kAudioOutOfMemory;
  list->items[list->count++] = object;
  return kAudioOk;
}

int32_t AudioObjectListInsert(AudioObjectList* list, AudioObject* object, int32_t index) {
  if (!list || index < 0 || index > list->count) return kAudioCallerError;
  if (index == list->count) return AudioObjectListAdd(list, object);
  if (!ListGrow(list, list->count + 1)) return kAudioOutOfMemory;
  // Shifts from the end down so that no pointer is overwritten before it has moved. Inserting X at
  // 1 into A, B, C gives A, X, B, C.
  for (int32_t i = list->count; i > index; --i) list->items[i] = list->items[i - 1];
  list->items[index] = object;
  ++list->count;
  return kAudioOk;
}

int32_t AudioObjectListReplace(AudioObjectList* list, AudioObject* old_object, AudioObject* new_object) {
  if (!list || !old_object || !new_object) return kAudioCallerError;
  // Replaces every occurrence, and finding none still returns kAudioOk. The old object is not
  // destroyed.
  for (int32_t i = 0; i < list->count; ++i)
    if (list->items[i] == old_object) list->items[i] = new_object;
  return kAudioOk;
}

int32_t AudioObjectListCount(const AudioObjectList* list) { return list ? list->count : 0; }

AudioObject* AudioObjectListGet(const AudioObjectList* list, int32_t index) {
  if (!list || index < 0 || index >= list->count) return nullptr;
  return list->items[index];
}

int32_t AudioObjectListRemoveAt(AudioObjectList* list, int32_t index) {
  if (!list || index < 0 || index >= list->count) return kAudioCallerError;
  // Closes the gap and keeps the order; the object itself stays alive and the capacity is
  // unchanged.
  for (int32_t i = index; i + 1 < list->count; ++i) list->items[i] = list->items[i + 1];
  --list->count;
  return kAudioOk;
}

bool AudioObjectListEqual(const AudioObjectList* a, const AudioObjectList* b) {
  // Two null lists are equal. Otherwise the same pointers must stand in the same order; the audio
  // content is not compared.
  if (!a || !b) return a == b;
  if (a->count != b->count) return false;
  for (int32_t i = 0; i < a->count; ++i)
    if (a->items[i] != b->items[i]) return false;
  return true;
}

void AudioObjectListDestroy(AudioObjectList* list) {
  if (!list) return;
  // Frees the array and the list, not the objects in it.
  AudioFree(list->items);
  AudioFree(list);
}

void AudioObjectListFreeAll(AudioObjectList* list) {
  if (!list) return;
  for (int32_t i = 0; i < list->count; ++i) AudioFree(list->items[i]);
  AudioObjectListDestroy(list);
}

// ---- block mixer ----

void AudioObjectMixStateDestroy(AudioObjectMixState* state) {
  if (!state) return;
  // The leftovers list is embedded in the state, so its items and array are freed here rather than
  // through AudioObjectListDestroy.
  ListFreeItems(&state->leftovers);
  AudioFree(state->leftovers.items);
  AudioFree(state);
}

namespace {

// One mixed value from a sum of full-scale fractions.
int32_t MixValue(double sum, float gain, float* peak, int32_t* clipped) {
  if (gain != 1.0f) sum *= gain;
  // The peak is taken after the gain but before limiting, so it can exceed 1.0. Inputs of 0.75 and
  // 0.5 at gain 1 give peak 1.25, one clipped sample and 2147483647; at gain 0.5 they give 0.625
  // and no clipping.
  if (std::fabs(sum) > *peak) *peak = static_cast<float>(std::fabs(sum));
  if (sum > 1.0) {
    ++*clipped;
    return 2147483647;
  }
  if (sum < -1.0) {
    ++*clipped;
    return -2147483647;
  }
  return static_cast<int32_t>(sum * 2147483647.0);
}

// A memory source over what a leftover sink holds, or null when it holds nothing.
AudioObject* SourceOver(AudioObject* sink) {
  if (!sink || sink->length <= 0) return nullptr;
  // The sink's length is in samples, but the new source is given its size in frames.
  return AudioObjectCreateFromBuffer(sink->format, sink->buffer,
                                     sink->length / (Channels(sink) > 0 ? Channels(sink) : 1));
}

// Moves what `from` has not delivered yet into `sink`; a read failure is reported and the sink keeps
// what was read.
void Keep(AudioObject* from, AudioObject* sink) {
  if (!from) return;
  int32_t block[kBlockFrames];
  for (;;) {
    int32_t got = 0;
    int32_t status = AudioObjectRead(from, block, kBlockFrames, &got);
    if (got > 0) WriteBlock(sink, block, got);
    if (status != kAudioOk) {
      std::fputs(FormatStringId(kMixReadErrorText, {status}).c_str(), stdout);
      return;
    }
    // A read shorter than the block means the source is drained.
    if (got < kBlockFrames) return;
  }
}

}  // namespace

// Mixes one block of the inputs into output. The first call creates *state, which the caller
// passes again on later calls and finally destroys. Null inputs are accepted only with last set,
// and then just the stored leftovers are mixed out.
int32_t AudioObjectMixBuf(AudioObjectList* inputs, AudioObject* output, float gain, float* out_peak,
                          int32_t* out_clipped, AudioObjectMixState** state, int32_t last) {
  if (!output || !state) return kAudioCallerError;
  if ((!inputs && !last) || (inputs && inputs->count == 0)) return kAudioCallerError;
  // Written as a negated range so that a NaN gain is refused too.
  if (!(gain <= 1.0f && gain >= -1.0f)) return kAudioCallerError;
  float peak = 0.0f;
  int32_t clipped = 0;
  if (out_peak) *out_peak = 0.0f;
  if (out_clipped) *out_clipped = 0;
  if (!*state) {
    AudioObjectMixState* made =
        static_cast<AudioObjectMixState*>(AudioCalloc(1, sizeof(AudioObjectMixState)));
    if (!made) return kAudioOutOfMemory;
    made->gain = gain;
    *state = made;
  }
  AudioObjectMixState* s = *state;
  s->written = 0;
  AudioObjectList& leftovers = s->leftovers;
  const int32_t inputs_count = inputs ? inputs->count : 0;
  // Leftovers belong to inputs by index, so the number of inputs may change only when nothing is
  // waiting.
  if (inputs && leftovers.count > 0 && leftovers.count != inputs_count) return kAudioCallerError;
  // Samples are summed without conversion, so every input must already have the output's format.
  for (int32_t i = 0; i < inputs_count; ++i)
    if (!AudioObjectSameFormat(inputs->items[i], output)) return kAudioCallerError;

  const int32_t sources = inputs ? inputs_count : leftovers.count;
  // Block length: the shortest input with its leftover; with only leftovers, the longest of them.
  int64_t n = inputs ? INT64_MAX : 0;
  for (int32_t i = 0; i < sources; ++i) {
    // Counted in samples. Inputs of 5000 and 3000 mix 3000 and leave 2000 of the first. If the
    // next inputs hold 1000 and 4000, the totals are 3000 and 4000, so 3000 are mixed and 1000 of
    // the second wait.
    int64_t have = (i < leftovers.count && leftovers.items[i] ? leftovers.items[i]->length : 0) +
                   (inputs ? static_cast<int64_t>(inputs->items[i]->length) : 0);
    n = inputs ? (have < n ? have : n) : (have > n ? have : n);
  }
  AudioObject* pending[64] = {};
  // Up to 64 sources use the stack array; only a larger number needs an allocation, which is freed
  // below.
  AudioObject** pend =
      sources <= 64
          ? pending
          : static_cast<AudioObject**>(AudioCalloc(static_cast<size_t>(sources), sizeof(AudioObject*)));
  if (!pend) return kAudioOutOfMemory;
  for (int32_t i = 0; i < leftovers.count && i < sources; ++i) pend[i] = SourceOver(leftovers.items[i]);

  int32_t status = kAudioOk;
  int32_t block[kBlockFrames];
  int64_t done = 0;
  while (done < n && status == kAudioOk) {
    int32_t m = n - done < kBlockFrames ? static_cast<int32_t>(n - done) : kBlockFrames;
    for (int32_t k = 0; k < m; ++k) {
      double sum = 0.0;
      for (int32_t i = 0; i < sources; ++i) {
        int32_t v = 0;
        // The older leftover is used up before the new input is touched, which keeps each stream
        // in order. A source with nothing more to give adds silence, as the shorter ones do when
        // only leftovers are mixed.
        if (!pend[i] || AudioObjectReadSample(pend[i], &v) != kAudioOk) {
          v = 0;
          if (inputs) AudioObjectReadSample(inputs->items[i], &v);
        }
        // Summing as double fractions keeps loud inputs from overflowing before MixValue limits
        // the result.
        sum += v / 2147483647.0;
      }
      block[k] = MixValue(sum, gain, &peak, &clipped);
    }
    int32_t written = 0;
    status = AudioObjectWrite(output, block, m, &written);
    s->written += written;
    done += m;
  }

  // Whatever a source has not delivered yet waits for the next call, old leftovers first.
  bool more = false;
  for (int32_t i = 0; i < sources && inputs; ++i)
    more = more || (pend[i] && pend[i]->position < pend[i]->length) ||
           inputs->items[i]->position < inputs->items[i]->length;
  AudioObject* kept[64] = {};
  AudioObject** keep =
      sources <= 64
          ? kept
          : static_cast<AudioObject**>(AudioCalloc(static_cast<size_t>(sources), sizeof(AudioObject*)));
  // The new sinks are filled before the old leftovers are destroyed, because Keep still reads from
  // the sources made over them. Each sink gets the rest of the old leftover first, then the rest
  // of the input.
  if (more && keep) {
    for (int32_t i = 0; i < sources; ++i) {
      keep[i] = AudioObjectCreateBuffer(output->format, nullptr, 0);
      Keep(pend[i], keep[i]);
      Keep(inputs->items[i], keep[i]);
    }
  }
  for (int32_t i = 0; i < sources; ++i) AudioObjectDestroy(pend[i]);
  if (pend != pending) AudioFree(pend);
  // Brings the count to 0, so if nothing is left over the next call may use a different number of
  // inputs.
  ListFreeItems(&leftovers);
  if (more && keep) {
    for (int32_t i = 0; i < sources; ++i) AudioObjectListAdd(&leftovers, keep[i]);
  }
  if (keep != kept) AudioFree(keep);
  // An earlier write error is kept in preference to the out-of-memory status.
  if (more && !keep && status == kAudioOk) status = kAudioOutOfMemory;

  // Until the last call the output stays open for further blocks.
  if (last) AudioObjectStopWrite(output);
  if (out_peak) *out_peak = peak;
  if (out_clipped) *out_clipped = clipped;
  return status;
}
