// The spatializer's editor: a 337 x 222 bitmap face with one vertical slider
// for the amount, a picture that changes in five steps with the amount (two
// sound sources receding from the listener), and an about page behind a hot
// spot at the lower right. Opening, closing and the amount's way between the
// slider and the effect are the amount editor's
// (effects/common/editor/amount_editor.h); this class adds the picture.
// [ui thread] as AmountEditor.
#pragma once

#include "effects/common/editor/amount_editor.h"

class Effect;
class MultiFrameDisplay;
class ParameterTable;

class SpatializerEditor : public AmountEditor {
 public:
  // Loads the four bitmaps (resources 101 .. 104) and takes the face's size
  // as the editor's.
  SpatializerEditor(Effect* effect, ParameterTable* table);

  // The display value of an amount: floor(5 v) / 4, so the five pictures
  // stand for the amounts below 0.2, 0.2 up to 0.4, and so on; 1.0 gives
  // 1.25, which the display shows as its last picture.
  static float displayValue(float amount);

  MultiFrameDisplay* amountDisplay;  // owned by the frame while open

 protected:
  Slider* createSlider() override;
  // Without the picture the open fails.
  bool addControls() override;
  void forgetControls() override;
  void showAmount(float amount) override;
};
