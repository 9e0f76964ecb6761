// Sample algorithms over 16-bit sample data: the channel rules that turn a stereo pair into one mono
// sound, the volume sweep's gain curves, and the tempo analysis of the diagnostic channel rule.
// Plain arithmetic on the caller's buffers; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

// Channel rules: 1 left, 2 right, 3 left - right (clamped), 4 and 5 (left + right) >> 1. Rules the
// system does not define give the mix of rule 4.
int16_t MixChannelValue(int16_t left, int16_t right, int32_t rule);
void MixChannelValues(const int16_t* left, const int16_t* right, int16_t* out, uint32_t count, int32_t rule);

// Volume sweep shapes: 0 a straight line from g0 to g1, 1 reaching g1 at the middle and holding it,
// 2 up from g0 to g1 at the middle and back down. Each value becomes trunc(gain x value), clamped.
double VolumeSweepGain(double g0, double g1, int32_t shape, double h);
void VolumeSweepValues(int16_t* data, uint32_t count, double g0, double g1, int32_t shape);

// The tempo analysis: an amplitude envelope (the mean magnitude over the last `window` values), its
// peaks and their onsets, and 26 tempi read off bars of four beats probed at 95 BPM (44.1 kHz).
constexpr int kTempoCount = 26;
struct TempoAnalysis {
  std::array<double, kTempoCount> tempi;
  std::vector<int16_t> envelope;
};
TempoAnalysis AnalyseTempoValues(const int16_t* values, int32_t count, int32_t window);
