/*
 * Builds the parts of a bitmap face, reporting failure to the caller as null, and brackets an
 * editor's idle pass with a busy count in the parameter table.
 */
#include "effects/common/editor/editor_face.h"

#include <new>

#include "framework/parameter_table.h"
#include "gui/frame_editor.h"
#include "gui/splash_control.h"

void sizeEditorToFace(EditorRectangle& rect, BitmapPool* bitmaps, int32_t faceId) {
  rect.top = 0;
  rect.left = 0;
  rect.bottom = static_cast<int16_t>(bitmaps ? bitmaps->height(faceId) : 0);
  rect.right = static_cast<int16_t>(bitmaps ? bitmaps->width(faceId) : 0);
}

Frame* createFaceFrame(BitmapPool& bitmaps, int32_t faceId, void* parentWindow,
                       FrameEditor* editor) {
  const Rect face = {0, 0, bitmaps.width(faceId), bitmaps.height(faceId)};
  Frame* frame = new (std::nothrow) Frame(face, parentWindow, editor);
  if (frame != nullptr) frame->setBackground(bitmaps.bitmap(faceId));
  return frame;
}

CaptionedSplashControl* addAboutControl(Frame* frame, ControlListener* listener, int32_t tag,
                                        BitmapPool& bitmaps, const AboutPage& page) {
  const Rect whole = {0, 0, bitmaps.width(page.bitmapId), bitmaps.height(page.bitmapId)};
  CaptionedSplashControl* about = new (std::nothrow) CaptionedSplashControl(
      page.hotSpot, listener, tag, bitmaps.bitmap(page.bitmapId), whole, Point{0, 0});
  // A refused control has already been released by addToFrame, so only the null is left to pass
  // on.
  if (about == nullptr || !addToFrame(frame, about)) return nullptr;
  about->setTextLines("", page.firstCaption, page.versionText, page.versionCaption, colorWhite,
                      kTextAlignCenter);
  return about;
}

void idleWithTableBusy(FrameEditor& editor, ParameterTable* table) {
  if (table == nullptr) return;
  table->editorBusy.fetch_add(1);
  // The qualified name bypasses virtual dispatch: AmountEditor::idle calls this function, so a
  // virtual call would recurse without end.
  editor.FrameEditor::idle();
  int32_t busy = table->editorBusy.load();
  // Takes back one count but never goes below zero: 2 becomes 1, while a count already at 0 stays.
  // A failed exchange reloads busy, so the test sees the current count.
  while (busy > 0 && !table->editorBusy.compare_exchange_weak(busy, busy - 1)) {
  }
  table->feedbackPending.store(1);
}
