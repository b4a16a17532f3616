// The widener's editor through the real module: what it shows for an amount
// (read back from its window and compared with pictures made from the
// module's own bitmaps), real drags and typing, the about page, and the
// editor's life around the host's requests.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "editor_test_support.h"

using namespace edtest;

namespace {

constexpr int kFace = 1001, kAbout = 1002, kBox = 1003, kHandle = 1004;

// Layout of the face.
constexpr int kHandleTop = 77, kHandleMin = 29, kHandleMax = 245;
constexpr int kHandleWidth = 30, kHandleHeight = 20;
constexpr RECT kBoxRect = {120, 115, 179, 130};
constexpr int kBoxFontHeight = 11;
constexpr RECT kVersionRect = {10, 130, 110, 142};
constexpr int kVersionFontHeight = 10;
constexpr POINT kAboutCentre = {240, 124};
constexpr POINT kBoxCentre = {150, 122};
constexpr Rgb kWhite = {255, 255, 255, 0};

// The text the number box shows for a control value: the plain amount,
// whole numbers.
std::string boxText(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", static_cast<double>(-100.0f + 200.0f * v));
  return text;
}

// Frame x of the handle's left edge for a control value.
int handleLeft(float v) {
  return kHandleMin + static_cast<int>(static_cast<float>(kHandleMax - kHandleMin) * v);
}

class WidenerEditorTest : public EditorTest {
 protected:
  WidenerEditorTest() : EditorTest("widener", kFace) {}

  // The face as the editor should show it: handle at the control value and
  // the box with `text` over its background.
  std::unique_ptr<Picture> expectedFace(float v, const std::string& text) {
    Picture& face = bitmap(kFace);
    std::unique_ptr<Picture> p(new Picture(face.width(), face.height()));
    p->copyFrom(face, 0, 0, face.width(), face.height(), 0, 0);
    p->copyFrom(bitmap(kHandle), 0, 0, kHandleWidth, kHandleHeight, handleLeft(v), kHandleTop);
    const int bw = kBoxRect.right - kBoxRect.left, bh = kBoxRect.bottom - kBoxRect.top;
    p->copyFrom(bitmap(kBox), 0, 0, bw, bh, kBoxRect.left, kBoxRect.top);
    drawCentredText(*p, text.c_str(), kBoxRect, kBoxFontHeight, kWhite);
    return p;
  }

  std::unique_ptr<Picture> expectedAbout() {
    return expectedAboutPage(kAbout, " Version 1.1.0.0", kVersionRect, kVersionFontHeight);
  }

  bool waitForAmount(OpenEditor& editor, float v, const std::string& text, std::string& detail) {
    return waitForPicture(editor, *expectedFace(v, text), detail);
  }
};

TEST_F(WidenerEditorTest, ReportsTheEditorAndTheFaceSizes) {
  expectEditorAndFaceSizes(
      301, 153, {{kFace, 301, 153}, {kAbout, 301, 153}, {kBox, 60, 16}, {kHandle, 30, 20}});
}

TEST_F(WidenerEditorTest, OpensWithTheHandleHalfwayAndTheBoxAtZero) {
  OpenEditor editor(*module);
  ASSERT_TRUE(editor.ok());
  EXPECT_EQ(handleLeft(0.5f), 137);  // halfway between 29 and 245
  std::string detail;
  EXPECT_TRUE(waitForAmount(editor, 0.5f, "0", detail)) << detail;
}

TEST_F(WidenerEditorTest, HostValuesMoveBothControlsAtTheNextIdle) {
  OpenEditor editor(*module);
  ASSERT_TRUE(editor.ok());
  const struct {
    float value;
    const char* text;
    int left;
  } cases[] = {{0.0f, "-100", 29}, {1.0f, "100", 245}, {0.25f, "-50", 83}, {0.5f, "0", 137}};
  for (const auto& c : cases) {
    module->setParameter(0, c.value);
    EXPECT_EQ(handleLeft(c.value), c.left);
    std::string detail;
    EXPECT_TRUE(waitForAmount(editor, c.value, c.text, detail)) << c.value << detail;
  }
}

TEST_F(WidenerEditorTest, ARealDragIsOneGestureOnParameterZeroAndTheBoxFollows) {
  OpenEditor editor(*module);
  ASSERT_TRUE(editor.ok());
  std::string detail;
  ASSERT_TRUE(waitForAmount(editor, 0.5f, "0", detail)) << detail;
  TestHost::current().clearCalls();

  // From the handle's middle to the right, one step per host idle request,
  // then release. A cursor at frame x maps to (x - 43) / 216.
  const int y = kHostY + kHandleTop + kHandleHeight / 2;
  // The box (and the handle) must already show the latest reported value.
  const auto at = [&](int x) {
    return DragStep{{kHostX + x, y}, static_cast<float>(x - 43) / 216.0f};
  };
  DragScript drag(editor, {at(170), at(190), at(205)},
                  [&](float v) { return expectedFace(v, boxText(v)); });
  TestHost::current().onIdle = [&] { drag.onIdle(); };
  ASSERT_TRUE(sendMoveTo(kHostX + handleLeft(0.5f) + kHandleWidth / 2, y));
  ASSERT_TRUE(pressLeft());
  ASSERT_TRUE(waitFor([&] { return TestHost::current().callsWithOpcode(kGestureEnd).size() == 1; }, module.get()));
  TestHost::current().onIdle = nullptr;

  expectOneGestureFollowed(drag);

  SCOPED_TRACE("host calls:" + describeHostCalls(TestHost::current().calls()));
  // Released at x 205: (205 - 43) / 216 = 0.75, plain 50.
  EXPECT_FLOAT_EQ(TestHost::current().callsWithOpcode(kParameterChanged).back().opt, 0.75f);
  EXPECT_FLOAT_EQ(module->getParameter(0), 0.75f);
  EXPECT_TRUE(waitForAmount(editor, 0.75f, "50", detail)) << detail;
}

TEST_F(WidenerEditorTest, TypingFiftyAndEnterReportsThreeQuartersAndMovesTheSlider) {
  OpenEditor editor(*module);
  ASSERT_TRUE(editor.ok());
  std::string detail;
  ASSERT_TRUE(waitForAmount(editor, 0.5f, "0", detail)) << detail;
  TestHost::current().clearCalls();

  HWND field = nullptr;
  ASSERT_TRUE(pressAt(kHostX + kBoxCentre.x, kHostY + kBoxCentre.y, [&] {
    field = FindWindowExA(editor.frame(), nullptr, "EDIT", nullptr);
    return field != nullptr && GetFocus() == field;
  })) << "no edit field took the focus";
  sendKey('5');
  sendKey('0');
  // Enter only once the field holds what was typed.
  ASSERT_TRUE(waitFor([&] {
    char text[16] = "";
    GetWindowTextA(field, text, sizeof text);
    return std::strcmp(text, "50") == 0;
  }));
  sendKey(VK_RETURN);
  ASSERT_TRUE(waitFor([&] { return !TestHost::current().callsWithOpcode(kParameterChanged).empty(); }, module.get()));

  const std::vector<HostRequest> changes = TestHost::current().callsWithOpcode(kParameterChanged);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].index, 0);
  EXPECT_FLOAT_EQ(changes[0].opt, 0.75f);
  EXPECT_TRUE(TestHost::current().callsWithOpcode(kGestureBegin).empty());
  EXPECT_FLOAT_EQ(module->getParameter(0), 0.75f);
  EXPECT_TRUE(
      waitFor([&] { return FindWindowExA(editor.frame(), nullptr, "EDIT", nullptr) == nullptr; }));
  EXPECT_TRUE(waitForAmount(editor, 0.75f, "50", detail)) << detail;
}

TEST_F(WidenerEditorTest, TwoClicksShowAndHideTheAboutPageWithItsVersionLine) {
  module->setParameter(0, 0.25f);
  OpenEditor editor(*module);
  ASSERT_TRUE(editor.ok());
  std::string detail;
  ASSERT_TRUE(waitForAmount(editor, 0.25f, "-50", detail)) << detail;
  expectAboutClicks(editor, *expectedAbout(), kAboutCentre, *expectedFace(0.25f, "-50"), {60, 40},
                    0.25f);
}

TEST_F(WidenerEditorTest, ValuesSetWhileClosedShowAtTheNextOpen) {
  module->setParameter(0, 0.25f);
  {
    OpenEditor editor(*module);
    ASSERT_TRUE(editor.ok());
    std::string detail;
    EXPECT_TRUE(waitForAmount(editor, 0.25f, "-50", detail)) << detail;
    editor.close();
    EXPECT_EQ(editor.frame(), nullptr) << "the face's window outlived close";
    module->setParameter(0, 1.0f);
    for (int i = 0; i < 3; ++i) module->dispatch(kEditorIdle);
  }
  OpenEditor again(*module);
  ASSERT_TRUE(again.ok());
  std::string detail;
  EXPECT_TRUE(waitForAmount(again, 1.0f, "100", detail)) << detail;
}

TEST_F(WidenerEditorTest, ProgramChangesAndStateLoadsMoveTheControls) {
  OpenEditor editor(*module);
  ASSERT_TRUE(editor.ok());
  std::string detail;
  module->setParameter(0, 0.9f);
  ASSERT_TRUE(waitForAmount(editor, 0.9f, "80", detail)) << detail;

  module->dispatch(kSelectProgram, 0, 1);  // program 1 still holds 0.5
  EXPECT_TRUE(waitForAmount(editor, 0.5f, "0", detail)) << detail;
  module->dispatch(kSelectProgram, 0, 0);  // program 0 kept its 0.9
  EXPECT_TRUE(waitForAmount(editor, 0.9f, "80", detail)) << detail;

  // One program (436 bytes: amount, 400 data bytes, name).
  std::vector<uint8_t> program(436, 0);
  const float quarter = 0.25f;
  std::memcpy(program.data(), &quarter, 4);
  std::strcpy(reinterpret_cast<char*>(program.data() + 404), "Loaded");
  module->dispatch(kStateLoad, 1, static_cast<int32_t>(program.size()), program.data());
  EXPECT_TRUE(waitForAmount(editor, 0.25f, "-50", detail)) << detail;

  // A bank of four programs; program 0 is current.
  std::vector<uint8_t> bank(4 * 436, 0);
  const float amounts[4] = {0.75f, 0.1f, 0.2f, 0.3f};
  for (int p = 0; p < 4; ++p) std::memcpy(bank.data() + p * 436, &amounts[p], 4);
  module->dispatch(kStateLoad, 0, static_cast<int32_t>(bank.size()), bank.data());
  EXPECT_TRUE(waitForAmount(editor, 0.75f, "50", detail)) << detail;
}

// A host that sets the amount from its automation thread while the user
// opens and closes the editor: every cycle survives, and the face opened
// afterwards shows the amount as the effect holds it.
TEST_F(WidenerEditorTest, SurvivesAnotherThreadSettingTheAmountThroughFiftyOpensAndCloses) {
  HostWindow host(301, 153);
  ParameterThread setter(*module);
  EXPECT_EQ(openAndCloseWhileSetting(*module, host, setter, 50), 50);
  setter.stop();
  EXPECT_NEAR(module->getParameter(0), setter.lastValue(), 0.0051f);

  OpenEditor editor(*module);
  ASSERT_TRUE(editor.ok());
  const float held = module->getParameter(0);
  std::string detail;
  EXPECT_TRUE(waitForAmount(editor, held, boxText(held), detail)) << held << detail;
}

// A value set from another thread is on the face after one idle request;
// nothing but that request (and the window's own messages) runs meanwhile.
TEST_F(WidenerEditorTest, AValueSetFromAnotherThreadShowsAfterOneIdle) {
  OpenEditor editor(*module);
  ASSERT_TRUE(editor.ok());
  const struct {
    float value;
    const char* text;
  } cases[] = {{0.0f, "-100"}, {1.0f, "100"}, {0.75f, "50"}, {0.3f, "-40"}};
  for (const auto& c : cases) {
    std::thread([&] { module->setParameter(0, c.value); }).join();
    module->dispatch(kEditorIdle);
    std::string detail;
    const std::unique_ptr<Picture> expected = expectedFace(c.value, c.text);
    EXPECT_TRUE(guitest::waitFor([&] { return shows(editor, *expected, detail); }))
        << c.value << detail;
  }
}

// Amounts that round to zero show "0" on either side of it, never "-0".
TEST_F(WidenerEditorTest, AmountsThatRoundToZeroShowZeroWithoutASign) {
  OpenEditor editor(*module);
  ASSERT_TRUE(editor.ok());
  const struct {
    float value;  // plain -100 + 200 v
    const char* text;
  } cases[] = {{0.499f, "0"},   // -0.2
               {0.4976f, "0"},  // -0.48
               {0.5f, "0"},
               {0.5024f, "0"},  // 0.48
               {0.497f, "-1"},  // -0.6
               {0.503f, "1"}};  // 0.6
  for (const auto& c : cases) {
    module->setParameter(0, c.value);
    std::string detail;
    EXPECT_TRUE(waitForAmount(editor, c.value, c.text, detail)) << c.value << detail;
  }
}

TEST_F(WidenerEditorTest, ControlClickOnTheSliderDrawsTheDefaultAtOnce) {
  module->setParameter(0, 0.0f);
  OpenEditor editor(*module);
  ASSERT_TRUE(editor.ok());
  std::string detail;
  ASSERT_TRUE(waitForAmount(editor, 0.0f, "-100", detail)) << detail;
  TestHost::current().clearCalls();

  // Control-click on the handle at the left end: the slider's default, 0.5.
  const int y = kHostY + kHandleTop + kHandleHeight / 2;
  ASSERT_TRUE(controlClickAt(kHostX + handleLeft(0.0f) + kHandleWidth / 2, y,
                             [&] { return !TestHost::current().callsWithOpcode(kParameterChanged).empty(); }))
      << describeHostCalls(TestHost::current().calls());
  // Read back before any idle request: the click itself drew the slider.
  std::unique_ptr<Picture> now(editor.grab());
  EXPECT_FLOAT_EQ(TestHost::current().callsWithOpcode(kParameterChanged).back().opt, 0.5f);
  EXPECT_TRUE(TestHost::current().callsWithOpcode(kGestureBegin).empty()) << "a reset is no gesture";
  const int sliderLeft = 29, sliderTop = 77, sliderWidth = 246, sliderHeight = 25;
  EXPECT_EQ(countDifferences(*now, sliderLeft, sliderTop, *expectedFace(0.5f, "0"), sliderLeft,
                             sliderTop, sliderWidth, sliderHeight, &detail),
            0)
      << "the handle is drawn at the default by the click itself" << detail;
  EXPECT_TRUE(waitForAmount(editor, 0.5f, "0", detail)) << detail;
}

TEST_F(WidenerEditorTest, DestroyingTheEffectWhileOpenTakesTheFaceAway) {
  OpenEditor editor(*module);
  ASSERT_TRUE(editor.ok());
  expectFaceGoesWithTheEffect(editor);
}

}  // namespace
