/*
 * Turns shapes into masks of on/off samples, paints through them onto an RGB image and stores the
 * result as BMP or PNG. Shape calls end in addShape, which sets or clears samples; coverage
 * reduces a pixel's samples to a fraction, and composite blends the paint in by that fraction. A
 * paint is a function of position, so flat colours and gradients take the same path. Colours stay
 * unrounded doubles until rgb8 makes bytes for a file or a comparison, so stacked layers do not
 * build up rounding errors.
 */
#include "raster.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace facegen {

Rgb rgb(int hex) {
  return {double((hex >> 16) & 0xFF), double((hex >> 8) & 0xFF), double(hex & 0xFF)};
}

// A t outside 0 to 1 runs past the end colours; nothing is clamped here.
Rgb mix(Rgb a, Rgb b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb scale(Rgb c, double f) { return {c.r * f, c.g * f, c.b * f}; }

Paint solid(Rgb c) {
  return [c](double, double) { return c; };
}

// Needs at least one stop, in rising order; positions outside them take the nearest end colour.
// Two stops at the same position make a hard edge: with B and C both at 0.5, t = 0.5 gives B and
// anything just above it starts from C.
static Rgb sampleStops(const std::vector<std::pair<double, Rgb>>& stops, double t) {
  if (t <= stops.front().first) return stops.front().second;
  for (size_t i = 1; i < stops.size(); ++i) {
    if (t <= stops[i].first) {
      double span = stops[i].first - stops[i - 1].first;
      double u = span > 0 ? (t - stops[i - 1].first) / span : 1.0;
      return mix(stops[i - 1].second, stops[i].second, u);
    }
  }
  return stops.back().second;
}

// Projects the point on the line from p0 to p1, so colour changes just along that direction. From
// (0, 10) to (0, 30), y = 15 gives 5 * 20 / 400 = 0.25 for any x. The lambda copies what it needs
// and may outlive the arguments.
Paint linearStops(Vec p0, Vec p1, std::vector<std::pair<double, Rgb>> stops) {
  double dx = p1.x - p0.x, dy = p1.y - p0.y;
  double len2 = dx * dx + dy * dy;
  // With p0 equal to p1 the products are zero, so this gives t = 0 everywhere instead of 0 / 0.
  if (len2 <= 0) len2 = 1;
  return [=](double x, double y) {
    double t = ((x - p0.x) * dx + (y - p0.y) * dy) / len2;
    return sampleStops(stops, t);
  };
}

Paint linear(Vec p0, Rgb a, Vec p1, Rgb b) { return linearStops(p0, p1, {{0.0, a}, {1.0, b}}); }

// The distance is divided by r, so r must be above zero; beyond r the last colour continues.
Paint radialStops(Vec c, double r, std::vector<std::pair<double, Rgb>> stops) {
  return [=](double x, double y) {
    double t = std::hypot(x - c.x, y - c.y) / r;
    return sampleStops(stops, t);
  };
}

Paint radial(Vec c, double r, Rgb a, Rgb b) { return radialStops(c, r, {{0.0, a}, {1.0, b}}); }

// ---------------------------------------------------------------------------

Image::Image(int width, int height, Rgb fill)
    : w_(width), h_(height), px_(size_t(width) * height, fill) {}

void Image::blend(int x, int y, Rgb c, double a) {
  // Pixels outside the image are ignored, so callers may draw across its edges.
  if (x < 0 || y < 0 || x >= w_ || y >= h_ || a <= 0) return;
  if (a > 1) a = 1;
  Rgb& p = px_[size_t(y) * w_ + x];
  p = mix(p, c, a);
}

void Image::paste(const Image& src, int x0, int y0) {
  for (int y = 0; y < src.height(); ++y)
    for (int x = 0; x < src.width(); ++x) {
      int tx = x0 + x, ty = y0 + y;
      if (tx >= 0 && ty >= 0 && tx < w_ && ty < h_) set(tx, ty, src.at(x, y));
    }
}

Image Image::crop(int x0, int y0, int w, int h) const {
  Image out(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out.set(x, y, at(x0 + x, y0 + y));
  return out;
}

// Integer division maps each block of f by f pixels back to one source pixel, which keeps edges
// hard. f must be at least 1.
Image Image::enlarged(int f) const {
  Image out(w_ * f, h_ * f);
  for (int y = 0; y < out.h_; ++y)
    for (int x = 0; x < out.w_; ++x) out.set(x, y, at(x / f, y / f));
  return out;
}

std::vector<uint8_t> Image::rgb8() const {
  std::vector<uint8_t> out(px_.size() * 3);
  // Rounds to the nearest level before clamping, so 254.5 already becomes 255. Noise or blending
  // that leaves the 0 to 255 range is cut off here.
  auto q = [](double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); };
  for (size_t i = 0; i < px_.size(); ++i) {
    out[i * 3] = q(px_[i].r);
    out[i * 3 + 1] = q(px_[i].g);
    out[i * 3 + 2] = q(px_[i].b);
  }
  return out;
}

// ---------------------------------------------------------------------------

Mask::Mask(int width, int height)
    : w_(width), h_(height), s_(size_t(width) * kSub * height * kSub, 0) {}

void Mask::clear() { std::fill(s_.begin(), s_.end(), 0); }

// The range is half open: a centre exactly on lo counts and one on hi does not, so touching shapes
// share no samples. If kSub were 4, lo = 1 and hi = 2 would give samples 4 to 7. An empty range
// ends with last below first, and the caller's loops then do nothing.
void Mask::sampleRange(double lo, double hi, int limit, int& first, int& last) const {
  // Sample i has its centre at (i + 0.5) / kSub.
  first = std::max(0, int(std::ceil(lo * kSub - 0.5)));
  last = std::min(limit - 1, int(std::ceil(hi * kSub - 0.5)) - 1);
}

// Tests sample centres, in pixel units, inside the given box. The box must enclose the whole
// shape, as anything beyond it is lost. Samples are on or off, so overlapping shapes do not add up
// to more than full coverage; with set false the shape is cut out.
void Mask::addShape(double x0, double y0, double x1, double y1,
                    const std::function<bool(double, double)>& inside, bool set) {
  int sx0, sx1, sy0, sy1;
  sampleRange(x0, x1, w_ * kSub, sx0, sx1);
  sampleRange(y0, y1, h_ * kSub, sy0, sy1);
  const int stride = w_ * kSub;
  for (int sy = sy0; sy <= sy1; ++sy) {
    double y = (sy + 0.5) / kSub;
    for (int sx = sx0; sx <= sx1; ++sx) {
      double x = (sx + 0.5) / kSub;
      if (inside(x, y)) s_[size_t(sy) * stride + sx] = set ? 1 : 0;
    }
  }
}

void Mask::rect(double x0, double y0, double x1, double y1, bool set) {
  addShape(
      x0, y0, x1, y1, [](double, double) { return true; }, set);
}

void Mask::roundRect(double x0, double y0, double x1, double y1, double r, bool set) {
  // Limiting r to half the shorter side keeps the lower clamp bound below from passing the upper
  // one, which std::clamp requires.
  r = std::min({r, (x1 - x0) / 2, (y1 - y0) / 2});
  addShape(
      x0, y0, x1, y1,
      [=](double x, double y) {
        // Finds the nearest point of the box shrunk by r and accepts points within r of it, which
        // rounds just the corners. In a 10 by 6 box r = 4 becomes 3: (1, 1) has squared distance 8
        // and is inside, while (0.5, 0.5) has 12.5 and is outside.
        double cx = std::clamp(x, x0 + r, x1 - r);
        double cy = std::clamp(y, y0 + r, y1 - r);
        double dx = x - cx, dy = y - cy;
        return dx * dx + dy * dy <= r * r;
      },
      set);
}

void Mask::ellipse(double cx, double cy, double rx, double ry, bool set) {
  // A zero radius makes this box empty, so the test never gets to divide by it.
  addShape(
      cx - rx, cy - ry, cx + rx, cy + ry,
      [=](double x, double y) {
        double u = (x - cx) / rx, v = (y - cy) / ry;
        return u * u + v * v <= 1.0;
      },
      set);
}

void Mask::addLine(Vec a, Vec b, double w) {
  double r = w / 2;
  double dx = b.x - a.x, dy = b.y - a.y;
  double len2 = dx * dx + dy * dy;
  addShape(std::min(a.x, b.x) - r, std::min(a.y, b.y) - r, std::max(a.x, b.x) + r,
           std::max(a.y, b.y) + r, [=](double x, double y) {
             // Projects the sample on the segment; clamping to its ends gives round caps that
             // reach w / 2 beyond a and b. When both points coincide, t stays 0 and the result is
             // a dot of diameter w.
             double t = len2 > 0 ? ((x - a.x) * dx + (y - a.y) * dy) / len2 : 0.0;
             t = std::clamp(t, 0.0, 1.0);
             double px = a.x + t * dx - x, py = a.y + t * dy - y;
             return px * px + py * py <= r * r;
           });
}

void Mask::addPolyline(const std::vector<Vec>& pts, double w) {
  // The loop below needs two points, so a single one is drawn as a dot. Longer lines get round
  // joints because the caps of neighbouring segments overlap.
  if (pts.size() == 1) addLine(pts[0], pts[0], w);
  for (size_t i = 1; i < pts.size(); ++i) addLine(pts[i - 1], pts[i], w);
}

void Mask::addPolygon(const std::vector<Vec>& pts) {
  if (pts.size() < 3) return;
  double x0 = pts[0].x, x1 = x0, y0 = pts[0].y, y1 = y0;
  for (const Vec& p : pts) {
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y);
    y1 = std::max(y1, p.y);
  }
  // Capturing pts by reference is enough, since addShape has finished with the test when it
  // returns.
  addShape(x0, y0, x1, y1, [&pts](double x, double y) {
    bool in = false;
    for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
      const Vec &a = pts[i], &b = pts[j];
      // Counts the edges crossed to the right of the sample; an odd number means inside, so doubly
      // enclosed areas become holes. The first condition rejects horizontal edges before the
      // division by b.y - a.y, and counts a corner shared by two edges once when the outline
      // passes through it.
      if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
  });
}

// Samples are matched by index, so the masks must have the same width for them to refer to the
// same places.
void Mask::intersect(const Mask& other) {
  for (size_t i = 0; i < s_.size() && i < other.s_.size(); ++i) s_[i] &= other.s_[i];
}

double Mask::coverage(int x, int y) const {
  const int stride = w_ * kSub;
  int n = 0;
  for (int j = 0; j < kSub; ++j) {
    // The pixel must lie inside the mask, as there is no bounds test here.
    const uint8_t* row = &s_[size_t(y * kSub + j) * stride + size_t(x) * kSub];
    for (int i = 0; i < kSub; ++i) n += row[i];
  }
  return double(n) / (kSub * kSub);
}

void composite(Image& img, const Mask& m, const Paint& paint, double opacity) {
  for (int y = 0; y < img.height() && y < m.height(); ++y)
    for (int x = 0; x < img.width() && x < m.width(); ++x) {
      double c = m.coverage(x, y);
      // The paint is evaluated once at the pixel's centre, not per sample; soft edges come from
      // the coverage alone.
      if (c > 0) img.blend(x, y, paint(x + 0.5, y + 0.5), c * opacity);
    }
}

// Blurs the coverage, not the image, with three rounds of box averages across and down, which come
// close to a Gaussian. The mask itself stays unchanged.
void compositeBlurred(Image& img, const Mask& m, const Paint& paint, double radius,
                      double opacity) {
  const int w = m.width(), h = m.height();
  std::vector<double> a(size_t(w) * h), tmp(a.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) a[size_t(y) * w + x] = m.coverage(x, y);
  // This is the half width of one box, at least 1, so even radius 0 softens a little. Three rounds
  // spread the shape by up to 3 * r pixels.
  const int r = std::max(1, int(std::lround(radius)));
  auto pass = [&](bool horizontal) {
    const int n = horizontal ? w : h, lines = horizontal ? h : w;
    for (int l = 0; l < lines; ++l) {
      auto idx = [&](int i) { return horizontal ? size_t(l) * w + i : size_t(i) * w + l; };
      double sum = 0;
      for (int i = -r; i <= r; ++i) sum += (i >= 0 && i < n) ? a[idx(i)] : 0.0;
      for (int i = 0; i < n; ++i) {
        // The divisor stays at the full window near the borders, so the area outside the mask
        // counts as empty.
        tmp[idx(i)] = sum / (2 * r + 1);
        // Slides the window without summing it again: with r = 2, moving on from i = 5 adds sample
        // 8 and drops sample 3. The cost per pixel therefore does not grow with the radius.
        int add = i + r + 1, drop = i - r;
        if (add < n) sum += a[idx(add)];
        if (drop >= 0) sum -= a[idx(drop)];
      }
    }
    a.swap(tmp);
  };
  for (int k = 0; k < 3; ++k) {
    pass(true);
    pass(false);
  }
  for (int y = 0; y < h && y < img.height(); ++y)
    for (int x = 0; x < w && x < img.width(); ++x) {
      double c = a[size_t(y) * w + x];
      if (c > 0) img.blend(x, y, paint(x + 0.5, y + 0.5), c * opacity);
    }
}

// ---------------------------------------------------------------------------

static void put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}
static void put32(std::vector<uint8_t>& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
// High byte first, as PNG fields and the zlib checksum need.
static void put32be(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(v >> 24);
  b.push_back((v >> 16) & 0xFF);
  b.push_back((v >> 8) & 0xFF);
  b.push_back(v & 0xFF);
}

static bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes,
                      std::string* error) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    if (error) *error = "cannot open " + path + " for writing";
    return false;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Buffered data may reach the disk only on closing, so a failure there counts too. Calling
  // fclose before testing ok closes the file even after a short write.
  ok = (std::fclose(f) == 0) && ok;
  if (!ok && error) *error = "cannot write " + path;
  return ok;
}

bool writeBmp(const Image& img, const std::string& path, std::string* error) {
  const std::vector<uint8_t> px = img.rgb8();
  const int w = img.width(), h = img.height();
  // Checks the rounded bytes, since a colour slightly below white can still round to the key. This
  // happens before the file is opened, so a refused picture leaves an existing file untouched.
  for (size_t i = 0; i < px.size(); i += 3) {
    if (px[i] == 255 && px[i + 1] == 255 && px[i + 2] == 255) {
      if (error) {
        char where[64];
        // i counts bytes: with i = 21 and a width of 5, pixel 7 is at (2, 1).
        std::snprintf(where, sizeof where, " at (%d, %d)", int(i / 3 % w), int(i / 3 / w));
        *error = path + ": pure white (the transparency key) in the picture" + where;
      }
      return false;
    }
  }
  // BMP rows are padded to a multiple of four bytes: 5 pixels take 15 bytes and are stored as 16.
  const uint32_t rowBytes = (uint32_t(w) * 3 + 3) & ~3u;
  const uint32_t dataBytes = rowBytes * uint32_t(h);
  std::vector<uint8_t> b;
  b.reserve(54 + dataBytes);
  // File header.
  b.push_back('B');
  b.push_back('M');
  put32(b, 54 + dataBytes);
  put32(b, 0);
  put32(b, 54);
  // Info header: bottom-up, 24 bits, uncompressed, 72 dpi.
  put32(b, 40);
  put32(b, uint32_t(w));
  put32(b, uint32_t(h));
  put16(b, 1);
  put16(b, 24);
  put32(b, 0);
  put32(b, dataBytes);
  put32(b, 2835);
  put32(b, 2835);
  put32(b, 0);
  put32(b, 0);
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = &px[(size_t(y) * w + x) * 3];
      // BMP stores blue first.
      b.push_back(p[2]);
      b.push_back(p[1]);
      b.push_back(p[0]);
    }
    for (uint32_t pad = uint32_t(w) * 3; pad < rowBytes; ++pad) b.push_back(0);
  }
  return writeFile(path, b, error);
}

// Accepts the uncompressed 24-bit layout that writeBmp produces. The image behind out is replaced
// only after all the tests have passed.
bool readBmp(const std::string& path, Image* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::vector<uint8_t> b;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) b.insert(b.end(), chunk, chunk + n);
  std::fclose(f);
  auto u16 = [&](size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8; };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  // The size test must come first, because u16 and u32 index the buffer without checking.
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M' || u16(28) != 24 || u32(30) != 0) return false;
  const int32_t w = int32_t(u32(18)), h = int32_t(u32(22));
  const uint32_t offset = u32(10);
  // Negative heights, which mark top-down files, are refused here. The upper limit also bounds the
  // size calculation and the allocation.
  if (w <= 0 || h <= 0 || w > 8192 || h > 8192) return false;
  const size_t rowBytes = (size_t(w) * 3 + 3) & ~size_t(3);
  if (b.size() < offset + rowBytes * h) return false;
  *out = Image(w, h);
  for (int y = 0; y < h; ++y) {
    // The file's first row is the bottom of the picture, so rows are fetched in reverse.
    const uint8_t* row = &b[offset + rowBytes * (h - 1 - y)];
    for (int x = 0; x < w; ++x)
      out->set(x, y, {double(row[x * 3 + 2]), double(row[x * 3 + 1]), double(row[x * 3])});
  }
  return true;
}

static uint32_t crc32(const uint8_t* data, size_t n, uint32_t crc = 0) {
  static uint32_t table[256];
  static bool ready = false;
  if (!ready) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    ready = true;
  }
  // Inverting on entry and exit lets a caller pass an earlier result as crc to continue over more
  // data; 0 starts afresh.
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

static void pngChunk(std::vector<uint8_t>& out, const char* type,
                     const std::vector<uint8_t>& data) {
  // The length counts the data alone, while the checksum covers the type and the data.
  put32be(out, uint32_t(data.size()));
  std::vector<uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  put32be(out, crc32(body.data(), body.size()));
}

bool writePng(const Image& img, const std::string& path, std::string* error) {
  const std::vector<uint8_t> px = img.rgb8();
  const int w = img.width(), h = img.height();
  // Raw scanlines, each with filter type 0.
  std::vector<uint8_t> raw;
  for (int y = 0; y < h; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), px.begin() + size_t(y) * w * 3, px.begin() + size_t(y + 1) * w * 3);
  }
  // A zlib stream of stored (uncompressed) deflate blocks.
  std::vector<uint8_t> z = {0x78, 0x01};
  // Testing pos == 0 gives even empty data one final block, which the stream needs. A stored
  // block's 16-bit length allows 65535 bytes, so 70000 bytes become blocks of 65535 and 4465, the
  // second marked as last.
  for (size_t pos = 0; pos < raw.size() || pos == 0;) {
    size_t n = std::min<size_t>(65535, raw.size() - pos);
    bool last = pos + n >= raw.size();
    z.push_back(last ? 1 : 0);
    put16(z, uint32_t(n));
    // Deflate requires the length's complement after it as a check.
    put16(z, uint32_t(~n & 0xFFFF));
    z.insert(z.end(), raw.begin() + pos, raw.begin() + pos + n);
    pos += n;
    if (last) break;
  }
  // Adler-32 over the raw scanlines, without the block headers. Reducing at each step keeps both
  // sums within 16 bits, so they can be packed into one word.
  uint32_t s1 = 1, s2 = 0;
  for (uint8_t c : raw) {
    s1 = (s1 + c) % 65521;
    s2 = (s2 + s1) % 65521;
  }
  put32be(z, (s2 << 16) | s1);

  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  put32be(ihdr, uint32_t(w));
  put32be(ihdr, uint32_t(h));
  // Eight bits per channel, colour type 2 (RGB), then the standard compression and filter methods
  // and no interlacing.
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  pngChunk(out, "IHDR", ihdr);
  pngChunk(out, "IDAT", z);
  pngChunk(out, "IEND", {});
  return writeFile(path, out, error);
}

}  // namespace facegen
