// The widener's four pictures. The geometry below mirrors the editor's
// layout: the slider's handle travels with its left edge from x 29 to 245,
// the number box sits at (120, 115)-(179, 130), the about hot spot at
// (205, 114)-(276, 135), and the about page carries the version line at
// (10, 130)-(110, 142).
#include <cmath>

#include "faces.h"
#include "look.h"

namespace facegen {
namespace {

constexpr int kW = 301, kH = 153;

// Slider: track slot, handle size and travel.
constexpr int kTrackX0 = 27, kTrackY0 = 75, kTrackX1 = 275, kTrackY1 = 99;
constexpr int kHandleW = 30, kHandleH = 20;
constexpr int kHandleTop = 77;
constexpr int kTravelLeft = 29, kTravelRight = 245;
constexpr double kCentreLineY = kHandleTop + kHandleH / 2.0;
// Handle centre for a normalized value.
double handleCentre(double v) {
  return kTravelLeft + std::trunc((kTravelRight - kTravelLeft) * v) + kHandleW / 2.0;
}

// Number box and its field.
constexpr int kBoxX0 = 120, kBoxY0 = 115, kBoxW = 60, kBoxH = 16;
constexpr int kFieldX0 = 106, kFieldY0 = 108, kFieldX1 = 194, kFieldY1 = 138;

// About hot spot.
constexpr int kAboutX0 = 205, kAboutY0 = 114, kAboutX1 = 277, kAboutY1 = 136;

Image numberBox() {
  Image img(kBoxW, kBoxH);
  // Brighter in the middle where the digits sit, darker towards both ends,
  // slightly darker at the top so the box looks set into its field.
  const Paint across =
      linearStops({0, 0}, {double(kBoxW), 0},
                  {{0.0, rgb(0x0A1B40)}, {0.5, rgb(0x1A4384)}, {1.0, rgb(0x0A1B40)}});
  for (int y = 0; y < kBoxH; ++y)
    for (int x = 0; x < kBoxW; ++x) {
      const double down = (y + 0.5) / kBoxH;
      img.set(x, y, mix(across(x + 0.5, y + 0.5), rgb(0x000000), 0.22 * (1 - down)));
    }
  for (int x = 0; x < kBoxW; ++x) img.set(x, 0, mix(img.at(x, 0), rgb(0x02060F), 0.7));
  return img;
}

Image face(const Image& box) {
  Image img(kW, kH);
  brushedPanel(img, 0, 0, kW, kH, rgb(0x363C45), rgb(0x1F2329), 11);

  // Title band with the module name and what it does.
  brushedPanel(img, 0, 0, kW, 26, rgb(0x1C232D), rgb(0x131820), 12);
  for (int x = 0; x < kW; ++x) img.set(x, 0, mix(img.at(x, 0), rgb(0x47505C), 0.8));
  {
    Mask accentLine(kW, kH);
    accentLine.addRect(0, 26, kW, 27);
    glow(img, accentLine, ink::accent, 2, 0.35);
    composite(img, accentLine, solid(ink::accent));
    for (int x = 0; x < kW; ++x) img.set(x, 27, mix(img.at(x, 27), rgb(0x0B0E12), 0.8));
  }
  TextStyle title;
  title.capHeight = 11;
  title.pen = 2.0;
  title.tracking = 2.4;
  engraved(img, "WIDENER", 14, 19, title, Align::Left, ink::bright, 1.0);
  TextStyle caption;
  caption.capHeight = 6;
  caption.pen = 1.0;
  caption.tracking = 1.2;
  engraved(img, "STEREO WIDTH", 287, 16, caption, Align::Right, rgb(0x86C3E0), 1.0);

  // Scale: numbers over the three main marks, minor marks every tenth of
  // the half range.
  TextStyle numbers;
  numbers.capHeight = 7;
  numbers.pen = 1.15;
  numbers.tracking = 0.3;
  const struct {
    double value;
    const char* text;
  } labels[] = {{0.0, "-100"}, {0.5, "0"}, {1.0, "+100"}};
  for (const auto& l : labels)
    engraved(img, l.text, handleCentre(l.value), 50, numbers, Align::Centre, ink::label);
  for (int i = 0; i <= 20; ++i) {
    const double c = handleCentre(i / 20.0);
    const bool major = i % 10 == 0, middle = i % 5 == 0;
    // Whole-pixel marks: two pixels wide for the main ones, one for the rest.
    const double x0 = major ? c - 1 : std::floor(c);
    const double x1 = major ? c + 1 : x0 + 1;
    const double top = major ? 56 : middle ? 61 : 64;
    fill(img, x0, top + 1, x1, 71, solid(ink::shadow));
    fill(img, x0, top, x1, 70,
         solid(major    ? rgb(0xB5BFC9)
               : middle ? rgb(0x8994A0)
                        : rgb(0x66707B)));
  }

  // The slider track with its centre groove and centre notches.
  sunkenSlot(img, kTrackX0, kTrackY0, kTrackX1, kTrackY1, 4, rgb(0x0A0C10), rgb(0x181C22));
  fill(img, kTrackX0 + 5, kCentreLineY - 1, kTrackX1 - 5, kCentreLineY, solid(rgb(0x020304)));
  fill(img, kTrackX0 + 5, kCentreLineY, kTrackX1 - 5, kCentreLineY + 1, solid(rgb(0x39424D)));
  const double mid = handleCentre(0.5);
  fill(img, mid - 1, kTrackY0 + 2, mid + 1, kTrackY0 + 5, solid(rgb(0x4B5560)));
  fill(img, mid - 1, kTrackY1 - 5, mid + 1, kTrackY1 - 2, solid(rgb(0x4B5560)));

  // What the two ends do.
  TextStyle ends;
  ends.capHeight = 5.5;
  ends.pen = 1.0;
  ends.tracking = 1.0;
  engraved(img, "NARROW", kTrackX0 + 2, 109, ends, Align::Left, ink::dim);
  engraved(img, "WIDE", kTrackX1 - 2, 109, ends, Align::Right, ink::dim);

  // The dark blue field of the number box, the box itself inset in it.
  {
    Mask rim(kW, kH);
    rim.addRoundRect(kFieldX0, kFieldY0, kFieldX1, kFieldY1, 5);
    glow(img, rim, rgb(0x000000), 2, 0.5);
  }
  fillRound(img, kFieldX0, kFieldY0, kFieldX1, kFieldY1, 5, solid(rgb(0x2E4F82)));
  fillRound(img, kFieldX0 + 1, kFieldY0 + 1, kFieldX1 - 1, kFieldY1 - 1, 4,
            linear({0, double(kFieldY0)}, rgb(0x0F2247), {0, double(kFieldY1)}, rgb(0x081430)));
  fill(img, kBoxX0 - 1, kBoxY0 - 1, kBoxX0 + kBoxW, kBoxY0 + kBoxH, solid(rgb(0x030814)));
  img.paste(box, kBoxX0, kBoxY0);
  engraved(img, "WIDTH", kFieldX0 - 8, (kFieldY0 + kFieldY1) / 2.0 + 3, caption, Align::Right,
           ink::dim);

  infoButton(img, kAboutX0 + 1, kAboutY0 + 1, kAboutX1 - 1, kAboutY1 - 1, "ABOUT");

  screw(img, 10, 141, 4, 35);
  screw(img, 291, 141, 4, 120);
  bevel(img, 0, 0, kW, kH, rgb(0x59626D), rgb(0x0A0C0F), 0.9);
  return img;
}

// The handle drawn over the part of the face it covers, so its rounded
// corners blend into the track.
Image handle(const Image& faceImage) {
  Image img = faceImage.crop(kTrackX0 + 40, kHandleTop, kHandleW, kHandleH);
  fillRound(img, 0, 0, kHandleW, kHandleH, 3.5, solid(rgb(0x1B1F24)));
  fillRound(img, 1, 1, kHandleW - 1, kHandleH - 1, 2.5,
            linearStops({0, 1}, {0, kHandleH - 1.0},
                        {{0.0, rgb(0xE4E8EC)}, {0.45, rgb(0xB9C0C8)}, {1.0, rgb(0x7A828C)}}));
  // Ribs: a dark groove with a lit edge to its right, either side of the
  // centre mark.
  for (int x : {4, 7, 10, 18, 21, 24}) {
    fill(img, x, 4, x + 1, kHandleH - 4, solid(rgb(0x5E6670)));
    fill(img, x + 1, 4, x + 2, kHandleH - 4, solid(rgb(0xEDF0F3)));
  }
  // Centre mark: reads as the pointer against the scale.
  fill(img, 14, 2, 16, kHandleH - 2, solid(rgb(0x1C8CC4)));
  fill(img, 14, 2, 16, 3, solid(rgb(0x57C2EE)));
  // Top edge catches the light.
  fill(img, 3, 1, kHandleW - 3, 2, solid(rgb(0xF4F6F8)));
  return img;
}

Image about() {
  Image img(kW, kH);
  fill(img, 0, 0, kW, kH,
       linearStops({0, 0}, {0, double(kH)},
                   {{0.0, rgb(0x14284A)}, {0.55, rgb(0x0C1A33)}, {1.0, rgb(0x070E1D)}}));
  // Beside the title: sound spreading out to both sides of a centre point,
  // the outer arcs fainter.
  {
    const Vec c{252, 36};
    for (int i = 1; i <= 4; ++i) {
      Mask arcs(kW, kH);
      const double r = 7.0 * i;
      for (int side : {-1, 1}) {
        std::vector<Vec> pts;
        for (int a = -40; a <= 40; a += 5) {
          const double t = a * M_PI / 180;
          pts.push_back({c.x + side * r * std::cos(t), c.y + r * std::sin(t)});
        }
        arcs.addPolyline(pts, 1.5);
      }
      composite(img, arcs, solid(ink::accent), 0.75 - 0.13 * i);
    }
    fillEllipse(img, c.x, c.y, 2.6, 2.6, solid(ink::accent));
  }
  Mask band(kW, kH);
  band.addRect(0, 0, kW, 3);
  composite(img, band, solid(ink::accent));

  TextStyle title;
  title.capHeight = 16;
  title.pen = 2.6;
  title.tracking = 3;
  engraved(img, "WIDENER", 16, 36, title, Align::Left, ink::bright, 1.0);
  TextStyle sub;
  sub.capHeight = 7;
  sub.pen = 1.15;
  sub.tracking = 1.4;
  engraved(img, "STEREO WIDTH PROCESSOR", 17, 52, sub, Align::Left, rgb(0x86C3E0), 1.0);
  fill(img, 16, 61, 200, 62, solid(rgb(0x2C4C7A)));

  TextStyle body;
  body.capHeight = 7;
  body.pen = 1.05;
  body.tracking = 0.35;
  const Rgb text = rgb(0xC9D3DE);
  engraved(img, "Widens or narrows the stereo image,", 17, 78, body, Align::Left, text, 1.0);
  engraved(img, "or turns a mono signal into stereo.", 17, 91, body, Align::Left, text, 1.0);
  TextStyle small = body;
  small.capHeight = 6;
  engraved(img, "-100 mono     0 unchanged     +100 double width", 17, 108, small, Align::Left,
           ink::dim, 1.0);

  // Footer strip for the version line (drawn by the editor in white at
  // lower left) and the hint how to leave the page.
  fill(img, 0, 124, kW, kH, linear({0, 124}, rgb(0x0A1326), {0, double(kH)}, rgb(0x050A15)));
  fill(img, 0, 124, kW, 125, solid(rgb(0x21385E)));
  TextStyle hint = small;
  hint.tracking = 0.8;
  engraved(img, "click to close", 287, 140, hint, Align::Right, rgb(0x6F8299), 1.0);
  bevel(img, 0, 0, kW, kH, rgb(0x2E4A75), rgb(0x03060C), 0.9);
  return img;
}

}  // namespace

std::vector<Face> widenerFaces() {
  const Image box = numberBox();
  const Image faceImage = face(box);
  return {
      {1001, "effects/widener/editor/res/face.bmp", faceImage},
      {1002, "effects/widener/editor/res/about.bmp", about()},
      {1003, "effects/widener/editor/res/number_box.bmp", box},
      {1004, "effects/widener/editor/res/handle.bmp", handle(faceImage)},
  };
}

std::vector<Mockup> widenerMockups(const std::vector<Face>& faces) {
  std::vector<Mockup> out;
  for (double v : {0.0, 0.5, 0.8, 1.0}) {
    Image img = faces[0].image;
    img.paste(faces[3].image, int(handleCentre(v) - kHandleW / 2.0), kHandleTop);
    out.push_back({"widener_amount_" + std::to_string(int(v * 100)), img});
  }
  return out;
}

}  // namespace facegen
