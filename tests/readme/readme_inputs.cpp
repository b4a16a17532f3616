// Writes the files that README's examples name, as 16-bit WAV files at
// 44100 Hz, into the current folder:
//   song.wav   stereo programme, 10 s: a chord of soft tones, panned apart
//   voice.wav  stereo key, 10 s: speech-like phrases from 2 s to 4 s and
//              from 6 s to 8 s, well above the ducker's thresholds
//   mix.wav    stereo mix, 8 s: tones hard left, hard right and in the middle
//   mono.wav   mono phrase, 4 s
// Standard library only, so the README test compiles it on its own.
#include <cmath>
#include <cstdio>
#include <vector>

#include "tools/demo/demo_wav.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Stereo {
  std::vector<float> left, right;
  explicit Stereo(double seconds)
      : left(static_cast<size_t>(seconds * kDemoRate)), right(left.size()) {}
};

// A tone of a few partials under a slow swell, added at the given gains.
void addTone(Stereo& out, double frequency, double amplitude, double leftGain, double rightGain) {
  for (size_t n = 0; n < out.left.size(); ++n) {
    const double t = static_cast<double>(n) / kDemoRate;
    const double swell = 0.75 + 0.25 * std::sin(2.0 * kPi * 0.3 * t);
    double s = 0.0;
    for (int k = 1; k <= 4; ++k) s += std::sin(2.0 * kPi * frequency * k * t) / (k * k);
    s *= amplitude * swell;
    out.left[n] += static_cast<float>(s * leftGain);
    out.right[n] += static_cast<float>(s * rightGain);
  }
}

// Voiced syllables (a 140 Hz buzz shaped by four syllables a second)
// between `start` and `end` seconds.
void addPhrase(Stereo& out, double start, double end) {
  for (size_t n = 0; n < out.left.size(); ++n) {
    const double t = static_cast<double>(n) / kDemoRate;
    if (t < start || t >= end) continue;
    const double syllable = std::pow(std::sin(kPi * 4.0 * (t - start)), 2.0);
    double s = 0.0;
    for (int k = 1; k <= 12; ++k) s += std::sin(2.0 * kPi * 140.0 * k * t) / k;
    s *= 0.25 * syllable;
    out.left[n] += static_cast<float>(s);
    out.right[n] += static_cast<float>(s * 0.9);
  }
}

bool write(const char* path, const Stereo& s) {
  std::vector<float> interleaved;
  interleaved.reserve(2 * s.left.size());
  for (size_t n = 0; n < s.left.size(); ++n) {
    interleaved.push_back(s.left[n]);
    interleaved.push_back(s.right[n]);
  }
  return writeWav16(path, interleaved, 2);
}

}  // namespace

int main() {
  Stereo song(10.0);
  addTone(song, 220.0, 0.2, 1.0, 0.4);
  addTone(song, 277.2, 0.15, 0.4, 1.0);
  addTone(song, 329.6, 0.15, 0.7, 0.7);

  Stereo voice(10.0);
  addPhrase(voice, 2.0, 4.0);
  addPhrase(voice, 6.0, 8.0);

  Stereo mix(8.0);
  addTone(mix, 196.0, 0.25, 1.0, 0.0);
  addTone(mix, 523.3, 0.2, 0.0, 1.0);
  addTone(mix, 392.0, 0.15, 0.6, 0.6);

  Stereo phrase(4.0);
  addTone(phrase, 261.6, 0.3, 1.0, 1.0);

  bool ok = write("song.wav", song) && write("voice.wav", voice) && write("mix.wav", mix) &&
            writeWav16("mono.wav", phrase.left, 1);
  if (!ok) std::fprintf(stderr, "readme_inputs: cannot write the files\n");
  return ok ? 0 : 1;
}
