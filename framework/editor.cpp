/*
 * Gives every editor operation a neutral default, so a derived editor overrides just what it
 * needs. Construction ties the editor to its effect; later a refresh request sets an atomic flag
 * and the next idle call draws. Gestures travel the other way, through the effect to the host.
 */
#include "framework/editor.h"

#include "framework/effect.h"
#include "framework/effect_ex.h"

Editor::Editor(Effect* owner) : effect(owner), parentWindow(nullptr), refreshPending(false) {
  // Attaching stores this pointer while derived constructors have yet to run, so it must not call
  // back into the editor.
  if (effect != nullptr) effect->attachEditor(this);
}

Editor::~Editor() = default;

int32_t Editor::getRectangle(EditorRectangle** out) {
  if (out != nullptr) *out = nullptr;
  return 0;
}

int32_t Editor::open(void* parent) {
  parentWindow = parent;
  return 0;
}

void Editor::close() {}

void Editor::idle() {
  // Reading and clearing in one step means a request that arrives during refresh sets the flag
  // again and is drawn at the next idle.
  if (refreshPending.exchange(false)) refresh();
}

void Editor::refresh() {}
void Editor::requestRefresh() { refreshPending = true; }
int32_t Editor::editorRequest59(EditorEventRecord&) { return -1; }
int32_t Editor::editorRequest60(EditorEventRecord&) { return -1; }
int32_t Editor::editorRequest61(int32_t) { return 0; }
bool Editor::onWheel(float) { return false; }
void Editor::setParameter(int32_t, float) {}
void Editor::setParameterData(int32_t, const void*, int32_t, int32_t) {}

// Only the extended effect has the gesture requests.
void Editor::beginParameterGesture(int32_t index) {
  // A null effect or one of another type gives null here, and the gesture is dropped.
  if (EffectEx* extended = dynamic_cast<EffectEx*>(effect)) extended->beginParameterGesture(index);
}

void Editor::endParameterGesture(int32_t index) {
  if (EffectEx* extended = dynamic_cast<EffectEx*>(effect)) extended->endParameterGesture(index);
}
