// The block synthesizer against a frame-by-frame model of its arithmetic, written out here sub-block by
// sub-block with no runs, no held-voice shortcut and no vector code: random voices (pitches from a crawl
// to far past the read-ahead, loops that wrap inside a block, one-shots, envelopes, extreme samples) with
// stops, kills, pitch, gain and pan changes between blocks. Both variants, with the SIMD and the
// frame-by-frame kernels, at both rates, must give the model's output bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tests/audio/mixer/mixer_test_util.h"

namespace {

// Plays the same random voices through the mixer and a plain model and compares them block by
// block. A seeded generator supplies sample data and settings. Each voice is started on both
// sides, and the serial the mixer returns is the key by which later changes find the same voice in
// the model. Voices advance only when a block is rendered, so a change has to reach both sides
// before the next block. State carries over between blocks, hence the first mismatch ends the
// test.
struct Lcg {
  uint32_t state;
  uint32_t Next() {
    state = state * 214013u + 2531011u;
    return (state >> 16) & 0x7FFF;
  }
  uint32_t Wide() { return (Next() << 17) ^ (Next() << 2) ^ Next(); }
  // Both ends are included and lo must not exceed hi: Range(2, 8) takes the remainder by 7.
  int32_t Range(int32_t lo, int32_t hi) { return lo + static_cast<int32_t>(Wide() % uint32_t(hi - lo + 1)); }
  bool Chance(int percent) { return static_cast<int>(Next() % 100) < percent; }
};

// Pan only lowers the side it moves away from: with both at -3200 and pan 9600, left stays -3200
// and right falls to -12800. The floor is -32768 * 32.
int32_t Sides(int32_t both, int32_t pan, bool left) {
  return std::max(left ? both + std::min(pan, 0) : both - std::max(pan, 0), -1048576);
}

struct ModelVoice {
  bool live = false;
  uint16_t serial = 0;
  const int16_t* data = nullptr;
  uint32_t fetchLimit = 0;
  int32_t loopFlag = 0;
  uint32_t loopLength = 0, end = 0, currentEnd = 0;
  bool oneShot = false;
  // Position is 32.32 fixed point, whole frames and fraction in separate words; the step is split
  // likewise.
  uint32_t position = 0, fraction = 0, step = 0, stepFraction = 0;
  // Log values, 32 times the MixerSample settings. The two sides derive from the other three, so
  // UpdateSides must follow a change to any of those.
  int32_t channel = 0, sample = 0, pan = 0, leftSide = 0, rightSide = 0;
  int32_t envelope[8] = {};
  int32_t stage = 0, level = 0, leftGain = 0, rightGain = 0;

  // At 22050 the step is twice that at 44100. Pitch 0x18000 gives step 1 and fraction 0x80000000
  // with shift 1, but 3 and 0 with shift 0.
  void SetPitch(uint32_t pitch, int32_t rateShift) {
    step = pitch >> (15 + rateShift);
    stepFraction = pitch << (17 - rateShift);
  }
  // The linear gains keep their old values here, so the next sub-block ramps to the new level
  // instead of jumping.
  void UpdateSides() {
    leftSide = Sides(channel + sample, pan, true);
    rightSide = Sides(channel + sample, pan, false);
  }
};

// The mixer's arithmetic, one frame at a time.
class Model {
 public:
  Model(int32_t voices, int32_t rate)
      : voices_(static_cast<size_t>(voices)), rateShift_(rate == 44100 ? 1 : 0) {}

  void Play(const MixerSample& s, uint16_t serial) {
    ModelVoice* v = nullptr;
    for (ModelVoice& c : voices_) {
      if (!c.live) {
        v = &c;
        break;
      }
    }
    ASSERT_NE(v, nullptr) << "the test keeps a voice free";
    *v = ModelVoice{};
    v->live = true;
    v->serial = serial;
    v->data = s.data;
    // Interpolation also reads p + 1, which at this limit is the last entry of the read-ahead
    // margin. The 64-bit sum and the cap keep the limit and p + 1 from wrapping to zero.
    v->fetchLimit = static_cast<uint32_t>(
        std::min<uint64_t>(uint64_t{std::max(s.end, s.loopEnd)} + kMixerReadAhead - 2, 0xFFFFFFFEu));
    v->loopFlag = s.loopFlag;
    // A loop start 10 past the loop end wraps this to 2^32 - 10; subtracting it later moves the
    // position 10 frames forward.
    v->loopLength = s.loopEnd - s.loopStart;
    v->end = s.end;
    v->currentEnd = s.loopFlag != 0 ? s.loopEnd : s.end;
    v->oneShot = s.loopFlag == 0;
    v->position = s.start;
    v->SetPitch(s.pitch, rateShift_);
    v->channel = s.channelGain * 32;
    v->sample = s.sampleGain * 32;
    v->pan = s.pan * 32;
    v->UpdateSides();
    const int32_t start = s.envelopeStart * 32, t1 = s.target1 * 32, t2 = s.target2 * 32, t3 = s.target3 * 32;
    // Each rate sits just before its target, and reaching the target advances the stage by two: 0,
    // 2, then 4, whose zero rate holds the level. The third rate, at 5, leads to its target at 6
    // and then to stage 7. The settings are unsigned, so the sign comes from comparing the
    // neighbouring levels.
    const int32_t table[8] = {start > t1 ? -int32_t{s.rate1} : s.rate1,
                              t1,
                              t1 > t2 ? -int32_t{s.rate2} : s.rate2,
                              t2,
                              0,
                              t2 > t3 ? -int32_t{s.rate3} : s.rate3,
                              t3,
                              0};
    std::copy(table, table + 8, v->envelope);
    v->level = start;
    v->leftGain = MixerLinearGain(start + v->leftSide);
    v->rightGain = MixerLinearGain(start + v->rightSide);
  }

  // An ended voice keeps its serial until its slot is reused, so live must be tested too.
  ModelVoice* Find(uint16_t serial) {
    for (ModelVoice& v : voices_) {
      if (v.live && v.serial == serial) return &v;
    }
    return nullptr;
  }

  // The level carries on from where it stands. With a zero third rate the release never finishes,
  // and a voice that still loops sounds until it is killed.
  void Stop(ModelVoice& v) {
    v.stage = MIXER_STAGE_RELEASE;
    if (v.loopFlag == 1) {
      v.oneShot = true;
      v.currentEnd = v.end;
    }
  }

  std::vector<int16_t> Block(bool interpolate) {
    // 64 frames at 44100, 32 at 22050. A sub-block is two frames per pair, 16 or 8, so four of
    // them fill the sums.
    const int32_t frames = 32 << rateShift_;
    const int32_t pairs = 4 << rateShift_;
    std::vector<int32_t> sums(static_cast<size_t>(frames) * 2, 0);
    for (ModelVoice& v : voices_) {
      if (!v.live) continue;
      int32_t frame = 0;
      for (int sub = 0; sub < kMixerSubBlocks && v.live; ++sub) {
        const int32_t rate = v.envelope[v.stage];
        if (rate != 0) {
          v.level += rate;
          const int32_t target = v.envelope[v.stage + 1];
          // An overshoot is cut back to the target: from -100 at rate 64 towards -50 the level
          // lands on -50, not -36. The next stage begins with the following sub-block.
          if (rate > 0 ? v.level >= target : v.level <= target) {
            v.level = target;
            v.stage += 2;
          }
        }
        const int32_t newLeft = MixerLinearGain(v.level + v.leftSide);
        const int32_t newRight = MixerLinearGain(v.level + v.rightSide);
        // The shift divides by the number of pairs, rounding down. From 1000 to 1100 at 44100 the
        // increment is 12 and the last pair uses 1084; storing newLeft afterwards keeps the lost
        // remainder from adding up.
        const int32_t incLeft = static_cast<int16_t>(newLeft - v.leftGain) >> (rateShift_ + 2);
        const int32_t incRight = static_cast<int16_t>(newRight - v.rightGain) >> (rateShift_ + 2);
        int32_t left = v.leftGain, right = v.rightGain;
        for (int32_t pair = 0; pair < pairs; ++pair) {
          for (int k = 0; k < 2; ++k, ++frame) {
            // Only the read index is held at the limit; the position runs on, so the end and loop
            // tests see the true distance.
            const uint32_t p = std::min(v.position, v.fetchLimit);
            if (interpolate) {
              // The weights add up to 32767, not 32768: a sample of 1000 with no fraction gives
              // 999.
              const int32_t f = static_cast<int32_t>(v.fraction >> 17);
              const int32_t value = (v.data[p] * (32767 - f) + v.data[p + 1] * f) >> 15;
              sums[2 * frame] += (value * left) >> 15;
              sums[2 * frame + 1] += (value * right) >> 15;
            } else {
              // Shifting by 16 and doubling drops the lowest bit: a product of 98400 gives 2,
              // where a shift by 15 would give 3.
              sums[2 * frame] += 2 * ((v.data[p] * left) >> 16);
              sums[2 * frame + 1] += 2 * ((v.data[p] * right) >> 16);
            }
            const uint32_t before = v.fraction;
            v.fraction += v.stepFraction;
            // An unsigned sum below its old value has wrapped, which is the carry into whole
            // frames.
            v.position += v.step + (v.fraction < before ? 1u : 0u);
          }
          left += incLeft;
          right += incRight;
        }
        v.leftGain = newLeft;
        v.rightGain = newRight;
        // Ends and loops are judged after the whole sub-block is mixed, so the last one sounds in
        // full and may read past the end.
        if (v.stage == MIXER_STAGE_FINISHED) {
          v.live = false;
        } else if (v.position >= v.currentEnd) {
          if (v.oneShot) {
            v.live = false;
          } else {
            // One loop length per sub-block, keeping the overshoot: in a loop from 100 to 151,
            // position 155 becomes 104. A fast voice may still be past the end and moves again
            // after the next sub-block.
            v.position -= v.loopLength;
          }
        }
      }
    }
    // Clipping once, after all voices are summed, lets voices of opposite sign cancel first.
    std::vector<int16_t> out(sums.size());
    for (size_t i = 0; i < sums.size(); ++i)
      out[i] = static_cast<int16_t>(std::clamp(sums[i], -32768, 32767));
    return out;
  }

  int32_t RateShift() const { return rateShift_; }

 private:
  std::vector<ModelVoice> voices_;
  int32_t rateShift_;
};

// Sample data with the read-ahead margin the mixer asks for: noise, full-scale extremes, a slow ramp.
std::vector<int16_t> RandomData(Lcg& rng, uint32_t length) {
  std::vector<int16_t> d(length + kMixerReadAhead);
  const uint32_t kind = rng.Next() % 3;
  for (uint32_t i = 0; i < d.size(); ++i) {
    if (kind == 0) {
      d[i] = static_cast<int16_t>(rng.Wide());
    } else if (kind == 1) {
      d[i] = rng.Chance(50) ? 32767 : -32768;
    } else {
      d[i] = static_cast<int16_t>(static_cast<int32_t>(i * 37 % 65536) - 32768);
    }
  }
  return d;
}

MixerSample RandomSample(Lcg& rng, const std::vector<int16_t>& data) {
  const uint32_t length = static_cast<uint32_t>(data.size()) - kMixerReadAhead;
  MixerSample s{};
  s.data = data.data();
  s.format = 1;
  s.end = length;
  // Drawn over the whole sample, so a looping voice may start past its loop end.
  s.start = static_cast<uint32_t>(rng.Range(0, static_cast<int32_t>(length - 1)));
  const uint32_t loop = rng.Next() % 4;
  if (loop != 0) {
    s.loopFlag = static_cast<uint16_t>(loop);  // 3: loops on when stopped, like 2
    s.loopEnd = static_cast<uint32_t>(rng.Range(1, static_cast<int32_t>(length)));
    s.loopStart = static_cast<uint32_t>(rng.Range(0, static_cast<int32_t>(s.loopEnd - 1)));
    if (rng.Chance(5)) s.loopStart = s.loopEnd + 10;  // a loop that runs backwards
  } else {
    s.loopEnd = length;
  }
  const uint32_t pitchKind = rng.Next() % 10;
  if (pitchKind == 0) {
    s.pitch = 0x10000;
  } else if (pitchKind == 1) {
    s.pitch = rng.Wide() % 0x100;  // a crawl, or standing still
  } else if (pitchKind == 2) {
    s.pitch = 0x10000u * static_cast<uint32_t>(rng.Range(2, 8)) + (rng.Chance(50) ? 0 : rng.Wide() % 0x10000);
  } else if (pitchKind == 3) {
    s.pitch = rng.Chance(50) ? 0xFFFFFFFFu : rng.Wide();  // far past the read-ahead in one frame
  } else {
    s.pitch = rng.Wide() % 0x30000;
  }
  s.channelGain = static_cast<int16_t>(rng.Chance(70) ? 0 : -rng.Range(0, 8000));
  s.sampleGain = static_cast<int16_t>(rng.Chance(70) ? 0 : -rng.Range(0, 8000));
  s.pan = static_cast<int16_t>(rng.Chance(60) ? 0 : rng.Range(-4000, 4000));
  // Otherwise the envelope stays all zeros: the level holds at 0, and a stop alone does not fade
  // the voice.
  if (rng.Chance(50)) {
    s.envelopeStart = static_cast<int16_t>(-rng.Range(0, 20000));
    s.rate1 = static_cast<uint16_t>(rng.Chance(30) ? 0 : rng.Range(1, 40000));
    // The first two ramps can rise or fall, so both signs in the rate table occur; target3 never
    // lies above target2.
    s.target1 = static_cast<int16_t>(-rng.Range(0, 4000));
    s.rate2 = static_cast<uint16_t>(rng.Chance(30) ? 0 : rng.Range(1, 20000));
    s.target2 = static_cast<int16_t>(-rng.Range(0, 8000));
    s.rate3 = static_cast<uint16_t>(rng.Range(1, 30000));
    s.target3 = static_cast<int16_t>(-rng.Range(8000, 32768));
  }
  return s;
}

class ModelTest : public ::testing::Test {
 protected:
  mixer_test::MixerReset reset_;
};

TEST_F(ModelTest, BlocksMatchTheFrameByFrameArithmetic) {
  constexpr int32_t kVoices = 24;
  for (const int32_t rate : {44100, 22050}) {
    for (const bool interpolate : {false, true}) {
      for (const bool scalar : {false, true}) {
        // The seed leaves out the kernel choice, so both kernels get the same voices and changes
        // as long as they render alike.
        Lcg rng{static_cast<uint32_t>(rate + (interpolate ? 7 : 0))};
        std::vector<std::vector<int16_t>> samples;
        for (int i = 0; i < 6; ++i)
          samples.push_back(RandomData(rng, static_cast<uint32_t>(rng.Range(20, 5000))));
        MixerClose();
        MixerUseScalarKernels(scalar);
        MixerOpen(kVoices, rate);
        if (interpolate) {
          MixerEnableMMX();
        } else {
          MixerDisableMMX();  // the switch outlives a close
        }
        Model model(kVoices, rate);
        std::vector<uint16_t> serials;
        for (int block = 0; block < 300; ++block) {
          // Keep a voice free: the model does not steal.
          if (MixerActiveVoices() < kVoices - 1 && rng.Chance(40)) {
            const MixerSample s = RandomSample(rng, samples[rng.Next() % samples.size()]);
            const uint16_t serial = MixerPlaySample(&s, static_cast<uint16_t>(1 + rng.Next() % 3));
            ASSERT_NE(serial, 0);
            model.Play(s, serial);
            serials.push_back(serial);
          }
          // Up to three changes a block: serials of ended voices stay in the list and are skipped,
          // and draws from 5 to 11 do nothing.
          for (int e = 0; e < 3 && !serials.empty(); ++e) {
            const uint16_t serial = serials[rng.Next() % serials.size()];
            ModelVoice* v = model.Find(serial);
            if (!v) continue;
            const uint32_t what = rng.Next() % 12;
            if (what == 0) {
              MixerStopSample(serial, 0);
              model.Stop(*v);
            } else if (what == 1) {
              MixerKillSample(serial, 0);
              v->live = false;
            } else if (what == 2) {
              const uint32_t pitch = rng.Chance(80) ? rng.Wide() % 0x40000 : rng.Wide();
              MixerUpdateSamplePitch(serial, 0, pitch);
              v->SetPitch(pitch, model.RateShift());
            } else if (what == 3) {
              const int16_t gain = static_cast<int16_t>(-rng.Range(0, 6000));
              MixerUpdateSampleGainExt(serial, 0, gain);
              v->sample = gain * 32;
              v->UpdateSides();
            } else if (what == 4) {
              const int16_t pan = static_cast<int16_t>(rng.Range(-3000, 3000));
              MixerUpdateSamplePanExt(serial, 0, pan);
              v->pan = pan * 32;
              v->UpdateSides();
            }
          }
          const std::vector<int16_t> expected = model.Block(interpolate);
          std::vector<int16_t> out(expected.size());
          ASSERT_EQ(MixerSynthesizeBlock(out.data()), MIXER_OK);
          ASSERT_EQ(out, expected) << "rate " << rate << " interpolate " << interpolate << " scalar "
                                   << scalar << " block " << block;
          // What the held-voice shortcut relies on: each stored gain is G of its stored log value.
          int32_t count = 0;
          const MixerVoice* table = MixerVoiceTable(&count);
          for (int32_t i = 0; i < count; ++i) {
            if (table[i].key.load() == 0) continue;
            ASSERT_EQ(MixerLinearGain(table[i].leftGainLog.load()), table[i].leftGain.load()) << block;
            ASSERT_EQ(MixerLinearGain(table[i].rightGainLog.load()), table[i].rightGain.load()) << block;
          }
        }
      }
    }
  }
  // The last pass leaves the scalar kernels selected, so they are switched off again for later
  // tests.
  MixerUseScalarKernels(false);
}

}  // namespace
