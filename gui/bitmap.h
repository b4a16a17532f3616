// Pictures from the module's own resources, the pool an editor loads them
// through, and an offscreen canvas for composing an image before it is copied
// to the window in one step. [ui thread] every operation; a Bitmap must not
// be drawn from two threads at once (transparent drawing changes the loaded
// picture for a moment).
#pragma once

#include <windows.h>

#include <cstdint>

#include "gui/canvas.h"
#include "gui/geometry.h"

// Reference counted: the creator holds the first reference; every holder of a
// pointer takes one with addRef and gives it back with release. The last
// release deletes the GDI objects and the Bitmap.
class Bitmap {
 public:
  // Loads resource `id` (its low 16 bits) from the module instance. A missing
  // resource leaves a null handle and zero size; drawing it does nothing.
  explicit Bitmap(int32_t id);

  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;

  void addRef();
  // Answers the remaining count; a count already 0 or below is left alone.
  int32_t release();

  // Both copy a region the size of `dest`, taken from the picture at `source`,
  // to `dest` moved by the canvas's drawOffset. Neither clips.
  void draw(Canvas* canvas, const Rect& dest, const Point& source);
  // Leaves out every pixel whose red, green and blue equal colorTransparent.
  void drawTransparent(Canvas* canvas, const Rect& dest, const Point& source);

  int32_t resourceId;
  int32_t refCount;
  int32_t width;
  int32_t height;
  HBITMAP handle;
  HBITMAP mask;

 private:
  ~Bitmap();
  void makeMask(HDC reference);
};

// A consecutive run of resource ids loaded once. The pool holds the first
// reference of each bitmap and releases them when it is destroyed.
class BitmapPool {
 public:
  BitmapPool(int32_t firstId, int32_t count);
  ~BitmapPool();

  BitmapPool(const BitmapPool&) = delete;
  BitmapPool& operator=(const BitmapPool&) = delete;

  // Null for an id outside firstId .. firstId + count - 1.
  Bitmap* bitmap(int32_t id);
  // The size of a loaded bitmap; 0 for an id the pool has no bitmap for.
  int32_t width(int32_t id);
  int32_t height(int32_t id);

  int32_t firstId;
  int32_t count;
  Bitmap** bitmaps;
};

// A Canvas over a memory bitmap of its own, cleared to `background` in every
// pixel when it is made. Made for one drawing call.
class OffscreenCanvas : public Canvas {
 public:
  OffscreenCanvas(Frame* frame, int32_t width, int32_t height, Color background);
  ~OffscreenCanvas() override;

  // Copies a region the size of `dest` from `source` of this canvas to `dest`
  // moved by the destination canvas's drawOffset.
  void copyTo(Canvas* destination, Rect dest, Point source);

  bool ownsBitmap;
  int32_t height;
  int32_t width;
  Color background;
  HBITMAP memoryBitmap;
};
