#include "effects/common/editor/amount_editor.h"

#include <new>

#include "framework/effect.h"
#include "framework/parameter_table.h"
#include "gui/frame.h"
#include "gui/slider.h"
#include "gui/splash_control.h"

AmountEditor::AmountEditor(Effect* owner, ParameterTable* parameters, const Face& face)
    : FrameEditor(owner),
      table(parameters),
      bitmaps(nullptr),
      aboutControl(nullptr),
      amountSlider(nullptr),
      isOpen(0),
      layout(face) {
  bitmaps = new (std::nothrow) BitmapPool(layout.faceBitmap, layout.bitmapCount);
  sizeEditorToFace(rect, bitmaps, layout.faceBitmap);
  if (effect != nullptr) effect->attachEditor(this);
}

AmountEditor::~AmountEditor() {
  // The effect may be destroyed while the host still shows the editor: the
  // face must not outlive the editor its window reports to. The module's
  // part of the editor is gone already, so only the base's pointers are
  // cleared.
  if (frame != nullptr) {
    isOpen = 0;
    dropFace();
  }
  delete bitmaps;
  bitmaps = nullptr;
}

int32_t AmountEditor::open(void* parent) {
  // A second open without a close replaces the face rather than leaking it.
  if (frame != nullptr) close();
  FrameEditor::open(parent);
  if (bitmaps == nullptr) return 0;

  frame = createFaceFrame(*bitmaps, layout.faceBitmap, parent, this);
  if (frame == nullptr) return 0;

  aboutControl = addAboutControl(frame, this, kAboutTag, *bitmaps, layout.about);
  if (aboutControl == nullptr) {
    abandonOpen();
    return 0;
  }

  amountSlider = createSlider();
  if (amountSlider == nullptr) {
    abandonOpen();
    return 0;
  }
  amountSlider->setHandleTransparent(false);
  if (!addToFrame(frame, amountSlider) || !addControls()) {
    abandonOpen();
    return 0;
  }

  isOpen = 1;
  // The table holds the latest amount: the effect stores it there before it
  // posts it, so a value posted before this point is in the table already.
  postedAmount.discard();
  const float v = table ? table->getNormalized(kAmount) : layout.amountWithoutTable;
  amountSlider->setValue(v);
  showAmount(v);
  requestRefresh();
  return 1;
}

void AmountEditor::dropFace() {
  delete frame;  // destroys the window and releases every control
  frame = nullptr;
  aboutControl = nullptr;
  amountSlider = nullptr;
}

void AmountEditor::abandonOpen() {
  dropFace();
  forgetControls();
}

void AmountEditor::close() {
  isOpen = 0;
  dropFace();
  forgetControls();
}

void AmountEditor::idle() { idleWithTableBusy(*this, table); }

void AmountEditor::setParameter(int32_t index, float value) {
  if (table == nullptr) return;
  // The controls belong to the interface thread, which may be creating or
  // destroying them right now: only the idle pass moves them.
  if (index == kAmount) postedAmount.post(value);
  requestRefresh();
}

void AmountEditor::refresh() { showPostedAmount(); }

void AmountEditor::showPostedAmount() {
  float v;
  // Without the slider the face is closed: the module's controls are gone
  // with it.
  if (!postedAmount.take(v) || amountSlider == nullptr) return;
  amountSlider->setValue(v);
  showAmount(v);
}

void AmountEditor::setParameterData(int32_t, const void*, int32_t, int32_t) {}

bool AmountEditor::setsAmount(Control* control) { return control == amountSlider; }

void AmountEditor::onValueChanged(Canvas* canvas, Control* control) {
  if (control == nullptr || effect == nullptr) return;
  // The effect stores the value, tells the host and comes back through
  // setParameter, which posts it for the controls; this is the interface
  // thread, so the other controls follow in this step.
  if (setsAmount(control)) {
    effect->setParameterAndNotify(kAmount, control->getValue());
    showPostedAmount();
  }
  control->redrawIfDirty(canvas);
}
