// The editor of an effect, as the effect sees it. The GUI toolkit's editor
// base derives from this; modules without an editor never create one.
#pragma once

#include <atomic>
#include <cstdint>

class Effect;

// The editor's size as the host reads it after the rectangle request.
struct EditorRectangle {
  int16_t top;
  int16_t left;
  int16_t bottom;
  int16_t right;
};
static_assert(sizeof(EditorRectangle) == 8, "the rectangle record is 8 bytes");

// Built by the dispatcher for editor requests 59 and 60.
struct EditorEventRecord {
  int32_t index;
  uint8_t value;
  uint8_t option;
  uint8_t unused[2];
};
static_assert(sizeof(EditorEventRecord) == 8, "the editor event record is 8 bytes");

// Every operation runs on the host's user-interface thread unless it says
// otherwise.
class Editor {
 public:
  // Stores the effect and attaches this editor to it; the effect owns and
  // destroys the editor.
  explicit Editor(Effect* effect);
  virtual ~Editor();  // [ui thread] with the effect

  // [ui thread] stores null in *out and answers 0: no rectangle.
  virtual int32_t getRectangle(EditorRectangle** out);
  // [ui thread] remembers the host's parent window; answers 0.
  virtual int32_t open(void* parentWindow);
  virtual void close();  // [ui thread]
  // [ui thread] runs a pending refresh.
  virtual void idle();
  virtual void refresh();  // [ui thread] draws
  // [any thread that sets parameters] only marks a refresh for the next idle.
  virtual void requestRefresh();
  virtual int32_t editorRequest59(EditorEventRecord& event);  // [ui thread]
  virtual int32_t editorRequest60(EditorEventRecord& event);  // [ui thread]
  virtual int32_t editorRequest61(int32_t value);             // [ui thread]
  virtual bool onWheel(float distance);                       // [ui thread]

  // A parameter of the effect changed; [any thread that sets parameters, also
  // while the interface thread opens or closes the editor]: records the value
  // and requests a refresh, touches no control and never draws. The base
  // does nothing.
  virtual void setParameter(int32_t index, float value);
  // [ui thread] a data parameter of the effect was loaded from a program;
  // the base does nothing.
  virtual void setParameterData(int32_t index, const void* source, int32_t length, int32_t offset);
  // [ui thread] the user starts or ends a drag of the control for parameter `index`:
  // the extended effect sends the host its gesture requests; nothing with
  // any other effect or none.
  virtual void beginParameterGesture(int32_t index);
  virtual void endParameterGesture(int32_t index);  // [ui thread]

  Effect* effect;
  void* parentWindow;
  // Set from any thread that sets parameters, taken by idle on the
  // interface thread.
  std::atomic<bool> refreshPending;
};
