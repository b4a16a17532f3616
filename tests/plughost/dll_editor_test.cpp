// plughost editor under Wine and Xvfb with the gain test module's editor: a
// 200 × 100 bar, red left of the gain and blue right of it, set by pressing
// and dragging. The screenshot is read back from the PNG the host wrote.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "plughost/core/png_file.h"
#include "tests/plughost/host_test_support.h"
#include "tests/plughost/modules/gain_module.h"
#include "tests/plughost/wav_bytes.h"

using namespace hosttest;

namespace {

const std::string kGainEditor = modulePath("hostgain_editor.dll");

// Pixels lie row by row from the top, three bytes each with no padding, so after a successful
// decode `rgb` holds width * height * 3 bytes.
struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgb;

  // No range check: callers keep x below `width` and y below `height`. In a 200-pixel-wide image,
  // (150, 50) starts at byte (50 * 200 + 150) * 3 = 30450.
  const uint8_t* at(uint32_t x, uint32_t y) const { return &rgb[(y * width + x) * 3]; }
};

// PNG stores its integers with the high byte first. The casts come before the shifts because a
// byte of 0x80 or more, shifted by 24 as an int, would not fit.
uint32_t big32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Reads the host's screenshots: 8-bit RGB, unfiltered rows, every chunk's
// CRC checked.
bool decodePng(const wavbytes::Bytes& file, Image& image, std::string& error) {
  // Rows are appended below, so an `Image` that a test passes in again has to start empty.
  image = Image();
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0) return error = "no PNG signature", false;
  std::vector<uint8_t> packed;
  bool ended = false;
  // A chunk is a 4-byte size, a 4-byte type, the body and a 4-byte CRC, so 12 bytes is the
  // smallest one possible.
  for (std::size_t at = 8; at + 12 <= file.size() && !ended;) {
    const uint32_t size = big32(&file[at]);
    if (at + 12 + size > file.size()) return error = "chunk beyond the end", false;
    const uint8_t* type = &file[at + 4];
    const uint8_t* body = type + 4;
    // The CRC covers type and body but not the size field, hence `size + 4` bytes counted from
    // `type`.
    if (crc32(0, type, size + 4) != big32(body + size)) return error = "bad CRC", false;
    if (std::memcmp(type, "IHDR", 4) == 0) {
      image.width = big32(body);
      image.height = big32(body + 4);
      // Bytes 8, 9 and 12 of the header are bit depth, colour type (2 is RGB without alpha) and
      // interlacing. The row arithmetic below holds only for this combination.
      if (body[8] != 8 || body[9] != 2 || body[12] != 0) return error = "not 8-bit RGB", false;
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      // One zlib stream may be spread over several IDAT chunks, so the pieces are joined before
      // anything is unpacked.
      packed.insert(packed.end(), body, body + size);
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      ended = true;
    }
    at += 12 + size;
  }
  // A file cut off between chunks never sets `ended`; one without a header chunk leaves the width
  // at 0.
  if (!ended || image.width == 0) return error = "incomplete PNG", false;
  // Each row carries one filter byte in front of its pixels: a 200 x 100 image unpacks to (200 * 3
  // + 1) * 100 = 60100 bytes.
  std::vector<uint8_t> raw((image.width * 3 + 1) * image.height);
  uLongf rawSize = static_cast<uLongf>(raw.size());
  // `rawSize` goes in as the room available and comes back as the bytes produced. Too much data
  // fails in `uncompress`, too little is caught by the comparison.
  if (uncompress(raw.data(), &rawSize, packed.data(), static_cast<uLong>(packed.size())) != Z_OK ||
      rawSize != raw.size()) {
    return error = "bad image data", false;
  }
  for (uint32_t y = 0; y < image.height; ++y) {
    const uint8_t* row = &raw[y * (image.width * 3 + 1)];
    if (row[0] != 0) return error = "filtered row", false;
    image.rgb.insert(image.rgb.end(), row + 1, row + 1 + image.width * 3);
  }
  return true;
}

bool isColor(const uint8_t* pixel, const uint8_t (&color)[3]) {
  return pixel[0] == color[0] && pixel[1] == color[1] && pixel[2] == color[2];
}

// The first column of row 50 that is not red: where the bar shows the gain.
int split(const Image& image) {
  // Gives 0 when the row starts in another colour and the full width when it is red throughout.
  // The image needs at least 51 rows.
  uint32_t x = 0;
  while (x < image.width && isColor(image.at(x, 50), kGainBarRed)) ++x;
  return static_cast<int>(x);
}

class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override { dir = scratchDirectory("editor"); }

  // Runs the editor command with a screenshot and decodes it.
  HostRun shoot(std::vector<std::string> extra, Image& image) {
    std::vector<std::string> args = {"editor", kGainEditor, "--screenshot", dir + "shot.png"};
    args.insert(args.end(), extra.begin(), extra.end());
    const HostRun run = runHost(args);
    std::string error;
    // After a failed run `image` keeps its old contents, so tests assert the status before they
    // look at pixels.
    if (run.status == 0) {
      EXPECT_TRUE(decodePng(wavbytes::readFile(dir + "shot.png"), image, error)) << error;
    }
    return run;
  }

  std::string dir;
};

// The screenshot writer on its own: every size from 1 to 16384 pixels a
// side reads back with its pixels; anything else is refused in words.
TEST(PngFileTest, WritesEverySizeUpToTheLimitAndRefusesOthers) {
  const std::string dir = scratchDirectory("PngFileTest");
  const struct {
    int32_t width;
    int32_t height;
    bool written;
  } cases[] = {
      {1, 1, true},      {3, 2, true},      {16384, 1, true},  {1, 16384, true},  {16385, 1, false},
      {1, 16385, false}, {0, 4, false},     {4, 0, false},     {-1, 4, false},    {4, -1, false},
  };
  for (const auto& c : cases) {
    const std::string size = std::to_string(c.width) + " x " + std::to_string(c.height);
    SCOPED_TRACE(size);
    // A refused size gets a token buffer, since a negative side converted to `size_t` would ask
    // for an enormous one.
    const std::size_t bytes = c.written ? static_cast<std::size_t>(c.width) * c.height * 3 : 3;
    std::vector<uint8_t> rgb(bytes);
    // The step 7 is odd, so the bytes run through all 256 values before repeating (1, 8, 15, ...),
    // and shifted or swapped pixels show up.
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7 + 1);
    const std::string path = dir + "image.png";
    // Without this, a write that left no file could be judged by the image of the case before.
    std::remove(path.c_str());
    std::string error;
    EXPECT_EQ(writePng(path, c.width, c.height, rgb.data(), error), c.written) << error;
    if (!c.written) {
      EXPECT_EQ(error, "cannot write a " + size + " image");
      continue;
    }
    Image image;
    ASSERT_TRUE(decodePng(wavbytes::readFile(path), image, error)) << error;
    EXPECT_EQ(image.width, static_cast<uint32_t>(c.width));
    EXPECT_EQ(image.height, static_cast<uint32_t>(c.height));
    EXPECT_TRUE(image.rgb == rgb);
  }
}

TEST_F(EditorTest, ClosesTheEditorBeforeTheModuleGoes) {
  Image image;
  const HostRun run = shoot({"--trace"}, image);
  ASSERT_EQ(run.status, 0) << run.err;
  // The marker's absence below proves something only if tracing was on, so that is established
  // first.
  EXPECT_TRUE(run.out.find("trace:") != std::string::npos || run.err.find("trace:") != std::string::npos)
      << "the trace shows the module's requests";
  // The trailing space ends the number, so a longer index that starts with the same digits does
  // not match.
  const std::string marker = "index " + std::to_string(kClosedWithEditorOpen) + " ";
  EXPECT_EQ(run.out.find(marker), std::string::npos) << run.out;
  EXPECT_EQ(run.err.find(marker), std::string::npos) << run.err;
}

TEST_F(EditorTest, ScreenshotShowsTheEditorAfterSet) {
  for (const char* value : {"0.25", "0.8"}) {
    SCOPED_TRACE(value);
    Image image;
    const HostRun run = shoot({"--set", std::string("Gain=") + value}, image);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out.find("screenshot 200 x 100 -> " + dir + "shot.png\n") != std::string::npos) << run.out;
    ASSERT_EQ(image.width, 200u);
    ASSERT_EQ(image.height, 100u);
    // Adding 0.5 rounds to the nearest column, 50 for 0.25 and 160 for 0.8, where plain truncation
    // could lose a pixel to a product just below a whole number.
    const int expected = static_cast<int>(std::atof(value) * 200 + 0.5);
    EXPECT_EQ(split(image), expected);
    // The whole face is the module's: red to the split, blue after it.
    int foreign = 0;
    for (uint32_t y = 0; y < 100; ++y) {
      for (uint32_t x = 0; x < 200; ++x) {
        foreign += !isColor(image.at(x, y), static_cast<int>(x) < expected ? kGainBarRed : kGainBarBlue);
      }
    }
    EXPECT_EQ(foreign, 0);
  }
  // Both runs wrote to the same name, so exactly one file may remain, with nothing temporary
  // beside it.
  EXPECT_EQ(filesIn(dir), std::vector<std::string>{"shot.png"});
}

// A click lands on its pixel, the editor's edges included (a click that
// missed would leave the bar at 20).
TEST_F(EditorTest, ClickAndDragAreRealInputBracketedByOneGesture) {
  Image image;
  HostRun run;
  for (const char* point : {"100,50", "0,50", "199,50", "100,0", "100,99"}) {
    run = shoot({"--set", "Gain=0.1", "--click", point}, image);
    ASSERT_EQ(run.status, 0) << run.err;
    // `atoi` stops at the comma and yields the x of the click, which is also the expected split: a
    // press at column 199 leaves 199 red columns.
    EXPECT_EQ(split(image), std::atoi(point)) << point;
  }

  run = shoot({"--trace", "--set", "Gain=0.1", "--drag", "20,50:150,50"}, image);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(split(image), 150);
  // Exactly one gesture begin and one end, both for parameter 0, with the
  // parameter changes in between and the last change at the drop point.
  std::istringstream trace(run.out);
  std::string line;
  int begins = 0, ends = 0, changesInside = 0, changesOutside = 0;
  std::string lastChange;
  while (std::getline(trace, line)) {
    if (line.find("host opcode 43 (GestureBegin) index 0 ") != std::string::npos) ++begins;
    if (line.find("host opcode 44 (GestureEnd) index 0 ") != std::string::npos) ++ends;
    // A change counts as inside only after the one begin and before any end, which makes the order
    // of the lines matter and not just their number.
    if (line.find("host opcode 0 (ParameterChanged) index 0 ") != std::string::npos) {
      (begins == 1 && ends == 0 ? changesInside : changesOutside)++;
      lastChange = line;
    }
  }
  EXPECT_EQ(begins, 1) << run.out;
  EXPECT_EQ(ends, 1) << run.out;
  EXPECT_GE(changesInside, 1) << run.out;
  EXPECT_EQ(changesOutside, 0) << run.out;
  // The drop at column 150 of 200 gives 150 / 200 = 0.75. The spaces around the number rule out
  // longer ones such as 0.755.
  EXPECT_NE(lastChange.find(" opt 0.75 "), std::string::npos) << lastChange;
}

TEST_F(EditorTest, WarnsOfScriptedPointsOutsideTheEditor) {
  const struct {
    std::vector<std::string> script;
    const char* warning;  // empty: none
  } cases[] = {
      {{"--click", "199,99"}, ""},
      {{"--click", "200,50"}, "--click at 200,50 lies outside the editor (200 x 100)"},
      {{"--drag", "20,50:150,-1"}, "--drag point 150,-1 lies outside the editor (200 x 100)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script[1]);
    std::vector<std::string> args = {"--set", "Gain=0.1"};
    args.insert(args.end(), c.script.begin(), c.script.end());
    Image image;
    const HostRun run = shoot(args, image);
    // A point outside the editor is only warned of; the run still succeeds and writes its
    // screenshot.
    ASSERT_EQ(run.status, 0) << run.err;
    if (std::string(c.warning).empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_EQ(run.err.rfind(std::string("plughost: warning: ") + c.warning, 0), 0u) << run.err;
      // The drag case has one point inside and one outside, and only the latter may produce a
      // line.
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
  }
}

}  // namespace
