// The spatializer's four pictures. The geometry mirrors the editor's layout:
// the picture display at (21, 23)-(246, 174), the vertical slider at
// (279, 24)-(299, 174) whose 30-pixel handle travels with its top edge from
// y 144 (amount 0) to y 24 (amount 1), the about hot spot at
// (246, 188)-(321, 207), and on the about page the version line at
// (80, 122)-(260, 134).
#include <cmath>

#include "faces.h"
#include "look.h"

namespace facegen {
namespace {

constexpr int kW = 337, kH = 222;

constexpr int kDisplayX0 = 21, kDisplayY0 = 23, kDisplayX1 = 246, kDisplayY1 = 174;

constexpr int kSliderX0 = 279, kSliderY0 = 24, kSliderX1 = 299, kSliderY1 = 174;
constexpr int kHandleW = 20, kHandleH = 30;
constexpr int kTravelTop = 24, kTravelBottom = 144;
// Handle centre for a normalized amount (minimum at the bottom).
double handleCentre(double v) {
  return kTravelTop + std::trunc((kTravelBottom - kTravelTop) * (1.0 - v)) + kHandleH / 2.0;
}

constexpr int kBandY = 182;  // top of the band along the bottom edge
constexpr int kAboutX0 = 246, kAboutY0 = 188, kAboutX1 = 322, kAboutY1 = 208;

// ---------------------------------------------------------------------------
// The picture strip: a listener with headphones seen from behind, standing on
// a floor of arcs centred on them; two sound sources that start at the ears
// (the usual in-head sound of headphones) and recede to a pair of distant
// loudspeaker positions in front.

constexpr int kPicW = 226, kPicH = 152, kPictures = 5;

// A floor seen in perspective from behind the listener. World units: x to
// the right, d ahead of the listener, e above the floor.
struct Floor {
  double centreX = kPicW / 2.0;
  double horizonY = 30;    // where the floor vanishes
  double listenerY = 168;  // the floor under the listener (below the picture)
  double unit = 60;        // pixels per world unit at the listener
  double depth = 2.5;      // camera distance behind the listener

  double scaleAt(double d) const { return 1.0 / (1.0 + d / depth); }
  Vec at(double x, double d, double e = 0) const {
    const double s = scaleAt(d);
    return {centreX + x * unit * s, horizonY + (listenerY - horizonY) * s - e * unit * s};
  }
};

// Where the two sources are in each picture (mirrored left and right):
// lateral offset and distance ahead, both growing from picture to picture.
const struct {
  double x, d;
} kSources[kPictures] = {
    {0.50, 0.05}, {1.20, 0.90}, {2.00, 2.00}, {3.00, 3.60}, {4.30, 6.00},
};
constexpr double kSourceRadius = 0.25;  // world units
constexpr double kEarHeight = 0.55;

void drawFloor(Image& img, const Floor& f) {
  const int w = img.width(), h = img.height();
  // Sky and floor.
  fill(img, 0, 0, w, h,
       linearStops({0, 0}, {0, double(h)},
                   {{0.0, rgb(0x050B16)},
                    {0.2, rgb(0x0B1B30)},
                    {0.21, rgb(0x0A1A2E)},
                    {1.0, rgb(0x071222)}}));
  {
    Mask horizon(w, h);
    horizon.addRect(0, f.horizonY - 1, w, f.horizonY + 1);
    glow(img, horizon, ink::accent, 6, 0.35);
  }
  // Concentric arcs around the listener, fading with distance; each arc is
  // its own layer so nearer ones are brighter.
  for (int r = 1; r <= 14; ++r) {
    Mask arc(w, h);
    std::vector<Vec> pts;
    for (int a = -30; a <= 210; a += 2) {
      const double t = a * M_PI / 180;
      const double d = r * std::sin(t);
      if (d < -1.2) continue;
      pts.push_back(f.at(r * std::cos(t), d));
    }
    arc.addPolyline(pts, 1.1);
    const double fade = std::max(0.12, 1.0 - r * 0.075);
    glow(img, arc, ink::accent, 2, 0.35 * fade);
    composite(img, arc, solid(rgb(0x3AAFD8)), 0.75 * fade);
  }
  // Rays from the listener.
  for (int a = 0; a <= 180; a += 30) {
    Mask ray(w, h);
    const double t = a * M_PI / 180;
    std::vector<Vec> pts;
    for (double r = 0.6; r <= 12; r += 0.2) pts.push_back(f.at(r * std::cos(t), r * std::sin(t)));
    ray.addPolyline(pts, 0.9);
    composite(img, ray, solid(rgb(0x2B8DB5)), a == 90 ? 0.55 : 0.35);
  }
  // The far floor fades into the haze at the horizon.
  for (int y = int(f.horizonY); y < int(f.horizonY) + 30 && y < h; ++y) {
    const double a = 1.0 - (y - f.horizonY) / 30.0;
    for (int x = 0; x < w; ++x) img.blend(x, y, rgb(0x0B1D33), 0.85 * a * a);
  }
}

void drawSource(Image& img, const Floor& f, double x, double d) {
  const int w = img.width(), h = img.height();
  const double s = f.scaleAt(d);
  const double r = kSourceRadius * f.unit * s;
  const Vec c = f.at(x, d, kEarHeight);
  const Vec ground = f.at(x, d);
  // Soft shadow on the floor and a warm glow around the sphere.
  {
    Mask shadow(w, h);
    shadow.addEllipse(ground.x, ground.y, r * 1.2, r * 0.35);
    compositeBlurred(img, shadow, solid(rgb(0x000000)), std::max(1.0, r * 0.25), 0.7);
  }
  {
    Mask halo(w, h);
    halo.addEllipse(c.x, c.y, r * 1.15, r * 1.15);
    glow(img, halo, rgb(0xFF9A2E), std::max(2.0, r * 0.6), 0.45);
  }
  // The sphere, lit from the upper left.
  fillEllipse(img, c.x, c.y, r, r,
              radialStops({c.x - r * 0.35, c.y - r * 0.4}, r * 1.45,
                          {{0.0, rgb(0xFFE2A8)},
                           {0.3, rgb(0xFFAE45)},
                           {0.75, rgb(0xC2620F)},
                           {1.0, rgb(0x5A2A05)}}));
  fillEllipse(img, c.x - r * 0.38, c.y - r * 0.42, r * 0.28, r * 0.2, solid(rgb(0xFFF4DE)));
}

void drawListener(Image& img, const Floor& f) {
  const Vec c = f.at(0, 0, kEarHeight);
  const double r = 0.21 * f.unit;
  // Shoulders below the head, then the back of the head.
  fillRound(img, c.x - r * 2.1, c.y + r * 0.9, c.x + r * 2.1, c.y + r * 4, r * 1.2,
            linear({0, c.y}, rgb(0x2A3B52), {0, c.y + r * 3}, rgb(0x141E2C)));
  fillEllipse(img, c.x, c.y, r * 0.95, r * 1.1,
              radial({c.x - r * 0.3, c.y - r * 0.5}, r * 1.6, rgb(0x4A5E78), rgb(0x1A2534)));
  // Headphones: a band over the top and a cup over each ear.
  {
    Mask band(img.width(), img.height());
    std::vector<Vec> pts;
    for (int a = 160; a >= 20; a -= 5) {
      const double t = a * M_PI / 180;
      pts.push_back({c.x + r * 1.12 * std::cos(t), c.y - r * 1.22 * std::sin(t)});
    }
    band.addPolyline(pts, 2.2);
    composite(img, band, solid(rgb(0x9FB2C6)));
  }
  for (int side : {-1, 1}) {
    const double cx = c.x + side * r * 1.05;
    fillRound(img, cx - r * 0.32, c.y - r * 0.55, cx + r * 0.32, c.y + r * 0.55, r * 0.25,
              linear({cx - r, 0}, rgb(0x5ED0F5), {cx + r, 0}, rgb(0x1A7FAE)));
  }
}

void drawStepDots(Image& img, int index) {
  for (int i = 0; i < kPictures; ++i) {
    const double cx = kPicW - 46 + i * 8, cy = 12;
    if (i <= index) {
      Mask dot(img.width(), img.height());
      dot.addEllipse(cx, cy, 2.3, 2.3);
      glow(img, dot, ink::accent, 2, 0.6);
      composite(img, dot, solid(rgb(0x7FD8F8)));
    } else {
      fillEllipse(img, cx, cy, 2.3, 2.3, solid(rgb(0x1C3550)));
    }
  }
}

Image picture(int index) {
  Image img(kPicW, kPicH);
  const Floor f;
  drawFloor(img, f);
  for (int side : {-1, 1}) drawSource(img, f, side * kSources[index].x, kSources[index].d);
  drawListener(img, f);
  drawStepDots(img, index);
  // Vignette towards the corners, like a lit screen.
  for (int y = 0; y < kPicH; ++y)
    for (int x = 0; x < kPicW; ++x) {
      const double u = (x + 0.5) / kPicW - 0.5, v = (y + 0.5) / kPicH - 0.5;
      const double dark = std::min(1.0, std::max(0.0, (u * u + v * v - 0.12) * 1.6));
      img.set(x, y, mix(img.at(x, y), rgb(0x02050A), dark * 0.7));
    }
  return img;
}

Image strip() {
  Image img(kPicW, kPicH * kPictures);
  for (int i = 0; i < kPictures; ++i) img.paste(picture(i), 0, i * kPicH);
  return img;
}

// ---------------------------------------------------------------------------

Image face(const Image& pictures) {
  Image img(kW, kH);
  brushedPanel(img, 0, 0, kW, kH, rgb(0x363C45), rgb(0x22262D), 21);

  TextStyle title;
  title.capHeight = 9;
  title.pen = 1.8;
  title.tracking = 2.2;
  engraved(img, "SPATIALIZER", kDisplayX0 - 2, 15, title, Align::Left, ink::bright, 1.0);
  TextStyle caption;
  caption.capHeight = 5.5;
  caption.pen = 1.0;
  caption.tracking = 1.0;
  engravedInBox(img, "AMOUNT", 264, 6, 314, 16, caption, Align::Centre, rgb(0x86C3E0), 1.0);

  // Display window: a bezel sunk into the panel; the picture shown at the
  // default amount fills it until the editor draws its own.
  sunkenSlot(img, kDisplayX0 - 4, kDisplayY0 - 4, kDisplayX1 + 4, kDisplayY1 + 4, 5, rgb(0x050709),
             rgb(0x0B0E12));
  img.paste(
      pictures.crop(0, (kPictures - 1) * kPicH, kDisplayX1 - kDisplayX0, kDisplayY1 - kDisplayY0),
      kDisplayX0, kDisplayY0);

  // Slider track and its scale.
  sunkenSlot(img, kSliderX0 + 6, kSliderY0 - 2, kSliderX1 - 6, kSliderY1 + 2, 3, rgb(0x0A0C10),
             rgb(0x181C22));
  TextStyle numbers;
  numbers.capHeight = 5.5;
  numbers.pen = 1.05;
  numbers.tracking = 0.2;
  const struct {
    double value;
    const char* text;
  } labels[] = {{1.0, "100%"}, {0.5, "50%"}, {0.0, "0%"}};
  // A gap between a major tick and its label, so the tick cannot read as
  // a minus sign ("-0 %"); the widest label still ends inside the face.
  constexpr int kLabelX0 = 310;
  for (const auto& l : labels) {
    const double c = handleCentre(l.value);
    engravedInBox(img, l.text, kLabelX0, c - 5, kW - 2, c + 5, numbers, Align::Left, ink::label);
  }
  for (int i = 0; i <= 10; ++i) {
    const double c = handleCentre(i / 10.0);
    const bool major = i % 5 == 0;
    const double y0 = major ? c - 1 : std::floor(c);
    const double y1 = major ? c + 1 : y0 + 1;
    const double x1 = major ? 305 : 303;
    fill(img, kSliderX1 + 2, y0 + 1, x1, y1 + 1, solid(ink::shadow));
    fill(img, kSliderX1 + 2, y0, x1, y1, solid(major ? rgb(0xB5BFC9) : rgb(0x707A86)));
  }

  // The band along the bottom edge: a row of marks, the module's purpose,
  // and the about button at the right.
  brushedPanel(img, 0, kBandY, kW, kH, rgb(0x1C232D), rgb(0x12161D), 22);
  fill(img, 0, kBandY, kW, kBandY + 1, solid(ink::accent));
  {
    Mask line(kW, kH);
    line.addRect(0, kBandY, kW, kBandY + 1);
    glow(img, line, ink::accent, 2, 0.3);
  }
  for (int x = 6, i = 0; x < kW - 4; x += 6, ++i) {
    const int len = i % 5 == 0 ? 4 : 2;
    fill(img, x, kBandY + 2, x + 1, kBandY + 2 + len, solid(rgb(0x4D5966)));
  }
  TextStyle purpose;
  purpose.capHeight = 6;
  purpose.pen = 1.0;
  purpose.tracking = 1.2;
  engravedInBox(img, "HEADPHONE CROSSFEED", kDisplayX0, kAboutY0, kAboutX0 - 10, kAboutY1, purpose,
                Align::Left, ink::dim, 1.0);
  infoButton(img, kAboutX0 + 1, kAboutY0 + 1, kAboutX1 - 1, kAboutY1 - 1, "ABOUT");

  screw(img, kW - 9, kH - 10, 3.5, 120);
  screw(img, 8, kH - 10, 3.5, 75);
  bevel(img, 0, 0, kW, kH, rgb(0x59626D), rgb(0x0A0C0F), 0.9);
  return img;
}

Image handle(const Image& faceImage) {
  Image img = faceImage.crop(kSliderX0, kSliderY0 + 60, kHandleW, kHandleH);
  fillRound(img, 0, 0, kHandleW, kHandleH, 3.5, solid(rgb(0x1B1F24)));
  fillRound(img, 1, 1, kHandleW - 1, kHandleH - 1, 2.5,
            linearStops({1, 0}, {kHandleW - 1.0, 0},
                        {{0.0, rgb(0xC9CFD6)}, {0.4, rgb(0xE2E6EA)}, {1.0, rgb(0x858D97)}}));
  for (int y : {4, 7, 10, 18, 21, 24}) {
    fill(img, 4, y, kHandleW - 4, y + 1, solid(rgb(0x5E6670)));
    fill(img, 4, y + 1, kHandleW - 4, y + 2, solid(rgb(0xEDF0F3)));
  }
  fill(img, 2, 14, kHandleW - 2, 16, solid(rgb(0x1C8CC4)));
  fill(img, 2, 14, kHandleW - 2, 15, solid(rgb(0x57C2EE)));
  fill(img, 3, 1, kHandleW - 3, 2, solid(rgb(0xF4F6F8)));
  return img;
}

Image about() {
  Image img(kW, kH);
  fill(img, 0, 0, kW, kH,
       linearStops({0, 0}, {0, double(kH)},
                   {{0.0, rgb(0x14284A)}, {0.55, rgb(0x0C1A33)}, {1.0, rgb(0x070E1D)}}));
  fill(img, 0, 0, kW, 3, solid(ink::accent));

  TextStyle title;
  title.capHeight = 16;
  title.pen = 2.6;
  title.tracking = 3;
  engraved(img, "SPATIALIZER", 18, 38, title, Align::Left, ink::bright, 1.0);
  TextStyle sub;
  sub.capHeight = 7;
  sub.pen = 1.15;
  sub.tracking = 1.4;
  engraved(img, "HEADPHONE CROSSFEED", 19, 54, sub, Align::Left, rgb(0x86C3E0), 1.0);
  fill(img, 18, 63, kW - 18, 64, solid(rgb(0x2C4C7A)));

  TextStyle body;
  body.capHeight = 7;
  body.pen = 1.05;
  body.tracking = 0.35;
  const Rgb text = rgb(0xC9D3DE);
  engraved(img, "Moves the sound on headphones out of your head", 19, 82, body, Align::Left, text,
           1.0);
  engraved(img, "to a pair of loudspeakers in front of you.", 19, 96, body, Align::Left, text, 1.0);

  // A plate for the version line the editor writes in white.
  fillRound(img, 78, 119, 262, 137, 9, solid(rgb(0x071022)));
  {
    Mask rim(kW, kH);
    rim.addRoundRect(78, 119, 262, 137, 9);
    rim.cutRoundRect(79, 120, 261, 136, 8);
    composite(img, rim, solid(rgb(0x2C4C7A)));
  }

  // A small plan of the idea: two loudspeakers ahead of a listener, each
  // reaching both ears.
  {
    const Vec head{168, 186};
    const Vec speakers[] = {{120, 153}, {216, 153}};
    Mask paths(kW, kH);
    for (Vec sp : speakers)
      for (int ear : {-1, 1}) paths.addLine(sp, {head.x + ear * 10, head.y}, 1.0);
    composite(img, paths, solid(ink::accent), 0.55);
    for (Vec sp : speakers) {
      fillRound(img, sp.x - 7, sp.y - 7, sp.x + 7, sp.y + 7, 2.5, solid(rgb(0x2C4C7A)));
      fillEllipse(img, sp.x, sp.y, 4, 4, solid(rgb(0xFFAE45)));
    }
    // Head from above: nose pointing ahead, an ear on each side.
    fillEllipse(img, head.x - 10, head.y, 2.2, 3.5, solid(rgb(0x6F86A3)));
    fillEllipse(img, head.x + 10, head.y, 2.2, 3.5, solid(rgb(0x6F86A3)));
    Mask nose(kW, kH);
    nose.addPolygon({{head.x - 3, head.y - 8}, {head.x, head.y - 12.5}, {head.x + 3, head.y - 8}});
    composite(img, nose, solid(rgb(0x6F86A3)));
    fillEllipse(img, head.x, head.y, 9.5, 10,
                radial({head.x - 3, head.y - 3}, 13, rgb(0x6F86A3), rgb(0x33455C)));
  }

  TextStyle hint = body;
  hint.capHeight = 6;
  hint.tracking = 0.8;
  engraved(img, "click to close", kW - 16, kH - 12, hint, Align::Right, rgb(0x6F8299), 1.0);
  bevel(img, 0, 0, kW, kH, rgb(0x2E4A75), rgb(0x03060C), 0.9);
  return img;
}

}  // namespace

std::vector<Face> spatializerFaces() {
  const Image pictures = strip();
  const Image faceImage = face(pictures);
  return {
      {101, "effects/spatializer/editor/res/face.bmp", faceImage},
      {102, "effects/spatializer/editor/res/about.bmp", about()},
      {103, "effects/spatializer/editor/res/handle.bmp", handle(faceImage)},
      {104, "effects/spatializer/editor/res/pictures.bmp", pictures},
  };
}

std::vector<Mockup> spatializerMockups(const std::vector<Face>& faces) {
  std::vector<Mockup> out;
  for (double v : {0.1, 0.3, 0.5, 0.7, 1.0}) {
    Image img = faces[0].image;
    const int index = std::min(kPictures - 1, int(std::floor(v * 5)));
    img.paste(
        faces[3].image.crop(0, index * kPicH, kDisplayX1 - kDisplayX0, kDisplayY1 - kDisplayY0),
        kDisplayX0, kDisplayY0);
    img.paste(faces[2].image, kSliderX0, int(handleCentre(v) - kHandleH / 2.0));
    out.push_back({"spatializer_amount_" + std::to_string(int(v * 100 + 0.5)), img});
  }
  return out;
}

}  // namespace facegen
