// The root of an editor face: a View that owns a child window of the host's
// editor window, a background picture and a flat list of views (later ones on
// top), with at most one modal view and at most one view whose text field is
// open. It turns paint and mouse messages into toolkit calls, redraws dirty
// views when the editor idles, brackets parameter gestures for its controls
// and accepts dropped text and files.
//
// [ui thread] every operation; nothing is locked.
#pragma once

#include <windows.h>

#include <cstdint>

#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/geometry.h"
#include "gui/view.h"

class FrameEditor;

// Cursor kinds of Frame::setCursor.
constexpr int32_t kCursorRestore = 0;
constexpr int32_t kCursorWait = 1;
constexpr int32_t kCursorSizeWE = 2;
constexpr int32_t kCursorSizeNS = 3;
constexpr int32_t kCursorSizeAll = 4;
constexpr int32_t kCursorSizeNESW = 5;
constexpr int32_t kCursorSizeNWSE = 6;

class Frame : public View {
 public:
  // `rect` is the face: (0, 0, width, height). Creates the window at once
  // when `parentWindow` (an HWND) is not null.
  Frame(const Rect& rect, void* parentWindow, FrameEditor* editor);
  // Restores the cursor, revokes the drop target, releases every view and the
  // background, destroys the window.
  ~Frame() override;

  // Background, then every view in list order, then the modal view. Dirty
  // marks survive: the next idle still redraws what was pending.
  void draw(Canvas* canvas) override;
  // Ends an open text field, then hands the press to the modal view (only
  // when inside it) or to the topmost mouse-enabled view containing it.
  void onMouseDown(Canvas* canvas, Point& where) override;
  void redrawIfDirty(Canvas* canvas) override;
  bool onDrop(char** items, int32_t count, int32_t kind, Point& where) override;
  // Ignores its canvas and point: the view under the cursor gets the turn
  // with a canvas of its own and the live cursor position.
  bool onWheel(Canvas* canvas, Point& where, float distance) override;

  // Takes over the caller's reference. false (nothing changed) when the list
  // cannot grow.
  virtual bool addView(View* view);
  // Every occurrence is told and, with `release`, released.
  virtual bool removeView(View* view, bool release);
  virtual bool removeAllViews(bool release);
  virtual bool containsView(View* view);

  void setBackground(Bitmap* bitmap);
  // Redraws dirty views once the first paint has happened.
  void idle();
  bool needsRedraw();
  // Draws now: `view` alone when it is in the list, else the whole face.
  void redraw(View* view);
  // The last-added view whose rectangle holds the cursor; the mouse-enabled
  // flag is not consulted.
  View* viewUnderCursor();
  // Cursor in window coordinates; always true.
  bool cursorPosition(Point& out);
  void setCursor(int32_t kind);
  // false (nothing changed) when a modal view is already set and `view` is
  // not null. The modal view is not owned.
  bool setModalView(View* view);
  // Ends the previous focus view's editing after storing the new one.
  void setFocusView(View* view);
  // Parameter gesture begin and end for parameter `tag`, sent through the
  // editor.
  void beginEdit(int32_t tag);
  void endEdit(int32_t tag);
  bool enableDropTarget(bool on);

  HWND getWindow() const { return window; }
  FrameEditor* getEditor() const { return editor; }
  View* getModalView() const { return modalView; }
  View* getFocusView() const { return focusView; }

  FrameEditor* editor;  // not owned
  HWND parentWindow;
  Bitmap* background;  // one reference held
  int32_t count;
  int32_t capacity;
  View** views;
  View* modalView;  // not owned
  View* focusView;  // not owned
  bool firstPaintPending;
  bool open;
  bool dropTargetRegistered;
  HWND window;
  HCURSOR savedCursor;
  // The frame's own OLE initialisation for its drop target, made with the
  // window on the thread that opened it; given back on that thread when the
  // frame goes away. False when OLE refused (the thread's COM is in a mode
  // OLE cannot use): nothing to give back, and no drop target.
  bool oleInitialized;
  DWORD oleThread;

 private:
  void createWindow();
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
};

// Shared by every frame of the module: the registered class name
// ("Plugin" and the module instance as eight hex digits) and the number of
// frames using it; the class is unregistered when the last one goes away.
extern char windowClassName[32];
extern int32_t windowClassUsers;
