// Reading and writing WAV files for offline rendering: 8-, 16-, 24- and
// 32-bit integer PCM and 32- and 64-bit float are read, 16- and 24-bit PCM
// and 32-bit float written, plain and extensible headers. Samples cross
// this interface as one float array per channel, full scale at +-1.0.
// Portable: no platform headers, so the parsing runs under the sanitizers of
// the native build too.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

enum class SampleEncoding {
  kPcm16,
  kPcm24,
  kPcm32,
  kFloat32,
  kPcm8,     // read only: unsigned, 128 is silence
  kFloat64,  // read only
};

// The most channels a file may have: far more than any module takes, few
// enough that buffers per channel stay small.
constexpr int32_t kMostWavChannels = 1024;

// "pcm8", "pcm16", "pcm24", "pcm32", "float32" or "float64".
const char* encodingName(SampleEncoding encoding);

struct WavFormat {
  int32_t channels = 0;
  uint32_t sampleRate = 0;
  SampleEncoding encoding = SampleEncoding::kFloat32;
  bool extensible = false;  // the header was WAVE_FORMAT_EXTENSIBLE
};

// Streams the sample frames of one WAV file. Every failure leaves a one-line
// reason in error() and makes open/read answer false.
class WavReader {
 public:
  WavReader() = default;
  ~WavReader();
  WavReader(const WavReader&) = delete;
  WavReader& operator=(const WavReader&) = delete;

  // Parses the header. As sox does, a data chunk shorter than it declares
  // is read up to the end of the file with a warning (a recorder that
  // crashed leaves such files), and a data size of 0 or 0xFFFFFFFF (a
  // header written before the length was known) means "to the end of the
  // file". `-` reads standard input (copied to a temporary file first).
  bool open(const std::string& path);
  // What open() found odd but read anyway, one sentence each.
  const std::vector<std::string>& warnings() const { return warnings_; }
  const WavFormat& format() const { return format_; }
  // Sample frames in the data chunk.
  uint32_t frames() const { return frames_; }
  // Reads up to `count` frames into format().channels arrays, continuing
  // where the last call stopped; `done` receives the frames read (fewer only
  // at the end of the data).
  bool read(float* const* channels, uint32_t count, uint32_t& done);
  // The same as exact values: 32-bit integer samples keep all their bits.
  bool read(double* const* channels, uint32_t count, uint32_t& done);
  const std::string& error() const { return error_; }

 private:
  bool fail(const std::string& why);
  bool parseFormat(const uint8_t* body, uint32_t size);
  template <typename Sample>
  bool readAs(Sample* const* channels, uint32_t count, uint32_t& done);

  void close();

  std::FILE* file_ = nullptr;
  std::string spool_;  // the temporary copy of standard input, removed on close
  std::vector<std::string> warnings_;
  WavFormat format_;
  uint32_t blockAlign_ = 0;
  uint32_t frames_ = 0;
  uint32_t position_ = 0;
  std::vector<uint8_t> buffer_;
  std::string error_;
};

// Writes a WAV file frame by frame; finish() completes the header. A writer
// that is destroyed unfinished leaves whatever it wrote, so callers write to
// a temporary name and rename only after finish() succeeded.
class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Encodings written: pcm16, pcm24 (plain PCM header) and float32 (float
  // header with a fact chunk).
  bool open(const std::string& path, int32_t channels, uint32_t sampleRate,
            SampleEncoding encoding);
  bool write(const float* const* channels, uint32_t count);
  bool finish();
  const std::string& error() const { return error_; }

 private:
  bool fail(const std::string& why);
  void close();

  std::FILE* file_ = nullptr;
  int32_t channels_ = 0;
  SampleEncoding encoding_ = SampleEncoding::kFloat32;
  uint32_t bytesPerSample_ = 4;
  uint32_t dataSizeOffset_ = 0;
  uint32_t factOffset_ = 0;
  uint64_t frames_ = 0;
  std::vector<uint8_t> buffer_;
  std::string error_;
};

// The integer a float sample becomes in a `bits`-wide PCM sample: scaled by
// 2^(bits-1), rounded to nearest, clipped to the integer range; NaN gives 0.
// Reading divides by the same power of two, so integer samples survive a
// read and write unchanged.
int32_t quantizeSample(float sample, int bits);
