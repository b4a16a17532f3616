// Writes the ducker example's source material as 16-bit WAV files at
// 44100 Hz: a stereo programme of music-like tones (a chord progression with
// bass, pads and a panned arpeggio) and a mono key of speech-like bursts
// (voiced syllables in phrases, with pauses in between long enough for the
// ducking to let go).
//
//   gen_demo_signals PROGRAMME.wav KEY.wav
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "tools/demo/demo_wav.h"

namespace {

constexpr int kRate = kDemoRate;
constexpr double kSeconds = 16.0;
constexpr double kPi = 3.14159265358979323846;

// The channels, interleaved, as one 16-bit PCM file.
bool writeWav(const char* path, const std::vector<std::vector<float>>& channels) {
  std::vector<int16_t> pcm;
  pcm.reserve(channels.size() * channels[0].size());
  for (size_t i = 0; i < channels[0].size(); ++i)
    for (const auto& channel : channels) pcm.push_back(toPcm16(channel[i]));
  return writeWav16(path, pcm, static_cast<int>(channels.size()));
}

double noteFrequency(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// A tone with a few decaying partials, added into `out` from `start` s.
void addTone(std::vector<float>& out, double start, double length, double frequency,
             double amplitude, double brightness) {
  const size_t first = static_cast<size_t>(start * kRate);
  const size_t count = static_cast<size_t>(length * kRate);
  double weights[5];
  for (int k = 1; k <= 5; ++k) weights[k - 1] = std::pow(brightness, k - 1) / k;
  for (size_t n = 0; n < count && first + n < out.size(); ++n) {
    const double t = static_cast<double>(n) / kRate;
    const double attack = t < 0.01 ? t / 0.01 : 1.0;
    const double release = t > length - 0.05 ? (length - t) / 0.05 : 1.0;
    const double decay = std::exp(-t * 1.5);
    double sample = 0.0;
    for (int k = 1; k <= 5; ++k) {
      sample += weights[k - 1] * std::sin(2.0 * kPi * frequency * k * t);
    }
    out[first + n] += static_cast<float>(amplitude * attack * release * decay * sample);
  }
}

void makeProgramme(std::vector<float>& left, std::vector<float>& right) {
  // C major, A minor, F major, G major: two seconds each, twice.
  const int chords[4][3] = {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}};
  for (int bar = 0; bar < 8; ++bar) {
    const int* chord = chords[bar % 4];
    const double start = bar * 2.0;
    addTone(left, start, 2.0, noteFrequency(chord[0] - 24), 0.20, 0.5);
    addTone(right, start, 2.0, noteFrequency(chord[0] - 24), 0.20, 0.5);
    for (int v = 0; v < 3; ++v) {
      addTone(v == 2 ? right : left, start, 2.0, noteFrequency(chord[v]), 0.06, 0.6);
      addTone(v == 0 ? right : left, start, 2.0, noteFrequency(chord[v]), 0.04, 0.6);
    }
    // The arpeggio: eighth notes at 120 beats per minute, alternately panned.
    for (int step = 0; step < 8; ++step) {
      const int note = chord[step % 3] + 12 * (step / 3 % 2 + 1) - 12;
      addTone(step % 2 == 0 ? left : right, start + step * 0.25, 0.24, noteFrequency(note), 0.09,
              0.3);
    }
  }
}

// One voiced syllable: a pulse train at a gliding pitch through two
// resonators (formants), under a smooth envelope.
void addSyllable(std::vector<float>& out, double start, double length, double pitch,
                 double formant1, double formant2) {
  const size_t first = static_cast<size_t>(start * kRate);
  const size_t count = static_cast<size_t>(length * kRate);
  double phase = 0.0;
  double y1[2] = {0.0, 0.0}, y2[2] = {0.0, 0.0};
  const double r = std::exp(-kPi * 90.0 / kRate);  // 90 Hz bandwidth
  const double c1 = 2.0 * r * std::cos(2.0 * kPi * formant1 / kRate);
  const double c2 = 2.0 * r * std::cos(2.0 * kPi * formant2 / kRate);
  for (size_t n = 0; n < count && first + n < out.size(); ++n) {
    const double t = static_cast<double>(n) / length / kRate;
    const double f0 = pitch * (1.1 - 0.2 * t);
    phase += f0 / kRate;
    double pulse = 0.0;
    if (phase >= 1.0) {
      phase -= 1.0;
      pulse = 1.0;
    }
    const double a = pulse + c1 * y1[0] - r * r * y1[1];
    y1[1] = y1[0];
    y1[0] = a;
    const double b = pulse + c2 * y2[0] - r * r * y2[1];
    y2[1] = y2[0];
    y2[0] = b;
    const double envelope = std::sin(kPi * t);
    out[first + n] += static_cast<float>(0.03 * envelope * envelope * (a + 0.6 * b));
  }
}

void makeKey(std::vector<float>& key) {
  // Phrases (start s, syllables); silence between them.
  const struct {
    double start;
    int syllables;
  } phrases[] = {{2.0, 9}, {7.0, 5}, {11.0, 11}};
  const double formants[][2] = {{730, 1090}, {270, 2290}, {530, 1840}, {570, 840}, {440, 1020}};
  unsigned seed = 1;
  for (const auto& phrase : phrases) {
    double t = phrase.start;
    for (int s = 0; s < phrase.syllables; ++s) {
      seed = seed * 1103515245u + 12345u;
      const double length = 0.14 + (seed >> 16) % 120 / 1000.0;
      const double* f = formants[(seed >> 8) % 5];
      addSyllable(key, t, length, 120.0 + (seed >> 4) % 40, f[0], f[1]);
      t += length + 0.03 + (seed >> 12) % 50 / 1000.0;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PROGRAMME.wav KEY.wav\n", argv[0]);
    return 2;
  }
  const size_t frames = static_cast<size_t>(kSeconds * kRate);
  std::vector<float> left(frames), right(frames), key(frames);
  makeProgramme(left, right);
  makeKey(key);
  if (!writeWav(argv[1], {left, right})) {
    std::fprintf(stderr, "gen_demo_signals: cannot write %s\n", argv[1]);
    return 1;
  }
  if (!writeWav(argv[2], {key})) {
    std::fprintf(stderr, "gen_demo_signals: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
