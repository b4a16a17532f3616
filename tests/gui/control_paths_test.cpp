// Paths of the controls that the other window tests pass over: what a press
// or a closing text field draws at once (read back right after the message
// that did it, before any idle pass or paint could draw it instead), a text
// field or a modal view taken out of the frame while in use, a text control
// destroyed with its field open, and a frame whose window cannot be made.
#include <cstdio>
#include <functional>
#include <cstring>
#include <memory>
#include <string>

#include "controls_harness.h"
#include "framework/module_entry.h"
#include "gui/slider.h"
#include "gui/splash_control.h"
#include "gui/text_controls.h"

namespace controlstest {
namespace {

using ctlface::facePixel;
using ctlface::rgb;
using ctlface::splashPixel;

constexpr Rect kHotSpot = {60, 10, 80, 30};
constexpr Rect kSplashRect = {0, 0, ctlface::kFaceWidth, ctlface::kFaceHeight};
constexpr int kSplashTag = 4;
constexpr Rect kFieldRect = {10, 120, 110, 140};
constexpr Point kOnField = {60, 130};
constexpr int kFieldTag = 5;

// Pixels of `shot` in the area (edges included) that differ from `expected`.
template <class Expected>
int mismatches(const guitest::Surface& shot, const Rect& area, Expected expected) {
  int n = 0;
  for (int y = area.top; y <= area.bottom; ++y) {
    for (int x = area.left; x <= area.right; ++x) n += shot.at(x, y) != expected(x, y);
  }
  return n;
}

constexpr Rect kWholeFace = {0, 0, ctlface::kFaceWidth - 1, ctlface::kFaceHeight - 1};

std::string windowText(HWND window) {
  char text[TextEdit::kTextLength] = "";
  GetWindowTextA(window, text, sizeof text);
  return text;
}

std::string textOf(TextEdit* field) {
  char text[TextEdit::kTextLength];
  field->getText(text);
  return text;
}

class ControlPathsTest : public ControlsTest {
 protected:
  // The frame window as shown right now (from the window's thread).
  std::unique_ptr<guitest::Surface> shotNow() { return capture(); }

  TextEdit* newField(const Rect& rect, const char* text) {
    TextEdit* field = new TextEdit(rect, editor, kFieldTag, text, nullptr, 0);
    // A look the open edit field does not have: a green outline round a
    // dark blue box.
    field->setBackColor(rgb(0, 0, 128));
    field->setFrameColor(rgb(0, 255, 0));
    return field;
  }

  HWND anyEditField() { return FindWindowExA(frame()->window, nullptr, "EDIT", nullptr); }

  static void typeInto(Driver& d, TextEdit* field, const char* text) {
    d.type(text);
    const std::string expected = text;
    d.waitUi([field, expected] { return windowText(field->editWindow) == expected; },
             "the typed text to reach the edit field");
  }
};

// ---- drawn at once -------------------------------------------------------------

TEST_F(ControlPathsTest, SplashPictureOpensAndTheFaceComesBackInTheSameMessage) {
  // No listener: a listener that draws the control it hears about would
  // draw the picture too.
  SplashControl* splash = add(new SplashControl(kHotSpot, nullptr, kSplashTag,
                                                bitmap(kCtlSplashBitmap), kSplashRect, Point{0, 0}));
  idle();
  ASSERT_EQ(mismatches(*capture(), kWholeFace, facePixel), 0) << "closed, only the face shows";

  // Each press is read back as soon as its message has been handled.
  std::unique_ptr<guitest::Surface> afterPress;
  afterDispatch = [&](const MSG& m) {
    if (m.message == WM_LBUTTONDOWN && !afterPress) afterPress = shotNow();
  };
  drive([this, splash](Driver& d) {
    d.moveTo(Point{70, 20});
    d.click();
    d.waitUi([this, splash] { return frame()->modalView == splash; }, "the picture to open");
  });
  ASSERT_TRUE(afterPress != nullptr);
  EXPECT_EQ(mismatches(*afterPress, kWholeFace, splashPixel), 0)
      << "the press itself draws the picture over the whole face";

  afterPress.reset();
  drive([this](Driver& d) {
    d.moveTo(Point{250, 150});
    d.click();
    d.waitUi([this] { return frame()->modalView == nullptr; }, "the picture to close");
  });
  ASSERT_TRUE(afterPress != nullptr);
  EXPECT_EQ(mismatches(*afterPress, kWholeFace, facePixel), 0)
      << "the closing press itself repaints the face";
}

TEST_F(ControlPathsTest, ClosingAFieldDrawsTheNewTextInTheSameMessage) {
  TextEdit* field = add(newField(kFieldRect, "start"));
  // The same look, already showing the text that will be typed.
  const Rect referenceRect = {10, 150, 110, 170};
  add(newField(referenceRect, "typed"));
  idle();

  bool opened = false;
  std::unique_ptr<guitest::Surface> atClose;
  afterDispatch = [&](const MSG&) {
    if (field->editWindow != nullptr) opened = true;
    if (opened && field->editWindow == nullptr && !atClose) atClose = shotNow();
  };
  drive([this, field](Driver& d) {
    d.moveTo(kOnField);
    d.click();
    d.waitUi([field] { return field->editWindow != nullptr && GetFocus() == field->editWindow; },
             "the edit field to open with the focus");
    typeInto(d, field, "typed");
    d.pressEnter();
    d.waitEvents(1);
  });
  ASSERT_TRUE(atClose != nullptr) << "the field never closed";
  EXPECT_EQ(textOf(field), "typed");
  const int dy = referenceRect.top - kFieldRect.top;
  int differ = 0;
  for (int y = kFieldRect.top; y <= kFieldRect.bottom; ++y) {
    for (int x = kFieldRect.left; x <= kFieldRect.right; ++x) {
      differ += atClose->at(x, y) != atClose->at(x, y + dy);
    }
  }
  EXPECT_EQ(differ, 0) << "the closing message itself draws the control with its new text";
}

// ---- taken out of the frame while in use ------------------------------------------

TEST_F(ControlPathsTest, RemovingTheFocusViewEndsItsEditingAndTakesTheText) {
  TextEdit* field = add(newField(kFieldRect, "old"));
  guitest::ProbeView* other = add(new guitest::ProbeView(Rect{140, 30, 160, 50}, rgb(1, 2, 3)));
  idle();
  drive([this, field](Driver& d) {
    d.moveTo(kOnField);
    d.click();
    d.waitUi([field] { return field->editWindow != nullptr && GetFocus() == field->editWindow; },
             "the edit field to open with the focus");
    typeInto(d, field, "new");
  });
  ASSERT_EQ(frame()->focusView, field);

  // Taken out without release: the test now holds the frame's reference.
  EXPECT_TRUE(frame()->removeView(field, false));
  EXPECT_FALSE(frame()->containsView(field));
  EXPECT_EQ(frame()->focusView, nullptr) << "the frame keeps no pointer to a removed view";
  EXPECT_EQ(field->editWindow, nullptr);
  EXPECT_EQ(anyEditField(), nullptr);
  EXPECT_EQ(textOf(field), "new") << "the typed text is taken";
  ASSERT_EQ(log.size(), 1u) << describe(log.snapshot());
  EXPECT_EQ(log.snapshot()[0].text, "new");
  field->release();

  // The face goes on as before: presses and drops reach the views left.
  drive([other](Driver& d) {
    d.moveTo(Point{150, 40});
    d.click();
    d.waitUi([other] { return other->presses == 1; }, "the press to reach the view left");
  });
  char text[] = "dropped";
  char* items[] = {text};
  Point where = {150, 40};
  EXPECT_TRUE(frame()->onDrop(items, 8, kDropText, where)) << "no field is open any more";
}

TEST_F(ControlPathsTest, RemovingTheOpenSplashClearsTheModalView) {
  SplashControl* splash = add(new SplashControl(kHotSpot, editor, kSplashTag,
                                                bitmap(kCtlSplashBitmap), kSplashRect, Point{0, 0}));
  guitest::ProbeView* other = add(new guitest::ProbeView(Rect{140, 30, 160, 50}, rgb(1, 2, 3)));
  idle();
  drive([](Driver& d) {
    d.moveTo(Point{70, 20});
    d.click();
    d.waitEvents(1);
  });
  ASSERT_EQ(frame()->modalView, splash);
  EXPECT_TRUE(frame()->removeView(splash, true));
  const bool forgotten = frame()->modalView == nullptr;
  EXPECT_TRUE(forgotten) << "the frame keeps no pointer to a removed view";
  if (!forgotten) {
    frame()->modalView = nullptr;  // never call into the deleted control
    return;
  }
  idle();
  drive([other](Driver& d) {
    d.moveTo(Point{150, 40});
    d.click();
    d.waitUi([other] { return other->presses == 1; }, "presses to reach the views again");
  });
}

// ---- destroyed with its field open -----------------------------------------------

TEST_F(ControlPathsTest, DestroyingAControlWithItsFieldOpenTakesTheFieldAwayQuietly) {
  // A text control of this frame that the frame does not list: only its
  // holder's release ends it, with the field still open and typed into.
  TextEdit* field = newField(kFieldRect, "old");
  field->frame = frame();
  guitest::ProbeView* other = add(new guitest::ProbeView(Rect{140, 30, 160, 50}, rgb(1, 2, 3)));
  idle();
  {
    HDC dc = GetDC(frame()->window);
    {
      Canvas canvas(frame(), dc, frame()->window);
      frame()->setFocusView(field);
      field->beginEditing(&canvas);
    }
    ReleaseDC(frame()->window, dc);
  }
  HWND edit = field->editWindow;
  ASSERT_NE(edit, nullptr);
  drive([this, field](Driver& d) {
    d.waitUi([field] { return GetFocus() == field->editWindow; }, "the field to have the focus");
    typeInto(d, field, "typed");
  });

  EXPECT_EQ(field->release(), 0);
  EXPECT_FALSE(IsWindow(edit)) << "the field goes with its control";
  EXPECT_EQ(anyEditField(), nullptr);
  const bool forgotten = frame()->focusView == nullptr;
  EXPECT_TRUE(forgotten) << "the frame keeps no pointer to the destroyed control";
  if (!forgotten) frame()->focusView = nullptr;  // never call into the deleted control
  EXPECT_EQ(log.size(), 0u) << "a control going away tells nobody: " << describe(log.snapshot());
  if (IsWindow(edit)) DestroyWindow(edit);

  // The face goes on: presses reach the views it lists.
  drive([other](Driver& d) {
    d.moveTo(Point{150, 40});
    d.click();
    d.waitUi([other] { return other->presses == 1; }, "the press to reach the view");
  });
  idle();
}

// ---- a window that cannot be made ----------------------------------------------------

bool classRegistered(const char* name) {
  WNDCLASSA info;
  return GetClassInfoA(static_cast<HINSTANCE>(moduleInstance()), name, &info) != 0;
}

TEST(FrameWithoutWindow, ADeadParentGivesBackTheClassRegistration) {
  ASSERT_EQ(windowClassUsers, 0);
  // A parent window that no longer exists.
  HWND dead = CreateWindowExA(0, guitest::hostWindowClass("ControlPathsDeadParent"), "gone",
                              WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(dead, nullptr);
  ASSERT_TRUE(DestroyWindow(dead));

  {
    Frame orphan(Rect{0, 0, 60, 40}, dead, nullptr);
    EXPECT_EQ(orphan.window, nullptr);
    EXPECT_EQ(windowClassUsers, 0) << "no window holds the registration";
    EXPECT_FALSE(orphan.enableDropTarget(true));
  }
  EXPECT_EQ(windowClassUsers, 0);

  // The class still comes and goes with the frames that have windows.
  guitest::HostWindow host(200, 100);
  {
    Frame frame(Rect{0, 0, 60, 40}, host.handle(), nullptr);
    ASSERT_NE(frame.window, nullptr);
    EXPECT_EQ(windowClassUsers, 1);
    EXPECT_TRUE(classRegistered(windowClassName));
  }
  EXPECT_EQ(windowClassUsers, 0);
  EXPECT_FALSE(classRegistered(windowClassName)) << "the last frame unregisters the class";
}

// ---- the frame's own redraws ---------------------------------------------------------

// Paints the whole frame window in one colour, as something drawn over the
// face would.
void scribble(Frame* frame, Color colour) {
  HDC dc = GetDC(frame->window);
  HBRUSH brush = CreateSolidBrush(RGB(colour.red, colour.green, colour.blue));
  RECT all = {0, 0, ctlface::kFaceWidth, ctlface::kFaceHeight};
  FillRect(dc, &all, brush);
  DeleteObject(brush);
  ReleaseDC(frame->window, dc);
  GdiFlush();
}

TEST_F(ControlPathsTest, ADirtyFrameIsRedrawnInFullAndAForeignViewMeansTheWholeFace) {
  guitest::ProbeView* listed = add(new guitest::ProbeView(Rect{140, 30, 160, 50}, rgb(1, 2, 3)));
  idle();
  const Color scrawl = rgb(250, 5, 250);
  auto isFace = [&](const guitest::Surface& shot) {
    return mismatches(shot, Rect{0, 0, 139, 179}, facePixel) == 0 &&
           shot.at(150, 40) == rgb(1, 2, 3) && shot.at(200, 100) == facePixel(200, 100);
  };

  scribble(frame(), scrawl);
  ASSERT_EQ(capture()->at(10, 10), scrawl);
  idle();
  EXPECT_EQ(capture()->at(10, 10), scrawl) << "nothing is dirty: the idle pass draws nothing";
  frame()->setDirty(true);
  idle();
  EXPECT_TRUE(isFace(*capture())) << "a dirty frame is drawn in full";
  EXPECT_FALSE(frame()->isDirty());

  // A view the frame does not list: the whole face is drawn, not that view.
  guitest::ProbeView* foreign = new guitest::ProbeView(Rect{10, 10, 30, 30}, rgb(9, 8, 7));
  scribble(frame(), scrawl);
  const int listedDraws = listed->draws;
  frame()->redraw(foreign);
  std::unique_ptr<guitest::Surface> shot = capture();
  EXPECT_TRUE(isFace(*shot)) << "the whole face is drawn at once";
  EXPECT_EQ(foreign->draws, 0);
  EXPECT_EQ(listed->draws, listedDraws + 1);
  foreign->release();
}

// ---- sliders: grab edges, the exact Control-click, clamped handles ----------------------

constexpr Rect kHorizontalRect = {29, 77, 275, 102};
constexpr Rect kVerticalRect = {279, 24, 299, 174};
constexpr int kHorizontalTag = 1, kVerticalTag = 2;

class SliderPathsTest : public ControlPathsTest {
 protected:
  HorizontalSlider* addHorizontal(const Rect& rect, int minPos, int maxPos) {
    HorizontalSlider* s = add(new HorizontalSlider(rect, editor, kHorizontalTag, minPos, maxPos,
                                                   bitmap(kCtlHandleHBitmap), bitmap(kCtlFaceBitmap),
                                                   Point{rect.left, rect.top}, kSliderLeftIsMinimum));
    s->setHandleTransparent(false);
    return s;
  }
  VerticalSlider* addVertical() {
    VerticalSlider* s = add(new VerticalSlider(kVerticalRect, editor, kVerticalTag, 24, 144,
                                               bitmap(kCtlHandleVBitmap), bitmap(kCtlFaceBitmap),
                                               Point{kVerticalRect.left, kVerticalRect.top},
                                               kSliderBottomIsMinimum));
    s->setHandleTransparent(false);
    return s;
  }
};

TEST_F(SliderPathsTest, WithoutJumpOnClickTheHandleIsGrabbedUpToItsEdgesAndNotOnePast) {
  HorizontalSlider* h = addHorizontal(kHorizontalRect, 29, 245);
  VerticalSlider* v = addVertical();
  h->setJumpOnClick(false);
  v->setJumpOnClick(false);
  h->setValue(0.5f);  // handle x 137 .. 167 (30 wide), y 77 .. 97
  v->setValue(0.5f);  // handle y 24 + 60 = 84 .. 114 (30 high), x 279 .. 299
  idle();
  ASSERT_EQ(h->handlePosition, 137);
  ASSERT_EQ(v->handlePosition, 84);

  const struct {
    Point where;
    bool grabbed;
  } presses[] = {
      {{167, 87}, true},  {{168, 87}, false}, {{137, 87}, true},  {{136, 87}, false},
      {{150, 97}, true},  {{150, 98}, false}, {{289, 114}, true}, {{289, 115}, false},
      {{289, 84}, true},  {{289, 83}, false}, {{299, 100}, true},
  };
  for (const auto& p : presses) {
    SCOPED_TRACE(std::to_string(p.where.x) + "," + std::to_string(p.where.y));
    log.clear();
    drive([&p](Driver& d) {
      d.moveTo(p.where);
      if (p.grabbed) {
        d.press();
        d.waitEvents(1);
        d.settle();
        d.release();
        d.waitEvents(2);
      } else {
        d.click();
        d.settle();
      }
    });
    const std::vector<Event> events = log.snapshot();
    if (p.grabbed) {
      // Grabbed where it lies: a gesture without a change.
      ASSERT_EQ(events.size(), 2u) << describe(events);
      EXPECT_EQ(events[0].kind, Event::kBegin);
      EXPECT_EQ(events[1].kind, Event::kEnd);
    } else {
      EXPECT_EQ(events.size(), 0u) << describe(events);
    }
  }
  EXPECT_EQ(h->getValue(), 0.5f);
  EXPECT_EQ(v->getValue(), 0.5f);
}

TEST_F(SliderPathsTest, ControlWithShiftIsNoResetButAFineDrag) {
  HorizontalSlider* h = addHorizontal(kHorizontalRect, 29, 245);
  h->setValue(0.8f);
  idle();
  drive([](Driver& d) {
    // Frame x 97 maps to (97 - 43) / 216 = 0.25.
    d.moveTo(Point{97, 87});
    d.keyDown(VK_CONTROL);
    d.keyDown(VK_SHIFT);
    d.press();
    d.waitEvents(2);
    d.settle();
    d.release();
    d.waitEvents(3);
    d.keyUp(VK_SHIFT);
    d.keyUp(VK_CONTROL);
  });
  const std::vector<Event> events = log.snapshot();
  ASSERT_EQ(events.size(), 3u) << describe(events);
  EXPECT_EQ(events[0].kind, Event::kBegin);
  EXPECT_EQ(events[1].kind, Event::kChange);
  // Fine mode from the anchor 0.8: 0.8 + (0.25 - 0.8) / 10.
  EXPECT_NEAR(events[1].value, 0.745f, 1e-5) << describe(events);
  EXPECT_EQ(events[2].kind, Event::kEnd);
}

TEST_F(SliderPathsTest, HandleStaysBetweenItsLimitsInsideTheView) {
  // The view starts 20 pixels before the lowest handle position, and leaves
  // 30 pixels after the highest one's trailing edge: minLimit 40 - 20 = 20,
  // maxLimit 230 + 30 - 20 = 240 (view coordinates).
  const Rect rect = {20, 77, 290, 102};
  HorizontalSlider* s = addHorizontal(rect, 40, 230);
  const int row = 87;
  const struct {
    float value;
    Point offset;
    int first, last;  // frame columns of the handle
  } cases[] = {
      {0.0f, {0, 0}, 40, 69},    // left 0 raised to 20: frame 40 .. 69
      {0.5f, {0, 0}, 115, 144},  // left 190 * 0.5 = 95: frame 115 .. 144
      {1.0f, {0, 0}, 210, 239},  // left 190: frame 210 .. 239
      {1.0f, {30, 0}, 240, 259}, // left 220, right 250 lowered to 240: 20 columns
      {0.0f, {-10, 0}, 40, 69},  // left -10 raised to 20
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " offset " + std::to_string(c.offset.x));
    s->setHandleOffset(c.offset);
    s->setValue(c.value);
    s->setDirty(true);
    idle();
    int first, last;
    findRun(*capture(), ctlface::horizontalHandleColor(), true, row, first, last);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(last, c.last);
  }
}

// ---- text displays: formatter choice, redraw marks -------------------------------------

void plainFormatter(float, char* out) { std::strcpy(out, "plain"); }
void dataFormatter(float, char* out, void*) { std::strcpy(out, "with data"); }

TEST_F(ControlPathsTest, EachDisplayPrefersItsOwnFormatter) {
  // Two displays of the same look show the same pixels exactly when they
  // show the same text.
  const Rect a = {10, 20, 110, 40}, b = {10, 60, 110, 80}, c = {10, 100, 110, 120},
             d = {10, 140, 110, 160};
  ValueDisplay* both = add(new ValueDisplay(a, nullptr, 0));
  both->setValueFormatter(plainFormatter);
  both->setValueFormatterWithData(dataFormatter, nullptr);
  ValueDisplay* withData = add(new ValueDisplay(b, nullptr, 0));
  withData->setValueFormatterWithData(dataFormatter, nullptr);
  NumberEdit* numberBoth = add(new NumberEdit(c, editor, 7, "", nullptr, 0));
  numberBoth->setNumberFormatterWithData(dataFormatter, nullptr);
  numberBoth->setValueFormatter(plainFormatter);  // the number field's plain formatter
  NumberEdit* numberPlain = add(new NumberEdit(d, editor, 8, "", nullptr, 0));
  numberPlain->setValueFormatter(plainFormatter);
  idle();
  std::unique_ptr<guitest::Surface> shot = capture();
  auto same = [&](const Rect& x, const Rect& y) {
    int differ = 0;
    for (int row = 0; row <= x.bottom - x.top; ++row) {
      for (int col = 0; col <= x.right - x.left; ++col) {
        differ += shot->at(x.left + col, x.top + row) != shot->at(y.left + col, y.top + row);
      }
    }
    return differ;
  };
  EXPECT_EQ(same(a, b), 0) << "the value display prefers the formatter with data";
  EXPECT_EQ(same(c, d), 0) << "the number field prefers its plain formatter";
}

TEST_F(ControlPathsTest, SettersMarkADisplayDirtyOnlyForANewValue) {
  ValueDisplay* shown = add(new ValueDisplay(Rect{10, 20, 110, 40}, nullptr, 0));
  TextEdit* field = add(newField(kFieldRect, "same"));
  idle();
  const Color whiteWithSpare = {255, 255, 255, 7};
  const struct {
    const char* what;
    std::function<void()> same, changed;
  } setters[] = {
      {"font", [&] { shown->setFont(3); }, [&] { shown->setFont(4); }},
      {"text colour", [&] { shown->setTextColor(whiteWithSpare); }, [&] { shown->setTextColor(colorRed); }},
      {"back colour", [&] { shown->setBackColor(colorBlack); }, [&] { shown->setBackColor(colorBlue); }},
      {"frame colour", [&] { shown->setFrameColor(colorBlack); }, [&] { shown->setFrameColor(colorGreen); }},
      {"shadow colour", [&] { shown->setShadowColor(colorRed); }, [&] { shown->setShadowColor(colorCyan); }},
      {"alignment", [&] { shown->setAlignment(kTextAlignCenter); }, [&] { shown->setAlignment(kTextAlignLeft); }},
      {"style", [&] { shown->setStyle(0); }, [&] { shown->setStyle(kDisplayShadow); }},
      {"font style", [&] { shown->setFontStyle(0); }, [&] { shown->setFontStyle(kFontItalic); }},
      {"text", [&] { field->setText("same"); }, [&] { field->setText("other"); }},
  };
  for (const auto& s : setters) {
    SCOPED_TRACE(s.what);
    ASSERT_FALSE(shown->isDirty() || field->isDirty());
    s.same();
    EXPECT_FALSE(shown->isDirty() || field->isDirty()) << "the same value changes nothing";
    s.changed();
    EXPECT_TRUE(shown->isDirty() || field->isDirty()) << "a new value is drawn at the next idle";
    idle();
  }

  ValueDisplay* hidden = new ValueDisplay(Rect{10, 20, 110, 40}, nullptr, kDisplayHidden);
  EXPECT_FALSE(hidden->isDirty()) << "a hidden display is clean from construction";
  hidden->release();
}

TEST_F(ControlPathsTest, BevelCornersBelongToTheirLines) {
  // The first line runs up the left edge and along the top to the right
  // corner included; the second down the right edge and back along the
  // bottom: three corners in the first line's colour, the bottom right in
  // the second's.
  const Color frameColour = rgb(0, 0, 255);
  const Color backColour = rgb(60, 60, 60);
  const struct {
    int32_t style;
    Rect rect;
    Color first, second;
  } cases[] = {
      {kDisplayNoText | kDisplayBevelRaised, {20, 20, 80, 40}, backColour, frameColour},
      {kDisplayNoText | kDisplayBevelSunken, {120, 20, 180, 40}, frameColour, backColour},
  };
  for (const auto& c : cases) {
    ValueDisplay* display = add(new ValueDisplay(c.rect, nullptr, c.style));
    display->setFrameColor(frameColour);
    display->setBackColor(backColour);
  }
  idle();
  std::unique_ptr<guitest::Surface> shot = capture();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    const Rect& r = c.rect;
    EXPECT_EQ(shot->at(r.left, r.top), c.first);
    EXPECT_EQ(shot->at(r.right, r.top), c.first) << "the top line reaches the right corner";
    EXPECT_EQ(shot->at(r.left, r.bottom), c.first);
    EXPECT_EQ(shot->at(r.right, r.bottom), c.second);
    EXPECT_EQ(shot->at(r.right, r.top + 1), c.second);
    EXPECT_EQ(shot->at(r.left + 1, r.bottom), c.second);
  }
}

TEST_F(ControlPathsTest, AClosedCaptionedSplashWritesNoCaption) {
  CaptionedSplashControl* splash = add(new CaptionedSplashControl(
      kHotSpot, editor, kSplashTag, bitmap(kCtlSplashBitmap), kSplashRect, Point{0, 0}));
  splash->setTextLines("First line", Rect{20, 140, 280, 156}, "Second line",
                       Rect{20, 158, 280, 174}, colorWhite, kTextAlignCenter);
  for (int pass = 0; pass < 3; ++pass) {
    idle();
    EXPECT_EQ(mismatches(*capture(), kWholeFace, facePixel), 0) << "closed, only the face shows";
  }
}

}  // namespace
}  // namespace controlstest
