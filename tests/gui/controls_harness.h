// Harness of the controls' window tests. The test body runs on the window's
// thread; `drive` runs a script on a second thread that acts as the user with
// real input events (SendInput: buttons and keys from the script's thread,
// absolute cursor moves sent for it by the window's thread, see HeldKeys)
// while the window's thread keeps the face alive: it dispatches messages and
// idles the editor like a host, also from inside a control's own mouse loop
// (through the host idle request that the loop's idle pump sends).
//
// The script never touches toolkit objects itself. It waits for what the
// listener and the effect recorded (EventLog, thread-safe) or asks questions
// that the window's thread answers at its next idle (Driver::waitUi). Every
// wait polls with a generous timeout; nothing sleeps for a fixed time.
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "controls_face.h"
#include "framework/effect_ex.h"
#include "gui/bitmap.h"
#include "gui/frame.h"
#include "gui/frame_editor.h"
#include "gui/view.h"
#include "gui_test_support.h"

namespace controlstest {

constexpr int kWaitMs = 20000;

// ---- what the face reports ---------------------------------------------------

struct Event {
  enum Kind { kBegin, kEnd, kChange };
  Kind kind;
  int32_t tag;
  float value;       // kChange: the control's getValue() when it reported
  std::string text;  // kChange of a text field: its text
};

std::string describe(const Event& e);
std::string describe(const std::vector<Event>& events);

class EventLog {
 public:
  void add(const Event& e);
  std::vector<Event> snapshot() const;
  size_t size() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

// Records the gesture requests in the log before sending them to the host.
class ControlsEffect : public EffectEx {
 public:
  explicit ControlsEffect(EventLog& log);
  void processAccumulate(float**, float**, int32_t) override {}
  bool beginParameterGesture(int32_t parameter) override;
  bool endParameterGesture(int32_t parameter) override;

  EventLog& log;
};

// Builds an empty face (the test adds its controls) and listens like the
// module editors do: it records the change and lets the control draw itself.
class ControlsEditor : public FrameEditor, public ControlListener {
 public:
  ControlsEditor(Effect* effect, EventLog& log);
  ~ControlsEditor() override;

  int32_t open(void* parent) override;
  void close() override;
  void onValueChanged(Canvas* canvas, Control* control) override;

  Bitmap* bitmap(int32_t id) { return pool.bitmap(id); }

  BitmapPool pool;
  EventLog& log;
};

// ---- questions from the script to the window's thread ----------------------

class UiProbe {
 public:
  // [script thread] true once `question` answers true on the window's thread.
  bool ask(const std::function<bool()>& question, int timeoutMs);
  // [window's thread] answers the pending question, if any.
  void serve();

 private:
  std::mutex mutex_;
  std::condition_variable answeredSignal_;
  const std::function<bool()>* question_ = nullptr;
  bool answered_ = false;
  bool answer_ = false;
};

// ---- keys held by the user ---------------------------------------------------

// Wine's X11 side moves the X pointer for every injected mouse move inside a
// short pointer grab. The crossing events of that grab make it compare the
// modifier keys with the X server's, which knows nothing of injected keys,
// and let every held modifier go. A cursor clip avoids the extra grab: the
// fixture clips the cursor to the host window from the window's thread, and
// since the clip is that thread's own grab, the window's thread also sends
// the cursor moves (at the script's request, see Driver::moveTo). Buttons
// and keys come from the script's thread. Held Shift and Control then
// survive the moves of a drag, as on a real desktop.
class HeldKeys {
 public:
  void press(WORD vk);
  void release(WORD vk);
  void releaseAll();

 private:
  std::mutex mutex_;
  std::vector<WORD> keys_;
};

// ---- the user ----------------------------------------------------------------

struct ScriptFailure {
  std::string what;
};

// [script thread] Real input at frame coordinates. A wait that times out
// throws ScriptFailure; buttons and keys still held are released afterwards,
// so a failing script never leaves the window's thread inside a drag loop.
class Driver {
 public:
  Driver(UiProbe& probe, EventLog& log, HeldKeys& keys, const std::atomic<int>& pressesHandled,
         Point frameOrigin);
  ~Driver();

  void moveTo(Point framePoint);
  void press();    // left button down
  void release();  // left button up
  // Controls read the buttons live, so a click lets go only after the
  // window's thread has handled the press. Not for presses that start a
  // drag: those return only when the button is up.
  void click();
  void rightClick();
  void middleClick();
  void keyDown(WORD vk);
  void keyUp(WORD vk);
  // Letters (typed lower case), digits, ',', '.', '-'; then optionally Enter.
  void type(const char* text);
  void pressEnter();

  // Waits until the log holds at least `count` events.
  void waitEvents(size_t count);
  void waitUi(const std::function<bool()>& question, const char* what);
  // Returns once whatever the user did before has reached the control: the
  // window's thread has gone through three more passes of whatever loop it
  // is in. A slider's loop reads the cursor at the end of a pass and computes
  // from it in the next, and the first answer may come from a pass that read
  // the cursor just before the input landed; each pass is a real iteration
  // of that loop, whatever the machine's load.
  void settle();
  void releaseAll();

 private:
  void sendKey(WORD vk, bool down);
  void sendMouse(DWORD flags);
  void clickWith(DWORD downFlag, DWORD upFlag);

  UiProbe& probe_;
  EventLog& log_;
  HeldKeys& keys_;
  const std::atomic<int>& pressesHandled_;
  Point origin_;
  bool leftHeld_ = false;
};

// ---- the fixture ---------------------------------------------------------------

class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Adds a view to the face (the frame takes the reference).
  template <class V>
  V* add(V* view) {
    editor->frame->addView(view);
    return view;
  }
  Frame* frame() { return editor->frame; }
  Bitmap* bitmap(int32_t id) { return editor->bitmap(id); }

  // Draws what is dirty, as the host's idle does.
  void idle();
  // The frame window's pixels as shown now.
  std::unique_ptr<guitest::Surface> capture();
  // Runs `script` as the user (see the top of this file).
  void drive(const std::function<void(Driver&)>& script);
  // Asks the test host how often it was asked for `opcode` with `index`.
  int hostRequests(int32_t opcode, int32_t index);
  // [window's thread] Run by drive() right after each message it dispatches,
  // before the loop's next idle pass or message: what a message drew at once
  // can be read back before anything else draws.
  std::function<void(const MSG&)> afterDispatch;

  EventLog log;
  UiProbe probe;
  HeldKeys heldKeys;
  // Button presses whose window message has been handled, counted by drive.
  std::atomic<int> pressesHandled{0};
  std::unique_ptr<guitest::HostWindow> host;
  ControlsEffect* effect = nullptr;  // owns the editor
  ControlsEditor* editor = nullptr;
  Point frameOrigin = {0, 0};
};

// Columns (or rows) of the run of `colour` crossing the given row (column);
// -1 and -1 when absent.
void findRun(const guitest::Surface& s, Color colour, bool alongX, int fixed, int& first,
             int& last);

}  // namespace controlstest
