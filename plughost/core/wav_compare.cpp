/*
 * Accumulates, channel by channel, how far two blocks of samples are apart, and parses the limit
 * such a difference can be held against. Blocks add to the same per-channel totals, so they must
 * arrive in ascending frame order for the first difference to be the earliest one.
 */
#include "plughost/core/wav_compare.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

double ChannelDifference::rms() const {
  return samples == 0 ? 0.0 : std::sqrt(sumSquares / static_cast<double>(samples));
}

void WavComparison::add(const double* const* a, const double* const* b, uint32_t frames, uint64_t start,
                        float* const* difference) {
  for (std::size_t c = 0; c < channels_.size(); ++c) {
    ChannelDifference& channel = channels_[c];
    for (uint32_t i = 0; i < frames; ++i) {
      const double x = a[c][i];
      const double y = b[c][i];
      double d = 0.0;
      // Comparing bits makes two equal NaNs identical, while 0.0 and -0.0 differ with a magnitude
      // of 0.
      if (std::memcmp(&x, &y, sizeof(double)) == 0) {
        ++channel.identical;
      } else {
        if (!channel.differs) {
          channel.differs = true;
          channel.firstDifference = start + i;
        }
        d = x - y;
        // A non-finite sample on either side is as far as samples get apart.
        const double magnitude = std::isfinite(d) ? std::fabs(d) : std::numeric_limits<double>::infinity();
        // Strictly greater, so the earliest frame keeps the record on a tie.
        if (magnitude > channel.largest) {
          channel.largest = magnitude;
          channel.largestFrame = start + i;
        }
        // One infinite magnitude makes the sum, and with it rms(), infinite for the channel.
        channel.sumSquares += magnitude * magnitude;
      }
      if (difference != nullptr) difference[c][i] = static_cast<float>(d);
    }
    channel.samples += frames;
  }
}

double WavComparison::largest() const {
  double largest = 0.0;
  for (const ChannelDifference& channel : channels_) largest = std::fmax(largest, channel.largest);
  return largest;
}

bool parseTolerance(const std::string& text, double& tolerance) {
  std::string number = text;
  bool decibels = false;
  if (number.size() > 2) {
    const std::string unit = number.substr(number.size() - 2);
    if (unit == "dB" || unit == "db" || unit == "DB") {
      decibels = true;
      number.erase(number.size() - 2);
      while (!number.empty() && number.back() == ' ') number.pop_back();
    }
  }
  // strtod would accept hexadecimal, "nan", "inf" and leading white space; these tests refuse them
  // beforehand.
  if (number.empty() || number.find_first_of("xXnN") != std::string::npos || std::isspace(static_cast<unsigned char>(number[0]))) {
    return false;
  }
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(number.c_str(), &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(value)) return false;
  if (decibels) {
    // "-120dB" gives 10^(-120/20) = 0.000001. Negative levels are fine here; only plain values
    // must not be below zero.
    tolerance = std::pow(10.0, value / 20.0);
    return std::isfinite(tolerance);
  }
  if (value < 0.0) return false;
  tolerance = value;
  return true;
}
