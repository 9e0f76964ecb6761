/*
 * Folds stereo 16-bit samples to one channel, sweeps volume across a buffer in place, and
 * estimates a tempo for successive bars. The mixing and sweep functions keep no state, and their
 * results are held to the 16-bit range. The tempo analysis runs in a fixed order: a moving average
 * of absolute values gives an envelope, its peaks are thinned and ranked, each is traced back to
 * an onset, and onsets near the expected bar lines set the tempi.
 */
#include "effects/dsp/channels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

int16_t MixChannelValue(int16_t left, int16_t right, int32_t rule) {
  switch (rule) {
    case 1:
      return left;
    case 2:
      return right;
    case 3:
      return static_cast<int16_t>(std::clamp(left - right, -32768, 32767));
    default:
      // The sum is formed in int, so it cannot overflow; the shift rounds down, so -1 and 0 give
      // -1, not 0.
      return static_cast<int16_t>((left + right) >> 1);
  }
}

// Must agree with MixChannelValue for each rule; the rule is chosen once, outside the loops.
void MixChannelValues(const int16_t* left, const int16_t* right, int16_t* out, uint32_t count, int32_t rule) {
  switch (rule) {
    case 1:
      std::copy(left, left + count, out);
      return;
    case 2:
      std::copy(right, right + count, out);
      return;
    case 3:
      for (uint32_t i = 0; i < count; ++i)
        out[i] = static_cast<int16_t>(std::clamp(left[i] - right[i], -32768, 32767));
      return;
    default:
      for (uint32_t i = 0; i < count; ++i) out[i] = static_cast<int16_t>((left[i] + right[i]) >> 1);
  }
}

// With g0 = 0, g1 = 1 and h = 0.75, shape 1 has reached and holds 1, shape 2 is on its way back at
// 0.5, and the default ramp gives 0.75.
double VolumeSweepGain(double g0, double g1, int32_t shape, double h) {
  switch (shape) {
    case 1:
      return h < 0.5 ? g0 + (g1 - g0) * 2.0 * h : g1;
    case 2:
      return h < 0.5 ? g0 + (g1 - g0) * 2.0 * h : g0 + (g1 - g0) * 2.0 * (1.0 - h);
    default:
      return g0 + (g1 - g0) * h;
  }
}

void VolumeSweepValues(int16_t* data, uint32_t count, double g0, double g1, int32_t shape) {
  for (uint32_t i = 0; i < count; ++i) {
    // h stays below 1, so a plain ramp ends one step short of g1.
    const double h = static_cast<double>(i) / static_cast<double>(count);
    double v = std::trunc(VolumeSweepGain(g0, g1, shape, h) * data[i]);
    // Clamp lets NaN through, and converting it to an integer is undefined.
    if (std::isnan(v)) v = 0.0;
    data[i] = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
  }
}

namespace {

constexpr int32_t kPeakReach = 440;                // a peak stands above its envelope 440 values either side
constexpr int32_t kPeakSpacing = 4410;             // peaks closer than this are one
constexpr int32_t kOnsetCatch = 880;               // an onset this close to a probe counts
constexpr double kBarSeconds = 2.526315789473684;  // four beats at 95 BPM
constexpr double kRate = 44100.0;

struct Peak {
  int32_t at;
  int16_t height;
};

}  // namespace

TempoAnalysis AnalyseTempoValues(const int16_t* values, int32_t count, int32_t window) {
  TempoAnalysis out;
  out.tempi.fill(95.0);
  if (!values || count <= 0 || window <= 0) return out;
  out.envelope.resize(static_cast<size_t>(count));
  std::vector<int32_t> ring(static_cast<size_t>(window), 0);
  int64_t sum = 0;
  for (int32_t i = 0; i < count; ++i) {
    int32_t& slot = ring[static_cast<size_t>(i % window)];
    // Dropping the value that leaves the window keeps the sum current without re-adding it; the
    // first window - 1 averages count the missing values as zero.
    sum -= slot;
    slot = std::abs(static_cast<int32_t>(values[i]));
    sum += slot;
    out.envelope[static_cast<size_t>(i)] = static_cast<int16_t>(std::min<int64_t>(sum / window, 32767));
  }
  const std::vector<int16_t>& a = out.envelope;

  std::vector<Peak> peaks;
  for (int32_t i = kPeakReach; i < count - kPeakReach; ++i) {
    const int16_t v = a[static_cast<size_t>(i)];
    if (!(v >= a[static_cast<size_t>(i - kPeakReach)] && v > a[static_cast<size_t>(i + kPeakReach)]))
      continue;
    // The test above also passes on slopes, so of close candidates only the highest stays.
    if (!peaks.empty() && i - peaks.back().at < kPeakSpacing) {
      if (v > peaks.back().height) peaks.back() = Peak{i, v};
      continue;
    }
    peaks.push_back(Peak{i, v});
  }
  std::stable_sort(peaks.begin(), peaks.end(),
                   [](const Peak& x, const Peak& y) { return x.height > y.height; });
  // Keeps the two highest peaks per second on average: 441000 values allow 20.
  const size_t keep = static_cast<size_t>(2.0 * count / kRate);
  if (peaks.size() > keep) peaks.resize(keep);

  std::vector<int32_t> onsets;
  for (const Peak& p : peaks) {
    int32_t low = p.at;
    for (int32_t j = p.at; j >= 0 && j >= p.at - window; --j)
      if (a[static_cast<size_t>(j)] < a[static_cast<size_t>(low)]) low = j;
    onsets.push_back(low);
  }

  double previous = 0.0;
  for (int j = 1; j < kTempoCount; ++j) {
    const double probe = std::trunc(j * kBarSeconds * kRate);
    const int32_t* nearest = nullptr;
    for (const int32_t& o : onsets)
      if (!nearest || std::fabs(o - probe) < std::fabs(*nearest - probe)) nearest = &o;
    if (nearest && std::fabs(*nearest - probe) < kOnsetCatch && *nearest != previous) {
      // Four beats of 60 seconds over the bar's length: 111410 values last about 2.526 s, giving
      // 95 BPM. An onset equal to previous is refused above, as it would divide by zero.
      out.tempi[static_cast<size_t>(j - 1)] = 240.0 / ((*nearest - previous) / kRate);
      previous = *nearest;
    } else {
      const double tempo = j >= 2 ? out.tempi[static_cast<size_t>(j - 2)] : 95.0;
      out.tempi[static_cast<size_t>(j - 1)] = tempo;
      // Without an onset the last tempo carries on, and previous advances by one bar at it;
      // 1.0584e7 is 240 * 44100.
      previous += std::trunc(1.0584e7 / tempo);
    }
  }
  return out;
}
