// Text fields in a real window: opened by real clicks, typed into with real
// keys, closed by Enter or a click elsewhere.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "controls_harness.h"
#include "gui/canvas.h"
#include "gui/text_controls.h"

namespace controlstest {
namespace {

constexpr Rect kFieldRect = {10, 120, 110, 140};
constexpr Point kOnField = {60, 130};
constexpr Point kElsewhere = {150, 40};  // bare face
constexpr int kFieldTag = 5;

std::string textOf(TextEdit* field) {
  char text[TextEdit::kTextLength];
  field->getText(text);
  return text;
}

std::string windowText(HWND window) {
  char text[TextEdit::kTextLength] = "";
  GetWindowTextA(window, text, sizeof text);
  return text;
}

class TextEditTest : public ControlsTest {
 protected:
  TextEdit* addField(const char* text, int32_t style = 0) {
    return add(new TextEdit(kFieldRect, editor, kFieldTag, text, nullptr, style));
  }

  // Clicks the field and waits until its edit field is open and focused.
  static void open(Driver& d, TextEdit* field) {
    d.moveTo(kOnField);
    d.click();
    d.waitUi([field] { return field->editWindow != nullptr && GetFocus() == field->editWindow; },
             "the edit field to open with the focus");
  }
  static void typeInto(Driver& d, TextEdit* field, const char* text) {
    d.type(text);
    const std::string expected = text;
    d.waitUi([field, expected] { return windowText(field->editWindow) == expected; },
             "the typed text to reach the edit field");
  }
  static void closeWithEnter(Driver& d, TextEdit* field) {
    d.pressEnter();
    d.waitUi([field] { return field->editWindow == nullptr; }, "Enter to close the field");
  }
  HWND anyEditField() { return FindWindowExA(frame()->window, nullptr, "EDIT", nullptr); }
};

TEST_F(TextEditTest, ClickOpensAFieldOverTheTextAndEnterTakesWhatWasTyped) {
  TextEdit* field = addField("start");
  field->setBackColor(ctlface::rgb(0, 0, 128));
  idle();
  drive([field](Driver& d) { open(d, field); });

  HWND edit = field->editWindow;
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(GetParent(edit), frame()->window);
  EXPECT_EQ(frame()->focusView, field);
  EXPECT_EQ(windowText(edit), "start");
  DWORD selStart = 0, selEnd = 0;
  SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&selStart), reinterpret_cast<LPARAM>(&selEnd));
  EXPECT_EQ(selStart, 0u);
  EXPECT_EQ(selEnd, 5u) << "the whole text is selected";
  RECT r;
  GetWindowRect(edit, &r);
  EXPECT_EQ(r.left - frameOrigin.x, kFieldRect.left);
  EXPECT_EQ(r.top - frameOrigin.y, kFieldRect.top);
  EXPECT_EQ(r.right - r.left, kFieldRect.right - kFieldRect.left + 1);
  EXPECT_EQ(r.bottom - r.top, kFieldRect.bottom - kFieldRect.top + 1);
  EXPECT_EQ(log.size(), 0u);

  drive([field](Driver& d) { typeInto(d, field, "hello"); });
  // The frame colours the field with the display's back colour.
  {
    RECT client;
    GetClientRect(edit, &client);
    guitest::Surface shot(client.right, client.bottom);
    HDC dc = GetDC(edit);
    shot.grab(dc, 0, 0);
    ReleaseDC(edit, dc);
    EXPECT_EQ(shot.at(client.right - 3, client.bottom / 2), ctlface::rgb(0, 0, 128))
        << guitest::describe(shot.at(client.right - 3, client.bottom / 2));
  }

  drive([field](Driver& d) {
    closeWithEnter(d, field);
    d.waitEvents(1);
  });
  EXPECT_EQ(textOf(field), "hello");
  EXPECT_EQ(anyEditField(), nullptr);
  EXPECT_FALSE(IsWindow(edit));
  EXPECT_EQ(frame()->focusView, nullptr);
  const std::vector<Event> events = log.snapshot();
  ASSERT_EQ(events.size(), 1u) << describe(events);
  EXPECT_EQ(events[0].tag, kFieldTag);
  EXPECT_EQ(events[0].text, "hello");
}

TEST_F(TextEditTest, EnterWithTheTextUnchangedClosesWithoutTelling) {
  TextEdit* field = addField("same");
  idle();
  drive([field](Driver& d) {
    open(d, field);
    typeInto(d, field, "same");
    closeWithEnter(d, field);
    d.settle();
  });
  EXPECT_EQ(textOf(field), "same");
  EXPECT_EQ(anyEditField(), nullptr);
  EXPECT_EQ(log.size(), 0u) << describe(log.snapshot());
  EXPECT_FALSE(field->isDirty()) << "closing redraws the field";
}

TEST_F(TextEditTest, ClosingOnACanvasTheCallerGivesDrawsTheFieldThere) {
  TextEdit* field = addField("old");
  const Color back = ctlface::rgb(0, 128, 0);
  field->setBackColor(back);
  idle();
  drive([field](Driver& d) {
    open(d, field);
    typeInto(d, field, "new");
  });
  // The window's thread is the test's own again: the caller closes the field
  // on a canvas of an off-screen surface, which only that drawing can reach.
  guitest::Surface surface(200, 200);
  surface.fill(ctlface::rgb(255, 0, 255));
  {
    Canvas canvas(frame(), surface.dc(), nullptr);
    field->endEditing(&canvas);
  }
  EXPECT_EQ(field->editWindow, nullptr);
  EXPECT_EQ(textOf(field), "new");
  const Color inside = surface.at(kFieldRect.right - 3, kFieldRect.top + 2);
  EXPECT_EQ(inside, back) << "closing draws the field on the given canvas: " << guitest::describe(inside);
  const std::vector<Event> events = log.snapshot();
  ASSERT_EQ(events.size(), 1u) << describe(events);
  EXPECT_EQ(events[0].text, "new");
}

TEST_F(TextEditTest, ClickElsewhereOnTheFaceClosesTheFieldAndTakesTheText) {
  TextEdit* field = addField("");
  guitest::ProbeView* other = add(new guitest::ProbeView(Rect{140, 30, 160, 50}, ctlface::rgb(1, 2, 3)));
  idle();
  drive([field](Driver& d) {
    open(d, field);
    typeInto(d, field, "abc");
    d.moveTo(kElsewhere);
    d.click();
    d.waitEvents(1);
  });
  EXPECT_EQ(textOf(field), "abc");
  EXPECT_EQ(anyEditField(), nullptr);
  EXPECT_EQ(other->presses, 1) << "the press still reaches the view under it";
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log.snapshot()[0].text, "abc");
}

TEST_F(TextEditTest, ClosingTheEditorWhileTypingKeepsTheText) {
  TextEdit* field = addField("old");
  idle();
  drive([field](Driver& d) {
    open(d, field);
    typeInto(d, field, "xyz");
  });
  editor->close();  // the frame ends the field before it lets go of its views
  const std::vector<Event> events = log.snapshot();
  ASSERT_EQ(events.size(), 1u) << describe(events);
  EXPECT_EQ(events[0].text, "xyz");
}

TEST_F(TextEditTest, FieldAlignmentFollowsTheDisplay) {
  TextEdit* field = addField("12");
  struct Case {
    TextAlign align;
    LONG bits;
  };
  const Case cases[] = {{kTextAlignLeft, 0}, {kTextAlignCenter, ES_CENTER}, {kTextAlignRight, ES_RIGHT},
                        {7, ES_CENTER}};
  for (const Case& c : cases) {
    field->setAlignment(c.align);
    idle();
    LONG style = -1;
    drive([&](Driver& d) {
      open(d, field);
      d.waitUi(
          [&] {
            style = GetWindowLongA(field->editWindow, GWL_STYLE);
            return true;
          },
          "the field's style");
      closeWithEnter(d, field);
    });
    EXPECT_EQ(style & (ES_CENTER | ES_RIGHT), c.bits) << "alignment " << c.align;
    EXPECT_TRUE(style & ES_AUTOHSCROLL);
  }
}

TEST_F(TextEditTest, FieldUsesThePlainFontOfTheDisplaysFontId) {
  TextEdit* field = addField("12");
  struct Case {
    int32_t fontId;
    LONG height;
    const char* face;
  };
  // No bold for font 0 and no decorative family for 7; an id outside the
  // table falls back to font 0.
  const Case cases[] = {{1, -18, "Arial"}, {0, -12, "Arial"}, {7, -13, "Symbol"}, {9, -12, "Arial"}};
  for (const Case& c : cases) {
    field->setFont(c.fontId);
    idle();
    LOGFONTA font = {};
    drive([&](Driver& d) {
      open(d, field);
      d.waitUi(
          [&] {
            HFONT used = reinterpret_cast<HFONT>(SendMessageA(field->editWindow, WM_GETFONT, 0, 0));
            return used == field->editFont && GetObjectA(used, sizeof font, &font) == sizeof font;
          },
          "the field's font");
      closeWithEnter(d, field);
    });
    EXPECT_EQ(font.lfHeight, c.height) << "font " << c.fontId;
    EXPECT_EQ(font.lfWeight, FW_NORMAL) << "font " << c.fontId;
    EXPECT_EQ(font.lfPitchAndFamily, VARIABLE_PITCH | FF_SWISS) << "font " << c.fontId;
    EXPECT_STREQ(font.lfFaceName, c.face) << "font " << c.fontId;
  }
  EXPECT_EQ(field->editFont, nullptr) << "closing deletes the field's font";
}

TEST_F(TextEditTest, TheOpenFieldIsColouredWithTheDisplaysColoursAndABrushOfItsBackColour) {
  TextEdit* field = addField("12");
  field->setTextColor(ctlface::rgb(200, 10, 20));
  field->setBackColor(ctlface::rgb(0, 0, 128));
  idle();
  // The window system asks the frame for the field's colours on every
  // repaint of the field; here twice in a row, on a memory context whose
  // colours are reset in between.
  struct Answer {
    COLORREF text;
    COLORREF back;
    bool brushIsTheFields;
    LOGBRUSH brush;
  };
  Answer answers[2] = {};
  drive([&](Driver& d) {
    open(d, field);
    d.waitUi(
        [&] {
          HDC dc = CreateCompatibleDC(nullptr);
          for (Answer& a : answers) {
            SetTextColor(dc, RGB(1, 2, 3));
            SetBkColor(dc, RGB(4, 5, 6));
            const HBRUSH brush = reinterpret_cast<HBRUSH>(
                SendMessageA(frame()->window, WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc),
                             reinterpret_cast<LPARAM>(field->editWindow)));
            a.text = GetTextColor(dc);
            a.back = GetBkColor(dc);
            a.brushIsTheFields = brush != nullptr && brush == field->fieldBrush;
            GetObjectA(brush, sizeof a.brush, &a.brush);
          }
          DeleteDC(dc);
          return true;
        },
        "the field's colours");
    closeWithEnter(d, field);
  });
  for (const Answer& a : answers) {
    EXPECT_EQ(a.text, RGB(200, 10, 20));
    EXPECT_EQ(a.back, RGB(0, 0, 128));
    EXPECT_TRUE(a.brushIsTheFields) << "the field keeps the brush it hands out";
    EXPECT_EQ(a.brush.lbStyle, static_cast<UINT>(BS_SOLID));
    EXPECT_EQ(a.brush.lbColor, RGB(0, 0, 128));
  }
  EXPECT_EQ(field->fieldBrush, nullptr) << "closing the field lets go of the brush";
}

TEST_F(TextEditTest, InDoubleClickModeOnlyTwoQuickClicksOpenTheField) {
  const UINT savedTime = GetDoubleClickTime();
  // Long enough that two clicks in a row are quick on any machine.
  SetDoubleClickTime(2000);
  TextEdit* field = addField("x", kEditOnDoubleClick);
  idle();
  drive([field](Driver& d) {
    d.moveTo(kOnField);
    DWORD firstClick = 0;
    d.click();
    d.waitUi(
        [&] {
          firstClick = field->lastClickTime;
          return firstClick != 0 && field->editWindow == nullptr;
        },
        "one click to be remembered without opening");
    const DWORD limit = GetDoubleClickTime();
    d.waitUi([&] { return GetTickCount() - firstClick > limit + 20; }, "the double-click time to pass");
    d.click();  // too late for the first: it starts a new pair
    d.waitUi([&] { return field->lastClickTime != firstClick && field->editWindow == nullptr; },
             "a slow second click to leave the field closed");
    d.click();
    d.waitUi([field] { return field->editWindow != nullptr; }, "a quick third click to open the field");
    closeWithEnter(d, field);
    d.click();  // a fresh quick pair opens it again
    d.click();
    d.waitUi([field] { return field->editWindow != nullptr; }, "a double click to open the field");
    closeWithEnter(d, field);
  });
  SetDoubleClickTime(savedTime);
  EXPECT_EQ(log.size(), 0u);
}

// The tick count as this program sees it, moved back by `tickShift`: the
// toolkit's calls go through the program's import table, so a test can make
// the count read as if it had just started over.
using TickCountFunction = DWORD(WINAPI*)();
TickCountFunction realTickCount = nullptr;
std::atomic<DWORD> tickShift{0};
DWORD WINAPI shiftedTickCount() { return realTickCount() - tickShift.load(); }

// Right after the tick count starts over (at boot, or when it wraps after
// 49.7 days) its readings are smaller than the double-click time; a first
// click still only arms the double click.
TEST_F(TextEditTest, JustAfterTheTickCountStartsOverTheFirstClickStillWaitsForTheSecond) {
  if (realTickCount == nullptr) {
    void* original = nullptr;
    ASSERT_TRUE(guitest::replaceImport("kernel32.dll", "GetTickCount",
                                       reinterpret_cast<void*>(&shiftedTickCount), &original));
    realTickCount = reinterpret_cast<TickCountFunction>(original);
  }
  const UINT savedTime = GetDoubleClickTime();
  SetDoubleClickTime(2000);
  TextEdit* field = addField("x", kEditOnDoubleClick);
  idle();
  tickShift = realTickCount() - 100;  // the count reads 100 now
  DWORD firstClick = 0;
  drive([field, &firstClick](Driver& d) {
    d.moveTo(kOnField);
    d.click();
    d.waitUi(
        [&] {
          firstClick = field->lastClickTime;
          return firstClick != 0 && field->editWindow == nullptr;
        },
        "one click to be remembered without opening");
    d.click();
    d.waitUi([field] { return field->editWindow != nullptr; }, "a quick second click to open the field");
    closeWithEnter(d, field);
  });
  const DWORD limit = GetDoubleClickTime();
  tickShift = 0;
  SetDoubleClickTime(savedTime);
  EXPECT_LT(firstClick, limit) << "the first click came while the count was still small";
  EXPECT_EQ(log.size(), 0u);
}

// ---- NumberEdit --------------------------------------------------------------------

void formatWhole(float value, char* out) { std::snprintf(out, 16, "%.0f", value); }

TEST_F(TextEditTest, NumberFieldReadsCommasAsPointsAndClampsToItsRange) {
  NumberEdit* number = add(new NumberEdit(kFieldRect, editor, 6, "", nullptr, 0));
  number->setMinimum(-100.0f);
  number->setMaximum(100.0f);
  number->setValueFormatter(&formatWhole);  // becomes the number formatter
  number->setValue(0.75f);
  EXPECT_EQ(textOf(number), "50");
  EXPECT_FLOAT_EQ(number->getPlainValue(), 50.0f);
  idle();

  struct Case {
    const char* typed;
    float normalized;
    float plain;
    const char* textAfter;
  };
  const Case cases[] = {
      {"25,5", 0.6275f, 25.5f, "25.5"},  // the comma becomes a point in place
      {"abc", 0.5f, 0.0f, "abc"},        // not a number: 0
      {"500", 1.0f, 100.0f, "500"},      // clamped to the maximum
      {"-250", 0.0f, -100.0f, "-250"},   // and to the minimum
      {"nan", 0.5f, 0.0f, "nan"},        // scans as a float but is no number
  };
  size_t events = 0;
  for (const Case& c : cases) {
    drive([&](Driver& d) {
      open(d, number);
      typeInto(d, number, c.typed);
      closeWithEnter(d, number);
      d.waitEvents(events + 1);
    });
    ++events;
    const std::vector<Event> got = log.snapshot();
    ASSERT_EQ(got.size(), events) << describe(got);
    EXPECT_FLOAT_EQ(got.back().value, c.normalized) << c.typed;
    EXPECT_EQ(got.back().text, c.textAfter) << c.typed;
    EXPECT_FLOAT_EQ(number->getPlainValue(), c.plain) << c.typed;
    EXPECT_EQ(textOf(number), c.textAfter) << "the text stays until the next setValue";
  }
  number->setValue(0.25f);
  EXPECT_EQ(textOf(number), "-50");
  number->setPlainValue(1000.0f);
  EXPECT_EQ(textOf(number), "100");
}

// A number field whose range is a single number reports that number as the
// minimum, normalized 0, whatever is set or typed; never 0 / 0.
TEST_F(TextEditTest, ANumberFieldOfASingleNumberReportsItsMinimum) {
  NumberEdit* number = add(new NumberEdit(kFieldRect, editor, 6, "", nullptr, 0));
  number->setMinimum(7.0f);
  number->setMaximum(7.0f);
  number->setValueFormatter(&formatWhole);
  for (float normalized : {0.0f, 0.3f, 1.0f}) {
    number->setValue(normalized);
    EXPECT_EQ(textOf(number), "7") << normalized;
    EXPECT_EQ(number->getPlainValue(), 7.0f) << normalized;
    EXPECT_EQ(number->getValue(), 0.0f) << normalized;
  }
  idle();

  const char* typed[] = {"12", "abc", "3"};  // each differs from the text before
  size_t events = 0;
  for (const char* t : typed) {
    drive([&](Driver& d) {
      open(d, number);
      typeInto(d, number, t);
      closeWithEnter(d, number);
      d.waitEvents(events + 1);
    });
    ++events;
    const std::vector<Event> got = log.snapshot();
    ASSERT_EQ(got.size(), events) << describe(got);
    EXPECT_EQ(got.back().value, 0.0f) << t;
  }
}

}  // namespace
}  // namespace controlstest
