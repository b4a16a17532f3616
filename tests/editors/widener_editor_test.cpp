// The widener's editor through the real module: what it shows for an amount
// (read back from its window and compared with pictures made from the
// module's own bitmaps), real drags and typing, the about page, and the
// editor's life around the host's requests.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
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
constexpr Rgb kWhite = {255, 255, 255};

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

class WidenerEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clearHostCalls();
    onHostIdle = nullptr;
    module.reset(new Module("widener"));
    ASSERT_TRUE(module->loaded()) << "dist/widener.dll did not load";
    for (int id : {kFace, kAbout, kBox, kHandle}) {
      bitmaps[id - kFace].reset(resourcePicture(module->library(), id));
      ASSERT_TRUE(bitmaps[id - kFace]) << "no bitmap resource " << id;
    }
  }

  void TearDown() override {
    onHostIdle = nullptr;
    sendLeftUp();
    module.reset();
  }

  Picture& bitmap(int id) { return *bitmaps[id - kFace]; }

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
    Picture& about = bitmap(kAbout);
    std::unique_ptr<Picture> p(new Picture(about.width(), about.height()));
    p->copyFrom(about, 0, 0, about.width(), about.height(), 0, 0);
    drawCentredText(*p, " Version 1.1.0.0", kVersionRect, kVersionFontHeight, kWhite);
    return p;
  }

  // Whether the window shows `expected` everywhere; if not, `detail` says
  // where it differs.
  static bool shows(OpenEditor& editor, const Picture& expected, std::string& detail) {
    std::unique_ptr<Picture> shown(editor.grab());
    detail.clear();
    return countDifferences(*shown, 0, 0, expected, 0, 0, expected.width(), expected.height(),
                            &detail) == 0;
  }

  bool waitForPicture(OpenEditor& editor, const Picture& expected, std::string& detail) {
    return waitFor([&] { return shows(editor, expected, detail); }, module.get());
  }

  bool waitForAmount(OpenEditor& editor, float v, const std::string& text, std::string& detail) {
    return waitForPicture(editor, *expectedFace(v, text), detail);
  }

  std::unique_ptr<Module> module;
  std::unique_ptr<Picture> bitmaps[4];
};

TEST_F(WidenerEditorTest, ReportsTheEditorAndTheFaceSizes) {
  EXPECT_EQ(module->record()->flagBits, 0x31u);
  EditorRectangle* r = nullptr;
  ASSERT_EQ(module->dispatch(kEditorRectangle, 0, 0, &r), 1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->top, 0);
  EXPECT_EQ(r->left, 0);
  EXPECT_EQ(r->bottom, 153);
  EXPECT_EQ(r->right, 301);
  const struct {
    int id, width, height;
  } sizes[] = {{kFace, 301, 153}, {kAbout, 301, 153}, {kBox, 60, 16}, {kHandle, 30, 20}};
  for (const auto& s : sizes) {
    EXPECT_EQ(bitmap(s.id).width(), s.width) << s.id;
    EXPECT_EQ(bitmap(s.id).height(), s.height) << s.id;
  }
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
  clearHostCalls();

  // From the handle's middle to the right, one step per host idle request,
  // then release. A cursor at frame x maps to (x - 43) / 216.
  const int y = kHostY + kHandleTop + kHandleHeight / 2;
  const std::vector<int> path = {170, 190, 205};
  size_t step = 0;
  int followChecks = 0;
  std::string followFailure;
  onHostIdle = [&] {
    // The box (and the handle) must already show the latest reported value.
    const std::vector<HostCall> changes = callsWithOpcode(kParameterChanged);
    if (!changes.empty()) {
      const float v = changes.back().opt;
      std::unique_ptr<Picture> shown(editor.grab());
      std::unique_ptr<Picture> expected = expectedFace(v, boxText(v));
      std::string where;
      if (countDifferences(*shown, 0, 0, *expected, 0, 0, expected->width(), expected->height(),
                           &where) != 0 &&
          followFailure.empty()) {
        followFailure = "at value " + std::to_string(v) + ":" + where;
      }
      ++followChecks;
    }
    if (step < path.size()) {
      sendMoveTo(kHostX + path[step++], y);
    } else if (step == path.size()) {
      ++step;
      sendLeftUp();
    }
  };
  ASSERT_TRUE(sendMoveTo(kHostX + handleLeft(0.5f) + kHandleWidth / 2, y));
  sendLeftDown();
  ASSERT_TRUE(waitFor([&] { return callsWithOpcode(kGestureEnd).size() == 1; }, module.get()));
  onHostIdle = nullptr;

  // Exactly one begin and one end, both for parameter 0, with the changes
  // of parameter 0 between them.
  const std::vector<HostCall>& calls = hostCalls();
  int begins = 0, ends = 0, changesInside = 0, changesOutside = 0;
  bool inside = false;
  for (const HostCall& c : calls) {
    if (c.opcode == kGestureBegin) {
      ++begins;
      EXPECT_EQ(c.index, 0);
      inside = true;
    } else if (c.opcode == kGestureEnd) {
      ++ends;
      EXPECT_EQ(c.index, 0);
      inside = false;
    } else if (c.opcode == kParameterChanged) {
      EXPECT_EQ(c.index, 0);
      ++(inside ? changesInside : changesOutside);
    }
  }
  EXPECT_EQ(begins, 1);
  EXPECT_EQ(ends, 1);
  EXPECT_GE(changesInside, 2);
  EXPECT_EQ(changesOutside, 0);
  EXPECT_GE(followChecks, 1);
  EXPECT_TRUE(followFailure.empty()) << followFailure;

  std::string reported;
  for (const HostCall& c : hostCalls()) {
    reported += " " + std::to_string(c.opcode) + ":" + std::to_string(c.index);
    if (c.opcode == kParameterChanged) reported += "=" + std::to_string(c.opt);
  }
  SCOPED_TRACE("host calls:" + reported);
  // Released at x 205: (205 - 43) / 216 = 0.75, plain 50.
  EXPECT_FLOAT_EQ(callsWithOpcode(kParameterChanged).back().opt, 0.75f);
  EXPECT_FLOAT_EQ(module->getParameter(0), 0.75f);
  EXPECT_TRUE(waitForAmount(editor, 0.75f, "50", detail)) << detail;
}

TEST_F(WidenerEditorTest, TypingFiftyAndEnterReportsThreeQuartersAndMovesTheSlider) {
  OpenEditor editor(*module);
  ASSERT_TRUE(editor.ok());
  std::string detail;
  ASSERT_TRUE(waitForAmount(editor, 0.5f, "0", detail)) << detail;
  clearHostCalls();

  HWND field = nullptr;
  ASSERT_TRUE(pressAt(kHostX + kBoxCentre.x, kHostY + kBoxCentre.y, [&] {
    field = FindWindowExA(editor.frame(), nullptr, "EDIT", nullptr);
    return field != nullptr && GetFocus() == field;
  })) << "no edit field took the focus";
  sendKey('5');
  sendKey('0');
  sendKey(VK_RETURN);
  ASSERT_TRUE(waitFor([&] { return !callsWithOpcode(kParameterChanged).empty(); }, module.get()));

  const std::vector<HostCall> changes = callsWithOpcode(kParameterChanged);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].index, 0);
  EXPECT_FLOAT_EQ(changes[0].opt, 0.75f);
  EXPECT_TRUE(callsWithOpcode(kGestureBegin).empty());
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
  clearHostCalls();

  std::unique_ptr<Picture> about = expectedAbout(), face = expectedFace(0.25f, "-50");
  EXPECT_TRUE(pressAt(
      kHostX + kAboutCentre.x, kHostY + kAboutCentre.y,
      [&] { return shows(editor, *about, detail); }, module.get()))
      << detail;

  // Anywhere on the page closes it; the face comes back in full.
  EXPECT_TRUE(pressAt(
      kHostX + 60, kHostY + 40, [&] { return shows(editor, *face, detail); }, module.get()))
      << detail;
  EXPECT_TRUE(waitForPicture(editor, *face, detail)) << detail;

  EXPECT_TRUE(callsWithOpcode(kParameterChanged).empty());
  EXPECT_TRUE(callsWithOpcode(kGestureBegin).empty());
  EXPECT_FLOAT_EQ(module->getParameter(0), 0.25f);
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

TEST_F(WidenerEditorTest, DestroyingTheEffectWhileOpenTakesTheFaceAway) {
  OpenEditor editor(*module);
  ASSERT_TRUE(editor.ok());
  HWND frame = editor.frame();
  module->destroyEffect();
  EXPECT_FALSE(IsWindow(frame));
  // The host window lives on and repaints without the face.
  InvalidateRect(editor.host(), nullptr, TRUE);
  UpdateWindow(editor.host());
  pumpMessages();
  EXPECT_TRUE(IsWindow(editor.host()));
  EXPECT_EQ(editor.frame(), nullptr);
}

}  // namespace
