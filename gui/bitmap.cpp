/*
 * Turns bitmap resources into drawable pictures and composes images in memory before they reach a
 * window. A pool loads a run of resource ids and hands out borrowed pointers by id. Plain drawing
 * is one copy through a temporary memory device context, while transparent drawing builds a
 * monochrome mask at first use, keeps it with the picture and combines picture and background in
 * work bitmaps. GDI lets a bitmap be selected into one device context at a time, so the drawing
 * paths deselect what they selected before they finish.
 */
#include "gui/bitmap.h"

#include <new>

#include "framework/module_entry.h"
#include "gui/frame.h"

namespace {

HINSTANCE instanceHandle() { return static_cast<HINSTANCE>(moduleInstance()); }

// The picture's size in the logical units of `dc`.
POINT logicalSize(HDC dc, HBITMAP bitmap) {
  BITMAP info;
  POINT size = {0, 0};
  if (GetObjectA(bitmap, sizeof info, &info) != 0) {
    size.x = info.bmWidth;
    size.y = info.bmHeight;
  }
  // A fresh memory device context maps one unit to one pixel, so a 40 by 20 picture stays 40 by
  // 20. When GetObjectA fails, the size stays 0 by 0.
  DPtoLP(dc, &size, 1);
  return size;
}

}  // namespace

Bitmap::Bitmap(int32_t id)
    : resourceId(id), refCount(1), width(0), height(0), handle(nullptr), mask(nullptr) {
  // Resource ids are 16 bits wide: id 65537 loads resource 1, while resourceId keeps 65537.
  handle = LoadBitmapA(instanceHandle(), MAKEINTRESOURCEA(id & 0xFFFF));
  BITMAP info;
  if (handle != nullptr && GetObjectA(handle, sizeof info, &info) != 0) {
    width = info.bmWidth;
    height = info.bmHeight;
  }
}

Bitmap::~Bitmap() {
  if (handle != nullptr) DeleteObject(handle);
  if (mask != nullptr) DeleteObject(mask);
}

void Bitmap::addRef() { ++refCount; }

int32_t Bitmap::release() {
  if (refCount <= 0) return refCount;
  // After `delete this` no member may be read, so the last release answers a literal 0 instead of
  // refCount.
  if (--refCount == 0) {
    delete this;
    return 0;
  }
  return refCount;
}

void Bitmap::draw(Canvas* canvas, const Rect& dest, const Point& source) {
  if (handle == nullptr || canvas == nullptr || canvas->dc == nullptr) return;
  HDC memory = CreateCompatibleDC(canvas->dc);
  HGDIOBJ previous = SelectObject(memory, handle);
  // With a 40 by 20 `dest` at (10, 20), a drawOffset of (5, 5) and `source` (0, 60), rows 60 to 79
  // of the picture land at (15, 25). Pictures stacked in one bitmap are picked this way.
  BitBlt(canvas->dc, dest.left + canvas->drawOffset.x, dest.top + canvas->drawOffset.y,
         dest.width(), dest.height(), memory, source.x, source.y, SRCCOPY);
  SelectObject(memory, previous);
  DeleteDC(memory);
}

// Needs a loaded handle, which drawTransparent checks first. The result has 1 where the key colour
// is and 0 where the picture shows.
void Bitmap::makeMask(HDC reference) {
  HDC sourceDc = CreateCompatibleDC(reference);
  HGDIOBJ previousSource = SelectObject(sourceDc, handle);
  POINT size = logicalSize(sourceDc, handle);

  HDC maskDc = CreateCompatibleDC(reference);
  HBITMAP monochrome = CreateBitmap(size.x, size.y, 1, 1, nullptr);
  HGDIOBJ previousMask = SelectObject(maskDc, monochrome);
  SetMapMode(sourceDc, GetMapMode(reference));

  // Colour to monochrome: pixels equal to the background colour become 1,
  // every other pixel 0, so the key is matched exactly.
  COLORREF previousBack =
      SetBkColor(sourceDc, static_cast<COLORREF>(colorTransparent.toColorRef()));
  BitBlt(maskDc, 0, 0, size.x, size.y, sourceDc, 0, 0, SRCCOPY);
  SetBkColor(sourceDc, previousBack);

  // The mask has to leave this device context here, or drawTransparent could not select it into
  // its own.
  SelectObject(maskDc, previousMask);
  SelectObject(sourceDc, previousSource);
  DeleteDC(maskDc);
  DeleteDC(sourceDc);
  // Kept until the destructor, so later draws skip this work. If the monochrome bitmap could not
  // be made, this stays null and the next transparent draw tries again.
  mask = monochrome;
}

void Bitmap::drawTransparent(Canvas* canvas, const Rect& dest, const Point& source) {
  if (handle == nullptr || canvas == nullptr || canvas->dc == nullptr) return;
  HDC target = canvas->dc;
  if (mask == nullptr) makeMask(target);
  if (mask == nullptr) return;

  HDC sourceDc = CreateCompatibleDC(target);
  HGDIOBJ previousSource = SelectObject(sourceDc, handle);
  // The work bitmaps cover the whole picture, not just `dest`, so one set of coordinates serves
  // the picture, the mask and the copies.
  const POINT size = logicalSize(sourceDc, handle);
  const int w = size.x;
  const int h = size.y;

  HDC inverseDc = CreateCompatibleDC(target);
  HBITMAP inverse = CreateBitmap(w, h, 1, 1, nullptr);
  HGDIOBJ previousInverse = SelectObject(inverseDc, inverse);

  HDC maskDc = CreateCompatibleDC(target);
  HGDIOBJ previousMask = SelectObject(maskDc, mask);

  HDC workDc = CreateCompatibleDC(target);
  // Made compatible with the target, not with workDc: a new memory device context holds a
  // monochrome bitmap, and a bitmap matched to it would lose its colours.
  HBITMAP work = CreateCompatibleBitmap(target, w, h);
  HGDIOBJ previousWork = SelectObject(workDc, work);

  HDC saveDc = CreateCompatibleDC(target);
  HBITMAP save = CreateCompatibleBitmap(target, w, h);
  HGDIOBJ previousSave = SelectObject(saveDc, save);

  const int destX = dest.left + canvas->drawOffset.x;
  const int destY = dest.top + canvas->drawOffset.y;

  // Monochrome-to-colour blits map 0 to the text colour and 1 to the
  // background colour of the destination; black and white make the mask
  // cut exactly.
  SetTextColor(workDc, RGB(0, 0, 0));
  SetBkColor(workDc, RGB(255, 255, 255));
  SetTextColor(sourceDc, RGB(0, 0, 0));
  SetBkColor(sourceDc, RGB(255, 255, 255));

  // The masking below overwrites the loaded picture itself, so its pixels are saved here and put
  // back at the end.
  BitBlt(saveDc, 0, 0, w, h, sourceDc, 0, 0, SRCCOPY);
  BitBlt(inverseDc, 0, 0, w, h, maskDc, 0, 0, NOTSRCCOPY);
  // The screen area the whole picture would cover with its point `source` on
  // the destination's top-left corner.
  BitBlt(workDc, 0, 0, w, h, target, destX - source.x, destY - source.y, SRCCOPY);
  // Take background 204060 (hex) and picture pixel FF8000. Where the mask is 0, the background
  // turns black, the picture pixel survives and the OR gives FF8000. Where the mask is 1, the
  // background survives, the key pixel turns black and the OR gives 204060.
  BitBlt(workDc, 0, 0, w, h, maskDc, 0, 0, SRCAND);
  BitBlt(sourceDc, 0, 0, w, h, inverseDc, 0, 0, SRCAND);
  BitBlt(workDc, 0, 0, w, h, sourceDc, 0, 0, SRCPAINT);
  // The target changes in this one copy, so the intermediate steps are not seen on screen.
  BitBlt(target, destX, destY, dest.width(), dest.height(), workDc, source.x, source.y, SRCCOPY);
  BitBlt(sourceDc, 0, 0, w, h, saveDc, 0, 0, SRCCOPY);

  // Each bitmap is deselected before it is deleted, since GDI does not delete one that is still
  // selected. The mask is only deselected because the Bitmap keeps it.
  SelectObject(saveDc, previousSave);
  SelectObject(workDc, previousWork);
  SelectObject(maskDc, previousMask);
  SelectObject(inverseDc, previousInverse);
  SelectObject(sourceDc, previousSource);
  DeleteObject(save);
  DeleteObject(work);
  DeleteObject(inverse);
  DeleteDC(saveDc);
  DeleteDC(workDc);
  DeleteDC(maskDc);
  DeleteDC(inverseDc);
  DeleteDC(sourceDc);
}

BitmapPool::BitmapPool(int32_t first, int32_t number)
    : firstId(first), count(number > 0 ? number : 0), bitmaps(nullptr) {
  if (count == 0) return;
  bitmaps = new (std::nothrow) Bitmap*[count];
  if (bitmaps == nullptr) {
    // With a zero count, lookups answer null and the destructor's loop does nothing.
    count = 0;
    return;
  }
  // An entry is null only when memory ran out. A missing resource still gives a Bitmap, with zero
  // size.
  for (int32_t i = 0; i < count; ++i) bitmaps[i] = new (std::nothrow) Bitmap(firstId + i);
}

BitmapPool::~BitmapPool() {
  for (int32_t i = 0; i < count; ++i) {
    // Gives back only the pool's reference: a bitmap that another holder has taken with addRef
    // outlives the pool.
    if (bitmaps[i] != nullptr) bitmaps[i]->release();
  }
  delete[] bitmaps;
}

Bitmap* BitmapPool::bitmap(int32_t id) {
  // With firstId 100 and count 5, id 104 gives index 4 and id 105 gives null.
  if (id < firstId || id - firstId >= count) return nullptr;
  return bitmaps[id - firstId];
}

int32_t BitmapPool::width(int32_t id) {
  Bitmap* b = bitmap(id);
  return b != nullptr ? b->width : 0;
}

int32_t BitmapPool::height(int32_t id) {
  Bitmap* b = bitmap(id);
  return b != nullptr ? b->height : 0;
}

// The base gets no device context, so it remembers no objects and makes no pen or brush yet.
OffscreenCanvas::OffscreenCanvas(Frame* owner, int32_t w, int32_t h, Color back)
    : Canvas(owner, nullptr, nullptr),
      ownsBitmap(true),
      height(h),
      width(w),
      background(back),
      memoryBitmap(nullptr) {
  // Without a frame window, GetDC(nullptr) supplies the screen's device context as the model for
  // the colour format.
  HWND frameWindow = owner != nullptr ? owner->window : nullptr;
  HDC windowDc = GetDC(frameWindow);
  dc = CreateCompatibleDC(windowDc);
  memoryBitmap = CreateCompatibleBitmap(windowDc, width, height);
  if (dc != nullptr && memoryBitmap != nullptr) SelectObject(dc, memoryBitmap);
  ReleaseDC(frameWindow, windowDc);

  // The fill leaves out the first row and column and the outline covers
  // them: together every pixel gets the background.
  const Rect all = {0, 0, width, height};
  setFillColor(background);
  setPenColor(background);
  // For a 4 by 3 canvas the fill covers columns 1 to 3 and rows 1 to 2. The outline adds column 0
  // and row 0, and its right and bottom lines fall outside the bitmap.
  fillRect(all);
  outlineRect(all);
}

OffscreenCanvas::~OffscreenCanvas() {
  // Deleting the device context first frees the bitmap and the base's pen and brush from
  // selection. The null then keeps the base destructor from using it again.
  if (dc != nullptr) DeleteDC(dc);
  dc = nullptr;
  if (ownsBitmap && memoryBitmap != nullptr) DeleteObject(memoryBitmap);
}

void OffscreenCanvas::copyTo(Canvas* destination, Rect dest, Point source) {
  if (destination == nullptr || destination->dc == nullptr || dc == nullptr) return;
  BitBlt(destination->dc, dest.left + destination->drawOffset.x,
         dest.top + destination->drawOffset.y, dest.width(), dest.height(), dc, source.x,
         source.y, SRCCOPY);
}
