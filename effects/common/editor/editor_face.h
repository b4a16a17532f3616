// Steps the module editors share when they show a bitmap face: the editor's
// size from the face, the frame with the face as its background, the about
// page behind a hot spot, adding controls with their failure handling, and
// the idle pass told to the parameter table.
//
// [ui thread]
#pragma once

#include <cstdint>

#include "framework/editor.h"
#include "gui/bitmap.h"
#include "gui/frame.h"
#include "gui/geometry.h"

class CaptionedSplashControl;
class ControlListener;
class FrameEditor;
class ParameterTable;

// Top 0, left 0 and the size of the face bitmap (0 x 0 without the pool).
void sizeEditorToFace(EditorRectangle& rect, BitmapPool* bitmaps, int32_t faceId);

// A frame the size of the face bitmap in the host's window, with the face as
// its background. Null when it cannot be made.
Frame* createFaceFrame(BitmapPool& bitmaps, int32_t faceId, void* parentWindow,
                       FrameEditor* editor);

// Where the about page of a face is opened and what it shows.
struct AboutPage {
  Rect hotSpot;        // the click area on the face
  int32_t bitmapId;    // the page, shown over the whole editor while open
  Rect firstCaption;   // the first text line, empty
  const char* versionText;
  Rect versionCaption;
};

// The about control of a face, added to the frame, with its two lines set in
// white and centred. Null when it cannot be made or the frame does not take
// it; nothing is left behind then.
CaptionedSplashControl* addAboutControl(Frame* frame, ControlListener* listener, int32_t tag,
                                        BitmapPool& bitmaps, const AboutPage& page);

// Adds a newly made control to the frame. When the frame does not take it,
// gives the control back and clears the pointer; false then.
template <class ControlType>
bool addToFrame(Frame* frame, ControlType*& control) {
  if (frame->addView(control)) return true;
  control->release();
  control = nullptr;
  return false;
}

// The editor's idle pass (FrameEditor::idle) with the table told that the
// editor is busy, then the processing side's feedback pass asked for. Nothing
// without a table.
void idleWithTableBusy(FrameEditor& editor, ParameterTable* table);
