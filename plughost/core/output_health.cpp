/*
 * Keeps running level statistics for each channel and turns them into text. add() folds a block
 * into sums, counts and maxima, so no samples are stored, and the queries and report() only read
 * those records. Blocks need to arrive in rising frame order, because the first non-finite frame
 * is the first one met, not the lowest.
 */
#include "plughost/core/output_health.h"

#include <cmath>
#include <cstdio>

// Non-finite samples are left out of the divisor as well as the sum: 4 samples, one of them NaN,
// with sumSquares 0.75 give sqrt(0.75 / 3) = 0.5.
double ChannelHealth::rms() const {
  const uint64_t finite = samples - nonFinite;
  return finite == 0 ? 0.0 : std::sqrt(sumSquares / static_cast<double>(finite));
}

void OutputHealth::add(const float* const* channels, uint32_t frames, uint64_t start) {
  for (std::size_t c = 0; c < channels_.size(); ++c) {
    ChannelHealth& health = channels_[c];
    const float* samples = channels[c];
    for (uint32_t i = 0; i < frames; ++i) {
      const double x = samples[i];
      if (!std::isfinite(x)) {
        if (health.nonFinite++ == 0) health.firstNonFinite = start + i;
        // One NaN or infinity added to sumSquares would spoil it for the rest of the render.
        continue;
      }
      const double magnitude = std::fabs(x);
      if (magnitude > health.peak) health.peak = magnitude;
      if (magnitude > 1.0) ++health.beyondFullScale;
      health.sumSquares += x * x;
    }
    health.samples += frames;
  }
}

uint64_t OutputHealth::nonFinite() const {
  uint64_t total = 0;
  for (const ChannelHealth& health : channels_) total += health.nonFinite;
  return total;
}

int32_t OutputHealth::firstNonFiniteChannel() const {
  int32_t first = -1;
  for (std::size_t c = 0; c < channels_.size(); ++c) {
    if (channels_[c].nonFinite == 0) continue;
    // The strict comparison gives a tie to the lowest channel.
    if (first < 0 || channels_[c].firstNonFinite < channels_[first].firstNonFinite) first = static_cast<int32_t>(c);
  }
  return first;
}

std::string decibelsText(double level) {
  // Written as a negation so that NaN also takes this way out, before log10. A level of 0.5 gives
  // "-6.0".
  if (!(level > 0.0)) return "-inf";
  char text[32];
  std::snprintf(text, sizeof(text), "%.1f", 20.0 * std::log10(level));
  return text;
}

void OutputHealth::report(std::ostream& out, SampleEncoding encoding) const {
  const bool pcm = encoding != SampleEncoding::kFloat32;
  out << "output health:\n";
  for (std::size_t c = 0; c < channels_.size(); ++c) {
    const ChannelHealth& health = channels_[c];
    char line[256];
    std::snprintf(line, sizeof(line), "  channel %zu  peak %s dBFS  RMS %s dBFS  beyond full scale %llu", c,
                  decibelsText(health.peak).c_str(), decibelsText(health.rms()).c_str(),
                  static_cast<unsigned long long>(health.beyondFullScale));
    out << line;
    if (pcm && health.beyondFullScale > 0) out << " (clipped in the " << encodingName(encoding) << " file)";
    out << "  non-finite " << health.nonFinite;
    if (health.nonFinite > 0) {
      out << " (first at frame " << health.firstNonFinite << (pcm ? "; written as 0" : "") << ")";
    }
    out << "\n";
  }
}
