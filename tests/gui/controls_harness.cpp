/*
 * Runs window controls in a real window under real mouse and keyboard input. A script thread
 * injects input through a Driver, while the thread that owns the window pumps messages, runs idle
 * passes and answers the script's questions through UiProbe. The effect and editor write gestures
 * and value changes to one EventLog, which both threads reach under its lock. SetUp must have
 * opened the frame before drive or capture is used, and TearDown undoes the global key and cursor
 * state as well as the windows.
 */
#include "controls_harness.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "gui/text_controls.h"

namespace controlstest {

namespace {

// Larger than the face, so drags past its right and bottom ends stay inside.
constexpr int kHostWidth = 420;
constexpr int kHostHeight = 300;

// The high bit is the key's current state; the low bit, a press since an earlier call, is ignored.
bool keyHeld(WORD vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; }

void injectKey(WORD vk, bool down) {
  INPUT input = {};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = vk;
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(vk, 0));
  input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
  SendInput(1, &input, sizeof input);
}

// Wine keeps a short-lived copy of the key and button state in each thread;
// a press message can therefore arrive while the thread's copy still says
// "up". The controls read the state live when the press reaches them, as a
// real desktop allows, so the test's message loop hands on a press only once
// the thread's own reading agrees.
void waitForButtonOf(UINT message) {
  WORD vk = 0;
  if (message == WM_LBUTTONDOWN) vk = VK_LBUTTON;
  if (message == WM_RBUTTONDOWN) vk = VK_RBUTTON;
  if (message == WM_MBUTTONDOWN) vk = VK_MBUTTON;
  // Every other message passes without delay.
  if (vk == 0) return;
  // The unsigned difference stays right when the tick count wraps. On a timeout the press is still
  // handed on.
  const DWORD start = GetTickCount();
  while (!keyHeld(vk) && GetTickCount() - start < static_cast<DWORD>(kWaitMs)) Sleep(1);
}

// Waits on the script thread, polling `condition`.
bool poll(const std::function<bool()>& condition, int timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    // Tested before the time limit, so the condition runs at least once even with a limit of 0.
    if (condition()) return true;
    if (GetTickCount() - start > static_cast<DWORD>(timeoutMs)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace

// ---- EventLog ------------------------------------------------------------------

std::string describe(const Event& e) {
  // snprintf cuts a long field text to fit, so the description may lose its closing quote.
  char text[96];
  switch (e.kind) {
    case Event::kBegin:
      std::snprintf(text, sizeof text, "begin(%d)", e.tag);
      break;
    case Event::kEnd:
      std::snprintf(text, sizeof text, "end(%d)", e.tag);
      break;
    default:
      std::snprintf(text, sizeof text, "change(%d: %.6g \"%s\")", e.tag, e.value, e.text.c_str());
      break;
  }
  return text;
}

std::string describe(const std::vector<Event>& events) {
  std::string all;
  for (const Event& e : events) all += describe(e) + " ";
  return all;
}

void EventLog::add(const Event& e) {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.push_back(e);
}

// Returns a copy, so the caller can walk it without the lock while the window's thread goes on
// adding.
std::vector<Event> EventLog::snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

size_t EventLog::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_.size();
}

void EventLog::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.clear();
}

// ---- effect and editor -----------------------------------------------------------

ControlsEffect::ControlsEffect(EventLog& log) : EffectEx(TestHost::callback, 1, 8), log(log) {}

bool ControlsEffect::beginParameterGesture(int32_t parameter) {
  // Logged before the base class runs, so the entry precedes whatever the forwarded call sets off.
  log.add(Event{Event::kBegin, parameter, 0.0f, ""});
  return EffectEx::beginParameterGesture(parameter);
}

bool ControlsEffect::endParameterGesture(int32_t parameter) {
  log.add(Event{Event::kEnd, parameter, 0.0f, ""});
  return EffectEx::endParameterGesture(parameter);
}

ControlsEditor::ControlsEditor(Effect* effect, EventLog& log)
    : FrameEditor(effect), pool(kCtlFirstBitmap, kCtlBitmapCount), log(log) {
  // Height comes before width here, the reverse of the Rect given to the Frame below.
  rect = EditorRectangle{0, 0, ctlface::kFaceHeight, ctlface::kFaceWidth};
}

ControlsEditor::~ControlsEditor() {
  if (frame) close();
}

int32_t ControlsEditor::open(void* parent) {
  FrameEditor::open(parent);
  frame = new Frame(Rect{0, 0, ctlface::kFaceWidth, ctlface::kFaceHeight}, parent, this);
  frame->setBackground(pool.bitmap(kCtlFaceBitmap));
  // Reports success even if the frame got no window; SetUp checks frame()->window separately.
  return 1;
}

void ControlsEditor::close() {
  delete frame;
  // A null frame marks the editor as closed for the destructor, TearDown and drive's idle pass.
  frame = nullptr;
}

void ControlsEditor::onValueChanged(Canvas* canvas, Control* control) {
  Event e{Event::kChange, control->tag, control->getValue(), ""};
  if (TextEdit* field = dynamic_cast<TextEdit*>(control)) {
    char text[TextEdit::kTextLength];
    field->getText(text);
    e.text = text;
  }
  // Logged before the redraw, so a script waiting for this event may wake before the control is
  // drawn.
  log.add(e);
  control->redrawIfDirty(canvas);
}

// ---- UiProbe -------------------------------------------------------------------

bool UiProbe::ask(const std::function<bool()>& question, int timeoutMs) {
  // Called on the script thread. The question runs on the window's thread, at most once per
  // posting; a false answer posts it again until the deadline. The wait gives up the lock so that
  // serve can get in.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    question_ = &question;
    answered_ = false;
    answeredSignal_.wait_until(lock, deadline, [this] { return answered_; });
    const bool got = answered_ && answer_;
    // Cleared under the lock before returning, since the pointer refers to the caller's object;
    // serve can never run a question that is gone.
    question_ = nullptr;
    if (got) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
}

void UiProbe::serve() {
  std::lock_guard<std::mutex> lock(mutex_);
  // An answered question is not run again before the asker has woken and read the answer.
  if (question_ == nullptr || answered_) return;
  // Runs with the lock held, so a question must not itself call ask or serve.
  answer_ = (*question_)();
  answered_ = true;
  answeredSignal_.notify_all();
}

// ---- Driver ------------------------------------------------------------------

Driver::Driver(UiProbe& probe, EventLog& log, HeldKeys& keys,
               const std::atomic<int>& pressesHandled, Point frameOrigin)
    : probe_(probe), log_(log), keys_(keys), pressesHandled_(pressesHandled), origin_(frameOrigin) {}

Driver::~Driver() { releaseAll(); }

void Driver::moveTo(Point framePoint) {
  const int x = origin_.x + framePoint.x;
  const int y = origin_.y + framePoint.y;
  // The move is sent by the window's thread, which holds the cursor clip
  // (see HeldKeys).
  waitUi(
      [x, y] {
        const int width = GetSystemMetrics(SM_CXSCREEN);
        const int height = GetSystemMetrics(SM_CYSCREEN);
        INPUT input = {};
        input.type = INPUT_MOUSE;
        // Rounded up, so that scaling back down by the screen size lands on
        // the very pixel.
        input.mi.dx = (x * 65536 + width - 1) / width;
        // With height 1080 and y 100, rounding up gives 6069, which scales back to 100; rounding
        // down would give 6068 and land on 99.
        input.mi.dy = (y * 65536 + height - 1) / height;
        input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
        SendInput(1, &input, sizeof input);
        return true;
      },
      "the window's thread to move the cursor");
  // SendInput only queues the move, so the position is polled until it arrives.
  const bool there = poll(
      [&] {
        POINT p;
        GetCursorPos(&p);
        return p.x == x && p.y == y;
      },
      kWaitMs);
  if (!there) {
    char text[80];
    std::snprintf(text, sizeof text, "the cursor never reached frame point (%d, %d)",
                  framePoint.x, framePoint.y);
    throw ScriptFailure{text};
  }
}

void Driver::sendMouse(DWORD flags) {
  INPUT input = {};
  input.type = INPUT_MOUSE;
  // Without a move flag the button acts wherever the cursor is, so moveTo comes first.
  input.mi.dwFlags = flags;
  SendInput(1, &input, sizeof input);
}

void Driver::press() {
  sendMouse(MOUSEEVENTF_LEFTDOWN);
  leftHeld_ = true;
}

void Driver::release() {
  sendMouse(MOUSEEVENTF_LEFTUP);
  leftHeld_ = false;
}

void Driver::clickWith(DWORD downFlag, DWORD upFlag) {
  // Read before the button goes down; read later, it might already include this press and the wait
  // would run out.
  const int before = pressesHandled_.load();
  sendMouse(downFlag);
  leftHeld_ = downFlag == MOUSEEVENTF_LEFTDOWN;
  // The button stays down until the press has been dispatched, as controls read its live state. A
  // control that keeps hold of the press until the button is let go needs press() and release()
  // instead.
  const bool handled = poll([&] { return pressesHandled_.load() > before; }, kWaitMs);
  // Sent even after a timeout, so that a failed click leaves no button down.
  sendMouse(upFlag);
  leftHeld_ = false;
  if (!handled) throw ScriptFailure{"a button press was never handled by the window"};
}

void Driver::click() { clickWith(MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP); }

void Driver::rightClick() { clickWith(MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP); }

void Driver::middleClick() { clickWith(MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP); }

void Driver::sendKey(WORD vk, bool down) { injectKey(vk, down); }

void Driver::keyDown(WORD vk) {
  keys_.press(vk);
  waitUi([vk] { return keyHeld(vk); }, "a held key to show on the window's thread");
}

void Driver::keyUp(WORD vk) {
  keys_.release(vk);
  waitUi([vk] { return !keyHeld(vk); }, "a released key to show on the window's thread");
}

void Driver::type(const char* text) {
  for (const char* c = text; *c; ++c) {
    WORD vk;
    if (*c >= 'a' && *c <= 'z') {
      // Letter key codes equal the capital's character code. No Shift is sent, so 'a' and 'A'
      // press the same key.
      vk = static_cast<WORD>(*c - 'a' + 'A');
    } else if ((*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9')) {
      vk = static_cast<WORD>(*c);
    } else if (*c == ',') {
      vk = VK_OEM_COMMA;
    } else if (*c == '.') {
      vk = VK_OEM_PERIOD;
    } else if (*c == '-') {
      vk = VK_OEM_MINUS;
    } else {
      throw ScriptFailure{std::string("cannot type '") + *c + "'"};
    }
    sendKey(vk, true);
    sendKey(vk, false);
  }
}

void Driver::pressEnter() {
  sendKey(VK_RETURN, true);
  sendKey(VK_RETURN, false);
}

void Driver::waitEvents(size_t count) {
  // Counts the whole log since it was last cleared, not new events: after waitEvents(1) for a
  // press, its release is awaited with waitEvents(2).
  if (!poll([&] { return log_.size() >= count; }, kWaitMs)) {
    char text[64];
    std::snprintf(text, sizeof text, "waited for %u events, got: ", static_cast<unsigned>(count));
    throw ScriptFailure{text + describe(log_.snapshot())};
  }
}

void Driver::waitUi(const std::function<bool()>& question, const char* what) {
  if (!probe_.ask(question, kWaitMs)) throw ScriptFailure{std::string("waited for ") + what};
}

void Driver::settle() {
  // The first answer may come at the end of a pass that pumped its messages before the last input
  // was sent, so one answer alone proves nothing about that input.
  for (const char* pass : {"a pass", "a second pass", "a third pass"}) {
    waitUi([] { return true; }, (std::string(pass) + " of the window's thread").c_str());
  }
}

void Driver::releaseAll() {
  // Does nothing the second time, so both drive and the destructor can call it.
  if (leftHeld_) release();
  keys_.releaseAll();
}

// ---- HeldKeys ------------------------------------------------------------------

void HeldKeys::press(WORD vk) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Listed and injected under one lock, so releaseAll on another thread cannot miss a key that is
  // going down.
  keys_.push_back(vk);
  injectKey(vk, true);
}

void HeldKeys::release(WORD vk) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t i = 0; i < keys_.size(); ++i) {
    if (keys_[i] == vk) {
      // Drops one entry only; a key pressed twice stays listed once. The key-up below is sent even
      // for an unlisted key.
      keys_.erase(keys_.begin() + static_cast<long>(i));
      break;
    }
  }
  injectKey(vk, false);
}

void HeldKeys::releaseAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (WORD vk : keys_) injectKey(vk, false);
  keys_.clear();
}

// ---- fixture -------------------------------------------------------------------

void ControlsTest::SetUp() {
  TestHost::current().clearCalls();
  // A second place that answers questions, besides drive's loop: the host's idle hook.
  TestHost::current().onIdle = [this] { probe.serve(); };
  host.reset(new guitest::HostWindow(kHostWidth, kHostHeight));
  effect = new ControlsEffect(log);
  editor = new ControlsEditor(effect, log);
  ASSERT_EQ(editor->open(host->handle()), 1);
  ASSERT_NE(frame()->window, nullptr);
  POINT origin = {0, 0};
  ClientToScreen(frame()->window, &origin);
  // Taken once, so the host window must not move during a test or Driver would aim at the wrong
  // pixels.
  frameOrigin = Point{origin.x, origin.y};
  // See HeldKeys: the clip keeps the cursor moves of the tests from letting
  // go of held keys.
  RECT hostRect;
  GetWindowRect(host->handle(), &hostRect);
  ClipCursor(&hostRect);
  ASSERT_TRUE(guitest::waitFor([this] { return !frame()->firstPaintPending; }));
  idle();
}

void ControlsTest::TearDown() {
  // The null checks below matter because TearDown also runs when an assertion stopped SetUp
  // halfway. The frame closes before its parent window goes, and the idle hook, which captures
  // this fixture, is cleared too.
  heldKeys.releaseAll();
  ClipCursor(nullptr);
  if (editor && editor->frame) editor->close();
  delete effect;  // and with it the editor
  effect = nullptr;
  editor = nullptr;
  host.reset();
  TestHost::current().onIdle = nullptr;
}

void ControlsTest::idle() {
  guitest::pumpMessages();
  editor->idle();
}

std::unique_ptr<guitest::Surface> ControlsTest::capture() {
  // GDI batches drawing per thread; flushing on the window's thread gets its pending drawing into
  // the picture.
  GdiFlush();
  return std::unique_ptr<guitest::Surface>(
      guitest::captureWindow(frame()->window, ctlface::kFaceWidth, ctlface::kFaceHeight));
}

void ControlsTest::drive(const std::function<void(Driver&)>& script) {
  std::atomic<bool> done{false};
  std::string failure;
  // The script runs beside the loop below and should look at controls only through waitUi. It may
  // throw only ScriptFailure, as any other exception leaving the thread ends the process.
  std::thread user([&] {
    Driver driver(probe, log, heldKeys, pressesHandled, frameOrigin);
    try {
      script(driver);
    } catch (const ScriptFailure& f) {
      failure = f.what;
    }
    // Comes before done, so the last key and button releases are already sent when the loop ends
    // and the final pump can handle them.
    driver.releaseAll();
    done = true;
  });
  while (!done) {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      waitForButtonOf(m.message);
      TranslateMessage(&m);
      DispatchMessageA(&m);
      // Runs before the idle pass, so a picture taken here shows what the message itself drew.
      if (afterDispatch) afterDispatch(m);
      if (m.message == WM_LBUTTONDOWN || m.message == WM_RBUTTONDOWN ||
          m.message == WM_MBUTTONDOWN) {
        // Raised after afterDispatch, so a click is not let go before the test has looked at the
        // window.
        ++pressesHandled;
      }
    }
    // A dispatched message may have closed the editor.
    if (editor->frame) editor->idle();
    probe.serve();
    // A posted question sends no message, so the wait is capped at 5 ms to get it served soon.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
  user.join();
  guitest::pumpMessages();
  // Read after the join, so the string needs no lock, and reported on the test's own thread.
  if (!failure.empty()) ADD_FAILURE() << failure;
}

int ControlsTest::hostRequests(int32_t opcode, int32_t index) {
  int n = 0;
  // Each match adds 1. The calls include those made while SetUp opened the editor, unless the test
  // cleared them.
  for (const HostRequest& c : TestHost::current().calls()) n += c.opcode == opcode && c.index == index;
  return n;
}

void findRun(const guitest::Surface& s, Color colour, bool alongX, int fixed, int& first,
             int& last) {
  // Both stay -1 when the colour is absent. Gaps are not noticed: matches at 5 and 9 alone give 5
  // and 9.
  first = last = -1;
  const int length = alongX ? s.width() : s.height();
  for (int i = 0; i < length; ++i) {
    const Color c = alongX ? s.at(i, fixed) : s.at(fixed, i);
    if (c == colour) {
      if (first < 0) first = i;
      last = i;
    }
  }
}

}  // namespace controlstest
