// The editor base of the two editor modules: the Editor interface the effect
// drives on the host's behalf, on top of a Frame. Reports the size, keeps the
// host's parent window, runs the frame's redraws from the host's idle calls,
// and offers pumpIdle, the rate-limited idle pump that controls call while
// they track the mouse in a loop of their own.
//
// Module editors derive from it (and from ControlListener), build the frame
// and its views in open and delete the frame in close.
//
// [ui thread] every operation except setParameter.
#pragma once

#include <cstdint>

#include "framework/editor.h"
#include "gui/frame.h"

class Effect;

class FrameEditor : public Editor {
 public:
  // Attaches itself to the effect. OLE is not touched here: the thread that
  // creates the effect need not be the one that opens the editor, so the
  // frame initialises OLE for its drop target on the thread of its window,
  // for as long as it exists.
  explicit FrameEditor(Effect* effect);
  // The frame is left to the module editor.
  ~FrameEditor() override;

  // Hands out `rect`; answers 1.
  int32_t getRectangle(EditorRectangle** out) override;
  // Requests a refresh and keeps the window; answers 0. Module editors call
  // this first and then build the frame.
  int32_t open(void* parentWindow) override;
  // Does nothing while the host's idle request from pumpIdle is running;
  // otherwise runs a pending refresh, then the frame's idle.
  void idle() override;
  // Answers 1.
  int32_t editorRequest61(int32_t value) override;
  // Passes the turn to the frame, which finds the view under the cursor.
  bool onWheel(float distance) override;
  // [any thread that sets parameters, at any time] only requests a refresh.
  // Module editors post the value for their controls first and move them in
  // refresh, on the interface thread: another thread may be creating or
  // destroying the controls meanwhile.
  void setParameter(int32_t index, float value) override;

  // Draws the whole face at once.
  virtual void redrawAll();
  // Called on every pass of a control's mouse loop: draws dirty views at
  // once, and about every 50 ms dispatches one paint message and lets the
  // host run its idle work.
  virtual void pumpIdle();

  EditorRectangle rect;
  Frame* frame;  // owned; deleted and cleared by the module editor's close
  uint32_t lastIdleTime;
  bool inIdle;
};
