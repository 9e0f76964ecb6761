// Reads an Ogg Opus file back with libopusfile: its comments, its length and its decoded PCM (48 kHz).
#pragma once

#include <opus/opusfile.h>

#include <map>
#include <string>
#include <vector>

namespace opus_test {

struct OpusFileFacts {
  bool opened = false;
  int channels = 0;
  int64_t samples = 0;  // per channel, at 48 kHz, after the pre-skip
  std::map<std::string, std::string> comments;
  std::string vendor;
  std::vector<float> pcm;  // interleaved
};

inline OpusFileFacts ReadOpusFile(const std::string& path) {
  OpusFileFacts facts;
  int error = 0;
  OggOpusFile* file = op_open_file(path.c_str(), &error);
  if (!file) return facts;
  facts.opened = true;
  facts.channels = op_channel_count(file, -1);
  facts.samples = op_pcm_total(file, -1);
  if (const OpusTags* tags = op_tags(file, -1)) {
    facts.vendor = tags->vendor ? tags->vendor : "";
    for (int i = 0; i < tags->comments; ++i) {
      const std::string c(tags->user_comments[i], static_cast<size_t>(tags->comment_lengths[i]));
      const size_t eq = c.find('=');
      if (eq != std::string::npos) facts.comments[c.substr(0, eq)] = c.substr(eq + 1);
    }
  }
  std::vector<float> chunk(11520);
  for (;;) {
    const int n = op_read_float(file, chunk.data(), static_cast<int>(chunk.size()), nullptr);
    if (n <= 0) break;
    facts.pcm.insert(facts.pcm.end(), chunk.begin(), chunk.begin() + n * facts.channels);
  }
  op_free(file);
  return facts;
}

}  // namespace opus_test
