// The editor base of a module with one amount: a bitmap face, an about page
// behind a hot spot, a slider for parameter 0 and whatever else the module
// shows the amount with. The base owns the table pointer, the bitmaps, the
// about control, the slider and the posted value, and runs open, close, the
// posted updates and the user's changes; a module editor supplies only its
// slider, its other controls and how they show the amount.
//
// The effect creates the editor once at initialisation and destroys it with
// itself; the frame and its controls exist only while the host has the
// editor open.
//
// [ui thread] every operation except setParameter, which the effect also
// calls from whatever thread the host sets parameters on, at any time, also
// while the interface thread opens or closes the face: it only posts the
// value and asks for a refresh; the idle pass moves and draws the controls.
#pragma once

#include <cstdint>

#include "gui/bitmap.h"
#include "effects/common/editor/editor_face.h"
#include "gui/frame_editor.h"
#include "gui/posted_value.h"
#include "gui/view.h"

class CaptionedSplashControl;
class Effect;
class ParameterTable;
class Slider;

class AmountEditor : public FrameEditor, public ControlListener {
 public:
  // The parameter the slider and the module's controls stand for.
  static constexpr int32_t kAmount = 0;

  // Control tags of the about control and the slider.
  static constexpr int32_t kAboutTag = 0;
  static constexpr int32_t kSliderTag = 1;

  // What the base needs of a module's face.
  struct Face {
    int32_t faceBitmap;   // the first resource id; the face itself
    int32_t bitmapCount;  // consecutive resource ids from faceBitmap
    AboutPage about;
    float amountWithoutTable;  // shown at open when there is no table
  };

  // Closes a face that is still open, then gives the bitmaps back.
  ~AmountEditor() override;

  // Builds the frame, the about control, the slider and the module's
  // controls in the host's window and shows the current amount. 0 when the
  // frame, the about control, the slider or a control the module cannot do
  // without cannot be made (nothing is left behind then).
  int32_t open(void* parentWindow) override;
  void close() override;
  // Draws what changed, with the table told that the editor is busy, and
  // then asks the processing side for its feedback pass.
  void idle() override;
  // [any thread that sets parameters] posts the value of parameter 0 for the
  // controls and asks for a refresh. Touches no control.
  void setParameter(int32_t index, float value) override;
  // Moves the controls to the amount posted last (no listener call); they
  // are drawn by the frame's idle pass that follows.
  void refresh() override;
  // The data parameter has nothing to show.
  void setParameterData(int32_t index, const void* source, int32_t length, int32_t offset) override;

  // A user change of a control that sets the amount becomes the new amount.
  void onValueChanged(Canvas* canvas, Control* control) override;

  ParameterTable* table;                 // not owned
  BitmapPool* bitmaps;                   // owned
  CaptionedSplashControl* aboutControl;  // owned by the frame while open
  Slider* amountSlider;
  int32_t isOpen;
  PostedValue postedAmount;  // from setParameter, for the controls

 protected:
  // Loads the face's bitmaps and takes the face's size as the editor's.
  AmountEditor(Effect* effect, ParameterTable* table, const Face& face);

  // The module's slider for parameter 0 with this editor as its listener and
  // tag kSliderTag, not yet in the frame; null when it cannot be made.
  virtual Slider* createSlider() = 0;
  // Makes the module's other controls and adds them to `frame`. false fails
  // the open (the base then drops the face and calls forgetControls).
  virtual bool addControls() = 0;
  // Forgets the module's controls: the frame that owned them is gone.
  virtual void forgetControls() = 0;
  // Moves the module's controls (not the slider) to a normalized amount.
  virtual void showAmount(float amount) = 0;
  // Whether a user change of `control` sets the amount; the slider does.
  virtual bool setsAmount(Control* control);

 private:
  // [ui thread] moves the controls to a posted amount, if there is one.
  void showPostedAmount();
  // Deletes the frame (and with it every control) and clears the base's
  // pointers to them.
  void dropFace();
  // Drops a half-built face after a failed open.
  void abandonOpen();

  const Face layout;  // the module's face, as given at construction
};
