/*
 * Runs the child window of an editor face. Window messages reach windowProc, which finds the frame
 * through the window's user data, wraps the device context in a Canvas and calls draw or
 * onMouseDown; those pass the work on to the listed views or the modal view. Idle calls take a
 * second path, through needsRedraw and redrawIfDirty, and draw outside WM_PAINT. The window class
 * is shared and counted across frames, while each frame keeps its own OLE initialisation, which
 * has to outlast the drop target registered under it.
 */
#include "gui/frame.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "framework/module_entry.h"
#include "gui/frame_drop_target.h"
#include "gui/frame_editor.h"

char windowClassName[32];
int32_t windowClassUsers = 0;

namespace {

HINSTANCE instanceHandle() { return static_cast<HINSTANCE>(moduleInstance()); }

// Counts one user per call, and just the first call registers. Each call needs one matching
// unregisterWindowClass, whether or not a window came of it.
void registerWindowClass(WNDPROC procedure) {
  if (windowClassUsers++ != 0) return;
  // Modules loaded at different addresses register different classes, so a
  // class global to the process never points into another module.
  std::snprintf(windowClassName, sizeof windowClassName, "Plugin%08x",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(moduleInstance())));
  WNDCLASSA windowClass;
  windowClass.style = CS_GLOBALCLASS;
  windowClass.lpfnWndProc = procedure;
  windowClass.cbClsExtra = 0;
  windowClass.cbWndExtra = 0;
  windowClass.hInstance = instanceHandle();
  windowClass.hIcon = nullptr;
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  windowClass.lpszMenuName = nullptr;
  windowClass.lpszClassName = windowClassName;
  RegisterClassA(&windowClass);
}

void unregisterWindowClass() {
  if (windowClassUsers <= 0) return;
  if (--windowClassUsers == 0) UnregisterClassA(windowClassName, instanceHandle());
}

// Null before createWindow has stored the pointer and again once the destructor has cleared it;
// windowProc then falls back to default handling.
Frame* frameOf(HWND window) {
  return reinterpret_cast<Frame*>(GetWindowLongA(window, GWL_USERDATA));
}

}  // namespace

Frame::Frame(const Rect& rect, void* parent, FrameEditor* owner)
    : View(rect),
      editor(owner),
      parentWindow(static_cast<HWND>(parent)),
      background(nullptr),
      count(0),
      capacity(0),
      views(nullptr),
      modalView(nullptr),
      focusView(nullptr),
      firstPaintPending(true),
      open(true),
      dropTargetRegistered(false),
      window(nullptr),
      savedCursor(nullptr),
      oleInitialized(false),
      oleThread(0) {
  // Runs last, when the fields are set, because creating the window can already send messages and
  // registers the drop target with this frame.
  if (parentWindow != nullptr) createWindow();
}

// The order matters: the drop target is revoked while the window and OLE are still there, views
// hear onRemoved while the frame still has its window, and the class is given up after its window
// is gone.
Frame::~Frame() {
  setCursor(kCursorRestore);
  enableDropTarget(false);
  removeAllViews(true);
  if (background != nullptr) background->release();
  background = nullptr;
  if (window != nullptr) {
    // DestroyWindow sends WM_DESTROY synchronously. With the pointer cleared first, that message
    // takes the default path instead of entering a frame that is being torn down.
    SetWindowLongA(window, GWL_USERDATA, 0);
    DestroyWindow(window);
    window = nullptr;
    unregisterWindowClass();
  }
  // Exactly one uninitialise for the one successful initialise, on its own
  // thread: the thread's COM state is left as the host had it.
  if (oleInitialized && GetCurrentThreadId() == oleThread) OleUninitialize();
  oleInitialized = false;
}

void Frame::createWindow() {
  registerWindowClass(&Frame::windowProc);
  window = CreateWindowExA(0, windowClassName, "Window", WS_CHILD | WS_VISIBLE, 0, 0,
                           viewRect.width(), viewRect.height(), parentWindow, nullptr,
                           instanceHandle(), nullptr);
  if (window == nullptr) {
    // No window will ever be destroyed for this registration: give it back
    // now, so the last frame still unregisters the class.
    unregisterWindowClass();
    return;
  }
  SetWindowLongA(window, GWL_USERDATA, reinterpret_cast<LONG>(this));
  // S_FALSE (the thread had OLE already) is a success that needs its
  // uninitialise too.
  if (SUCCEEDED(OleInitialize(nullptr))) {
    oleInitialized = true;
    oleThread = GetCurrentThreadId();
  }
  // Has to follow OleInitialize, since RegisterDragDrop works only on a thread where OLE is
  // initialised.
  enableDropTarget(true);
}

LRESULT CALLBACK Frame::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Frame* frame = frameOf(hwnd);
  if (frame == nullptr) return DefWindowProcA(hwnd, message, wParam, lParam);

  switch (message) {
    case WM_DESTROY:
      // The host may destroy its window (and so this one) before it closes
      // the editor: the drop target is revoked while the window still
      // exists, or OLE would keep the registration and its target.
      frame->enableDropTarget(false);
      // From here on idle and redrawIfDirty return at once, though the frame object lives until
      // the editor deletes it.
      frame->open = false;
      frame->parentWindow = nullptr;
      break;

    case WM_PAINT:
      if (GetUpdateRect(hwnd, nullptr, FALSE)) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(hwnd, &paint);
        {
          // The inner block destroys the canvas before EndPaint ends the device context it draws
          // on. The other canvases here are scoped the same way ahead of ReleaseDC.
          Canvas canvas(frame, dc, hwnd);
          frame->draw(&canvas);
        }
        EndPaint(hwnd, &paint);
        return 0;
      }
      break;

    case WM_CTLCOLOREDIT:
      if (frame->focusView != nullptr) {
        // Only a text field becomes the focus view; it colours its own open
        // edit field and keeps the brush.
        HDC editDc = reinterpret_cast<HDC>(wParam);
        // The returned brush is what Windows paints the edit field's background with, so the
        // default handler must not run after it.
        return reinterpret_cast<LRESULT>(frame->focusView->colorEditField(editDc));
      }
      break;

    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN: {
      HDC dc = GetDC(hwnd);
      {
        Canvas canvas(frame, dc, hwnd);
        Point where = {static_cast<int32_t>(LOWORD(lParam)),
                       static_cast<int32_t>(HIWORD(lParam))};
        frame->onMouseDown(&canvas, where);
      }
      ReleaseDC(hwnd, dc);
      return 0;
    }

    default:
      break;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

void Frame::draw(Canvas* canvas) {
  // Lets idle start drawing. A direct redraw of the whole face clears the flag as well, not just a
  // WM_PAINT.
  firstPaintPending = false;
  if (background != nullptr) {
    const Rect all = {0, 0, background->width, background->height};
    background->draw(canvas, all, Point{0, 0});
  }
  for (int32_t i = 0; i < count; ++i) {
    // A paint draws everything without consuming redraw marks, so the next
    // idle pass still redraws what was pending.
    const bool wasDirty = views[i]->isDirty();
    views[i]->draw(canvas);
    views[i]->setDirty(wasDirty);
  }
  // Drawn last so that it covers the views below it.
  if (modalView != nullptr) modalView->draw(canvas);
}

void Frame::onMouseDown(Canvas* canvas, Point& where) {
  if (focusView != nullptr) {
    focusView->endEditing(nullptr);
    focusView = nullptr;
  }
  if (modalView != nullptr) {
    // A press outside the modal view is swallowed: the views underneath get no mouse input until
    // the modal view is gone.
    if (modalView->viewRect.contains(where)) modalView->onMouseDown(canvas, where);
    return;
  }
  // Backwards through the list, because later views are drawn on top. Views with the mouse
  // disabled let the press through to the ones below.
  for (int32_t i = count - 1; i >= 0; --i) {
    View* view = views[i];
    if (view->isMouseEnabled() && view->viewRect.contains(where)) {
      view->onMouseDown(canvas, where);
      return;
    }
  }
}

void Frame::redrawIfDirty(Canvas* canvas) {
  if (!open) return;
  // While a modal view is set the others are not redrawn, as they would paint over it; their dirty
  // marks wait until it closes.
  if (modalView != nullptr) {
    modalView->redrawIfDirty(canvas);
  } else if (dirty) {
    // Since draw puts the views' marks back, a view that was dirty is drawn once more on the next
    // pass. Only the frame's own mark is cleared here.
    draw(canvas);
    dirty = false;
  } else {
    for (int32_t i = 0; i < count; ++i) views[i]->redrawIfDirty(canvas);
  }
}

bool Frame::onDrop(char** items, int32_t itemCount, int32_t kind, Point& where) {
  // Drops are refused while a modal view or an open text field has the user's attention.
  if (modalView != nullptr || focusView != nullptr) return false;
  for (int32_t i = count - 1; i >= 0; --i) {
    View* view = views[i];
    // Unlike a mouse press, a drop that a view declines goes on to the next view beneath the
    // point.
    if (view->isMouseEnabled() && view->viewRect.contains(where) &&
        view->onDrop(items, itemCount, kind, where)) {
      return true;
    }
  }
  return false;
}

bool Frame::onWheel(Canvas*, Point&, float distance) {
  View* view = viewUnderCursor();
  if (view == nullptr || window == nullptr) return false;
  HDC dc = GetDC(window);
  bool handled;
  {
    Canvas canvas(this, dc, window);
    Point where;
    cursorPosition(where);
    handled = view->onWheel(&canvas, where, distance);
  }
  ReleaseDC(window, dc);
  return handled;
}

bool Frame::addView(View* view) {
  if (view == nullptr) return false;
  // The list grows in steps of ten: the first view allocates 10 slots, the eleventh moves to 20.
  // When realloc fails, the old list is still valid and stays in use.
  if (count == capacity) {
    const int32_t grown = capacity + 10;
    void* list = views == nullptr ? std::malloc(sizeof(View*) * grown)
                                  : std::realloc(views, sizeof(View*) * grown);
    if (list == nullptr) return false;
    views = static_cast<View**>(list);
    capacity = grown;
  }
  views[count++] = view;
  view->frame = this;
  view->onAttached(this);
  return true;
}

bool Frame::removeView(View* view, bool release) {
  if (view == nullptr) return true;
  // Nothing may keep pointing at a view that leaves the list.
  if (view == focusView) {
    focusView->endEditing(nullptr);
    focusView = nullptr;
  }
  if (view == modalView) modalView = nullptr;
  // Compacts in place: removing A from A, B, A, C leaves B, C and a count of 2. The list is
  // inconsistent until the loop is over, so onRemoved must not add or remove views.
  int32_t kept = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (views[i] == view) {
      view->onRemoved(this);
      if (release) view->release();
    } else {
      views[kept++] = views[i];
    }
  }
  count = kept;
  return true;
}

bool Frame::removeAllViews(bool release) {
  if (focusView != nullptr) {
    focusView->endEditing(nullptr);
    focusView = nullptr;
  }
  for (int32_t i = 0; i < count; ++i) {
    View* view = views[i];
    if (view == modalView) modalView = nullptr;
    view->onRemoved(this);
    if (release) view->release();
  }
  // With the pointer and both counters reset, a later addView starts again from malloc.
  std::free(views);
  views = nullptr;
  count = 0;
  capacity = 0;
  return true;
}

bool Frame::containsView(View* view) {
  for (int32_t i = 0; i < count; ++i) {
    if (views[i] == view) return true;
  }
  return false;
}

void Frame::setBackground(Bitmap* bitmap) {
  // The new reference is taken before the old one is dropped, so setting the current background
  // again cannot destroy it in between.
  if (bitmap != nullptr) bitmap->addRef();
  if (background != nullptr) background->release();
  background = bitmap;
}

void Frame::idle() {
  // needsRedraw comes last because it may walk the whole list; when nothing is dirty, no device
  // context is fetched.
  if (!open || firstPaintPending || window == nullptr || !needsRedraw()) return;
  HDC dc = GetDC(window);
  {
    Canvas canvas(this, dc, window);
    redrawIfDirty(&canvas);
  }
  ReleaseDC(window, dc);
}

bool Frame::needsRedraw() {
  // A modal view counts as a reason to redraw on every pass; its own redrawIfDirty then decides
  // whether anything is drawn.
  if (modalView != nullptr || isDirty()) return true;
  for (int32_t i = 0; i < count; ++i) {
    if (views[i]->isDirty()) return true;
  }
  return false;
}

void Frame::redraw(View* view) {
  if (window == nullptr) return;
  // A view that is not in the list, the modal view included unless it was also added, leads to a
  // full draw.
  View* target = containsView(view) ? view : nullptr;
  HDC dc = GetDC(window);
  {
    Canvas canvas(this, dc, window);
    if (target != nullptr) {
      target->draw(&canvas);
    } else {
      draw(&canvas);
    }
  }
  ReleaseDC(window, dc);
}

View* Frame::viewUnderCursor() {
  Point where;
  cursorPosition(where);
  for (int32_t i = count - 1; i >= 0; --i) {
    if (views[i]->viewRect.contains(where)) return views[i];
  }
  return nullptr;
}

bool Frame::cursorPosition(Point& out) {
  POINT p = {0, 0};
  GetCursorPos(&p);
  if (window != nullptr) {
    RECT r;
    if (GetWindowRect(window, &r)) {
      // Screen to window coordinates: a cursor at (500, 300) over a window whose corner is at
      // (420, 250) gives (80, 50). Without a window the screen position is returned unchanged.
      p.x -= r.left;
      p.y -= r.top;
    }
  }
  out.x = p.x;
  out.y = p.y;
  return true;
}

void Frame::setCursor(int32_t kind) {
  // Saved on the first call only, so every later restore brings back the cursor that was showing
  // then.
  if (savedCursor == nullptr) savedCursor = GetCursor();
  static const LPCSTR kShapes[] = {IDC_WAIT,   IDC_SIZEWE,   IDC_SIZENS,
                                   IDC_SIZEALL, IDC_SIZENESW, IDC_SIZENWSE};
  if (kind == kCursorRestore) {
    SetCursor(savedCursor);
  } else if (kind >= kCursorWait && kind <= kCursorSizeNWSE) {
    // The table starts at kCursorWait, hence the offset: kCursorSizeNS is 3 and picks entry 2,
    // IDC_SIZENS. New kinds must keep the constants and the table in step.
    SetCursor(LoadCursorA(nullptr, kShapes[kind - kCursorWait]));
  }
}

bool Frame::setModalView(View* view) {
  if (view != nullptr && modalView != nullptr) return false;
  // The outgoing view is told but not released; its owner remains responsible for it.
  if (modalView != nullptr) modalView->onRemoved(this);
  modalView = view;
  if (modalView != nullptr) modalView->onAttached(this);
  return true;
}

void Frame::setFocusView(View* view) {
  View* previous = focusView;
  focusView = view;
  // Done after the new view is stored, so whatever endEditing calls already sees the new focus
  // view.
  if (previous != nullptr) previous->endEditing(nullptr);
}

void Frame::beginEdit(int32_t tag) {
  if (editor != nullptr) editor->beginParameterGesture(tag);
}

void Frame::endEdit(int32_t tag) {
  if (editor != nullptr) editor->endParameterGesture(tag);
}

bool Frame::enableDropTarget(bool on) {
  if (!dropTargetRegistered && !on) return true;
  if (window == nullptr) return false;
  if (on) {
    if (dropTargetRegistered) return true;
    // The target starts at count 0. AddRef makes it 1, a successful RegisterDragDrop 2 and Release
    // 1 again; RevokeDragDrop later drops that last reference and the object deletes itself.
    FrameDropTarget* target = new (std::nothrow) FrameDropTarget(this);
    if (target == nullptr) return false;
    // Held across the call, so a registration that fails still frees it.
    target->AddRef();
    RegisterDragDrop(window, target);
    target->Release();
  } else {
    RevokeDragDrop(window);
  }
  dropTargetRegistered = on;
  return true;
}
