// plughost's portable core: WAV reading and writing, the module file check
// and the command line. Runs natively under the sanitizers and under Wine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "plughost/core/module_file.h"
#include "plughost/core/options.h"
#include "plughost/core/state_file.h"
#include "plughost/core/text_input.h"
#include "plughost/core/wav_file.h"
#include "tests/plughost/wav_bytes.h"

using namespace wavbytes;

namespace {

// Names are not made unique: a loop that reuses one name works on a single path, so each case must
// be finished with its file before the next one writes it. The tests here use different names from
// one another.
std::string tempPath(const std::string& name) { return testing::TempDir() + "host_files_" + name; }

// Returns the path so that a test can write and open in one expression. The check is an EXPECT
// because gtest's ASSERT macros return from the function without a value, which a function
// returning a string can't do.
std::string writeTemp(const std::string& name, const Bytes& bytes) {
  const std::string path = tempPath(name);
  EXPECT_TRUE(writeFile(path, bytes)) << path;
  return path;
}

// Reads a whole file as channels of floats; fails the test on any error.
std::vector<std::vector<float>> readAll(WavReader& reader, uint32_t chunk = 1000) {
  // The channel count comes from the reader, so the reader must already be open.
  std::vector<std::vector<float>> channels(reader.format().channels);
  // One scratch buffer of `chunk` frames per channel: the reader hands out separate channels, not
  // interleaved frames.
  std::vector<std::vector<float>> part(reader.format().channels, std::vector<float>(chunk));
  std::vector<float*> pointers;
  // The pointers stay valid for the whole loop because `part` is never resized after this.
  for (auto& p : part) pointers.push_back(p.data());
  uint32_t done = 0;
  // A short read ends the loop. When the length is a multiple of `chunk`, the last full piece is
  // followed by one more read, which must succeed with 0 frames: 1001 frames in pieces of 7 take
  // 143 full reads and an empty one.
  do {
    EXPECT_TRUE(reader.read(pointers.data(), chunk, done)) << reader.error();
    // Appends the first `done` samples and no more; after a short read the rest of the buffer
    // still holds samples of the piece before.
    for (std::size_t c = 0; c < part.size(); ++c) channels[c].insert(channels[c].end(), part[c].begin(), part[c].begin() + done);
  } while (done == chunk);
  return channels;
}

// ---- reading good files ----

struct GoodCase {
  const char* name;
  // What goes into the format chunk, while `encoding` and `extensible` below are what the reader
  // must make of it.
  Format format;
  SampleEncoding encoding;
  bool extensible;
  // The raw body of the data chunk, with the channels interleaved, unlike `expected`.
  Bytes data;
  std::vector<std::vector<float>> expected;  // per channel
};

// Starts each format from the defaults, which stand for mono 16-bit integer PCM, and changes just
// the fields a case is about. The sample rate is left alone throughout, so the test can check one
// rate for the whole table.
std::vector<GoodCase> goodCases() {
  Format pcm16;
  Format pcm24;
  pcm24.bits = 24;
  pcm24.channels = 2;
  Format pcm32;
  pcm32.bits = 32;
  Format float32;
  // Format tag 3 is IEEE float; plain integer PCM has tag 1.
  float32.tag = 3;
  float32.bits = 32;
  float32.channels = 2;
  Format ext16;
  // Tag 0xFFFE is the extensible format: the real encoding stands in the sub-format, which the
  // reader has to look up before it can choose how to decode.
  ext16.tag = 0xFFFE;
  ext16.channels = 2;
  Format ext24;
  ext24.tag = 0xFFFE;
  ext24.bits = 24;
  // 20 valid bits in a 24-bit container. The sample 0x200000 must read as 0x200000 / 0x800000 =
  // 0.25, so the scale follows the container and not the valid bits.
  ext24.validBits = 20;
  Format extFloat;
  extFloat.tag = 0xFFFE;
  extFloat.subTag = 3;
  extFloat.bits = 32;
  Format pcm8;
  pcm8.bits = 8;
  pcm8.channels = 2;
  Format float64;
  float64.tag = 3;
  float64.bits = 64;
  Bytes doubles;
  // 1/3 has no exact float, so this sample checks that a double is rounded to the nearest float;
  // the expected value is made by the same conversion.
  for (const double d : {0.375, -1.25, 1.0 / 3.0}) {
    uint64_t v;
    // Copies the bit pattern; reading the double through an integer pointer would break the
    // aliasing rules.
    std::memcpy(&v, &d, 8);
    // Low half first, since WAV data is little-endian.
    put32(doubles, static_cast<uint32_t>(v));
    put32(doubles, static_cast<uint32_t>(v >> 32));
  }
  // Integer samples are divided by 2^(bits - 1), so 16384 in 16 bits gives 16384 / 32768 = 0.5 and
  // the largest positive value stays just below 1. In the 8-bit case the bytes 128, 0, 192, 255
  // are two frames: left gets (128 - 128) / 128 = 0 and (192 - 128) / 128 = 0.5, right gets -1 and
  // 127/128. Floats pass unscaled and unclipped, as the 1.5 shows.
  return {
      // Unsigned 8-bit: 128 is silence, 0 full scale negative.
      {"pcm8 stereo", pcm8, SampleEncoding::kPcm8, false, Bytes{128, 0, 192, 255},
       {{0.0f, 0.5f}, {-1.0f, 127.0f / 128.0f}}},
      {"float64 mono", float64, SampleEncoding::kFloat64, false, doubles,
       {{0.375f, -1.25f, static_cast<float>(1.0 / 3.0)}}},
      {"pcm16 mono", pcm16, SampleEncoding::kPcm16, false, pcmData({0, 16384, -32768, 32767}, 16),
       {{0.0f, 0.5f, -1.0f, 32767.0f / 32768.0f}}},
      {"pcm24 stereo", pcm24, SampleEncoding::kPcm24, false,
       pcmData({0x400000, -0x800000, 1, 0x7FFFFF}, 24),
       {{0.5f, 1.0f / 8388608.0f}, {-1.0f, static_cast<float>(0x7FFFFF / 8388608.0)}}},
      {"pcm32 mono", pcm32, SampleEncoding::kPcm32, false,
       pcmData({INT32_MIN, 0x40000000, -0x20000000}, 32), {{-1.0f, 0.5f, -0.25f}}},
      {"float32 stereo", float32, SampleEncoding::kFloat32, false,
       floatData({0.25f, -0.75f, 1.5f, 0.0f}), {{0.25f, 1.5f}, {-0.75f, 0.0f}}},
      {"extensible pcm16 stereo", ext16, SampleEncoding::kPcm16, true, pcmData({-16384, 8192}, 16),
       {{-0.5f}, {0.25f}}},
      {"extensible pcm24 with 20 valid bits", ext24, SampleEncoding::kPcm24, true,
       pcmData({0x200000}, 24), {{0.25f}}},
      {"extensible float mono", extFloat, SampleEncoding::kFloat32, true, floatData({-0.125f}),
       {{-0.125f}}},
  };
}

// Writes each case to a file and takes it through the real open and read path, so header parsing
// and sample conversion are checked together. A failed open ends the whole test, since nothing
// after it could be judged.
TEST(WavReaderTest, ReadsEveryEncodingAndHeader) {
  for (const GoodCase& c : goodCases()) {
    SCOPED_TRACE(c.name);
    const std::string path = writeTemp("good.wav", wav(c.format, c.data));
    WavReader reader;
    ASSERT_TRUE(reader.open(path)) << reader.error();
    // `expected` has one inner vector per channel, so its outer size is the channel count and the
    // length of any inner one the frame count.
    EXPECT_EQ(reader.format().channels, static_cast<int32_t>(c.expected.size()));
    EXPECT_EQ(reader.format().sampleRate, 44100u);
    EXPECT_EQ(reader.format().encoding, c.encoding);
    EXPECT_EQ(reader.format().extensible, c.extensible);
    EXPECT_EQ(reader.frames(), c.expected[0].size());
    // An exact comparison is right here: the expected values are either exact in a float or
    // rounded in the same way as the reader's.
    EXPECT_EQ(readAll(reader), c.expected);
  }
}

TEST(WavReaderTest, SkipsOtherChunksWithTheirPadding) {
  // RIFF chunks start at even offsets, so the 3-byte LIST body takes 4 bytes in the file. A reader
  // that stepped over 3 would look for the next tag at the pad byte and miss the format chunk.
  Format f;
  // An odd-sized chunk before the format and one between format and data.
  const Bytes bytes = riff({chunk("LIST", Bytes{1, 2, 3}), chunk("fmt ", formatBody(f)),
                            chunk("fact", Bytes{4, 0, 0, 0}), chunk("data", pcmData({-8192, 8192}, 16))});
  WavReader reader;
  ASSERT_TRUE(reader.open(writeTemp("chunks.wav", bytes))) << reader.error();
  // The two samples are -8192 / 32768 = -0.25 and 8192 / 32768 = 0.25; anything read from the fact
  // chunk by mistake would show as extra or other values.
  EXPECT_EQ(readAll(reader), (std::vector<std::vector<float>>{{-0.25f, 0.25f}}));
}

// The read position must carry over from call to call, with no frame lost, doubled or moved to the
// other channel at the seams.
TEST(WavReaderTest, ReadsInPiecesAsInOne) {
  Format f;
  f.channels = 2;
  std::vector<int32_t> samples;
  // Neighbouring samples differ by 37 steps, so a shifted or swapped sample can't go unseen. The
  // values run from -32768 up to 32759 at i = 1771, then wrap to -32740 at i = 1772.
  for (int i = 0; i < 2 * 1001; ++i) samples.push_back((i * 37) % 65536 - 32768);
  const std::string path = writeTemp("pieces.wav", wav(f, pcmData(samples, 16)));
  WavReader whole;
  WavReader pieces;
  ASSERT_TRUE(whole.open(path));
  ASSERT_TRUE(pieces.open(path));
  // 4096 is more than the 1001 frames in the file, so a single short read fetches them all.
  const auto expected = readAll(whole, 4096);
  EXPECT_EQ(expected[0].size(), 1001u);
  EXPECT_EQ(readAll(pieces, 7), expected);
}

// ---- files other readers take too ----

// The data chunk's size field set to `size`, and the file cut to `cut` bytes
// of data (or all of them).
Bytes withDataSize(const Bytes& file, uint32_t size, std::size_t cut = SIZE_MAX) {
  // Works on a copy, so one good file can serve as the base of several cases. The RIFF size at the
  // front is left as it was, even when the file is cut.
  Bytes bytes = file;
  // The file must have a 16-byte format chunk with the data chunk directly after it: 12 bytes of
  // RIFF head, 8 of chunk header and 16 of format make 36. An extensible header would put the size
  // bytes in the wrong place.
  const std::size_t at = 36;  // after RIFF/WAVE and a plain 16-byte format chunk
  // The size field follows the 4-byte tag, low byte first.
  bytes[at + 4] = static_cast<uint8_t>(size);
  bytes[at + 5] = static_cast<uint8_t>(size >> 8);
  bytes[at + 6] = static_cast<uint8_t>(size >> 16);
  bytes[at + 7] = static_cast<uint8_t>(size >> 24);
  // 44 bytes of headers come before the samples. SIZE_MAX marks "no cut", because 0 would be a
  // real request to drop all the data.
  if (cut != SIZE_MAX) bytes.resize(44 + cut);
  return bytes;
}

// A data size of 0 or 0xFFFFFFFF is what a program writes when it can't go back to fill in the
// length. Such a file is read to its end without a warning, while a definite size that doesn't
// match the file is read as far as it goes and reported.
TEST(WavReaderTest, ReadsShortAndStreamedDataChunksAsSoxDoes) {
  Format stereo;
  stereo.channels = 2;
  // Six 16-bit samples in two channels: 12 bytes at 4 bytes a frame.
  const Bytes full = wav(stereo, pcmData({8192, -8192, 16384, -16384, 4096, -4096}, 16));  // 3 frames
  // Just whole frames count. With 10 bytes left, 10 / 4 gives 2 frames and the half frame behind
  // them is dropped.
  const struct {
    const char* name;
    Bytes bytes;
    uint32_t frames;
    const char* warning;  // empty: none
  } cases[] = {
      {"sizes as written", full, 3, ""},
      {"streamed, size 0", withDataSize(full, 0), 3, ""},
      {"streamed, size 0xFFFFFFFF", withDataSize(full, 0xFFFFFFFFu), 3, ""},
      {"declares more than present", withDataSize(full, 1000), 3, "declares 1000 bytes but 12 are present"},
      {"cut inside a frame", withDataSize(full, 12, 10), 2, "declares 12 bytes but 10 are present"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WavReader reader;
    ASSERT_TRUE(reader.open(writeTemp("sox.wav", c.bytes))) << reader.error();
    EXPECT_EQ(reader.frames(), c.frames);
    const auto channels = readAll(reader);
    ASSERT_EQ(channels.size(), 2u);
    // Ends the test before the indexing below if the length is wrong.
    ASSERT_EQ(channels[0].size(), c.frames);
    EXPECT_EQ(channels[0][0], 0.25f);
    // The last right-hand sample depends on where the file stops: -4096 / 32768 = -0.125 after
    // three frames, -16384 / 32768 = -0.5 after two.
    EXPECT_EQ(channels[1][c.frames - 1], c.frames == 3 ? -0.125f : -0.5f);
    if (std::string(c.warning).empty()) {
      // gtest evaluates the streamed message just when the check fails, that is when there is a
      // warning, so index 0 is not reached on an empty list.
      EXPECT_TRUE(reader.warnings().empty()) << reader.warnings()[0];
    } else {
      ASSERT_FALSE(reader.warnings().empty());
      EXPECT_NE(reader.warnings()[0].find(c.warning), std::string::npos) << reader.warnings()[0];
    }
  }
}

// ---- refusing bad files ----

TEST(WavReaderTest, RefusesBadFilesWithAReason) {
  Format pcm;
  Format twelve;
  // A 12-bit sample sits in a 2-byte container. The block align is set to match, so the bit depth
  // is what the expected reason names.
  twelve.bits = 12;
  twelve.blockAlign = 2;
  Format half;
  half.tag = 3;
  half.bits = 16;
  Format crowd;
  // 32767 channels of 2 bytes make a frame of 65534 bytes, which still fits the 16-bit block align
  // field. The case supplies exactly one such frame, so the channel limit is the reason left to
  // give.
  crowd.channels = 32767;
  Format adpcm;
  // Tag 2 is ADPCM, a compressed format that keeps 4 bits a sample.
  adpcm.tag = 2;
  adpcm.bits = 4;
  Format guid;
  guid.tag = 0xFFFE;
  guid.badGuid = true;
  Format subAdpcm;
  subAdpcm.tag = 0xFFFE;
  // The same ADPCM tag, this time inside an extensible header. The expected message is the one for
  // plain ADPCM, so the sub-format must be resolved before the encoding is refused.
  subAdpcm.subTag = 2;
  Format tooManyValid;
  tooManyValid.tag = 0xFFFE;
  // The container keeps its default of 16 bits, so 20 valid bits can't fit.
  tooManyValid.validBits = 20;
  Format align;
  // A mono 16-bit frame is 2 bytes; 3 contradicts the other fields.
  align.blockAlign = 3;
  Format silentChannels;
  silentChannels.channels = 0;
  Format noRate;
  noRate.rate = 0;
  // A plain 16-byte format body relabelled as extensible by its first two bytes, 0xFFFE with the
  // low byte first. It ends before the valid bits and the sub-format, which a reader must not look
  // for past the end of the chunk.
  Bytes shortExtensible = formatBody(pcm);
  shortExtensible[0] = 0xFE;
  shortExtensible[1] = 0xFF;
  const Bytes data = pcmData({1, 2, 3, 4}, 16);
  // The file ends inside the format chunk: 10 of the 16 bytes are left, while the chunk header
  // still announces 16.
  Bytes cutFormat = riff({chunk("fmt ", formatBody(pcm))});
  cutFormat.resize(cutFormat.size() - 6);

  // The messages are matched as parts of the reported error, so a case may give just the words
  // that matter. The text file has 13 bytes, enough for the 12-byte RIFF/WAVE head, so it is its
  // content that is refused, whereas the 4-byte file is refused for its length.
  const struct {
    const char* name;
    Bytes bytes;
    const char* error;
  } cases[] = {
      {"empty", {}, "not a WAV file (empty)"},
      {"text", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '\n'}, "not a WAV file"},
      {"short", Bytes{'R', 'I', 'F', 'F'}, "not a WAV file (too short)"},
      {"other RIFF", chunk("RIFF", Bytes{'A', 'V', 'I', ' '}), "no RIFF/WAVE header"},
      {"no format", riff({chunk("data", data)}), "data chunk before the format chunk"},
      {"no chunks", riff({}), "no format chunk"},
      {"no data", riff({chunk("fmt ", formatBody(pcm))}), "no data chunk"},
      {"truncated format", cutFormat, "truncated WAV file"},
      {"12-bit", wav(twelve, Bytes{1, 2}), "unsupported WAV encoding: 12-bit integer PCM"},
      {"16-bit float", wav(half, Bytes(16)), "unsupported WAV encoding: 16-bit float"},
      {"32767 channels", wav(crowd, Bytes(65534)), "a WAV file of 32767 channels (the host reads up to 1024)"},
      {"ADPCM", wav(adpcm, Bytes(4)), "unsupported WAV encoding: format tag 0x0002"},
      {"unknown sub-format", wav(guid, data), "unsupported WAV encoding: extensible"},
      {"extensible ADPCM", wav(subAdpcm, data), "unsupported WAV encoding: format tag 0x0002"},
      {"short extensible", riff({chunk("fmt ", shortExtensible), chunk("data", data)}),
       "extensible format chunk too short"},
      {"valid bits above container", wav(tooManyValid, data), "20 valid bits in 16-bit samples"},
      {"block align", wav(align, data), "malformed WAV file: block align 3"},
      {"no channels", wav(silentChannels, data), "malformed WAV file: 0 channels"},
      {"no rate", wav(noRate, data), "malformed WAV file: sample rate 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WavReader reader;
    EXPECT_FALSE(reader.open(writeTemp("bad.wav", c.bytes)));
    EXPECT_NE(reader.error().find(c.error), std::string::npos) << reader.error();
    // An error must fit on one line of output, whatever bytes the file held.
    EXPECT_EQ(reader.error().find('\n'), std::string::npos);
    // A refused reader reads nothing and stays refused.
    float sample = 0.0f;
    float* channel = &sample;
    // Starts at a value that no read of one frame can give, so a 0 afterwards proves that the
    // failed read set it.
    uint32_t done = 99;
    EXPECT_FALSE(reader.read(&channel, 1, done));
    EXPECT_EQ(done, 0u);
  }
  // A file that isn't there must be told apart from one that is there but is no WAV file.
  WavReader missing;
  EXPECT_FALSE(missing.open(tempPath("does-not-exist.wav")));
  EXPECT_NE(missing.error().find("cannot open"), std::string::npos) << missing.error();
  // A reader that has found no file yet knows no channels and no frames,
  // and reads nothing.
  WavReader unopened;
  // A failed open must leave the same empty state as no open at all, so that code asking for
  // channels or frames gets 0 and not leftovers.
  for (WavReader* reader : {&unopened, &missing}) {
    EXPECT_EQ(reader->format().channels, 0);
    EXPECT_EQ(reader->frames(), 0u);
  }
  float sample = 0.0f;
  float* channel = &sample;
  uint32_t done = 99;
  EXPECT_FALSE(unopened.read(&channel, 1, done));
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(unopened.error(), "not open");
}

// ---- writing ----

TEST(WavWriterTest, RoundTripsEveryEncodingItWrites) {
  // Values on the 16-bit grid survive every encoding exactly.
  const std::vector<float> left = {0.0f, 0.5f, -1.0f, 32767.0f / 32768.0f, -3.0f / 32768.0f};
  // Differs from the left channel at each index, so swapped or doubled channels show.
  const std::vector<float> right = {0.25f, -0.5f, 1.0f / 32768.0f, -0.75f, 0.125f};
  const struct {
    SampleEncoding encoding;
    int channels;
  } cases[] = {{SampleEncoding::kPcm16, 1}, {SampleEncoding::kPcm16, 2}, {SampleEncoding::kPcm24, 1},
               {SampleEncoding::kPcm24, 2}, {SampleEncoding::kFloat32, 1}, {SampleEncoding::kFloat32, 2}};
  // In the mono cases the second pointer is still passed, and the right channel must not turn up
  // in the file.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(encodingName(c.encoding)) + " x" + std::to_string(c.channels));
    const std::string path = tempPath("roundtrip.wav");
    WavWriter writer;
    ASSERT_TRUE(writer.open(path, c.channels, 48000, c.encoding)) << writer.error();
    const float* channels[2] = {left.data(), right.data()};
    // The five frames go out in two calls, 2 and then 3, so the second must continue where the
    // first stopped.
    ASSERT_TRUE(writer.write(channels, 2));
    const float* rest[2] = {left.data() + 2, right.data() + 2};
    ASSERT_TRUE(writer.write(rest, 3));
    // The file is looked at after finish alone; the total length, which the header has to state,
    // isn't known earlier.
    ASSERT_TRUE(writer.finish()) << writer.error();

    const Bytes bytes = readFile(path);
    // Five mono 24-bit samples are 15 bytes, an odd data chunk that needs a pad byte.
    EXPECT_EQ(bytes.size() % 2, 0u) << "chunks keep an even size";
    WavReader reader;
    ASSERT_TRUE(reader.open(path)) << reader.error();
    EXPECT_EQ(reader.format().encoding, c.encoding);
    EXPECT_EQ(reader.format().sampleRate, 48000u);
    EXPECT_FALSE(reader.format().extensible);
    std::vector<std::vector<float>> expected = {left};
    if (c.channels == 2) expected.push_back(right);
    // Holds for 24 bits too: -3/32768 is stored as -768 and read back as -768 / 8388608, the same
    // float.
    EXPECT_EQ(readAll(reader), expected);
  }
}

// The float file must not scale, clip or round. The samples are picked for that: 0.1 has no exact
// binary form, -1e-30 is far below one integer step and 3.5 lies beyond full scale.
TEST(WavWriterTest, FloatKeepsEveryBitAndPcmClips) {
  const std::vector<float> samples = {0.1f, -1e-30f, 3.5f, -0.3333333f};
  const std::string path = tempPath("exact.wav");
  WavWriter writer;
  ASSERT_TRUE(writer.open(path, 1, 44100, SampleEncoding::kFloat32));
  const float* channel = samples.data();
  ASSERT_TRUE(writer.write(&channel, 4));
  ASSERT_TRUE(writer.finish());
  WavReader reader;
  ASSERT_TRUE(reader.open(path));
  EXPECT_EQ(readAll(reader)[0], samples);

  // Scaling is by 2^(bits - 1) with a clamp: 1.0 becomes 32768 and is held at 32767, while -1.0
  // fits exactly as -32768. Half a step rounds up to 1 and 0.49 of a step goes to 0. NaN needs a
  // rule of its own, silence, because converting it to an integer is undefined in C++; the
  // infinities clip like other loud samples.
  const struct {
    float sample;
    int bits;
    int32_t expected;
  } cases[] = {
      {1.0f, 16, 32767},           {1.5f, 16, 32767},   {-1.0f, 16, -32768}, {-7.0f, 16, -32768},
      {0.5f / 32768.0f, 16, 1},    {0.49f / 32768.0f, 16, 0},                {1.0f, 24, 8388607},
      {-1.0f, 24, -8388608},       {0.5f, 24, 4194304},
      {std::numeric_limits<float>::quiet_NaN(), 16, 0},
      {std::numeric_limits<float>::infinity(), 24, 8388607},
      {-std::numeric_limits<float>::infinity(), 16, -32768},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quantizeSample(c.sample, c.bits), c.expected) << c.sample << " in " << c.bits << " bits";
  }
}

// Three samples of 3 bytes are the shortest way here to an odd data chunk with several frames in
// it.
TEST(WavWriterTest, MonoPcm24WithAnOddFrameCountIsPadded) {
  const std::string path = tempPath("odd.wav");
  WavWriter writer;
  ASSERT_TRUE(writer.open(path, 1, 44100, SampleEncoding::kPcm24));
  const float samples[3] = {0.25f, -0.25f, 0.5f};
  const float* channel = samples;
  ASSERT_TRUE(writer.write(&channel, 3));
  ASSERT_TRUE(writer.finish());
  const Bytes bytes = readFile(path);
  // 44 bytes of headers, 9 of samples and the pad byte. The exact size is asserted first because
  // the lines below index into the header.
  ASSERT_EQ(bytes.size(), 44u + 9u + 1u);
  // The RIFF size covers the pad byte, the data size does not.
  EXPECT_EQ(bytes[4] | bytes[5] << 8, 44 + 9 + 1 - 8);
  EXPECT_EQ(bytes[40] | bytes[41] << 8, 9);
  WavReader reader;
  ASSERT_TRUE(reader.open(path)) << reader.error();
  // The data size of 9 gives 9 / 3 = 3 frames; the pad byte must not be taken for the start of a
  // fourth.
  EXPECT_EQ(reader.frames(), 3u);
}

// One writer goes through all three failed opens, so a failure must not keep it from being tried
// again.
TEST(WavWriterTest, RefusesWhatItCannotWrite) {
  WavWriter writer;
  EXPECT_FALSE(writer.open(tempPath("none.wav"), 0, 44100, SampleEncoding::kPcm16));
  // 32-bit integer PCM can be read but not written.
  EXPECT_FALSE(writer.open(tempPath("none.wav"), 2, 44100, SampleEncoding::kPcm32));
  // The writer doesn't create missing directories; it reports that it can't create the file.
  EXPECT_FALSE(writer.open(testing::TempDir() + "no-such-dir/x/out.wav", 2, 44100, SampleEncoding::kPcm16));
  EXPECT_NE(writer.error().find("cannot create"), std::string::npos) << writer.error();
  const float sample = 0.0f;
  const float* channel = &sample;
  // With no file open, both write and finish must fail, so a caller that overlooked the failed
  // open still learns that nothing was saved.
  EXPECT_FALSE(writer.write(&channel, 1));
  EXPECT_FALSE(writer.finish());
}

// ---- the module file check ----

Bytes peImage(uint16_t machine, uint16_t magic, uint16_t characteristics) {
  // Builds the smallest image the check can judge: a 64-byte DOS header, the PE signature, the
  // 20-byte file header and an optional header that is zero after its magic, 312 bytes in all. The
  // three parameters are the fields the cases vary.
  Bytes b(64, 0);
  b[0] = 'M';
  b[1] = 'Z';
  // Offset 0x3C of the DOS header holds the position of the PE signature, here directly behind the
  // DOS header.
  b[0x3C] = 64;
  for (const uint8_t c : std::initializer_list<uint8_t>{'P', 'E', 0, 0}) b.push_back(c);
  put16(b, machine);
  put16(b, 1);       // sections
  put32(b, 0);       // time stamp
  put32(b, 0);       // symbol table
  put32(b, 0);       // symbols
  // 224 bytes is the size of a PE32 optional header. It stays the same for the 64-bit cases, so
  // those are told apart by machine and magic.
  put16(b, 224);     // optional header size
  // Bit 0x2000 marks a DLL. It is the sole difference between 0x2102, the accepted library, and
  // 0x0102, the refused program.
  put16(b, characteristics);
  put16(b, magic);
  // The magic already took 2 of the 224 bytes.
  b.resize(b.size() + 222, 0);
  return b;
}

TEST(ModuleFileTest, AcceptsOnlyA32BitDll) {
  // The header points to a PE signature at 0xF0 = 240, but the file has 64 bytes. The offset comes
  // from the file and must be compared with its size before anything is read there.
  Bytes farHeader(64, 0);
  farHeader[0] = 'M';
  farHeader[1] = 'Z';
  farHeader[0x3C] = 0xF0;
  // Machine 0x014C is i386, magic 0x010B is PE32 and 0x020B is PE32+. Machine and magic must both
  // fit a 32-bit module, so an image that claims i386 with a PE32+ header is refused as well.
  const struct {
    const char* name;
    Bytes bytes;
    const char* error;  // null: accepted
  } cases[] = {
      {"32-bit DLL", peImage(0x014C, 0x010B, 0x2102), nullptr},
      {"64-bit DLL", peImage(0x8664, 0x020B, 0x2022), "not a 32-bit Windows DLL (machine 0x8664, 64-bit x86-64)"},
      {"ARM64 DLL", peImage(0xAA64, 0x020B, 0x2022), "not a 32-bit Windows DLL (machine 0xAA64"},
      {"PE32+ claiming i386", peImage(0x014C, 0x020B, 0x2102), "not a 32-bit Windows DLL"},
      {"no optional header", peImage(0x014C, 0x0000, 0x2102), "no PE32 optional header"},
      {"32-bit program", peImage(0x014C, 0x010B, 0x0102), "not a DLL (a Windows program)"},
      {"text", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'd', 'l', 'l'}, "not a Windows DLL (no MZ header)"},
      {"empty", {}, "not a Windows DLL (no MZ header)"},
      {"PE header beyond the end", farHeader, "not a Windows DLL (no PE header)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const bool accepted = checkModuleFile(writeTemp("module.dll", c.bytes), error);
    if (c.error == nullptr) {
      EXPECT_TRUE(accepted) << error;
    } else {
      EXPECT_FALSE(accepted);
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
  // A missing file gets a reason of its own; without it a mistyped path would be reported as a
  // file with no MZ header.
  std::string error;
  EXPECT_FALSE(checkModuleFile(tempPath("missing.dll"), error));
  EXPECT_EQ(error, "no such file");
}

// ---- the command line ----

TEST(CommandLineTest, ParsesEveryOptionInBothForms) {
  // The same Options object goes through several parses below, so each parse has to start again
  // from the defaults.
  Options o;
  std::string error;
  // Options and the module may come in any order, and both ways of giving a value may be mixed. In
  // `--set=0=1` the first '=' ends the option name and the next one splits the setting, giving
  // parameter "0" and value 1.
  ASSERT_TRUE(parseCommandLine({"process", "--in=a.wav", "m.dll", "--in", "b.wav", "--out", "o.wav",
                                "--set", "Fall time=0.25", "--set=0=1", "--program", "3", "--block=64",
                                "--rate", "48000", "--format", "pcm24", "--state-in", "s.bin",
                                "--state-out=t.bin", "--bank", "--trace", "--host-version", "0"},
                               o, error))
      << error;
  EXPECT_EQ(o.command, Command::kProcess);
  EXPECT_EQ(o.module, "m.dll");
  // Repeated --in options add up in the order given, whichever form they use.
  EXPECT_EQ(o.inputs, (std::vector<std::string>{"a.wav", "b.wav"}));
  EXPECT_EQ(o.output, "o.wav");
  ASSERT_EQ(o.settings.size(), 2u);
  EXPECT_EQ(o.settings[0].parameter, "Fall time");
  EXPECT_EQ(o.settings[0].value, 0.25f);
  EXPECT_EQ(o.settings[1].parameter, "0");
  EXPECT_EQ(o.settings[1].value, 1.0f);
  EXPECT_EQ(o.program, 3);
  EXPECT_EQ(o.blockFrames, 64);
  EXPECT_EQ(o.sampleRate, 48000.0);
  EXPECT_EQ(o.outputEncoding, SampleEncoding::kPcm24);
  EXPECT_EQ(o.stateIn, "s.bin");
  EXPECT_EQ(o.stateOut, "t.bin");
  EXPECT_TRUE(o.bank);
  EXPECT_TRUE(o.trace);
  // 0 is a version the user may ask for, so it must not be treated as "not given".
  EXPECT_EQ(o.hostVersion, 0);

  ASSERT_TRUE(parseCommandLine({"editor", "m.dll", "--click", "5,6", "--drag=1,2:-3,4", "--click=7,8",
                                "--screenshot", "p.png", "--set", "Slider=0.5"},
                               o, error))
      << error;
  // Clicks and drags share one list, which keeps the order in which they were typed.
  ASSERT_EQ(o.gestures.size(), 3u);
  EXPECT_FALSE(o.gestures[0].drag);
  // A click has a single point, stored in both ends: this one is checked through x1 and y1, the
  // third gesture through x0.
  EXPECT_EQ(o.gestures[0].x1, 5);
  EXPECT_EQ(o.gestures[0].y1, 6);
  EXPECT_TRUE(o.gestures[1].drag);
  EXPECT_EQ(o.gestures[1].x0, 1);
  // Coordinates may be negative, as in the drag from 1,2 to -3,4.
  EXPECT_EQ(o.gestures[1].x1, -3);
  EXPECT_EQ(o.gestures[1].y1, 4);
  EXPECT_EQ(o.gestures[2].x0, 7);
  EXPECT_EQ(o.screenshot, "p.png");

  ASSERT_TRUE(parseCommandLine({"info", "m.dll"}, o, error));
  // The first parse set version 0, 64 frames and pcm24. Finding the defaults again shows that
  // nothing is carried over.
  EXPECT_EQ(o.hostVersion, kDefaultHostVersion);
  EXPECT_EQ(o.blockFrames, kDefaultBlockFrames);
  EXPECT_EQ(o.outputEncoding, SampleEncoding::kFloat32);
  // Help wins over the other checks: `process m.dll --help` lacks --in and --out and is still
  // accepted. The first entry spells out its type so that the list's element type can be deduced;
  // the others follow it.
  for (const std::vector<std::string>& help :
       {std::vector<std::string>{"--help"}, {"help"}, {"-h"}, {"process", "m.dll", "--help"}}) {
    ASSERT_TRUE(parseCommandLine(help, o, error));
    EXPECT_EQ(o.command, Command::kHelp);
  }
}

TEST(CommandLineTest, RefusesWithAReason) {
  // A complete command that would be accepted as it stands. A case built with `with` therefore
  // fails because of the arguments it adds and not because something else is missing.
  const std::vector<std::string> process = {"process", "m.dll", "--in", "i.wav", "--out", "o.wav"};
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = process;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  // An option takes the next argument as its value even when that starts with '-', so `--program
  // -1` is a bad value and not an unknown option. Control characters are shown escaped in the
  // message and don't reach the terminal. The literal "fr\x07" "b" is split because a hex escape
  // would otherwise swallow the b as another digit.
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{}, "no command given"},
      {{"frobnicate", "m.dll"}, "unknown command: frobnicate"},
      {{"--bogus"}, "unknown option: --bogus"},
      {{"info"}, "the info command needs a MODULE"},
      {{"info", "m.dll", "--bogus"}, "unknown option: --bogus"},
      {{"info", "m.dll", "--bogus=3"}, "unknown option: --bogus"},
      {{"info", "a.dll", "b.dll"}, "unexpected argument: b.dll"},
      {{"info", "m.dll", "--in", "x.wav"}, "option --in does not apply to the info command"},
      {{"editor", "m.dll", "--program", "1"}, "does not apply to the editor command"},
      {{"process", "m.dll", "--click", "1,2"}, "does not apply to the process command"},
      {{"process", "m.dll", "--out", "o.wav"}, "at least one --in"},
      {{"process", "m.dll", "--in", "i.wav"}, "needs --out"},
      {{"process", "m.dll", "--in"}, "option --in needs a value"},
      {with({"--trace=1"}), "option --trace takes no value"},
      {with({"--set", "Gain"}), "bad value for --set: 'Gain' (PARAM=VALUE)"},
      {with({"--set", "=0.5"}), "bad value for --set"},
      {with({"--set", "Gain=" + std::string(100, 'x')}), "too long for a value (100 bytes)"},
      {with({"--set", "Gain=\x1b[2J"}), "bad parameter value '\\x1B[2J' for Gain: control characters"},
      {with({"--set", "Gain="}), "bad parameter value"},
      {with({"--rate", "1.5"}), "bad value for --rate: '1.5' (a whole number of Hz from 1 to 1000000)"},
      {with({"--rate", "4e9"}), "bad value for --rate"},
      {{"help", "frobnicate"}, "no help on 'frobnicate'"},
      {{"fr\x07" "b"}, "unknown command: fr\\x07b"},
      {with({"--block", "0"}), "bad value for --block"},
      {with({"--block", "2000000"}), "bad value for --block"},
      {with({"--block", "12x"}), "bad value for --block"},
      {with({"--program", "-1"}), "bad value for --program"},
      {with({"--rate", "0"}), "bad value for --rate"},
      {with({"--rate", "fast"}), "bad value for --rate"},
      {with({"--format", "mp3"}), "bad value for --format: 'mp3' (pcm16, pcm24 or float32)"},
      {with({"--host-version", "x"}), "bad value for --host-version"},
      {with({"--bank"}), "--bank applies only with --state-in or --state-out"},
      {{"editor", "m.dll", "--click", "1"}, "bad value for --click"},
      {{"editor", "m.dll", "--click", "1,99999"}, "bad value for --click"},
      {{"editor", "m.dll", "--drag", "1,2:3"}, "bad value for --drag"},
  };
  for (const auto& c : cases) {
    Options o;
    std::string error;
    std::string joined;
    // The joined arguments name the failing case in the test output.
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    EXPECT_FALSE(parseCommandLine(c.args, o, error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

// validate's options are its own: values after '=' in long options only,
// the other commands' options unknown to it, every bad value quoted.
TEST(CommandLineTest, ValidateTakesItsOwnOptions) {
  using Holds = std::function<bool(const Options&)>;
  // Each case carries its own predicate, since the cases care about different fields.
  const struct {
    std::vector<std::string> args;
    Holds holds;
  } accepted[] = {
      {{"validate", "a.dll", "--seed", "7", "b.dll", "--only=record.*,,state.*", "--skip", "editor.*",
        "--no-editor", "--jobs=3", "--timeout", "10", "--report", "r.json"},
       [](const Options& o) {
         // The empty piece in `record.*,,state.*` is dropped, which leaves two patterns. Modules
         // may stand between options and keep their order, and `module` repeats the first of them.
         const ValidateSettings& v = o.validate;
         return o.command == Command::kValidate && o.modules == std::vector<std::string>{"a.dll", "b.dll"} &&
                o.module == "a.dll" && v.seed == 7 &&
                v.seedGiven && v.only == std::vector<std::string>{"record.*", "state.*"} &&
                v.skip == std::vector<std::string>{"editor.*"} && v.noEditor && v.jobs == 3 && v.timeout == 10 &&
                v.report == "r.json" && !v.list;
       }},
      {{"validate", "m.dll"},
       [](const Options& o) {
         // 0 jobs and 0 seconds can't be asked for, as both options start at 1, so 0 is free to
         // mean "not given". Seed 0 can be asked for, which is why `seedGiven` exists.
         const ValidateSettings& v = o.validate;
         return o.command == Command::kValidate && !v.seedGiven && v.only.empty() && v.skip.empty() && !v.noEditor && v.jobs == 0 && v.timeout == 0 &&
                v.report.empty();
       }},
      {{"validate", "--list"}, [](const Options& o) { return o.validate.list && o.modules.empty(); }},
      {{"validate", "-", "--seed=0"}, [](const Options& o) { return o.modules == std::vector<std::string>{"-"}; }},
      {{"validate", "m.dll", "--seed", "4294967295", "--jobs", "256", "--timeout", "86400"},
       [](const Options& o) {
         // The upper limits themselves are accepted; the refused table below tries one past each.
         // 4294967295 is the largest 32-bit seed.
         return o.validate.seed == 4294967295u && o.validate.jobs == 256 && o.validate.timeout == 86400;
       }},
      {{"validate", "m.dll", "--only", "a", "--only", "b,c"},
       [](const Options& o) { return o.validate.only == std::vector<std::string>{"a", "b", "c"}; }},
      {{"validate", "m.dll", "--help=x"},
       [](const Options& o) { return o.command == Command::kHelp && o.helpTopic == "validate"; }},
      {{"validate", "-h"}, [](const Options& o) { return o.command == Command::kHelp && o.helpTopic == "validate"; }},
      {{"help", "validate", "more"},
       [](const Options& o) { return o.command == Command::kHelp && o.helpTopic == "validate"; }},
  };
  for (const auto& c : accepted) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    // A fresh Options for each case, so a predicate can't pass on values from the one before.
    Options o;
    std::string error;
    ASSERT_TRUE(parseCommandLine(c.args, o, error)) << error;
    EXPECT_TRUE(c.holds(o));
  }

  // Here the whole message is compared, so the wording is fixed by this table. The seed has to be
  // plain digits: "+1" and "-1" are refused, and so is 4294967296, one more than 32 bits hold.
  // `--seed --help` takes the second word as the value and does not show help. `-h=x` is unknown
  // because the '=' form belongs to long options.
  const struct {
    std::vector<std::string> args;
    const char* error;
  } refused[] = {
      {{"validate"}, "validate needs at least one MODULE (a .dll file)"},
      {{"validate", "--seed", "1"}, "validate needs at least one MODULE (a .dll file)"},
      {{"validate", "m.dll", "--seed"}, "option --seed needs a value"},
      {{"validate", "m.dll", "--seed", "4294967296"},
       "bad value for --seed: '4294967296' (an integer from 0 to 4294967295)"},
      {{"validate", "m.dll", "--seed=-1"}, "bad value for --seed: '-1' (an integer from 0 to 4294967295)"},
      {{"validate", "m.dll", "--seed", "+1"}, "bad value for --seed: '+1' (an integer from 0 to 4294967295)"},
      {{"validate", "m.dll", "--seed", "--help"}, "bad value for --seed: '--help' (an integer from 0 to 4294967295)"},
      {{"validate", "m.dll", "--only="}, "option --only needs a pattern"},
      {{"validate", "m.dll", "--skip", ""}, "option --skip needs a pattern"},
      {{"validate", "m.dll", "--no-editor=1"}, "option --no-editor takes no value"},
      {{"validate", "m.dll", "--list=yes"}, "option --list takes no value"},
      {{"validate", "m.dll", "--jobs", "0"}, "bad value for --jobs: '0' (from 1 to 256)"},
      {{"validate", "m.dll", "--jobs", "257"}, "bad value for --jobs: '257' (from 1 to 256)"},
      {{"validate", "m.dll", "--timeout", "0"}, "bad value for --timeout: '0' (seconds from 1 to 86400)"},
      {{"validate", "m.dll", "--timeout=86401"}, "bad value for --timeout: '86401' (seconds from 1 to 86400)"},
      {{"validate", "m.dll", "--report="}, "option --report needs a file"},
      {{"validate", "m.dll", "--rate", "48000"}, "unknown option for validate: --rate (try plughost validate --help)"},
      {{"validate", "m.dll", "--bogus=3"}, "unknown option for validate: --bogus (try plughost validate --help)"},
      {{"validate", "m.dll", "-h=x"}, "unknown option for validate: -h=x (try plughost validate --help)"},
      {{"validate", "m.dll", "--"}, "unknown option for validate: -- (try plughost validate --help)"},
  };
  for (const auto& c : refused) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    Options o;
    std::string error;
    EXPECT_FALSE(parseCommandLine(c.args, o, error));
    EXPECT_EQ(error, c.error);
  }
}

// Looks for each word anywhere in the usage text. The list is kept by hand, so a new option is
// checked here once it has been added to it.
TEST(CommandLineTest, HelpNamesEveryCommandAndOption) {
  const std::string help = usageText();
  for (const char* word : {"info", "process", "editor", "--help", "--trace", "--host-version", "--in",
                           "--out", "--set", "--program", "--block", "--rate", "--format", "--state-in",
                           "--state-out", "--bank", "--click", "--drag", "--screenshot"}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
}

// ---- limits of each accepted value, and every field the writer writes ----

TEST(CommandLineTest, AcceptsEachRangeUpToItsLimitsAndRefusesOnePast) {
  // The base command is valid by itself, so in the cases built on it the added value alone decides
  // the outcome.
  const std::vector<std::string> process = {"process", "m.dll", "--in", "i.wav", "--out", "o.wav"};
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = process;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  // A setting is kept in up to three ways. `value` is the normalized number from 0 to 1; `text` is
  // filled when the module has to interpret the input; `plain` holds input that is a bare number.
  // So 0.5 leaves `text` empty, 1.0000001 fills both strings, and 0.5dB leaves `plain` empty. The
  // click cases put the limits on x and y in turn, so a check missing on one axis would show.
  const struct {
    std::vector<std::string> args;
    bool accepted;
    std::function<bool(const Options&)> holds;  // checked when accepted
  } cases[] = {
      {with({"--block", "1"}), true, [](const Options& o) { return o.blockFrames == 1; }},
      {with({"--block", "1048576"}), true, [](const Options& o) { return o.blockFrames == 1048576; }},
      {with({"--block", "1048577"}), false, nullptr},
      {with({"--set", "P=0"}), true, [](const Options& o) { return o.settings.at(0).value == 0.0f; }},
      {with({"--set", "P=1"}), true, [](const Options& o) { return o.settings.at(0).value == 1.0f; }},
      // Just past 1 a plain number is no normalized value: the module reads it.
      {with({"--set", "P=1.0000001"}), true,
       [](const Options& o) { return o.settings.at(0).text == "1.0000001" && o.settings.at(0).plain == "1.0000001"; }},
      {with({"--set", "P=-30"}), true, [](const Options& o) { return o.settings.at(0).text == "-30"; }},
      {with({"--rate", "1"}), true, [](const Options& o) { return o.sampleRate == 1.0; }},
      {with({"--rate", "0.999"}), false, nullptr},
      {with({"--rate", "1000000"}), true, [](const Options& o) { return o.sampleRate == 1.0e6; }},
      {with({"--rate", "1000001"}), false, nullptr},
      {with({"--set", "P=-30dB"}), true,
       [](const Options& o) { return o.settings.at(0).text == "-30dB" && o.settings.at(0).parameter == "P"; }},
      {with({"--set", "P=On"}), true, [](const Options& o) { return o.settings.at(0).text == "On"; }},
      {with({"--set", "P=0.5"}), true,
       [](const Options& o) { return o.settings.at(0).text.empty() && o.settings.at(0).plain == "0.5"; }},
      {with({"--set", "P=0.5dB"}), true, [](const Options& o) { return o.settings.at(0).plain.empty(); }},
      {with({"--program", "0"}), true, [](const Options& o) { return o.program == 0; }},
      {with({"--host-version", "-2147483648"}), true,
       [](const Options& o) { return o.hostVersion == INT32_MIN; }},
      {with({"--host-version", "2147483647"}), true,
       [](const Options& o) { return o.hostVersion == INT32_MAX; }},
      {with({"--host-version", "2147483648"}), false, nullptr},
      {with({"--format", "pcm16"}), true,
       [](const Options& o) { return o.outputEncoding == SampleEncoding::kPcm16; }},
      {with({"--format", "pcm24"}), true,
       [](const Options& o) { return o.outputEncoding == SampleEncoding::kPcm24; }},
      {with({"--format", "float32"}), true,
       [](const Options& o) { return o.outputEncoding == SampleEncoding::kFloat32; }},
      {with({"--format", "PCM16"}), false, nullptr},
      {with({"--bank", "--state-in", "s.bin"}), true, [](const Options& o) { return o.bank; }},
      {with({"--bank", "--state-out", "s.bin"}), true, [](const Options& o) { return o.bank; }},
      {{"editor", "m.dll", "--click", "-32768,32767"}, true,
       [](const Options& o) { return o.gestures.at(0).x0 == -32768 && o.gestures.at(0).y0 == 32767; }},
      {{"editor", "m.dll", "--click", "32767,-32768"}, true,
       [](const Options& o) { return o.gestures.at(0).x0 == 32767 && o.gestures.at(0).y0 == -32768; }},
      {{"editor", "m.dll", "--click", "-32769,0"}, false, nullptr},
      {{"editor", "m.dll", "--click", "0,32768"}, false, nullptr},
      {{"editor", "m.dll", "--drag", "-32768,-32768:32767,32767"}, true,
       [](const Options& o) { return o.gestures.at(0).x1 == 32767 && o.gestures.at(0).y0 == -32768; }},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    Options o;
    std::string error;
    // Stops on a wrong outcome, so the predicate below is called just for options that were really
    // parsed.
    ASSERT_EQ(parseCommandLine(c.args, o, error), c.accepted) << error;
    if (c.accepted) {
      // The refused cases hold a null function here, and calling an empty std::function throws.
      EXPECT_TRUE(c.holds(o));
    } else {
      EXPECT_FALSE(error.empty());
    }
  }
}

// Little-endian fields of a written file, read independently of the reader.
uint32_t field32(const Bytes& b, std::size_t at) {
  // at() throws on a short file, so a missing field fails the test. The bytes are widened before
  // the shift because a byte of 128 or more, moved up 24 bits as an int, would run into the sign
  // bit.
  return static_cast<uint32_t>(b.at(at)) | static_cast<uint32_t>(b.at(at + 1)) << 8 |
         static_cast<uint32_t>(b.at(at + 2)) << 16 | static_cast<uint32_t>(b.at(at + 3)) << 24;
}
// Returns 32 bits although the field has 16, so it compares directly with the unsigned values in
// the table.
uint32_t field16(const Bytes& b, std::size_t at) {
  return static_cast<uint32_t>(b.at(at)) | static_cast<uint32_t>(b.at(at + 1)) << 8;
}
// Needs four bytes from `at` on, with no bounds check of its own; the caller asserts the exact
// file size first.
std::string tag4(const Bytes& b, std::size_t at) {
  return std::string(reinterpret_cast<const char*>(b.data() + at), 4);
}

// ---- state files ----

std::vector<uint8_t> withByte(std::vector<uint8_t> file, std::size_t at, uint8_t value) {
  // The file comes in by value, so the caller's original stays intact. The checksum is not made to
  // fit again, which is the point: the result has to be recognised as damaged.
  file.at(at) = value;
  return file;
}

// A headed file whose header fields are rewritten and whose CRC is made to
// fit again, as a file another module (or a later version) writes.
std::vector<uint8_t> headed(int32_t id, int32_t version, bool bank, uint32_t size) {
  // The pattern i * 7 repeats after 256 bytes and not sooner, so a block that comes back shifted
  // by a few bytes doesn't compare equal.
  std::vector<uint8_t> block(size);
  for (uint32_t i = 0; i < size; ++i) block[i] = static_cast<uint8_t>(i * 7);
  // The encoder computes the checksum over what it is given, so a foreign id or an unused size is
  // refused for that reason and not as damage.
  return encodeStateFile(id, version, bank, block.data(), size);
}

// Decoding goes by what the file says about itself and, if it has no header, by its size. The test
// covers files that load silently, files that load with a note and files that are refused with a
// reason.
TEST(StateFileTest, KnowsItsModuleAndRefusesOthersInWords) {
  StateTarget target;
  target.moduleId = 0x4E767744;  // 'NvwD'
  target.moduleVersion = 3;
  // Program and bank have different sizes, which lets a file without a header be told apart by
  // length alone.
  target.programSize = 436;
  target.bankSize = 1744;
  const std::vector<uint8_t> good = headed(target.moduleId, 3, false, 436);
  // One byte short at the end: the header still announces 436 bytes and 435 are left.
  std::vector<uint8_t> cut = good;
  cut.pop_back();
  // A bank is loaded whether or not it was asked for; `wantBank` decides just whether a note says
  // so. A program from an older version loads with a note, too. Flipping one bit with ^ 0x10 is
  // sure to change the byte, and a CRC-32 catches any single-bit error. The byte at offset 12 lies
  // in the header, so the checksum has to cover the header as well as the block.
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    bool wantBank;
    bool loads;
    bool bank;
    const char* text;  // the reason, or a part of the note (empty: no note)
  } cases[] = {
      {"program", good, false, true, false, ""},
      {"bank", headed(target.moduleId, 3, true, 1744), true, true, true, ""},
      {"bank without --bank", headed(target.moduleId, 3, true, 1744), false, true, true,
       "the file holds a bank, so the whole bank is loaded"},
      {"older version", headed(target.moduleId, 2, false, 436), false, true, false,
       "written by version 2 of module 'NvwD', this is version 3"},
      {"bare program", std::vector<uint8_t>(436, 1), false, true, false,
       "the file has no header (written before headers were added); its size is exactly a program"},
      {"bare bank", std::vector<uint8_t>(1744, 1), false, true, true, "exactly a bank of module 'NvwD'"},
      {"another module", headed(0x4E767346, 3, false, 436), false, false, false,
       "a state file of module 'NvsF' (another effect), not of module 'NvwD'"},
      {"damaged block", withByte(good, 100, good[100] ^ 0x10), false, false, false,
       "damaged state file: the checksum does not match its contents"},
      {"damaged header", withByte(good, 12, 4), false, false, false, "damaged state file: the checksum"},
      {"cut short", cut, false, false, false, "damaged state file: the header gives a block of 436 bytes, the file holds 435 bytes"},
      {"header only, cut", std::vector<uint8_t>(good.begin(), good.begin() + 20), false, false, false,
       "damaged state file: the header is cut off (20 bytes)"},
      {"a size it does not use", headed(target.moduleId, 3, false, 400), false, false, false,
       "the file holds a program of 400 bytes, but module 'NvwD' uses 436 bytes"},
      {"ten bytes of text", std::vector<uint8_t>(10, 'x'), false, false, false,
       "not a state file of this host, and its 10 bytes are neither a program (436 bytes) nor a bank (1744 bytes)"},
      {"empty", {}, false, false, false, "empty state file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StateBlock block;
    std::string why;
    // Stops on a wrong outcome, because the checks below read either the block or the reason,
    // depending on it.
    ASSERT_EQ(decodeStateFile(c.file, target, c.wantBank, block, why), c.loads) << why;
    if (c.loads) {
      EXPECT_EQ(block.bank, c.bank);
      EXPECT_EQ(block.bytes.size(), c.bank ? 1744u : 436u);
      if (std::string(c.text).empty()) {
        // An ordinary load must stay silent, so an empty `text` demands an empty note; searching
        // for an empty string would match any note.
        EXPECT_EQ(block.note, "");
      } else {
        EXPECT_NE(block.note.find(c.text), std::string::npos) << block.note;
      }
    } else {
      EXPECT_NE(why.find(c.text), std::string::npos) << why;
    }
  }
  // Sizes at the edges: a file of the magic alone is a headed file cut
  // short, even when a bare program has its size; a module that saves only
  // banks (programSize left at 0) takes no bare file as a program, nor one
  // that saves only programs as a bank.
  StateTarget small;
  small.moduleId = target.moduleId;
  // As long as the magic, so the first refused case could pass for a bare program if the size were
  // looked at before the magic.
  small.programSize = 8;
  StateTarget banksOnly;
  banksOnly.moduleId = target.moduleId;
  banksOnly.bankSize = 16;
  StateTarget programsOnly;
  programsOnly.moduleId = target.moduleId;
  programsOnly.programSize = 16;
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    // A reference is enough, since the three targets above outlive the table.
    const StateTarget& target;
    const char* why;
  } refused[] = {
      {"the magic alone", std::vector<uint8_t>(good.begin(), good.begin() + 8), small,
       "damaged state file: the header is cut off (8 bytes)"},
      {"one byte for a module of banks", std::vector<uint8_t>(1, 'x'), banksOnly,
       "1 byte are neither a program (0 bytes) nor a bank (16 bytes)"},
      {"one byte for a module of programs", std::vector<uint8_t>(1, 'x'), programsOnly,
       "1 byte are neither a program (16 bytes) nor a bank (0 bytes)"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    StateBlock block;
    std::string why;
    EXPECT_FALSE(decodeStateFile(c.file, c.target, false, block, why));
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
  // The block comes back as written, behind a header of the documented layout.
  StateBlock block;
  std::string why;
  ASSERT_TRUE(decodeStateFile(good, target, false, block, why));
  // The header has a fixed size and the block runs from there to the end of the file, with nothing
  // behind it.
  EXPECT_EQ(std::vector<uint8_t>(good.begin() + kStateHeaderSize, good.end()), block.bytes);
  // The length is given because the magic ends in a zero byte, at which a plain C string would
  // stop.
  EXPECT_EQ(std::string(good.begin(), good.begin() + 8), std::string("PHSTATE\0", 8));
  // The module id stands at offset 8, low byte first; the block size follows at offset 20.
  EXPECT_EQ(field32(Bytes(good.begin(), good.end()), 8), 0x4E767744u);
  EXPECT_EQ(field32(Bytes(good.begin(), good.end()), 20), 436u);
  // The CRC-32 of zlib: "123456789" gives 0xCBF43926.
  const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  // The array is listed character by character, so it has no terminator and sizeof gives the 9
  // bytes the check value is defined for.
  EXPECT_EQ(crc32Of(digits, sizeof(digits)), 0xCBF43926u);
}

// ---- text in messages ----

TEST(TextInputTest, EchoedTextIsEscapedAndCut) {
  // Text from outside is made fit for one line of a terminal: control characters and bytes that
  // aren't valid UTF-8 become escapes, with upper-case hex digits. Backslashes are left alone so
  // that Windows paths stay readable, which means the output can't be turned back into the input
  // without doubt. Cut text ends with its full length, as in 10 letters followed by "... (100
  // bytes)".
  const struct {
    std::string text;
    std::size_t most;
    std::string shown;
  } cases[] = {
      {"Hold time", 60, "Hold time"},
      {"C:\\dir\\file.wav", 60, "C:\\dir\\file.wav"},
      {"a\tb\r\n", 60, "a\\tb\\r\\n"},
      {std::string("x\0y", 3), 60, "x\\x00y"},
      {"\x1b[31mred", 60, "\\x1B[31mred"},
      {"\x7f", 60, "\\x7F"},
      {"gr\xc3\xbc\xc3\x9f", 60, "gr\xc3\xbc\xc3\x9f"},  // UTF-8 stays
      {"\xff\xfe", 60, "\\xFF\\xFE"},                    // bytes that are no UTF-8 do not
      {"\xc3", 60, "\\xC3"},                            // a sequence cut short
      {std::string(100, 'a'), 10, "aaaaaaaaaa... (100 bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(shownText(c.text, c.most), c.shown);
  }
  // Without a limit given, 60 characters are shown whole and 61 are cut.
  EXPECT_EQ(shownText(std::string(60, 'b')), std::string(60, 'b'));
  EXPECT_EQ(shownText(std::string(61, 'b')), std::string(60, 'b') + "... (61 bytes)");
}

// Covers each length a UTF-8 character can have. For the 4-byte one, the pair D83C DFB5 gives
// 0x10000 + (0x3C << 10) + 0x3B5 = 0x1F3B5. Units with a zero byte in front need an explicit
// length, or the string would end there.
TEST(TextInputTest, Utf16BecomesUtf8OfEveryLength) {
  // UTF-16 code units, high byte first.
  const std::string units[] = {
      std::string("\x00\x41", 2),  // 'A': 1 byte
      std::string("\x00\xE9", 2),  // U+00E9: 2 bytes
      "\x20\xAC",                  // U+20AC: 3 bytes
      "\xD8\x3C\xDF\xB5",          // U+1F3B5 as a surrogate pair: 4 bytes
      "\xFF\xFD",                  // U+FFFD, near the top of the 3-byte range
      std::string("\x00\n", 2),    // a line end
  };
  // The same characters in the same order; the byte order mark is not part of the decoded text.
  const std::string utf8 = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5\xEF\xBF\xBD\n";
  for (const bool bigEndian : {true, false}) {
    SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
    // The file starts with the byte order mark, which is what tells the decoder how to pair the
    // bytes.
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const std::string& unit : units) {
      // Swaps the bytes within each 16-bit unit and leaves the units in place, so a surrogate pair
      // keeps its high half first in both byte orders.
      for (std::size_t i = 0; i < unit.size(); i += 2) {
        bytes += bigEndian ? unit[i] : unit[i + 1];
        bytes += bigEndian ? unit[i + 1] : unit[i];
      }
    }
    std::string text;
    std::string why;
    ASSERT_TRUE(decodeTextFile(bytes, text, why)) << why;
    EXPECT_EQ(text, utf8);
  }
}

// Checks the bytes themselves. A round trip through the reader would not notice a field that the
// reader ignores or that both sides get wrong in the same way.
TEST(WavWriterTest, WritesEveryHeaderFieldAHostReads) {
  // Channels, rates and frame counts vary between the cases so that fields mixed up with one
  // another don't agree by chance.
  const struct {
    SampleEncoding encoding;
    uint32_t channels, rate, frames;
    uint32_t tag, bytes;  // format tag and bytes per sample
  } cases[] = {
      {SampleEncoding::kPcm16, 1, 44100, 7, 1, 2},  {SampleEncoding::kPcm16, 3, 8000, 4, 1, 2},
      {SampleEncoding::kPcm24, 2, 96000, 5, 1, 3},  {SampleEncoding::kPcm24, 1, 22050, 6, 1, 3},
      {SampleEncoding::kFloat32, 2, 48000, 9, 3, 4}, {SampleEncoding::kFloat32, 5, 11025, 1, 3, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(encodingName(c.encoding)) + " x" + std::to_string(c.channels));
    const std::string path = tempPath("fields.wav");
    WavWriter writer;
    ASSERT_TRUE(writer.open(path, static_cast<int32_t>(c.channels), c.rate, c.encoding));
    // The sample value is of no interest here; just the count reaches the fields checked below.
    std::vector<std::vector<float>> samples(c.channels, std::vector<float>(c.frames, 0.25f));
    std::vector<const float*> pointers;
    // Taken by reference: a copy would be gone after each step and leave its pointer dangling.
    for (auto& s : samples) pointers.push_back(s.data());
    ASSERT_TRUE(writer.write(pointers.data(), c.frames));
    ASSERT_TRUE(writer.finish());

    const Bytes b = readFile(path);
    const bool isFloat = c.tag == 3;
    const uint32_t align = c.channels * c.bytes;
    const uint32_t dataSize = c.frames * align;
    // The float format chunk carries a 2-byte extension length after the usual 16 bytes.
    const std::size_t fmtSize = isFloat ? 18 : 16;
    // 12 bytes of RIFF head and 8 of chunk header come before the format body.
    const std::size_t factAt = 20 + fmtSize;
    // A fact chunk is 8 bytes of header and 4 of content, so float data starts at 20 + 18 + 12 =
    // 50 and integer data at 36.
    const std::size_t dataAt = isFloat ? factAt + 12 : factAt;
    // Traced for the first case: 7 mono frames of 2 bytes are 14 bytes, and 36 + 8 + 14 = 58.
    // Asserting the size first keeps the reads below inside the file.
    ASSERT_EQ(b.size(), dataAt + 8 + dataSize + (dataSize & 1));
    EXPECT_EQ(tag4(b, 0), "RIFF");
    // The RIFF size leaves out its own tag and size field, 8 bytes together.
    EXPECT_EQ(field32(b, 4), b.size() - 8);
    EXPECT_EQ(tag4(b, 8), "WAVE");
    EXPECT_EQ(tag4(b, 12), "fmt ");
    EXPECT_EQ(field32(b, 16), fmtSize);
    EXPECT_EQ(field16(b, 20), c.tag);
    EXPECT_EQ(field16(b, 22), c.channels);
    EXPECT_EQ(field32(b, 24), c.rate);
    // For mono 16-bit at 44100 Hz this is 44100 * 2 = 88200.
    EXPECT_EQ(field32(b, 28), c.rate * align) << "bytes per second";
    EXPECT_EQ(field16(b, 32), align);
    EXPECT_EQ(field16(b, 34), 8 * c.bytes);
    if (isFloat) {
      EXPECT_EQ(field16(b, 36), 0u) << "no extension bytes";
      EXPECT_EQ(tag4(b, factAt), "fact");
      EXPECT_EQ(field32(b, factAt + 4), 4u);
      // Counts frames and not samples: the case of 5 channels and 1 frame must give 1.
      EXPECT_EQ(field32(b, factAt + 8), c.frames) << "frames per channel";
    }
    EXPECT_EQ(tag4(b, dataAt), "data");
    EXPECT_EQ(field32(b, dataAt + 4), dataSize);
    if (dataSize & 1) {
      EXPECT_EQ(b.back(), 0) << "pad byte";
    }
  }
}

}  // namespace
