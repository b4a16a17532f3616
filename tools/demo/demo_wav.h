// The WAV files of the demo generators: 16-bit integer PCM at 44100 Hz.
// Standard library only: where no native build tree exists, the demo scripts
// compile a generator on its own with `c++ -I.` from the project root.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

constexpr int kDemoRate = 44100;

// A sample as 16-bit PCM: clamped to -1..1, then rounded to the nearest of
// 32767 steps a side.
inline int16_t toPcm16(double v) {
  if (v > 1.0) v = 1.0;
  if (v < -1.0) v = -1.0;
  return static_cast<int16_t>(std::lround(v * 32767.0));
}

// Writes interleaved samples of `channels` channels; false when the file
// cannot be written in full.
inline bool writeWav16(const char* path, const std::vector<int16_t>& interleaved, int channels) {
  std::vector<uint8_t> out;
  auto put16 = [&out](uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto put32 = [&put16](uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  const uint32_t count = static_cast<uint32_t>(channels);
  const uint32_t dataBytes = static_cast<uint32_t>(interleaved.size() * 2);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  put32(36 + dataBytes);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(16);
  put16(1);  // integer PCM
  put16(count);
  put32(kDemoRate);
  put32(kDemoRate * count * 2);  // bytes per second
  put16(count * 2);              // bytes per frame
  put16(16);                     // bits per sample
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  put32(dataBytes);
  for (int16_t s : interleaved) put16(static_cast<uint16_t>(s));
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
  return std::fclose(file) == 0 && written;
}

// The same for samples in floating point, converted by toPcm16.
inline bool writeWav16(const char* path, const std::vector<float>& interleaved, int channels) {
  std::vector<int16_t> pcm;
  pcm.reserve(interleaved.size());
  for (float s : interleaved) pcm.push_back(toPcm16(s));
  return writeWav16(path, pcm, channels);
}
