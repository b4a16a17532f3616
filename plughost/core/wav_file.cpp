/*
 * Reads WAV files into per-channel float or double arrays and writes such arrays back as 16-bit,
 * 24-bit or float WAV. The reader's open() walks the chunks up to the data chunk and leaves the
 * file positioned there, so that each read continues where the last one stopped. The writer's
 * open() puts zeros in the length fields, write() appends frames, and finish() goes back to fill
 * the lengths in, so it has to be the last call. In both classes a failure stores its reason and
 * closes the file, after which further reads or writes fail too.
 */
#include "plughost/core/wav_file.h"

#include "plughost/core/user_paths.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;

// The twelve bytes that follow the format tag in the sub-format GUID of an
// extensible header for PCM and float data.
constexpr uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                   0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The get and put helpers assemble little-endian values byte by byte, so neither the host's byte
// order nor the alignment of `p` matters.
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Only the low 16 bits of `v` are stored. put32 relies on that for its lower half, and negative
// samples cast to unsigned keep their two's complement bits.
void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}

// The default covers the two 4-byte encodings, kPcm32 and kFloat32.
uint32_t bytesOf(SampleEncoding encoding) {
  switch (encoding) {
    case SampleEncoding::kPcm8: return 1;
    case SampleEncoding::kPcm16: return 2;
    case SampleEncoding::kPcm24: return 3;
    case SampleEncoding::kFloat64: return 8;
    default: return 4;
  }
}

std::string tagName(uint16_t tag) {
  char text[32];
  std::snprintf(text, sizeof(text), "format tag 0x%04X", tag);
  return text;
}

}  // namespace

const char* encodingName(SampleEncoding encoding) {
  switch (encoding) {
    case SampleEncoding::kPcm8: return "pcm8";
    case SampleEncoding::kPcm16: return "pcm16";
    case SampleEncoding::kPcm24: return "pcm24";
    case SampleEncoding::kPcm32: return "pcm32";
    case SampleEncoding::kFloat32: return "float32";
    case SampleEncoding::kFloat64: return "float64";
  }
  return "?";
}

int32_t quantizeSample(float sample, int bits) {
  const double scale = std::ldexp(1.0, bits - 1);
  const double top = scale - 1.0;
  double x = static_cast<double>(sample);
  // NaN would pass both comparisons below unclipped, and converting it to an integer is undefined.
  if (std::isnan(x)) return 0;
  x = std::floor(x * scale + 0.5);
  // Clipping happens while the value is still a double, so infinities and large samples are in
  // range before the cast.
  if (x > top) x = top;
  if (x < -scale) x = -scale;
  return static_cast<int32_t>(x);
}

// ---- reading ----

WavReader::~WavReader() { close(); }

// Can be called repeatedly: the destructor, open() and fail() all use it. The temporary copy is
// removed after the file is closed, since Windows does not normally delete an open file.
void WavReader::close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  if (!spool_.empty()) std::remove(spool_.c_str());
  spool_.clear();
}

// Returns false so that callers can write `return fail(...)`. Closing here also removes a
// temporary copy of standard input on every error path.
bool WavReader::fail(const std::string& why) {
  error_ = why;
  close();
  return false;
}

// Fills format_ and blockAlign_ from the body of a format chunk. The size tests come before the
// fields they protect: 16 bytes for the plain layout, 40 for the extensible one.
bool WavReader::parseFormat(const uint8_t* body, uint32_t size) {
  if (size < 16) return fail("malformed WAV file: format chunk of " + std::to_string(size) + " bytes");
  uint16_t tag = get16(body);
  const uint32_t channels = get16(body + 2);
  const uint32_t rate = get32(body + 4);
  const uint32_t blockAlign = get16(body + 12);
  const uint32_t bits = get16(body + 14);
  format_.extensible = false;
  if (tag == kFormatExtensible) {
    if (size < 40 || get16(body + 16) < 22) {
      return fail("malformed WAV file: extensible format chunk too short");
    }
    const uint8_t* guid = body + 24;
    if (std::memcmp(guid + 2, kGuidTail, sizeof(kGuidTail)) != 0) {
      return fail("unsupported WAV encoding: extensible sub-format is neither PCM nor float");
    }
    // The first two bytes of the GUID hold the real format tag. From here on the extensible form
    // goes through the same encoding checks as the plain one.
    tag = get16(guid);
    const uint32_t validBits = get16(body + 18);
    // The valid bits are checked but not stored; samples are read at their full container width,
    // so 24 valid bits in 32-bit samples are read as 32-bit values.
    if (validBits > bits) {
      return fail("malformed WAV file: " + std::to_string(validBits) + " valid bits in " +
                  std::to_string(bits) + "-bit samples");
    }
    format_.extensible = true;
  }
  if (tag == kFormatPcm && bits == 8) {
    format_.encoding = SampleEncoding::kPcm8;
  } else if (tag == kFormatPcm && bits == 16) {
    format_.encoding = SampleEncoding::kPcm16;
  } else if (tag == kFormatPcm && bits == 24) {
    format_.encoding = SampleEncoding::kPcm24;
  } else if (tag == kFormatPcm && bits == 32) {
    format_.encoding = SampleEncoding::kPcm32;
  } else if (tag == kFormatFloat && bits == 32) {
    format_.encoding = SampleEncoding::kFloat32;
  } else if (tag == kFormatFloat && bits == 64) {
    format_.encoding = SampleEncoding::kFloat64;
  } else if (tag == kFormatPcm || tag == kFormatFloat) {
    return fail("unsupported WAV encoding: " + std::to_string(bits) + "-bit " +
                (tag == kFormatPcm ? "integer PCM" : "float"));
  } else {
    return fail("unsupported WAV encoding: " + tagName(tag));
  }
  if (channels == 0) return fail("malformed WAV file: 0 channels");
  if (channels > static_cast<uint32_t>(kMostWavChannels)) {
    return fail("a WAV file of " + std::to_string(channels) + " channels (the host reads up to " +
                std::to_string(kMostWavChannels) + ")");
  }
  if (rate == 0) return fail("malformed WAV file: sample rate 0");
  // Stereo 24-bit must have 2 * 3 = 6. readAs() depends on this equality to step through its
  // buffer, and since both factors are non-zero here, open() can divide by blockAlign_.
  if (blockAlign != channels * bytesOf(format_.encoding)) {
    return fail("malformed WAV file: block align " + std::to_string(blockAlign) + " for " +
                std::to_string(channels) + " channels of " + std::to_string(bits) + " bits");
  }
  format_.channels = static_cast<int32_t>(channels);
  format_.sampleRate = rate;
  blockAlign_ = blockAlign;
  return true;
}

// Drops the previous file and its messages first, so one reader can be reused. On success frames_
// counts the whole frames present and the next byte in the file is the first sample.
bool WavReader::open(const std::string& path) {
  close();
  warnings_.clear();
  error_.clear();
  if (path == "-") {
    // Standard input cannot seek: a temporary copy can.
    const char* folder = std::getenv("TEMP");
    if (folder == nullptr) folder = std::getenv("TMPDIR");
    spool_ = std::string(folder != nullptr ? folder : ".") + "/plughost-stdin-" +
             std::to_string(static_cast<unsigned long>(std::time(nullptr))) + "-" +
             std::to_string(reinterpret_cast<uintptr_t>(this) & 0xFFFFFF) + ".wav";
    file_ = std::fopen(spool_.c_str(), "w+b");
    if (file_ == nullptr) {
      // The copy was not created, so its name is forgotten before close() could try to remove it.
      spool_.clear();
      return fail("cannot make a temporary copy of standard input: " + std::string(std::strerror(errno)));
    }
    char chunk[65536];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof(chunk), stdin)) > 0) {
      if (std::fwrite(chunk, 1, got, file_) != got) return fail("cannot copy standard input: disk full?");
    }
    if (std::ferror(stdin)) return fail("cannot read standard input");
    // C requires a reposition between writing and reading the same stream; this one also returns
    // to the start.
    std::rewind(file_);
  } else {
    file_ = std::fopen(path.c_str(), "rb");
  }
  if (file_ == nullptr) return fail("cannot open: " + openProblem(path, errno));
  if (std::fseek(file_, 0, SEEK_END) != 0) return fail("cannot read the file");
  const long end = std::ftell(file_);
  std::rewind(file_);
  if (end < 0) return fail("cannot read the file");
  const uint64_t fileSize = static_cast<uint64_t>(end);

  uint8_t header[12];
  if (fileSize < 12 || std::fread(header, 1, 12, file_) != 12) {
    return fail(fileSize == 0 ? "not a WAV file (empty)" : "not a WAV file (too short)");
  }
  if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0) {
    return fail("not a WAV file (no RIFF/WAVE header)");
  }

  // Walk the chunks by their sizes; the RIFF size is not trusted because
  // some writers leave it wrong.
  uint64_t position = 12;
  // Parsing the samples needs blockAlign_, so the format chunk has to come before the data chunk.
  // Other chunks are skipped, and whatever follows the data is not looked at.
  bool haveFormat = false;
  while (true) {
    uint8_t chunk[8];
    // Fewer than 8 bytes left cannot hold a chunk header. The position grows by at least 8 per
    // round, so the walk ends; 64-bit sums keep a huge declared size from wrapping around.
    if (position + 8 > fileSize) {
      return fail(haveFormat ? "malformed WAV file: no data chunk"
                             : "malformed WAV file: no format chunk");
    }
    if (std::fseek(file_, static_cast<long>(position), SEEK_SET) != 0 ||
        std::fread(chunk, 1, 8, file_) != 8) {
      return fail("cannot read the file");
    }
    const uint32_t size = get32(chunk + 4);
    const uint64_t body = position + 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (body + size > fileSize) return fail("truncated WAV file: format chunk cut off");
      // Limits the allocation below, whose size comes from the file.
      if (size > 4096) return fail("malformed WAV file: format chunk of " + std::to_string(size) + " bytes");
      std::vector<uint8_t> bytes(size);
      if (size > 0 && std::fread(bytes.data(), 1, size, file_) != size) {
        return fail("cannot read the file");
      }
      if (!parseFormat(bytes.data(), size)) return false;
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!haveFormat) return fail("malformed WAV file: data chunk before the format chunk");
      const uint64_t available = fileSize - body;
      uint64_t bytes = size;
      if (size == 0 || size == 0xFFFFFFFFu) {
        // Written while streaming, before the length was known.
        bytes = available;
      } else if (size > available) {
        // With 4-byte frames, 10 bytes present out of 1000 declared give 2 whole frames; the
        // division further down drops the other 2 bytes.
        const uint64_t whole = available / blockAlign_;
        warnings_.push_back("the data chunk declares " + std::to_string(size) + " bytes but " +
                            std::to_string(available) + " are present (the file was cut short); reading the " +
                            std::to_string(whole) + " whole frame" + (whole == 1 ? "" : "s") + " there");
        bytes = available;
      } else if (bytes == available && bytes % blockAlign_ != 0) {
        warnings_.push_back("the data ends inside a frame; its last " + std::to_string(bytes % blockAlign_) +
                            " bytes are left out");
      }
      const uint64_t frames = bytes / blockAlign_;
      // frames_ and the counts taken by read() are 32 bits wide.
      if (frames > 0xFFFFFFFFull) return fail("a WAV file of more than 4294967295 frames");
      frames_ = static_cast<uint32_t>(frames);
      position_ = 0;
      return true;
    }
    // Chunks are padded to an even size.
    position = body + size + (size & 1u);
  }
}

bool WavReader::read(float* const* channels, uint32_t count, uint32_t& done) {
  return readAs(channels, count, done);
}

bool WavReader::read(double* const* channels, uint32_t count, uint32_t& done) {
  return readAs(channels, count, done);
}

// Each integer sample is divided by its full scale in double precision;
// the float reader rounds that quotient once, the double reader keeps it.
template <typename Sample>
bool WavReader::readAs(Sample* const* channels, uint32_t count, uint32_t& done) {
  // Set before anything can fail, so a caller sees 0 frames on an error. At the end of the data
  // the result is true with `done` still 0.
  done = 0;
  if (file_ == nullptr) return fail(error_.empty() ? "not open" : error_);
  // position_ never exceeds frames_, so the subtraction cannot wrap. Staying within frames_ also
  // keeps chunks behind the data from being read as samples.
  const uint32_t wanted = count < frames_ - position_ ? count : frames_ - position_;
  if (wanted == 0) return true;
  buffer_.resize(static_cast<std::size_t>(wanted) * blockAlign_);
  if (std::fread(buffer_.data(), blockAlign_, wanted, file_) != wanted) {
    return fail("truncated WAV file: data ended early");
  }
  const int32_t n = format_.channels;
  const uint8_t* p = buffer_.data();
  for (uint32_t frame = 0; frame < wanted; ++frame) {
    for (int32_t c = 0; c < n; ++c) {
      Sample sample = 0;
      switch (format_.encoding) {
        case SampleEncoding::kPcm8:
          // 8-bit samples are unsigned with silence at 128: 0 becomes -1.0 and 255 becomes
          // 127/128.
          sample = static_cast<Sample>((static_cast<int>(p[0]) - 128) / 128.0);
          p += 1;
          break;
        case SampleEncoding::kFloat64: {
          uint64_t bits = static_cast<uint64_t>(get32(p)) | static_cast<uint64_t>(get32(p + 4)) << 32;
          double value;
          // Copies the bit pattern, so infinities and NaNs from the file reach the caller.
          std::memcpy(&value, &bits, 8);
          sample = static_cast<Sample>(value);
          p += 8;
          break;
        }
        case SampleEncoding::kPcm16:
          // The divisor matches the scale in quantizeSample, so a 16-bit value that is read and
          // written again comes back unchanged.
          sample = static_cast<Sample>(static_cast<int16_t>(get16(p)) / 32768.0);
          p += 2;
          break;
        case SampleEncoding::kPcm24: {
          // The three bytes go to the top of the word so that the shift back down extends the
          // sign: FF FF FF becomes 0xFFFFFF00 and then -1.
          int32_t v = static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 |
                                           static_cast<uint32_t>(p[1]) << 16 |
                                           static_cast<uint32_t>(p[2]) << 24) >> 8;
          sample = static_cast<Sample>(v / 8388608.0);
          p += 3;
          break;
        }
        case SampleEncoding::kPcm32:
          sample = static_cast<Sample>(static_cast<int32_t>(get32(p)) / 2147483648.0);
          p += 4;
          break;
        case SampleEncoding::kFloat32: {
          const uint32_t bits = get32(p);
          float value;
          std::memcpy(&value, &bits, 4);
          sample = static_cast<Sample>(value);
          p += 4;
          break;
        }
      }
      channels[c][frame] = sample;
    }
  }
  position_ += wanted;
  done = wanted;
  return true;
}

// ---- writing ----

WavWriter::~WavWriter() { close(); }

// Leaves the length fields as they are. A file closed without finish() keeps a data size of 0,
// which WavReader::open takes as data up to the end of the file.
void WavWriter::close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

bool WavWriter::fail(const std::string& why) {
  error_ = why;
  close();
  return false;
}

// Checks the arguments before creating the file, so a refused request does not truncate an
// existing one.
bool WavWriter::open(const std::string& path, int32_t channels, uint32_t sampleRate,
                     SampleEncoding encoding) {
  close();
  if (channels < 1 || channels > 0xFFFF) return fail("cannot write " + std::to_string(channels) + " channels");
  if (encoding == SampleEncoding::kPcm32 || encoding == SampleEncoding::kPcm8 || encoding == SampleEncoding::kFloat64) {
    return fail(std::string(encodingName(encoding)) + " output is not offered");
  }
  // The header stores bytes per second in 32 bits. The product is formed in 64 bits here, which
  // guarantees that the 32-bit multiplication for that field cannot overflow.
  if (sampleRate == 0 || static_cast<uint64_t>(sampleRate) * channels * bytesOf(encoding) > 0xFFFFFFFFull) {
    return fail("a sample rate of " + std::to_string(sampleRate) + " Hz does not fit a WAV header with " +
                std::to_string(channels) + " channels");
  }
  channels_ = channels;
  encoding_ = encoding;
  bytesPerSample_ = bytesOf(encoding);
  frames_ = 0;
  factOffset_ = 0;
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) return fail("cannot create: " + std::string(std::strerror(errno)));

  const bool isFloat = encoding == SampleEncoding::kFloat32;
  const uint32_t blockAlign = static_cast<uint32_t>(channels) * bytesPerSample_;
  // Large enough for the float layout: 50 bytes up to the data chunk plus its 8-byte header. The
  // PCM layout uses 44.
  uint8_t header[58];
  std::size_t size = 0;
  std::memcpy(header, "RIFF", 4);
  put32(header + 4, 0);  // completed by finish()
  std::memcpy(header + 8, "WAVEfmt ", 8);
  put32(header + 16, isFloat ? 18 : 16);
  put16(header + 20, isFloat ? kFormatFloat : kFormatPcm);
  put16(header + 22, static_cast<uint32_t>(channels));
  put32(header + 24, sampleRate);
  put32(header + 28, sampleRate * blockAlign);
  put16(header + 32, blockAlign);
  put16(header + 34, bytesPerSample_ * 8);
  size = 36;
  if (isFloat) {
    // Non-PCM formats carry a cbSize field and a fact chunk with the frame count.
    put16(header + 36, 0);
    std::memcpy(header + 38, "fact", 4);
    put32(header + 42, 4);
    put32(header + 46, 0);
    factOffset_ = 46;
    size = 50;
  }
  std::memcpy(header + size, "data", 4);
  put32(header + size + 4, 0);
  // 40 for PCM and 54 for float; finish() seeks here to store the final size.
  dataSizeOffset_ = static_cast<uint32_t>(size + 4);
  size += 8;
  if (std::fwrite(header, 1, size, file_) != size) return fail("cannot write: disk full?");
  return true;
}

bool WavWriter::write(const float* const* channels, uint32_t count) {
  if (file_ == nullptr) return fail(error_.empty() ? "not open" : error_);
  const uint64_t blockAlign = static_cast<uint64_t>(channels_) * bytesPerSample_;
  // The 64 bytes kept free cover the header and a pad byte, so the sizes computed in finish() fit
  // in 32 bits. The test comes before any byte of this block is written.
  if ((frames_ + count) * blockAlign > 0xFFFFFFFFull - 64) {
    return fail("output too long for a WAV file (4 GB)");
  }
  buffer_.resize(static_cast<std::size_t>(count * blockAlign));
  uint8_t* p = buffer_.data();
  for (uint32_t frame = 0; frame < count; ++frame) {
    for (int32_t c = 0; c < channels_; ++c) {
      const float sample = channels[c][frame];
      switch (encoding_) {
        case SampleEncoding::kPcm16:
          put16(p, static_cast<uint32_t>(quantizeSample(sample, 16)));
          p += 2;
          break;
        case SampleEncoding::kPcm24: {
          const uint32_t v = static_cast<uint32_t>(quantizeSample(sample, 24));
          p[0] = static_cast<uint8_t>(v);
          p[1] = static_cast<uint8_t>(v >> 8);
          p[2] = static_cast<uint8_t>(v >> 16);
          p += 3;
          break;
        }
        // Only kFloat32 gets here, because open() refuses the other encodings. The bits are stored
        // as they are, without clipping, so values beyond 1.0 survive.
        default: {
          uint32_t bits;
          std::memcpy(&bits, &sample, 4);
          put32(p, bits);
          p += 4;
          break;
        }
      }
    }
  }
  if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
    return fail("cannot write: disk full?");
  }
  frames_ += count;
  return true;
}

// Completes the lengths and closes the file; a later write() fails because file_ is null. Errors
// in the closing steps are reported only here, not by the destructor.
bool WavWriter::finish() {
  if (file_ == nullptr) return fail(error_.empty() ? "not open" : error_);
  const uint32_t dataSize = static_cast<uint32_t>(frames_ * channels_ * bytesPerSample_);
  // Three mono 24-bit frames make 9 data bytes and end = 40 + 4 + 9 = 53, then 54 with the pad.
  // The RIFF size becomes 46, while the data size stays 9 because padding is not counted.
  uint32_t end = dataSizeOffset_ + 4 + dataSize;
  if (dataSize & 1u) {
    // Odd-sized chunks carry a pad byte (mono 24-bit with an odd frame count).
    const uint8_t zero = 0;
    if (std::fwrite(&zero, 1, 1, file_) != 1) return fail("cannot write: disk full?");
    ++end;
  }
  uint8_t field[4];
  bool ok = true;
  // The RIFF size leaves out the 8 bytes of its own tag and size field.
  put32(field, end - 8);
  ok = ok && std::fseek(file_, 4, SEEK_SET) == 0 && std::fwrite(field, 1, 4, file_) == 4;
  put32(field, dataSize);
  ok = ok && std::fseek(file_, static_cast<long>(dataSizeOffset_), SEEK_SET) == 0 &&
       std::fwrite(field, 1, 4, file_) == 4;
  if (factOffset_ != 0 && encoding_ == SampleEncoding::kFloat32) {
    put32(field, static_cast<uint32_t>(frames_));
    ok = ok && std::fseek(file_, static_cast<long>(factOffset_), SEEK_SET) == 0 &&
         std::fwrite(field, 1, 4, file_) == 4;
  }
  // fclose stands first so that it runs even after a failed write. Its result matters because
  // buffered data may reach the disk only now.
  ok = std::fclose(file_) == 0 && ok;
  // Cleared before fail(), whose close() would otherwise close the same file twice.
  file_ = nullptr;
  if (!ok) return fail("cannot write: disk full?");
  return true;
}
