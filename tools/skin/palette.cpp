/*
 * Reduces the colours of many pictures to one shared palette, then turns pictures into entry
 * numbers. Pixels are gathered into weighted samples, median cut splits these into boxes, and the
 * box means start a k-means that runs beside the fixed static colours. The mapper works afterwards
 * on the finished palette and remembers each colour it has looked up. Both stages use the same
 * weighted distance.
 */
#include "tools/skin/palette.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "ui/skin/skin_colours.h"

namespace {

struct Sample {
  float c[3];
  float weight;
};

struct Centre {
  double c[3] = {0, 0, 0};
  bool fixed = false;
};

// Green counts most and blue least, roughly as the eye weighs them.
constexpr float kChannelWeight[3] = {3, 4, 2};

// Squared and weighted, with no root, since callers only compare results. A difference of 10 costs
// 300 in red, 400 in green and 200 in blue.
float Distance(const float* a, const double* b) {
  float d = 0;
  for (int k = 0; k < 3; ++k) {
    const float e = a[k] - static_cast<float>(b[k]);
    d += kChannelWeight[k] * e * e;
  }
  return d;
}

struct Box {
  std::vector<Sample> samples;
  // The channel with the widest weighted spread and that spread.
  int axis = 0;
  double spread = 0;

  // The spread is a weighted sum of squares, not divided by the total, so a heavy box is cut
  // before a light one of equal width. Fewer than two samples leave it at 0, which marks the box
  // as not to be cut.
  void Measure() {
    spread = 0;
    double total = 0, mean[3] = {0, 0, 0};
    for (const Sample& s : samples) {
      total += s.weight;
      for (int k = 0; k < 3; ++k) mean[k] += s.weight * s.c[k];
    }
    if (samples.size() < 2 || total <= 0) return;
    for (int k = 0; k < 3; ++k) {
      mean[k] /= total;
      double var = 0;
      for (const Sample& s : samples) var += s.weight * (s.c[k] - mean[k]) * (s.c[k] - mean[k]);
      var *= kChannelWeight[k];
      if (var > spread) spread = var, axis = k;
    }
  }
  Centre Mean() const {
    Centre c;
    double total = 0;
    for (const Sample& s : samples) {
      total += s.weight;
      for (int k = 0; k < 3; ++k) c.c[k] += s.weight * s.c[k];
    }
    for (int k = 0; k < 3 && total > 0; ++k) c.c[k] /= total;
    return c;
  }
};

std::vector<Sample> Histogram(const std::vector<const Canvas*>& pictures) {
  // Colours are gathered in bins of 6 bits a channel; each bin votes with the square root of its
  // count, so that the small bright lamps keep their colours beside the large backdrops.
  struct Bin {
    double sum[3] = {0, 0, 0};
    double count = 0;
  };
  std::unordered_map<uint32_t, Bin> bins;
  for (const Canvas* picture : pictures) {
    for (int y = 0; y < picture->Height(); ++y) {
      for (int x = 0; x < picture->Width(); ++x) {
        const Rgb& p = picture->At(x, y);
        const uint8_t r = ToByte(p.r), g = ToByte(p.g), b = ToByte(p.b);
        // The top six bits of each channel form an 18-bit key: (255, 128, 0) gives 63, 32 and 0,
        // so shades within the same step of 4 share a bin.
        Bin& bin = bins[(uint32_t{r} >> 2) << 12 | (uint32_t{g} >> 2) << 6 | (uint32_t{b} >> 2)];
        bin.sum[0] += r, bin.sum[1] += g, bin.sum[2] += b;
        bin.count += 1;
      }
    }
  }
  std::vector<std::pair<uint32_t, Bin>> ordered(bins.begin(), bins.end());
  // The map's own order is unspecified, and the sums and cuts that follow depend on the order of
  // the samples; sorting by key keeps the palette repeatable.
  std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Sample> samples;
  samples.reserve(ordered.size());
  for (const auto& [key, bin] : ordered) {
    Sample s;
    for (int k = 0; k < 3; ++k) s.c[k] = static_cast<float>(bin.sum[k] / bin.count);
    // 10,000 backdrop pixels weigh 100 and 100 lamp pixels weigh 10, so a ratio of 100 to 1
    // becomes 10 to 1.
    s.weight = static_cast<float>(std::sqrt(bin.count));
    samples.push_back(s);
  }
  return samples;
}

}  // namespace

uint8_t ToByte(float v) {
  // Written as a negation so that NaN also gives 0.
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<uint8_t>(v + 0.5f);
}

SkinPalette BuildSharedPalette(const std::vector<const Canvas*>& pictures) {
  constexpr int kFree = kSkinLastFreeColour - kSkinFirstFreeColour + 1;
  const std::vector<Sample> samples = Histogram(pictures);

  // Median cut into as many boxes as there are free entries (fewer when there are fewer colours).
  std::vector<Box> boxes(1);
  boxes[0].samples = samples;
  boxes[0].Measure();
  while (static_cast<int>(boxes.size()) < kFree) {
    auto widest = std::max_element(boxes.begin(), boxes.end(),
                                   [](const Box& a, const Box& b) { return a.spread < b.spread; });
    if (widest->spread <= 0) break;
    Box& box = *widest;
    const int axis = box.axis;
    std::sort(box.samples.begin(), box.samples.end(),
              [axis](const Sample& a, const Sample& b) { return a.c[axis] < b.c[axis]; });
    double total = 0;
    for (const Sample& s : box.samples) total += s.weight;
    double run = 0;
    size_t cut = 1;
    // Stops at the weighted median but leaves at least one sample on each side. Weights 4, 1, 1
    // cut after the first; 1, 1, 1, 5 cut after the third, where the bound ends the loop.
    for (; cut < box.samples.size() - 1; ++cut) {
      run += box.samples[cut - 1].weight;
      if (run >= total / 2) break;
    }
    Box upper;
    upper.samples.assign(box.samples.begin() + static_cast<ptrdiff_t>(cut), box.samples.end());
    box.samples.resize(cut);
    box.Measure();
    upper.Measure();
    // This may move the boxes in memory, so the reference box must not be used after it.
    boxes.push_back(std::move(upper));
  }

  std::vector<Centre> centres;
  for (const SkinColour& s : kSkinStaticColours) {
    Centre c;
    c.c[0] = s.red, c.c[1] = s.green, c.c[2] = s.blue;
    c.fixed = true;
    centres.push_back(c);
  }
  for (const Box& box : boxes) centres.push_back(box.Mean());

  // Weighted k-means; the static colours take their share of samples but never move.
  std::vector<int> owner(samples.size(), 0);
  for (int pass = 0; pass < 12; ++pass) {
    for (size_t i = 0; i < samples.size(); ++i) {
      float best = 1e30f;
      for (size_t c = 0; c < centres.size(); ++c) {
        const float d = Distance(samples[i].c, centres[c].c);
        // A tie keeps the earlier centre, so static colours win over free ones.
        if (d < best) best = d, owner[i] = static_cast<int>(c);
      }
    }
    std::vector<Centre> sums(centres.size());
    std::vector<double> weights(centres.size(), 0);
    for (size_t i = 0; i < samples.size(); ++i) {
      for (int k = 0; k < 3; ++k) sums[owner[i]].c[k] += samples[i].weight * samples[i].c[k];
      weights[owner[i]] += samples[i].weight;
    }
    for (size_t c = 0; c < centres.size(); ++c) {
      // A centre that owns no samples stays where it was, which also avoids dividing by 0.
      if (centres[c].fixed || weights[c] <= 0) continue;
      for (int k = 0; k < 3; ++k) centres[c].c[k] = sums[c].c[k] / weights[c];
    }
  }

  SkinPalette palette{};
  for (int i = 0; i < 20; ++i) {
    const SkinColour& s = kSkinStaticColours[i];
    palette[SkinStaticColourEntry(i)] = {s.red, s.green, s.blue};
  }
  for (int i = 0; i < kFree; ++i) {
    // Centres hold the 20 static colours first, then the boxes, so free entry i reads centre i +
    // 20. With 50 boxes, entries from i = 50 on repeat the first static colour.
    const Centre& c = i + 20 < static_cast<int>(centres.size()) ? centres[i + 20] : centres[0];
    palette[kSkinFirstFreeColour + i] = {ToByte(float(c.c[0])), ToByte(float(c.c[1])), ToByte(float(c.c[2]))};
  }
  return palette;
}

uint8_t PaletteMapper::Index(Rgb c) {
  const uint8_t r = ToByte(c.r), g = ToByte(c.g), b = ToByte(c.b);
  const uint32_t key = uint32_t{r} << 16 | uint32_t{g} << 8 | b;
  auto it = cache_.find(key);
  if (it != cache_.end()) return it->second;
  const float v[3] = {float(r), float(g), float(b)};
  float best = 1e30f;
  int index = 0;
  for (int i = 0; i < 256; ++i) {
    const double p[3] = {double(palette_[i].r), double(palette_[i].g), double(palette_[i].b)};
    const float d = Distance(v, p);
    if (d < best) best = d, index = i;
  }
  cache_[key] = static_cast<uint8_t>(index);
  return static_cast<uint8_t>(index);
}

std::vector<uint8_t> PaletteMapper::Map(const Canvas& picture) {
  std::vector<uint8_t> out(static_cast<size_t>(picture.Width()) * picture.Height());
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x)
      out[static_cast<size_t>(y) * picture.Width() + x] = Index(picture.At(x, y));
  return out;
}
