// The widener's editor: a 301 x 153 bitmap face with one horizontal slider
// for the amount, a number box that shows and takes the amount as a plain
// value (-100 .. 100), and an about page behind a hot spot at the lower right.
//
// The effect creates it once at initialisation and destroys it with itself;
// the frame and its controls exist only while the host has the editor open.
//
// [ui thread] every operation except setParameter, which the effect also
// calls from whatever thread the host sets parameters on, at any time, also
// while the interface thread opens or closes the face: it only posts the
// value and asks for a refresh; the idle pass moves and draws the controls.
#pragma once

#include <cstdint>

#include "gui/bitmap.h"
#include "gui/frame_editor.h"
#include "gui/posted_value.h"
#include "gui/view.h"

class CaptionedSplashControl;
class Effect;
class HorizontalSlider;
class NumberEdit;
class WidenerParameters;

class WidenerEditor : public FrameEditor, public ControlListener {
 public:
  // Resource ids of the face, the about page, the number box background and
  // the slider handle.
  static constexpr int32_t kFaceBitmap = 1001;
  static constexpr int32_t kAboutBitmap = 1002;
  static constexpr int32_t kBoxBitmap = 1003;
  static constexpr int32_t kHandleBitmap = 1004;

  // Control tags.
  static constexpr int32_t kAboutTag = 0;
  static constexpr int32_t kSliderTag = 1;
  static constexpr int32_t kBoxTag = 2;

  // Loads the four bitmaps and takes the face's size as the editor's.
  WidenerEditor(Effect* effect, WidenerParameters* table);
  // Closes a face that is still open, then gives the bitmaps back.
  ~WidenerEditor() override;

  // Builds the frame and its controls in the host's window and shows the
  // current amount. 0 when the frame, the about control or the slider cannot
  // be made (nothing is left behind then); without the number box the face
  // goes on.
  int32_t open(void* parentWindow) override;
  void close() override;
  // Draws what changed, with the table told that the editor is busy, and
  // then asks the processing side for its feedback pass.
  void idle() override;
  // [any thread that sets parameters] posts the value of parameter 0 for the
  // controls and asks for a refresh. Touches no control.
  void setParameter(int32_t index, float value) override;
  // Moves both controls to the amount posted last (no listener call); they
  // are drawn by the frame's idle pass that follows.
  void refresh() override;
  // The data parameter has nothing to show.
  void setParameterData(int32_t index, const void* source, int32_t length, int32_t offset) override;

  // A user change of the slider or the number box becomes the new amount.
  void onValueChanged(Canvas* canvas, Control* control) override;

  WidenerParameters* table;              // not owned
  BitmapPool* bitmaps;                   // owned
  CaptionedSplashControl* aboutControl;  // owned by the frame while open
  NumberEdit* amountBox;
  HorizontalSlider* amountSlider;
  int32_t isOpen;
  PostedValue postedAmount;  // from setParameter, for the controls

 private:
  // [ui thread] moves the controls to a posted amount, if there is one.
  void showPostedAmount();
  // Drops a half-built face after a failed open.
  void abandonOpen();
};
