/*
 * Provides the in-memory streams, the fake track and the raw-file helpers that kernel tests run
 * on. A test fills a Source, runs a kernel from it into a Sink and reads the result with
 * Sink::Values, using FromWorking and ToWorking to move between 24-bit values and the stream form.
 * FakeTrack holds 16-bit samples instead; its Rebuild sends each one through a kernel, stores the
 * output back in place and records the request for later checks.
 */
#include "tests/effects/dsp/dsp_test_util.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace dsp_test {

namespace {
AudioFormat Format32(float rate, int32_t channels) {
  return AudioFormat{rate, 4, kAudioEncodingSigned, channels};
}
}  // namespace

// The object is built over values_, which outlives it because the destructor body runs before
// members are destroyed. The length is given in whole frames, so 5 values in 2 channels make 2
// frames and the last value is left out.
Source::Source(std::vector<int32_t> values, float rate, int32_t channels) : values_(std::move(values)) {
  AudioFormat format = Format32(rate, channels);
  object_ = AudioObjectCreateFromBuffer(&format, values_.empty() ? nullptr : values_.data(),
                                        static_cast<int32_t>(values_.size()) / channels);
}

Source::~Source() { AudioObjectDestroy(object_); }

Sink::Sink(float rate, int32_t channels) {
  AudioFormat format = Format32(rate, channels);
  object_ = AudioObjectCreateBuffer(&format, nullptr, 0);
}

Sink::~Sink() { AudioObjectDestroy(object_); }

std::vector<int32_t> Sink::Values() const {
  const auto* data = static_cast<const int32_t*>(AudioObjectGetBuffer(object_));
  // The object's length is used as a count of values over all channels, not of frames.
  return std::vector<int32_t>(data, data + AudioObjectGetLength(object_));
}

std::vector<int32_t> FromWorking(const std::vector<int32_t>& working) {
  std::vector<int32_t> out(working.size());
  // Multiplying keeps negative values well defined where a left shift might not be; the input has
  // to fit in 24 bits or the product overflows.
  for (size_t i = 0; i < working.size(); ++i) out[i] = working[i] * 256;
  return out;
}

std::vector<int32_t> ToWorking(const std::vector<int32_t>& values) {
  std::vector<int32_t> out(values.size());
  // The shift rounds down rather than towards zero, so -1 becomes -1 and not 0.
  for (size_t i = 0; i < values.size(); ++i) out[i] = values[i] >> 8;
  return out;
}

DSPStatus FakeTrack::Rebuild(const DSPRebuild& rebuild) {
  DSPRebuild kept = rebuild;
  // The record outlives this call, and anything the kernel refers to may not. It is stored before
  // the kernel runs, so failed rebuilds are recorded as well.
  kept.kernel = nullptr;
  rebuilds.push_back(kept);
  for (int32_t i = 0; i < SampleCount(); ++i) {
    FakeSample& sample = samples[i];
    AudioFormat format{sample.rate, 2, kAudioEncodingSigned, sample.channels};
    AudioObject* input = AudioObjectCreateFromBuffer(
        &format, sample.values.data(), static_cast<int32_t>(sample.values.size()) / sample.channels);
    AudioObject* output = AudioObjectCreateBuffer(&format, nullptr, 0);
    int32_t status = rebuild.kernel(i, input, output);
    if (status == kAudioOk) {
      const auto* data = static_cast<const int16_t*>(AudioObjectGetBuffer(output));
      // This may overwrite or free the memory the input was created over, so it has to wait until
      // the kernel has finished reading.
      sample.values.assign(data, data + AudioObjectGetLength(output));
    }
    AudioObjectDestroy(input);
    AudioObjectDestroy(output);
    // Tested after both objects are destroyed, so a failure releases them too. Samples already
    // processed keep their new values, the failing one and those after it stay as they were, and
    // no relink is counted.
    if (status != kAudioOk) return kDSPFailed;
  }
  if (rebuild.relink_stereo || rebuild.relink_after_handover) ++relinks;
  return kDSPOk;
}

bool FakeTrack::GetSampleAudio(int32_t index, DSPSampleAudio* audio) const {
  if (index < 0 || index >= SampleCount()) return false;
  // The size handed out is in bytes, so 1000 values report 2000, whereas MutableSampleValues
  // counts values. Both pointers go stale once the sample's vector reallocates.
  const FakeSample& s = samples[index];
  *audio =
      DSPSampleAudio{s.values.data(), static_cast<int32_t>(s.values.size() * 2), false, s.channels, s.rate};
  return true;
}

int16_t* FakeTrack::MutableSampleValues(int32_t index, int32_t* count) {
  if (index < 0 || index >= SampleCount()) return nullptr;
  *count = static_cast<int32_t>(samples[index].values.size());
  return samples[index].values.data();
}

void FakeTrack::ScaleSampleLevels(double gain) {
  for (FakeSample& s : samples) {
    for (int16_t& v : s.values) {
      double scaled = std::trunc(v * gain);
      // Clamping comes before the cast because converting an out-of-range double is undefined:
      // 20000 at gain 2 gives 32767, and -3 at gain 0.5 truncates to -1.
      v = static_cast<int16_t>(scaled > 32767 ? 32767 : (scaled < -32768 ? -32768 : scaled));
    }
  }
}

bool FakeTrack::CollectNotes(int part, std::vector<DSPNoteStart>* out, uint32_t* last) {
  *out = notes[part];
  *last = last_event[part];
  return true;
}

std::unique_ptr<DSPTrackHost> FakeTrack::Clone() {
  if (clone_fails) return nullptr;
  // Copies messages, counters and failure flags along with the samples; only the rebuild record
  // starts empty.
  auto copy = std::make_unique<FakeTrack>(*this);
  copy->rebuilds.clear();
  return copy;
}

std::vector<int32_t> Sine(int32_t frames, float rate, double frequency, double amplitude, int32_t channels) {
  std::vector<int32_t> v(static_cast<size_t>(frames) * channels);
  for (int32_t i = 0; i < frames; ++i) {
    for (int32_t c = 0; c < channels; ++c) {
      // Adding c shifts each channel by one radian, so channels differ and a mix-up between them
      // shows.
      v[static_cast<size_t>(i) * channels + c] =
          static_cast<int32_t>(amplitude * std::sin(2 * M_PI * frequency * i / rate + c));
    }
  }
  return v;
}

bool RunSox(const std::string& arguments) {
  // The line goes through the shell, so callers must quote their paths.
  std::string command = "sox -V1 " + arguments;
  return std::system(command.c_str()) == 0;
}

std::vector<int32_t> ReadRaw32(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Trailing bytes short of a whole value are dropped, and a file that can't be opened gives an
  // empty vector.
  std::vector<int32_t> v(bytes.size() / 4);
  std::memcpy(v.data(), bytes.data(), v.size() * 4);
  return v;
}

void WriteRaw32(const std::string& path, const std::vector<int32_t>& values) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 4));
}

AudioObject* MemorySink(AudioFormat* format, int32_t callerRoom, size_t frameBytes,
                        std::vector<uint8_t>& room) {
  if (callerRoom < 0) return AudioObjectCreateBuffer(format, nullptr, 0);
  // The returned object works over this memory, so the caller must keep room alive and unresized
  // while using it.
  room.assign(static_cast<size_t>(callerRoom) * frameBytes, 0xA5);
  return AudioObjectCreateBuffer(format, room.data(), callerRoom);
}

void PrefillSink(AudioObject* sink, int32_t frames, int32_t channels, int32_t seekFrame) {
  std::vector<int32_t> before(static_cast<size_t>(frames) * channels);
  // Only the low byte of i * 7 + 1 survives, as the top byte of the value: 1, 8, 15 and so on,
  // repeating after 256 values.
  for (size_t i = 0; i < before.size(); ++i) before[i] = static_cast<int32_t>(i * 7 + 1) << 24;
  int32_t written = 0;
  // The write is counted in values, while the seek below takes a frame.
  if (!before.empty()) AudioObjectWrite(sink, before.data(), static_cast<int32_t>(before.size()), &written);
  AudioObjectSeek(sink, seekFrame);
}

}  // namespace dsp_test
