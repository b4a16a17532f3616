#include "effects/widener/widener_editor.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "effects/widener/widener_parameters.h"
#include "framework/effect.h"
#include "gui/editor_face.h"
#include "gui/frame.h"
#include "gui/parameter_slider.h"
#include "gui/slider.h"
#include "gui/splash_control.h"
#include "gui/text_controls.h"

namespace {

constexpr int32_t kAmount = 0;  // the parameter both controls stand for
constexpr int32_t kBitmapCount = 4;

// The editor's own black and white, the same values as the toolkit's.
constexpr Color kBlack = {0, 0, 0, 0};
constexpr Color kWhite = {255, 255, 255, 0};

// Places on the face (frame coordinates).
constexpr AboutPage kAboutPage = {{205, 114, 276, 135}, WidenerEditor::kAboutBitmap,
                                  {20, 100, 170, 112}, " Version 1.1.0.0", {10, 130, 110, 142}};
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
using AmountSlider = ParameterSlider<HorizontalSlider, kAmount>;

}  // namespace

WidenerEditor::WidenerEditor(Effect* owner, WidenerParameters* parameters)
    : FrameEditor(owner),
      table(nullptr),
      bitmaps(nullptr),
      aboutControl(nullptr),
      amountBox(nullptr),
      amountSlider(nullptr),
      isOpen(0) {
  table = parameters;
  bitmaps = new (std::nothrow) BitmapPool(kFaceBitmap, kBitmapCount);
  sizeEditorToFace(rect, bitmaps, kFaceBitmap);
  if (effect != nullptr) effect->attachEditor(this);
}

WidenerEditor::~WidenerEditor() {
  // The effect may be destroyed while the host still shows the editor: the
  // face must not outlive the editor its window reports to.
  if (frame != nullptr) close();
  delete bitmaps;
  bitmaps = nullptr;
}

int32_t WidenerEditor::open(void* parent) {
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

  amountSlider = new (std::nothrow) AmountSlider(
      kSliderRect, this, kSliderTag, kSliderMinPos, kSliderMaxPos, bitmaps->bitmap(kHandleBitmap),
      bitmaps->bitmap(kFaceBitmap), Point{kSliderRect.left, kSliderRect.top}, kSliderLeftIsMinimum);
  if (amountSlider == nullptr) {
    abandonOpen();
    return 0;
  }
  amountSlider->setHandleTransparent(false);
  if (!addToFrame(frame, amountSlider)) {
    abandonOpen();
    return 0;
  }

  amountBox =
      new (std::nothrow) NumberEdit(kBoxRect, this, kBoxTag, "", bitmaps->bitmap(kBoxBitmap), 0);
  if (amountBox != nullptr) {
    amountBox->setFont(kBoxFont);
    amountBox->setTextColor(kWhite);
    amountBox->setBackColor(kBlack);
    amountBox->setValueFormatter(formatAmount);
    amountBox->setMinimum(table ? table->records[kAmount].minimum : -100.0f);
    amountBox->setMaximum(table ? table->records[kAmount].maximum : 100.0f);
    addToFrame(frame, amountBox);
  }

  isOpen = 1;
  // The table holds the latest amount: the effect stores it there before it
  // posts it, so a value posted before this point is in the table already.
  postedAmount.discard();
  const float v = table ? table->getNormalized(kAmount) : 0.5f;
  amountSlider->setValue(v);
  if (amountBox != nullptr) amountBox->setValue(v);
  requestRefresh();
  return 1;
}

void WidenerEditor::abandonOpen() {
  delete frame;
  frame = nullptr;
  aboutControl = nullptr;
  amountBox = nullptr;
  amountSlider = nullptr;
}

void WidenerEditor::close() {
  isOpen = 0;
  delete frame;  // destroys the window and releases the three controls
  frame = nullptr;
  aboutControl = nullptr;
  amountBox = nullptr;
  amountSlider = nullptr;
}

void WidenerEditor::idle() { idleWithTableBusy(*this, table); }

void WidenerEditor::setParameter(int32_t index, float value) {
  if (table == nullptr) return;
  // The controls belong to the interface thread, which may be creating or
  // destroying them right now: only the idle pass moves them.
  if (index == kAmount) postedAmount.post(value);
  requestRefresh();
}

void WidenerEditor::refresh() { showPostedAmount(); }

void WidenerEditor::showPostedAmount() {
  float v;
  if (!postedAmount.take(v)) return;
  if (amountSlider != nullptr) amountSlider->setValue(v);
  if (amountBox != nullptr) amountBox->setValue(v);
}

void WidenerEditor::setParameterData(int32_t, const void*, int32_t, int32_t) {}

void WidenerEditor::onValueChanged(Canvas* canvas, Control* control) {
  if (control == nullptr || effect == nullptr) return;
  // The effect stores the value, tells the host and comes back through
  // setParameter, which posts it for the controls.
  if (control == amountSlider || control == amountBox) {
    effect->setParameterAndNotify(kAmount, control->getValue());
    // This is the interface thread: the other control follows in this step.
    showPostedAmount();
  }
  control->redrawIfDirty(canvas);
}
