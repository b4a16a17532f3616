// The arithmetic of `plughost compare`: per channel, how two renders of the
// same length differ. Samples are compared as exact values (see
// WavReader::read for doubles); a sample is identical when both files hold
// the same value with the same bits. Portable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ChannelDifference {
  double largest = 0.0;       // largest |a - b|; infinite where one side is not finite
  uint64_t largestFrame = 0;  // first frame with the largest difference
  double sumSquares = 0.0;
  uint64_t samples = 0;
  uint64_t identical = 0;
  bool differs = false;
  uint64_t firstDifference = 0;  // frame, when differs

  double rms() const;  // of a - b over all samples
};

class WavComparison {
 public:
  explicit WavComparison(int32_t channels) : channels_(static_cast<std::size_t>(channels)) {}
  // Compares `frames` frames of each channel, the first of them frame
  // `start`. With `difference` non-null it receives a - b per channel (0
  // where the samples are identical).
  void add(const double* const* a, const double* const* b, uint32_t frames, uint64_t start,
           float* const* difference);
  const std::vector<ChannelDifference>& channels() const { return channels_; }
  // The largest difference over all channels.
  double largest() const;

 private:
  std::vector<ChannelDifference> channels_;
};

// --tolerance: an absolute value ("0.001", "1e-6") or a level in dB
// relative to full scale ("-120dB", also "-120 dB"). False for anything
// else, negative values included.
bool parseTolerance(const std::string& text, double& tolerance);
