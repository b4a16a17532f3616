// Builds WAV files byte by byte for the host's tests, including the broken
// ones no writer would produce.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace wavbytes {

using Bytes = std::vector<uint8_t>;

// Little-endian, low byte first. Bits above the low 16 are dropped, which put32 relies on when it
// passes its whole value for the lower half.
inline void put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void put32(Bytes& b, uint32_t v) {
  put16(b, v);
  put16(b, v >> 16);
}

// `id` must hold at least four characters. The size field leaves out the pad byte: a 3-byte body
// gives size 3 but 12 bytes in all (4 + 4 + 3 + 1).
inline Bytes chunk(const char* id, const Bytes& body, bool pad = true) {
  Bytes b(id, id + 4);
  put32(b, static_cast<uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  if (pad && (body.size() & 1)) b.push_back(0);
  return b;
}

// Fields go into the header unchecked, so a test can make them contradict each other.
struct Format {
  uint16_t tag = 1;  // 1 PCM, 3 float, 0xFFFE extensible
  uint16_t channels = 1;
  uint32_t rate = 44100;
  uint16_t bits = 16;
  int32_t blockAlign = -1;  // -1: channels * bits / 8
  uint16_t subTag = 1;      // extensible only
  uint16_t validBits = 0;   // extensible only; 0: bits
  bool badGuid = false;     // extensible only
};

inline Bytes formatBody(const Format& f) {
  Bytes b;
  put16(b, f.tag);
  put16(b, f.channels);
  put32(b, f.rate);
  // Stereo at 16 bits gives 2 * 16 / 8 = 4. An explicit 0 is kept, and makes the byte rate 0 too.
  const uint32_t align = f.blockAlign >= 0 ? static_cast<uint32_t>(f.blockAlign) : f.channels * f.bits / 8u;
  put32(b, f.rate * align);
  put16(b, align);
  put16(b, f.bits);
  if (f.tag == 0xFFFE) {
    // Counts the extension bytes after this field: 2 + 4 + 2 + 14 = 22.
    put16(b, 22);
    put16(b, f.validBits ? f.validBits : f.bits);
    put32(b, f.channels == 2 ? 3 : 4);  // channel mask
    put16(b, f.subTag);
    // Follows subTag to complete the 16-byte sub-format GUID; badGuid alters only the last byte.
    const uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                              0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, f.badGuid ? uint8_t(0x72) : uint8_t(0x71)};
    b.insert(b.end(), tail, tail + 14);
  }
  return b;
}

inline Bytes riff(const std::vector<Bytes>& chunks) {
  Bytes body = {'W', 'A', 'V', 'E'};
  for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
  // The size covers "WAVE" and every chunk with its header and padding.
  return chunk("RIFF", body, false);
}

// Interleaved samples, given as integers (PCM) or floats, encoded per format.
inline Bytes pcmData(const std::vector<int32_t>& samples, int bits) {
  Bytes b;
  for (int32_t s : samples) {
    const uint32_t v = static_cast<uint32_t>(s);
    // Keeps the low bytes, so -2 at 24 bits becomes FE FF FF. 8-bit samples get no offset here.
    for (int byte = 0; byte < bits / 8; ++byte) b.push_back(static_cast<uint8_t>(v >> (8 * byte)));
  }
  return b;
}

inline Bytes floatData(const std::vector<float>& samples) {
  Bytes b;
  for (float s : samples) {
    uint32_t v;
    // Copies the bit pattern, not the value: 1.0f is stored as 00 00 80 3F.
    std::memcpy(&v, &s, 4);
    put32(b, v);
  }
  return b;
}

inline Bytes wav(const Format& f, const Bytes& data) {
  return riff({chunk("fmt ", formatBody(f)), chunk("data", data)});
}

inline bool writeFile(const std::string& path, const Bytes& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Closes even after a short write, and counts a failed final flush as failure.
  return std::fclose(file) == 0 && ok;
}

// A file that cannot be opened gives the same empty result as an empty one.
inline Bytes readFile(const std::string& path) {
  Bytes bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  uint8_t buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(file);
  return bytes;
}

}  // namespace wavbytes
