#include "spatializer_editor.h"

#include <cmath>
#include <new>

#include "framework/effect.h"
#include "framework/parameter_table.h"
#include "gui/editor_face.h"
#include "gui/frame.h"
#include "gui/multi_frame_display.h"
#include "gui/parameter_slider.h"
#include "gui/slider.h"
#include "gui/splash_control.h"

namespace {

constexpr int32_t kAmount = 0;  // the parameter the slider stands for
constexpr int32_t kBitmapCount = 4;

// Places on the face (frame coordinates).
constexpr AboutPage kAboutPage = {{246, 188, 321, 207}, SpatializerEditor::kAboutBitmap,
                                  {20, 185, 170, 197}, " Version 1.0.0.1", {80, 122, 260, 134}};
constexpr Rect kSliderRect = {279, 24, 299, 174};
constexpr int32_t kSliderMinPos = 24;
constexpr Rect kDisplayRect = {21, 23, 246, 174};
// The strip's pictures are 152 pixels apart, but the count is the strip's
// height over 151: 760 / 151 still gives 5.
constexpr int32_t kPictureHeight = 152;
constexpr int32_t kPictureCountDivisor = 151;

// The slider names parameter 0 in the gestures of its drags.
using AmountSlider = ParameterSlider<VerticalSlider, kAmount>;

}  // namespace

float SpatializerEditor::displayValue(float amount) {
  return static_cast<float>(std::floor(static_cast<double>(amount) * 5.0) * 0.25);
}

SpatializerEditor::SpatializerEditor(Effect* owner, ParameterTable* parameters)
    : FrameEditor(owner),
      table(nullptr),
      bitmaps(nullptr),
      aboutControl(nullptr),
      amountSlider(nullptr),
      amountDisplay(nullptr),
      isOpen(0) {
  table = parameters;
  bitmaps = new (std::nothrow) BitmapPool(kFaceBitmap, kBitmapCount);
  sizeEditorToFace(rect, bitmaps, kFaceBitmap);
  if (effect != nullptr) effect->attachEditor(this);
}

SpatializerEditor::~SpatializerEditor() {
  // The effect may be destroyed while the host still shows the editor: the
  // face must not outlive the editor its window reports to.
  if (frame != nullptr) close();
  delete bitmaps;
  bitmaps = nullptr;
}

int32_t SpatializerEditor::open(void* parent) {
  // A second open without a close replaces the face rather than leaking it.
  if (frame != nullptr) close();
  FrameEditor::open(parent);
  if (bitmaps == nullptr) return 0;

  frame = createFaceFrame(*bitmaps, kFaceBitmap, parent, this);
  if (frame == nullptr) return 0;

  aboutControl = addAboutControl(frame, this, kAboutTag, *bitmaps, kAboutPage);
  if (aboutControl == nullptr) {
    abandonOpen();
    return 0;
  }

  const int32_t maxPos = kSliderRect.bottom - bitmaps->height(kHandleBitmap);
  amountSlider = new (std::nothrow)
      AmountSlider(kSliderRect, this, kSliderTag, kSliderMinPos, maxPos,
                   bitmaps->bitmap(kHandleBitmap), bitmaps->bitmap(kFaceBitmap),
                   Point{kSliderRect.left, kSliderRect.top}, kSliderBottomIsMinimum);
  if (amountSlider == nullptr) {
    abandonOpen();
    return 0;
  }
  amountSlider->setHandleTransparent(false);
  if (!addToFrame(frame, amountSlider)) {
    abandonOpen();
    return 0;
  }

  const int32_t pictures = bitmaps->height(kPictureBitmap) / kPictureCountDivisor;
  amountDisplay = new (std::nothrow)
      MultiFrameDisplay(kDisplayRect, this, kDisplayTag, pictures, kPictureHeight,
                        bitmaps->bitmap(kPictureBitmap), Point{0, 0});
  if (amountDisplay == nullptr || !addToFrame(frame, amountDisplay)) {
    abandonOpen();
    return 0;
  }

  isOpen = 1;
  // The table holds the latest amount: the effect stores it there before it
  // posts it, so a value posted before this point is in the table already.
  postedAmount.discard();
  const float v = table ? table->getNormalized(kAmount) : 1.0f;
  amountSlider->setValue(v);
  amountDisplay->setValue(displayValue(v));
  requestRefresh();
  return 1;
}

void SpatializerEditor::abandonOpen() {
  delete frame;
  frame = nullptr;
  aboutControl = nullptr;
  amountSlider = nullptr;
  amountDisplay = nullptr;
}

void SpatializerEditor::close() {
  isOpen = 0;
  delete frame;  // destroys the window and releases the three controls
  frame = nullptr;
  aboutControl = nullptr;
  amountSlider = nullptr;
  amountDisplay = nullptr;
}

void SpatializerEditor::idle() { idleWithTableBusy(*this, table); }

void SpatializerEditor::setParameter(int32_t index, float value) {
  if (table == nullptr) return;
  // The controls belong to the interface thread, which may be creating or
  // destroying them right now: only the idle pass moves them.
  if (index == kAmount) postedAmount.post(value);
  requestRefresh();
}

void SpatializerEditor::refresh() { showPostedAmount(); }

void SpatializerEditor::showPostedAmount() {
  float v;
  if (!postedAmount.take(v) || amountSlider == nullptr) return;
  amountSlider->setValue(v);
  if (amountDisplay != nullptr) amountDisplay->setValue(displayValue(v));
}

void SpatializerEditor::setParameterData(int32_t, const void*, int32_t, int32_t) {}

void SpatializerEditor::onValueChanged(Canvas* canvas, Control* control) {
  if (control == nullptr || effect == nullptr) return;
  // The effect stores the value, tells the host and comes back through
  // setParameter, which posts it for the controls; this is the interface
  // thread, so the picture follows in this step.
  if (control == amountSlider) {
    effect->setParameterAndNotify(kAmount, control->getValue());
    showPostedAmount();
  }
  control->redrawIfDirty(canvas);
}
