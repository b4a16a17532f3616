// Writes the spatializer's demo source: a 16-bit stereo WAV at 44100 Hz whose
// sounds sit hard left, hard right and in the middle, so the crossfeed's
// pull of each side towards the other is easy to hear on headphones.
// Standard library only; run on the build machine.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "tools/demo/demo_wav.h"

namespace {

constexpr int kRate = kDemoRate;
constexpr double kPi = 3.14159265358979323846;

// A plucked note: a few harmonics under an exponential decay.
double pluck(double t, double frequency) {
  if (t < 0.0) return 0.0;
  double s = 0.0;
  for (int h = 1; h <= 4; ++h) s += std::sin(2.0 * kPi * frequency * h * t) / (h * h);
  return s * std::exp(-6.0 * t);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT.wav\n", argv[0]);
    return 2;
  }
  const int frames = kRate * 6;
  std::vector<int16_t> samples(static_cast<std::size_t>(frames) * 2);
  uint32_t noise = 1u;
  const double notes[] = {220.0, 277.18, 329.63, 440.0};
  for (int i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    // Left: a rising arpeggio, one note every half second, for the first four seconds.
    double left = 0.0;
    for (int k = 0; k < 8; ++k) left += pluck(t - 0.5 * k, notes[k % 4]);
    left *= t < 4.0 ? 0.3 : 0.0;
    // Right: short noise ticks on every eighth of a second from the second second on.
    noise = noise * 1664525u + 1013904223u;
    const double white = static_cast<double>(static_cast<int32_t>(noise)) / 2147483648.0;
    const double sinceTick = std::fmod(t, 0.125);
    double right = t >= 2.0 ? 0.25 * white * std::exp(-60.0 * sinceTick) : 0.0;
    // Middle: a low hum in both channels for the last two seconds.
    const double middle = t >= 4.0 ? 0.2 * std::sin(2.0 * kPi * 110.0 * t) : 0.0;
    left += middle;
    right += middle;
    samples[2 * i] = toPcm16(left);
    samples[2 * i + 1] = toPcm16(right);
  }

  if (!writeWav16(argv[1], samples, 2)) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
