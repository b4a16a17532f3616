/* Resource ids of the controls' test face (controls_face.rc) and, for C++,
   the colour of every pixel of each picture (see
   controls_face/make_bitmaps.py, which draws them from the same formulas). */
#ifndef TESTS_GUI_CONTROLS_FACE_H
#define TESTS_GUI_CONTROLS_FACE_H

#define kCtlFaceBitmap 2001    /* 300 x 180 background */
#define kCtlHandleHBitmap 2002 /* 30 x 20 horizontal slider handle */
#define kCtlHandleVBitmap 2003 /* 20 x 30 vertical slider handle */
#define kCtlStripBitmap 2004   /* 40 x 100: five pictures of 40 x 20 */
#define kCtlSplashBitmap 2005  /* 300 x 180 information page */
#define kCtlFirstBitmap kCtlFaceBitmap
#define kCtlBitmapCount 5

#ifdef __cplusplus
#include "gui/geometry.h"

namespace ctlface {

constexpr int kFaceWidth = 300, kFaceHeight = 180;
constexpr int kStripFrames = 5, kStripFrameHeight = 20;

inline Color rgb(int r, int g, int b) {
  return Color{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), 0};
}

inline Color facePixel(int x, int y) { return rgb(x & 0xFF, y & 0xFF, x < 256 ? 0x40 : 0xC0); }
inline Color splashPixel(int x, int y) { return rgb(16 * (x % 16), 0x20, 16 * (y % 16)); }
inline Color stripColor(int frame) { return rgb(30 + 50 * frame, 255 - 40 * frame, 90); }
inline Color horizontalHandleColor() { return rgb(10, 200, 30); }
inline Color verticalHandleColor() { return rgb(200, 30, 10); }

}  // namespace ctlface
#endif

#endif
