#include "effects/spatializer/editor/spatializer_editor.h"

#include <cmath>
#include <new>

#include "gui/frame.h"
#include "gui/multi_frame_display.h"
#include "gui/parameter_slider.h"
#include "gui/slider.h"

namespace {

// Resource ids of the face, the about page, the slider handle and the strip
// of five pictures.
constexpr int32_t kFaceBitmap = 101;
constexpr int32_t kAboutBitmap = 102;
constexpr int32_t kHandleBitmap = 103;
constexpr int32_t kPictureBitmap = 104;

// Control tag of the picture (the about control and the slider have the
// base's tags).
constexpr int32_t kDisplayTag = 2;

// Places on the face (frame coordinates).
constexpr AmountEditor::Face kFace = {
    kFaceBitmap, 4,
    {{246, 188, 321, 207}, kAboutBitmap, {20, 185, 170, 197},
     " Version 1.0.0.1", {80, 122, 260, 134}},
    1.0f};
constexpr Rect kSliderRect = {279, 24, 299, 174};
constexpr int32_t kSliderMinPos = 24;
constexpr Rect kDisplayRect = {21, 23, 246, 174};
// The strip's pictures are 152 pixels apart, but the count is the strip's
// height over 151: 760 / 151 still gives 5.
constexpr int32_t kPictureHeight = 152;
constexpr int32_t kPictureCountDivisor = 151;

// The slider names parameter 0 in the gestures of its drags.
using AmountSlider = ParameterSlider<VerticalSlider, AmountEditor::kAmount>;

}  // namespace

float SpatializerEditor::displayValue(float amount) {
  return static_cast<float>(std::floor(static_cast<double>(amount) * 5.0) * 0.25);
}

SpatializerEditor::SpatializerEditor(Effect* owner, ParameterTable* parameters)
    : AmountEditor(owner, parameters, kFace), amountDisplay(nullptr) {}

Slider* SpatializerEditor::createSlider() {
  const int32_t maxPos = kSliderRect.bottom - bitmaps->height(kHandleBitmap);
  return new (std::nothrow)
      AmountSlider(kSliderRect, this, kSliderTag, kSliderMinPos, maxPos,
                   bitmaps->bitmap(kHandleBitmap), bitmaps->bitmap(kFaceBitmap),
                   Point{kSliderRect.left, kSliderRect.top}, kSliderBottomIsMinimum);
}

bool SpatializerEditor::addControls() {
  const int32_t pictures = bitmaps->height(kPictureBitmap) / kPictureCountDivisor;
  amountDisplay = new (std::nothrow)
      MultiFrameDisplay(kDisplayRect, this, kDisplayTag, pictures, kPictureHeight,
                        bitmaps->bitmap(kPictureBitmap), Point{0, 0});
  return amountDisplay != nullptr && addToFrame(frame, amountDisplay);
}

void SpatializerEditor::forgetControls() { amountDisplay = nullptr; }

void SpatializerEditor::showAmount(float amount) {
  if (amountDisplay != nullptr) amountDisplay->setValue(displayValue(amount));
}
