// A small anti-aliased rasterizer for drawing editor faces.
//
// Shapes are accumulated in a Mask: a boolean grid with kSub × kSub samples
// per pixel. Adding several shapes to one mask gives their union, so a text
// run or a stroked polyline blends once and has no darker overlaps. A mask is
// then composited onto an Image with a Paint, which gives the colour at each
// pixel centre (solid, linear gradient, radial gradient, or any function).
//
// Coordinates are in pixels with the origin at the top-left corner of the
// image; pixel (x, y) covers [x, x + 1) × [y, y + 1), so a rectangle from 10
// to 20 covers exactly the ten columns 10 .. 19.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace facegen {

struct Rgb {
  double r = 0, g = 0, b = 0;  // 0 .. 255
};

Rgb rgb(int hex);  // 0xRRGGBB
Rgb mix(Rgb a, Rgb b, double t);
Rgb scale(Rgb c, double factor);

struct Vec {
  double x = 0, y = 0;
};

using Paint = std::function<Rgb(double x, double y)>;

Paint solid(Rgb c);
// Colour runs from a at p0 to b at p1 along the line through both; clamped.
Paint linear(Vec p0, Rgb a, Vec p1, Rgb b);
// Colour stops along p0 → p1, positions 0 .. 1 in increasing order.
Paint linearStops(Vec p0, Vec p1, std::vector<std::pair<double, Rgb>> stops);
// Colour a at the centre, b at radius r and beyond.
Paint radial(Vec centre, double r, Rgb a, Rgb b);
Paint radialStops(Vec centre, double r, std::vector<std::pair<double, Rgb>> stops);

class Image {
 public:
  Image(int width, int height, Rgb fill = {});
  int width() const { return w_; }
  int height() const { return h_; }
  Rgb at(int x, int y) const { return px_[size_t(y) * w_ + x]; }
  void set(int x, int y, Rgb c) { px_[size_t(y) * w_ + x] = c; }
  // Blends c over pixel (x, y) with coverage alpha 0 .. 1; ignores pixels
  // outside the image.
  void blend(int x, int y, Rgb c, double alpha);
  // Copies another image into this one with its top-left corner at (x, y).
  void paste(const Image& src, int x, int y);
  // A w × h part of the image starting at (x, y).
  Image crop(int x, int y, int w, int h) const;
  // A copy enlarged by an integer factor without smoothing (for previews).
  Image enlarged(int factor) const;
  // Pixels as 8-bit RGB, rounded and clamped.
  std::vector<uint8_t> rgb8() const;

 private:
  int w_, h_;
  std::vector<Rgb> px_;
};

class Mask {
 public:
  static constexpr int kSub = 6;

  Mask(int width, int height);
  void clear();

  // Each add… sets the samples inside the shape; each cut… clears them.
  void addRect(double x0, double y0, double x1, double y1) { rect(x0, y0, x1, y1, true); }
  void cutRect(double x0, double y0, double x1, double y1) { rect(x0, y0, x1, y1, false); }
  void addRoundRect(double x0, double y0, double x1, double y1, double radius) {
    roundRect(x0, y0, x1, y1, radius, true);
  }
  void cutRoundRect(double x0, double y0, double x1, double y1, double radius) {
    roundRect(x0, y0, x1, y1, radius, false);
  }
  void addEllipse(double cx, double cy, double rx, double ry) { ellipse(cx, cy, rx, ry, true); }
  void cutEllipse(double cx, double cy, double rx, double ry) { ellipse(cx, cy, rx, ry, false); }
  // A segment with round ends, width w.
  void addLine(Vec a, Vec b, double w);
  // A polyline stroked with round joins and ends.
  void addPolyline(const std::vector<Vec>& points, double w);
  // A filled polygon (even-odd rule).
  void addPolygon(const std::vector<Vec>& points);
  // Any shape given by an inside test, evaluated within the box.
  void addShape(double x0, double y0, double x1, double y1,
                const std::function<bool(double x, double y)>& inside, bool set = true);
  // Keeps only the samples that are also inside `other`.
  void intersect(const Mask& other);

  // Fraction of samples set in pixel (x, y).
  double coverage(int x, int y) const;
  int width() const { return w_; }
  int height() const { return h_; }

 private:
  void rect(double x0, double y0, double x1, double y1, bool set);
  void roundRect(double x0, double y0, double x1, double y1, double radius, bool set);
  void ellipse(double cx, double cy, double rx, double ry, bool set);
  // Sample index range whose centres lie in [lo, hi), clamped to the grid.
  void sampleRange(double lo, double hi, int limit, int& first, int& last) const;

  int w_, h_;
  std::vector<uint8_t> s_;
};

// Blends paint over the image wherever the mask covers it, with an overall
// opacity.
void composite(Image& img, const Mask& mask, const Paint& paint, double opacity = 1.0);

// Softens a mask into a blurred alpha field and composites it (used for glows
// and soft shadows). radius is the box-blur radius in pixels, applied three
// times (close to a Gaussian).
void compositeBlurred(Image& img, const Mask& mask, const Paint& paint, double radius,
                      double opacity = 1.0);

// Writes a 24-bit bottom-up Windows bitmap file. Pure white is the key colour
// of transparent drawing in the toolkit, so it must never appear in a face;
// the writer refuses images that contain it.
bool writeBmp(const Image& img, const std::string& path, std::string* error);
// Reads a file written by writeBmp (24-bit, uncompressed); false for
// anything else.
bool readBmp(const std::string& path, Image* out);
// Writes a PNG (for previews); no compression.
bool writePng(const Image& img, const std::string& path, std::string* error);

}  // namespace facegen
