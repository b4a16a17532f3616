/* Resource ids of the toolkit's test face (test_face.rc) and, for C++, the
   colour of every pixel of each picture (see make_test_bitmaps.py). */
#ifndef TESTS_GUI_TEST_FACE_H
#define TESTS_GUI_TEST_FACE_H

#define kTestFaceBitmap 1001    /* 240 x 160 background */
#define kTestPatternBitmap 1002 /* 40 x 20 with key-colour and near-white spots */
#define kTestHandleBitmap 1003  /* 30 x 20 slider handle */
#define kTestStripBitmap 1004   /* 20 x 50: five frames of 20 x 10 */
#define kTestSplashBitmap 1005  /* 240 x 160 information page */
#define kTestMissingBitmap 999  /* not in the resources */

#ifdef __cplusplus
#include "gui/geometry.h"

namespace testface {

constexpr int kFaceWidth = 240, kFaceHeight = 160;
constexpr int kPatternWidth = 40, kPatternHeight = 20;
constexpr int kHandleWidth = 30, kHandleHeight = 20;
constexpr int kStripWidth = 20, kStripFrameHeight = 10, kStripFrames = 5;
constexpr int kSplashWidth = 240, kSplashHeight = 160;

inline Color rgb(int r, int g, int b) {
  return Color{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), 0};
}

inline Color facePixel(int x, int y) { return rgb(x, (y * 3) % 256, 60); }

inline Color patternPixel(int x, int y) {
  if (x % 5 == 0 && y % 4 == 0) return rgb(255, 255, 255);
  if (x % 5 == 2 && y % 4 == 1) return rgb(254, 255, 255);
  if (x % 5 == 3 && y % 4 == 2) return rgb(255, 254, 255);
  if (x % 5 == 4 && y % 4 == 3) return rgb(255, 255, 254);
  return rgb(x * 6, y * 12, 200);
}

inline Color handlePixel(int x, int y) {
  if (x < 3 && y < 3) return rgb(255, 255, 255);
  if (x == 0 || x == 29 || y == 0 || y == 19) return rgb(20, 20, 20);
  return rgb(200, 40 + x, 40 + y);
}

inline Color stripFrameColor(int frame) {
  static const Color kColours[kStripFrames] = {
      {250, 0, 0, 0}, {0, 250, 0, 0}, {0, 0, 250, 0}, {250, 250, 0, 0}, {0, 250, 250, 0}};
  return kColours[frame];
}

inline Color splashPixel(int x, int y) { return rgb(30, 60 + (x % 100), 90 + (y % 100)); }

}  // namespace testface
#endif

#endif
