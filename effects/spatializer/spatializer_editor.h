// The spatializer's editor: a 337 x 222 bitmap face with one vertical slider
// for the amount, a picture that changes in five steps with the amount (two
// sound sources receding from the listener), and an about page behind a hot
// spot at the lower right. Opening, closing and the amount's way between the
// slider and the effect are the amount editor's (gui/amount_editor.h); this
// class adds the picture. [ui thread] as AmountEditor.
#pragma once

#include <cstdint>

#include "gui/amount_editor.h"

class Effect;
class MultiFrameDisplay;
class ParameterTable;

class SpatializerEditor : public AmountEditor {
 public:
  // Resource ids of the face, the about page, the slider handle and the
  // strip of five pictures.
  static constexpr int32_t kFaceBitmap = 101;
  static constexpr int32_t kAboutBitmap = 102;
  static constexpr int32_t kHandleBitmap = 103;
  static constexpr int32_t kPictureBitmap = 104;

  // Control tag of the picture (the about control and the slider have the
  // base's tags).
  static constexpr int32_t kDisplayTag = 2;

  // Loads the four bitmaps and takes the face's size as the editor's.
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
