// Writes the spatializer's demo source: a 16-bit stereo WAV at 44100 Hz whose
// sounds sit hard left, hard right and in the middle, so the crossfeed's
// pull of each side towards the other is easy to hear on headphones.
// Standard library only; run on the build machine.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

void put16(std::FILE* f, uint16_t v) {
  std::fputc(v & 0xFF, f);
  std::fputc(v >> 8, f);
}

void put32(std::FILE* f, uint32_t v) {
  put16(f, static_cast<uint16_t>(v & 0xFFFF));
  put16(f, static_cast<uint16_t>(v >> 16));
}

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
    samples[2 * i] = static_cast<int16_t>(std::lround(32767.0 * std::fmax(-1.0, std::fmin(1.0, left))));
    samples[2 * i + 1] =
        static_cast<int16_t>(std::lround(32767.0 * std::fmax(-1.0, std::fmin(1.0, right))));
  }

  std::FILE* f = std::fopen(argv[1], "wb");
  if (f == nullptr) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
  std::fputs("RIFF", f);
  put32(f, 36 + dataBytes);
  std::fputs("WAVEfmt ", f);
  put32(f, 16);
  put16(f, 1);  // integer PCM
  put16(f, 2);  // channels
  put32(f, kRate);
  put32(f, kRate * 4);  // bytes per second
  put16(f, 4);          // bytes per frame
  put16(f, 16);         // bits per sample
  std::fputs("data", f);
  put32(f, dataBytes);
  for (int16_t s : samples) put16(f, static_cast<uint16_t>(s));
  const bool ok = std::fclose(f) == 0;
  return ok ? 0 : 1;
}
