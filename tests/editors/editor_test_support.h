// Shared pieces of the editor tests. The tests drive a real module DLL from
// dist/ the way a host does: `main` with a recording host callback, the
// editor opened in a top-level window of the test's own, idle requests from
// the test's message loop, and real mouse and keyboard input through
// SendInput. What the editor shows is read back from its window and compared
// with pictures made from the module's own bitmap resources.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/editor.h"
#include "framework/opcodes.h"
#include "framework/plugin_record.h"
#include "gui/geometry.h"
#include "tests/support/host_calls.h"
#include "tests/support/module_loader.h"
#include "tests/support/module_under_test.h"
#include "tests/support/test_host.h"
#include "tests/gui/window_test_support.h"

namespace edtest {

// ---- the host ------------------------------------------------------------

// The host is the shared test host (tests/support/test_host.h): version
// 2400, every pin connected, 0 for everything else, every request recorded;
// its idle hook runs on every host-idle request (the editor sends them from
// inside a control's drag loop).

// One loaded module and its effect: the test programs' module driver on
// dist/NAME.dll.
class Module : public ModuleUnderTest {
 public:
  // Loads dist/NAME.dll and calls its `main` with the test host. The
  // effect (if still there) is destroyed and the library unloaded when the
  // module goes.
  explicit Module(const char* name) : ModuleUnderTest(distModulePath(name)) {}

  bool loaded() const { return record_ != nullptr; }
  HMODULE library() const { return static_cast<HMODULE>(ModuleUnderTest::library()); }

  // Destroys the effect now (PluginOpcode 1); the record is gone after it.
  void destroyEffect() { close(); }
};

// ---- windows -------------------------------------------------------------

// Screen position of the host window; frame coordinates plus this are
// screen coordinates.
constexpr int kHostX = 120;
constexpr int kHostY = 90;

// A top-level window standing in for the host's editor window.
class HostWindow {
 public:
  HostWindow(int width, int height);
  ~HostWindow();
  HWND handle() const { return window_; }
  // The editor's frame window (the host window's only child), or null.
  HWND frameWindow() const;

 private:
  HWND window_;
};

using guitest::pumpMessages;

// How long a test waits for the editor, the window system or another thread
// before it calls the wait failed: generous, for a loaded machine.
constexpr int kWaitMs = 20000;

// Pumps messages (and, with a module, sends the editor idle request on every
// pass, as a host's idle timer does) until the condition holds or the
// timeout passes.
bool waitFor(const std::function<bool()>& condition, Module* idleTarget = nullptr,
             int timeoutMs = kWaitMs);

// ---- pixels --------------------------------------------------------------

using Rgb = Color;

// A 32-bit top-down picture in memory with a device context of its own.
class Picture : public guitest::Surface {
 public:
  using Surface::Surface;
  // Copies a w x h area of `source` at (sx, sy) to (x, y) of this picture.
  void copyFrom(const Picture& source, int sx, int sy, int w, int h, int x, int y);
};

// What the window shows now.
Picture* capture(HWND window, int width, int height);
// A bitmap resource of the module, or null when it has none of that id.
Picture* resourcePicture(HMODULE module, int id);

// Draws one line of text the way the editors' controls do: "Arial" at
// `height` pixels, normal weight, in `colour`, transparent background,
// centred in `box` (single line, vertically centred).
void drawCentredText(Picture& target, const char* text, const RECT& box, int height, Rgb colour);

// Pixels of a w x h area that differ between two pictures (area at (ax, ay)
// in a and (bx, by) in b); the first few differences are described in
// `detail`.
int countDifferences(const Picture& a, int ax, int ay, const Picture& b, int bx, int by, int w,
                     int h, std::string* detail = nullptr);

// ---- input ---------------------------------------------------------------

// Moves the mouse with a real absolute move event and waits until the
// system reports the cursor there.
bool sendMoveTo(int screenX, int screenY);
void sendLeftDown();
void sendLeftUp();
// Presses the left button and waits until this thread's button state shows
// it down; false when it never does.
bool pressLeft();
// Moves to the point and presses the left button there, holds it until
// `pressTaken` holds (messages pumped and, with a module, idle requests sent
// meanwhile) and releases it. The toolkit reads the button state live when
// it handles the press, so a click released before the press message is
// handled would be ignored, as it would be on a real desktop for a very fast
// click. False when the cursor did not get there or the condition never held.
bool pressAt(int screenX, int screenY, const std::function<bool()>& pressTaken,
             Module* idleTarget = nullptr);
void sendKey(WORD virtualKey);
// A Control-click at the point: Control held, the left button pressed there
// and held until the button state shows it and then until `pressTaken`
// holds, with messages pumped but no idle request sent, so that what the
// press drew at once can be read back before an idle pass draws anything.
// Both are released before it returns. False when the cursor, the keys or
// the condition never got there.
bool controlClickAt(int screenX, int screenY, const std::function<bool()>& pressTaken);

// ---- opening an editor ------------------------------------------------------

// An editor opened in a host window of its size, with the first paint and
// the first idle redraws done.
class OpenEditor {
 public:
  explicit OpenEditor(Module& module);
  ~OpenEditor();

  bool ok() const { return ok_; }
  int width() const { return width_; }
  int height() const { return height_; }
  HWND host() const { return window_ ? window_->handle() : nullptr; }
  HWND frame() const { return window_ ? window_->frameWindow() : nullptr; }
  // Sends idle requests with messages pumped in between until nothing of the
  // face waits to be drawn.
  void settle();
  Picture* grab() const;
  // Closes the editor (PluginOpcode 15) unless it is already closed.
  void close();

 private:
  Module& module_;
  HostWindow* window_ = nullptr;
  int width_ = 0, height_ = 0;
  bool ok_ = false;
  bool open_ = false;
};

// ---- what a drag told the host ------------------------------------------------

// A real drag driven from the host's idle requests, which the editor sends
// from inside the slider's own mouse loop. At each request it checks that
// the editor already shows the latest value reported to the host
// (`expectedFor(v)` is the face for value v). It moves the cursor to the
// next point of `path` (screen coordinates) only once the slider has
// reported the value of the point before, and releases the button only once
// it has reported the value of the last point: the slider reads the cursor
// and the button live, so a step sent before it polled the previous one
// would be lost on a busy machine. A point the slider never reports within
// the timeout is recorded as a failure and the drag goes on. Install
// `onIdle` as the test host's idle hook, then press on the handle.
struct DragStep {
  POINT at;
  float value;  // what the slider must report for `at`
};

class DragScript {
 public:
  DragScript(OpenEditor& editor, std::vector<DragStep> path,
             std::function<std::unique_ptr<Picture>(float)> expectedFor,
             int stepTimeoutMs = kWaitMs);
  void onIdle();

  int followChecks = 0;
  std::string followFailure;  // the first value the face did not show yet
  std::string stepFailure;    // the first point the slider never reported

 private:
  bool reported(float value) const;

  OpenEditor& editor_;
  std::vector<DragStep> path_;
  std::function<std::unique_ptr<Picture>(float)> expectedFor_;
  int stepTimeoutMs_;
  size_t step_ = 0;  // points sent so far
  DWORD sentAt_ = 0;
};

// What a finished drag must have told the host: exactly one begin and one
// end, both for parameter 0, with at least two changes of parameter 0 between
// them and none outside; and the face followed every change it was checked at.
void expectOneGestureFollowed(const DragScript& drag);
// The calls as "opcode:index" each (with "=value" for parameter changes), for
// a trace.
std::string describeHostCalls(const std::vector<HostRequest>& calls);

// ---- a second thread setting parameters ---------------------------------------

// A thread that sets parameter 0 to random values 0..1 flat out through the
// record's parameter entry, as a host's automation or audio thread does,
// until it is stopped. Every value it set is also kept as the last one.
class ParameterThread {
 public:
  explicit ParameterThread(Module& module);
  // Stops the thread and waits for it.
  ~ParameterThread();
  void stop();
  // Calls made so far.
  long calls() const { return calls_.load(); }
  // Waits (messages pumped meanwhile) until the thread has made at least
  // one more call; false if it never did within the timeout.
  bool waitForMoreCalls();
  // The last value set; only read after stop().
  float lastValue() const { return last_.load(); }

 private:
  Module& module_;
  std::atomic<bool> stopping_{false};
  std::atomic<long> calls_{0};
  std::atomic<float> last_{0.0f};
  std::thread thread_;
};

// Opens (PluginOpcode 14, `host` the parent window) and closes (15) the
// editor `cycles` times from this thread while `setter` keeps setting
// parameter 0 from its own; each cycle sends idle requests while the editor
// is open, so the face is drawn too. The setter is seen making calls inside
// every cycle. The number of cycles that opened with a frame window.
int openAndCloseWhileSetting(Module& module, HostWindow& host, ParameterThread& setter,
                             int cycles);

// ---- the fixture -----------------------------------------------------------------

// The editor tests of one module: loads dist/NAME.dll and reads its four
// bitmaps (consecutive ids from `firstBitmap`) as pictures; forgets the host
// calls and the idle script before, releases the left button and unloads the
// module after each test.
class EditorTest : public ::testing::Test {
 protected:
  EditorTest(const char* moduleName, int firstBitmap)
      : moduleName_(moduleName), firstBitmap_(firstBitmap) {}
  void SetUp() override;
  void TearDown() override;

  Picture& bitmap(int id) { return *bitmaps[id - firstBitmap_]; }
  // The about page (bitmap `aboutId`) with its version line as the editor
  // should show it.
  std::unique_ptr<Picture> expectedAboutPage(int aboutId, const char* version, const RECT& box,
                                             int fontHeight);

  // Whether the window shows `expected` everywhere; if not, `detail` says
  // where it differs.
  static bool shows(OpenEditor& editor, const Picture& expected, std::string& detail);
  bool waitForPicture(OpenEditor& editor, const Picture& expected, std::string& detail);
  // The editor rectangle the module reports (its flags too: an editor, and
  // programs in chunks) and the sizes of its four bitmaps.
  struct BitmapSize {
    int id, width, height;
  };
  void expectEditorAndFaceSizes(int width, int height, const std::vector<BitmapSize>& sizes);
  // One click on the about area shows the about page, one elsewhere on it
  // brings `face` back; neither changes the amount (`amount`) nor tells the
  // host of a change.
  void expectAboutClicks(OpenEditor& editor, const Picture& about, POINT aboutArea,
                         const Picture& face, POINT elsewhere, float amount);
  // Destroys the effect while the editor is open: the face goes with it, and
  // the host window lives on and repaints without it.
  void expectFaceGoesWithTheEffect(OpenEditor& editor);

  std::unique_ptr<Module> module;
  std::unique_ptr<Picture> bitmaps[4];

 private:
  const char* moduleName_;
  int firstBitmap_;
};

}  // namespace edtest
