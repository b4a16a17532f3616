// The spatializer's editor through the real module: the handle and the
// picture it shows for an amount (read back from its window and compared
// with the module's own bitmaps at the computed places), a real drag, the
// about page, and the editor's life around the host's requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "editor_test_support.h"

using namespace edtest;

namespace {

constexpr int kFace = 101, kAbout = 102, kHandle = 103, kPictures = 104;

// Layout of the face.
constexpr int kHandleX = 279, kHandleTopMost = 24, kHandleTravel = 120;
constexpr int kHandleWidth = 20, kHandleHeight = 30;
constexpr int kDisplayX = 21, kDisplayY = 23, kDisplayWidth = 225, kDisplayHeight = 151;
constexpr int kPictureSpacing = 152;
constexpr RECT kVersionRect = {80, 122, 260, 134};
constexpr int kVersionFontHeight = 10;
constexpr POINT kAboutCentre = {283, 197};

// Frame y of the handle's top edge for a control value (minimum at the
// bottom).
int handleTop(float v) {
  return kHandleTopMost + static_cast<int>(static_cast<float>(kHandleTravel) * (1.0f - v));
}

// The picture for an amount: one per fifth of the range, the last one from
// 0.8 up.
int pictureFor(float v) { return std::min(4, static_cast<int>(std::floor(v * 5.0))); }

class SpatializerEditorTest : public EditorTest {
 protected:
  SpatializerEditorTest() : EditorTest("spatializer", kFace) {}

  // The face with the handle for control value v and picture `index` of the
  // strip in the display.
  std::unique_ptr<Picture> expectedFace(float v, int index) {
    Picture& face = bitmap(kFace);
    std::unique_ptr<Picture> p(new Picture(face.width(), face.height()));
    p->copyFrom(face, 0, 0, face.width(), face.height(), 0, 0);
    p->copyFrom(bitmap(kHandle), 0, 0, kHandleWidth, kHandleHeight, kHandleX, handleTop(v));
    p->copyFrom(bitmap(kPictures), 0, index * kPictureSpacing, kDisplayWidth, kDisplayHeight,
                kDisplayX, kDisplayY);
    return p;
  }

  std::unique_ptr<Picture> expectedAbout() {
    return expectedAboutPage(kAbout, " Version 1.0.0.1", kVersionRect, kVersionFontHeight);
  }

  bool waitForAmount(OpenEditor& editor, float v, int index, std::string& detail) {
    return waitForPicture(editor, *expectedFace(v, index), detail);
  }
};

TEST_F(SpatializerEditorTest, ReportsTheEditorAndTheFaceSizes) {
  expectEditorAndFaceSizes(
      337, 222, {{kFace, 337, 222}, {kAbout, 337, 222}, {kHandle, 20, 30}, {kPictures, 226, 760}});
}

TEST_F(SpatializerEditorTest, TheFivePicturesDiffer) {
  Picture& strip = bitmap(kPictures);
  for (int a = 0; a < 5; ++a)
    for (int b = a + 1; b < 5; ++b)
      EXPECT_GT(
          countDifferences(strip, 0, a * kPictureSpacing, strip, 0, b * kPictureSpacing, 226, 152),
          1000)
          << "pictures " << a << " and " << b;
}

// The scale beside the slider: each major tick (at the handle's centre for
// 100, 50 and 0 %) stands apart from its label by a gap of panel, so the
// tick does not read as a minus sign before the number, and the labels end
// inside the face.
TEST_F(SpatializerEditorTest, TheScaleLabelsStandClearOfTheirTicks) {
  Picture& face = bitmap(kFace);
  auto lit = [&face](int x, int y) {
    const Rgb c = face.at(x, y);
    return std::max({c.red, c.green, c.blue}) > 0x70;
  };
  const int sliderRight = kHandleX + kHandleWidth;
  for (const float v : {1.0f, 0.5f, 0.0f}) {
    SCOPED_TRACE(v);
    const int centre = handleTop(v) + kHandleHeight / 2;
    // Columns with ink on the tick's rows, from the slider's edge on.
    std::vector<bool> column;
    for (int x = sliderRight; x < face.width(); ++x) {
      bool any = false;
      for (int y = centre - 1; y <= centre + 1; ++y) any = any || lit(x, y);
      column.push_back(any);
    }
    std::size_t x = 0;
    while (x < column.size() && !column[x]) ++x;
    ASSERT_LT(x, column.size()) << "no tick";
    while (x < column.size() && column[x]) ++x;  // the tick
    const std::size_t tickEnd = x;
    while (x < column.size() && !column[x]) ++x;
    ASSERT_LT(x, column.size()) << "no label";
    EXPECT_GE(x - tickEnd, 2u) << "the label starts " << x - tickEnd << " columns after the tick";
    // The face's last column is its bevel: no label ink reaches it.
    for (int y = centre - 5; y <= centre + 5; ++y) EXPECT_FALSE(lit(face.width() - 2, y)) << y;
  }
}

TEST_F(SpatializerEditorTest, OpensAtFullAmountWithTheHandleAtTheTopAndTheLastPicture) {
  OpenEditor editor(*module);
  ASSERT_TRUE(editor.ok());
  EXPECT_EQ(handleTop(1.0f), 24);
  std::string detail;
  EXPECT_TRUE(waitForAmount(editor, 1.0f, 4, detail)) << detail;
}

TEST_F(SpatializerEditorTest, EachAmountShowsItsHandlePositionAndPicture) {
  OpenEditor editor(*module);
  ASSERT_TRUE(editor.ok());
  const struct {
    float value;
    int picture;
    int top;
  } cases[] = {
      {0.19f, 0, 121}, {0.2f, 1, 120}, {0.79f, 3, 49},  {0.8f, 4, 47},
      {1.0f, 4, 24},   {0.0f, 0, 144}, {0.05f, 0, 138}, {0.5f, 2, 84},
  };
  for (const auto& c : cases) {
    module->setParameter(0, c.value);
    EXPECT_EQ(handleTop(c.value), c.top) << c.value;
    std::string detail;
    EXPECT_TRUE(waitForAmount(editor, c.value, c.picture, detail)) << c.value << detail;
  }
}

TEST_F(SpatializerEditorTest, ARealDragIsOneGestureOnParameterZeroAndThePictureFollows) {
  OpenEditor editor(*module);
  ASSERT_TRUE(editor.ok());
  std::string detail;
  ASSERT_TRUE(waitForAmount(editor, 1.0f, 4, detail)) << detail;
  TestHost::current().clearCalls();

  // From the handle's middle downwards; a cursor at frame y maps to
  // 1 - (y - 38) / 120.
  const int x = kHostX + kHandleX + kHandleWidth / 2;
  const auto at = [&](int y) {
    return DragStep{{x, kHostY + y}, 1.0f - static_cast<float>(y - 38) / 120.0f};
  };
  DragScript drag(editor, {at(60), at(80), at(98)},
                  [&](float v) { return expectedFace(v, pictureFor(v)); });
  TestHost::current().onIdle = [&] { drag.onIdle(); };
  ASSERT_TRUE(sendMoveTo(x, kHostY + handleTop(1.0f) + kHandleHeight / 2));
  ASSERT_TRUE(pressLeft());
  ASSERT_TRUE(waitFor([&] { return TestHost::current().callsWithOpcode(kGestureEnd).size() == 1; }, module.get()));
  TestHost::current().onIdle = nullptr;

  expectOneGestureFollowed(drag);

  SCOPED_TRACE("host calls:" + describeHostCalls(TestHost::current().calls()));
  // Released at y 98: 1 - 60 / 120 = 0.5, the middle picture.
  EXPECT_FLOAT_EQ(module->getParameter(0), 0.5f);
  EXPECT_TRUE(waitForAmount(editor, 0.5f, 2, detail)) << detail;
}

TEST_F(SpatializerEditorTest, TwoClicksShowAndHideTheAboutPageWithItsVersionLine) {
  module->setParameter(0, 0.3f);
  OpenEditor editor(*module);
  ASSERT_TRUE(editor.ok());
  std::string detail;
  ASSERT_TRUE(waitForAmount(editor, 0.3f, 1, detail)) << detail;
  expectAboutClicks(editor, *expectedAbout(), kAboutCentre, *expectedFace(0.3f, 1), {100, 60},
                    0.3f);
}

TEST_F(SpatializerEditorTest, ValuesSetWhileClosedShowAtTheNextOpen) {
  module->setParameter(0, 0.45f);
  {
    OpenEditor editor(*module);
    ASSERT_TRUE(editor.ok());
    std::string detail;
    EXPECT_TRUE(waitForAmount(editor, 0.45f, 2, detail)) << detail;
    editor.close();
    EXPECT_EQ(editor.frame(), nullptr) << "the face's window outlived close";
    module->setParameter(0, 0.65f);
    for (int i = 0; i < 3; ++i) module->dispatch(kEditorIdle);
  }
  OpenEditor again(*module);
  ASSERT_TRUE(again.ok());
  std::string detail;
  EXPECT_TRUE(waitForAmount(again, 0.65f, 3, detail)) << detail;
}

TEST_F(SpatializerEditorTest, ProgramChangesAndStateLoadsMoveTheControls) {
  OpenEditor editor(*module);
  ASSERT_TRUE(editor.ok());
  std::string detail;
  module->setParameter(0, 0.1f);
  ASSERT_TRUE(waitForAmount(editor, 0.1f, 0, detail)) << detail;

  module->dispatch(kSelectProgram, 0, 2);  // program 2 still holds 1.0
  EXPECT_TRUE(waitForAmount(editor, 1.0f, 4, detail)) << detail;
  module->dispatch(kSelectProgram, 0, 0);  // program 0 kept its 0.1
  EXPECT_TRUE(waitForAmount(editor, 0.1f, 0, detail)) << detail;

  std::vector<uint8_t> program(436, 0);
  const float amount = 0.7f;
  std::memcpy(program.data(), &amount, 4);
  std::strcpy(reinterpret_cast<char*>(program.data() + 404), "Loaded");
  module->dispatch(kStateLoad, 1, static_cast<int32_t>(program.size()), program.data());
  EXPECT_TRUE(waitForAmount(editor, 0.7f, 3, detail)) << detail;
}

// A host that sets the amount from its automation thread while the user
// opens and closes the editor: every cycle survives, and the face opened
// afterwards shows the amount that was set last.
TEST_F(SpatializerEditorTest, SurvivesAnotherThreadSettingTheAmountThroughFiftyOpensAndCloses) {
  HostWindow host(337, 222);
  ParameterThread setter(*module);
  EXPECT_EQ(openAndCloseWhileSetting(*module, host, setter, 50), 50);
  setter.stop();
  const float last = setter.lastValue();
  EXPECT_FLOAT_EQ(module->getParameter(0), last);

  OpenEditor editor(*module);
  ASSERT_TRUE(editor.ok());
  std::string detail;
  EXPECT_TRUE(waitForAmount(editor, last, pictureFor(last), detail)) << last << detail;
}

// A value set from another thread is on the face after one idle request;
// nothing but that request (and the window's own messages) runs meanwhile.
TEST_F(SpatializerEditorTest, AValueSetFromAnotherThreadShowsAfterOneIdle) {
  OpenEditor editor(*module);
  ASSERT_TRUE(editor.ok());
  const struct {
    float value;
    int picture;
  } cases[] = {{0.0f, 0}, {0.65f, 3}, {1.0f, 4}, {0.25f, 1}};
  for (const auto& c : cases) {
    std::thread([&] { module->setParameter(0, c.value); }).join();
    module->dispatch(kEditorIdle);
    std::string detail;
    const std::unique_ptr<Picture> expected = expectedFace(c.value, c.picture);
    EXPECT_TRUE(guitest::waitFor([&] { return shows(editor, *expected, detail); }))
        << c.value << detail;
  }
}

TEST_F(SpatializerEditorTest, ControlClickOnTheSliderDrawsTheDefaultAtOnce) {
  module->setParameter(0, 0.0f);
  OpenEditor editor(*module);
  ASSERT_TRUE(editor.ok());
  std::string detail;
  ASSERT_TRUE(waitForAmount(editor, 0.0f, 0, detail)) << detail;
  TestHost::current().clearCalls();

  // Control-click on the handle at the bottom end: the slider's default, 0.5.
  ASSERT_TRUE(controlClickAt(kHostX + kHandleX + kHandleWidth / 2,
                             kHostY + handleTop(0.0f) + kHandleHeight / 2,
                             [&] { return !TestHost::current().callsWithOpcode(kParameterChanged).empty(); }))
      << describeHostCalls(TestHost::current().calls());
  // Read back before any idle request: the click itself drew the slider.
  std::unique_ptr<Picture> now(editor.grab());
  EXPECT_FLOAT_EQ(TestHost::current().callsWithOpcode(kParameterChanged).back().opt, 0.5f);
  EXPECT_TRUE(TestHost::current().callsWithOpcode(kGestureBegin).empty()) << "a reset is no gesture";
  EXPECT_EQ(handleTop(0.5f), 84);
  const int sliderTop = 24, sliderHeight = 150;
  EXPECT_EQ(countDifferences(*now, kHandleX, sliderTop, *expectedFace(0.5f, pictureFor(0.5f)),
                             kHandleX, sliderTop, kHandleWidth, sliderHeight, &detail),
            0)
      << "the handle is drawn at the default by the click itself" << detail;
  EXPECT_TRUE(waitForAmount(editor, 0.5f, pictureFor(0.5f), detail)) << detail;
}

TEST_F(SpatializerEditorTest, DestroyingTheEffectWhileOpenTakesTheFaceAway) {
  OpenEditor editor(*module);
  ASSERT_TRUE(editor.ok());
  expectFaceGoesWithTheEffect(editor);
}

}  // namespace
