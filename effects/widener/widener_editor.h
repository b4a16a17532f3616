// The widener's editor: a 301 x 153 bitmap face with one horizontal slider
// for the amount, a number box that shows and takes the amount as a plain
// value (-100 .. 100), and an about page behind a hot spot at the lower right.
// Opening, closing and the amount's way between the controls and the effect
// are the amount editor's (gui/amount_editor.h); this class adds the number
// box. [ui thread] as AmountEditor.
#pragma once

#include <cstdint>

#include "gui/amount_editor.h"

class Effect;
class NumberEdit;
class WidenerParameters;

class WidenerEditor : public AmountEditor {
 public:
  // Resource ids of the face, the about page, the number box background and
  // the slider handle.
  static constexpr int32_t kFaceBitmap = 1001;
  static constexpr int32_t kAboutBitmap = 1002;
  static constexpr int32_t kBoxBitmap = 1003;
  static constexpr int32_t kHandleBitmap = 1004;

  // Control tag of the number box (the about control and the slider have
  // the base's tags).
  static constexpr int32_t kBoxTag = 2;

  // Loads the four bitmaps and takes the face's size as the editor's.
  WidenerEditor(Effect* effect, WidenerParameters* table);

  NumberEdit* amountBox;  // owned by the frame while open; may be missing

 protected:
  Slider* createSlider() override;
  // Without the number box the face goes on.
  bool addControls() override;
  void forgetControls() override;
  void showAmount(float amount) override;
  // The slider and the number box.
  bool setsAmount(Control* control) override;
};
