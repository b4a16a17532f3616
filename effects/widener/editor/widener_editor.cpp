#include "effects/widener/editor/widener_editor.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "effects/widener/module/widener_parameters.h"
#include "gui/frame.h"
#include "gui/parameter_slider.h"
#include "gui/slider.h"
#include "gui/text_controls.h"

namespace {

// The editor's own black and white, the same values as the toolkit's.
constexpr Color kBlack = {0, 0, 0, 0};
constexpr Color kWhite = {255, 255, 255, 0};

// Resource ids of the face, the about page, the number box background and
// the slider handle.
constexpr int32_t kFaceBitmap = 1001;
constexpr int32_t kAboutBitmap = 1002;
constexpr int32_t kBoxBitmap = 1003;
constexpr int32_t kHandleBitmap = 1004;

// Control tag of the number box (the about control and the slider have the
// base's tags).
constexpr int32_t kBoxTag = 2;

// Places on the face (frame coordinates).
constexpr AmountEditor::Face kFace = {
    kFaceBitmap, 4,
    {{205, 114, 276, 135}, kAboutBitmap, {20, 100, 170, 112}, " Version 1.1.0.0",
     {10, 130, 110, 142}},
    0.5f};
constexpr Rect kSliderRect = {29, 77, 275, 102};
constexpr int32_t kSliderMinPos = 29;
constexpr int32_t kSliderMaxPos = 245;  // 275 less the handle's width
constexpr Rect kBoxRect = {120, 115, 179, 130};
constexpr int32_t kBoxFont = 4;  // "Arial" 11

// The plain amount as the box shows it: whole numbers, rounded as the C
// library's formatted output rounds ("-100" .. "100").
// Amounts just below zero round to zero: they show "0", not "-0".
void formatAmount(float value, char* out) {
  std::sprintf(out, "%.0f", static_cast<double>(value));
  if (std::strcmp(out, "-0") == 0) std::strcpy(out, "0");
}

// The slider names parameter 0 in the gestures of its drags.
using AmountSlider = ParameterSlider<HorizontalSlider, AmountEditor::kAmount>;

}  // namespace

WidenerEditor::WidenerEditor(Effect* owner, WidenerParameters* parameters)
    : AmountEditor(owner, parameters, kFace), amountBox(nullptr) {}

Slider* WidenerEditor::createSlider() {
  return new (std::nothrow) AmountSlider(
      kSliderRect, this, kSliderTag, kSliderMinPos, kSliderMaxPos, bitmaps->bitmap(kHandleBitmap),
      bitmaps->bitmap(kFaceBitmap), Point{kSliderRect.left, kSliderRect.top}, kSliderLeftIsMinimum);
}

bool WidenerEditor::addControls() {
  amountBox =
      new (std::nothrow) NumberEdit(kBoxRect, this, kBoxTag, "", bitmaps->bitmap(kBoxBitmap), 0);
  if (amountBox != nullptr) {
    amountBox->setFont(kBoxFont);
    amountBox->setTextColor(kWhite);
    amountBox->setBackColor(kBlack);
    amountBox->setValueFormatter(formatAmount);
    amountBox->setMinimum(WidenerParameters::kAmountRange.minimum);
    amountBox->setMaximum(WidenerParameters::kAmountRange.maximum);
    addToFrame(frame, amountBox);
  }
  return true;
}

void WidenerEditor::forgetControls() { amountBox = nullptr; }

void WidenerEditor::showAmount(float amount) {
  if (amountBox != nullptr) amountBox->setValue(amount);
}

bool WidenerEditor::setsAmount(Control* control) {
  return control == amountSlider || control == amountBox;
}
