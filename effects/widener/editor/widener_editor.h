// The widener's editor: a 301 x 153 bitmap face with one horizontal slider for
// the amount, a number box that shows and takes the amount as a plain value
// (the table's range), and an about page behind a hot spot at the lower right.
// Opening, closing and the amount's way between the controls and the effect are
// the amount editor's (effects/common/editor/amount_editor.h); this class adds
// the number box. [ui thread] as AmountEditor.
#pragma once

#include "effects/common/editor/amount_editor.h"

class Effect;
class NumberEdit;
class WidenerParameters;

class WidenerEditor : public AmountEditor {
 public:
  // Loads the four bitmaps (resources 1001 .. 1004) and takes the face's
  // size as the editor's.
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
