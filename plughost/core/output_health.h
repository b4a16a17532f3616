// The health of a render's output, channel by channel: peak and RMS level,
// samples beyond full scale (|x| > 1) and samples that are not finite. The
// process command checks every output with it. Portable.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "plughost/core/wav_file.h"

struct ChannelHealth {
  double peak = 0.0;        // largest |x| of the finite samples
  double sumSquares = 0.0;  // of the finite samples
  uint64_t samples = 0;
  uint64_t beyondFullScale = 0;
  uint64_t nonFinite = 0;
  uint64_t firstNonFinite = 0;  // frame, when nonFinite > 0

  // RMS of the finite samples (0 when there are none).
  double rms() const;
};

class OutputHealth {
 public:
  explicit OutputHealth(int32_t channels) : channels_(static_cast<std::size_t>(channels)) {}
  // Counts `frames` frames of each channel, the first of them frame `start`.
  void add(const float* const* channels, uint32_t frames, uint64_t start);
  const std::vector<ChannelHealth>& channels() const { return channels_; }
  uint64_t nonFinite() const;
  // The channel of the earliest non-finite sample (-1: none).
  int32_t firstNonFiniteChannel() const;
  // The report: a heading, then one line per channel. For PCM output the
  // samples beyond full scale are said to be clipped, and non-finite ones
  // written as 0.
  void report(std::ostream& out, SampleEncoding encoding) const;

 private:
  std::vector<ChannelHealth> channels_;
};

// A level in dBFS (full scale 1.0) with one decimal, "-inf" for silence.
std::string decibelsText(double level);
