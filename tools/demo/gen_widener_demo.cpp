// Writes the source material of the widener's demo: a stereo scene whose
// instruments sit at different places in the image, and a mono phrase for
// the pseudo-stereo mode. 16-bit PCM WAV, 44100 Hz, a few seconds each.
//
//   gen_widener_demo STEREO.wav MONO.wav
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "tools/demo/demo_wav.h"

namespace {

const int kRate = kDemoRate;
const double kPi = 3.141592653589793;

// A plucked note: a few harmonics under an exponential decay.
double pluck(double t, double frequency) {
  if (t < 0.0) return 0.0;
  const double envelope = std::exp(-3.0 * t) * (1.0 - std::exp(-200.0 * t));
  double sum = 0.0;
  for (int h = 1; h <= 6; ++h) sum += std::sin(2.0 * kPi * frequency * h * t) / (h * h);
  return envelope * sum;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s STEREO.wav MONO.wav\n", argv[0]);
    return 2;
  }
  const int frames = kRate * 6;
  const double notes[] = {220.0, 277.18, 329.63, 440.0, 329.63, 277.18};
  // Each note sits at its own place between left (-1) and right (+1).
  const double pans[] = {-0.9, -0.4, 0.0, 0.4, 0.9, 0.2};

  std::vector<float> stereo(static_cast<std::size_t>(frames) * 2);
  std::vector<float> mono(static_cast<std::size_t>(frames));
  uint32_t noise = 12345;
  for (int i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    double left = 0.0, right = 0.0, centre = 0.0;
    for (int n = 0; n < 6; ++n) {
      const double v = pluck(t - n * 0.9, notes[n]) + pluck(t - n * 0.9 - 0.45, notes[n] * 1.5);
      const double angle = (pans[n] + 1.0) * kPi / 4.0;
      left += v * std::cos(angle);
      right += v * std::sin(angle);
      centre += v;
    }
    // A soft hiss on both sides, uncorrelated, so the width is audible in it.
    noise = noise * 1664525u + 1013904223u;
    const double hissL = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.02;
    noise = noise * 1664525u + 1013904223u;
    const double hissR = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.02;
    stereo[2 * static_cast<std::size_t>(i)] = static_cast<float>(0.3 * left + hissL);
    stereo[2 * static_cast<std::size_t>(i) + 1] = static_cast<float>(0.3 * right + hissR);
    mono[static_cast<std::size_t>(i)] = static_cast<float>(0.3 * centre);
  }
  if (!writeWav16(argv[1], stereo, 2) || !writeWav16(argv[2], mono, 1)) {
    std::fprintf(stderr, "gen_widener_demo: cannot write the output files\n");
    return 1;
  }
  return 0;
}
