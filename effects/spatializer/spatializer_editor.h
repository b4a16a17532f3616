// The spatializer's editor: a 337 x 222 bitmap face with one vertical slider
// for the amount, a picture that changes in five steps with the amount (two
// sound sources receding from the listener), and an about page behind a hot
// spot at the lower right.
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
class MultiFrameDisplay;
class ParameterTable;
class VerticalSlider;

class SpatializerEditor : public FrameEditor, public ControlListener {
 public:
  // Resource ids of the face, the about page, the slider handle and the
  // strip of five pictures.
  static constexpr int32_t kFaceBitmap = 101;
  static constexpr int32_t kAboutBitmap = 102;
  static constexpr int32_t kHandleBitmap = 103;
  static constexpr int32_t kPictureBitmap = 104;

  // Control tags.
  static constexpr int32_t kAboutTag = 0;
  static constexpr int32_t kSliderTag = 1;
  static constexpr int32_t kDisplayTag = 2;

  // Loads the four bitmaps and takes the face's size as the editor's.
  SpatializerEditor(Effect* effect, ParameterTable* table);
  // Closes a face that is still open, then gives the bitmaps back.
  ~SpatializerEditor() override;

  // Builds the frame and its controls in the host's window and shows the
  // current amount. 0 when any part cannot be made (nothing is left behind).
  int32_t open(void* parentWindow) override;
  void close() override;
  // Draws what changed, with the table told that the editor is busy, and
  // then asks the processing side for its feedback pass.
  void idle() override;
  // [any thread that sets parameters] posts the value of parameter 0 for the
  // slider and the picture and asks for a refresh. Touches no control.
  void setParameter(int32_t index, float value) override;
  // Moves the slider and the picture to the amount posted last (no listener
  // call); they are drawn by the frame's idle pass that follows.
  void refresh() override;
  // The data parameter has nothing to show.
  void setParameterData(int32_t index, const void* source, int32_t length, int32_t offset) override;

  // A user change of the slider becomes the new amount.
  void onValueChanged(Canvas* canvas, Control* control) override;

  // The display value of an amount: floor(5 v) / 4, so the five pictures
  // stand for the amounts below 0.2, 0.2 up to 0.4, and so on; 1.0 gives
  // 1.25, which the display shows as its last picture.
  static float displayValue(float amount);

  ParameterTable* table;                 // not owned
  BitmapPool* bitmaps;                   // owned
  CaptionedSplashControl* aboutControl;  // owned by the frame while open
  VerticalSlider* amountSlider;
  MultiFrameDisplay* amountDisplay;
  int32_t isOpen;
  PostedValue postedAmount;  // from setParameter, for the controls

 private:
  // [ui thread] moves the controls to a posted amount, if there is one.
  void showPostedAmount();
  // Drops a half-built face after a failed open.
  void abandonOpen();
};
