// The editors of the two editor modules when the host destroys its window
// before it closes the editor, and the host thread's COM state around a
// module's whole life. Through the real DLLs, their imports of the drop
// target functions counted.
#include <gtest/gtest.h>
#include <ole2.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "framework/opcodes.h"
#include "plughost/validate/import_counter.h"
#include "tests/support/crash_exit.h"
#include "tests/support/module_loader.h"
#include "tests/support/test_host.h"

namespace {

// A crash inside a module ends the program with a failing status, whatever
// the system's debugger would make of it.
const bool kCrashesFail = (endProgramOnCrash(), true);

// The test host as it starts: version 2400, every pin connected (answer 0),
// nothing else. No test here reads the requests, so it keeps none.
const bool kQuietHost = (TestHost::current().setRecording(false), true);

using RegisterFunction = HRESULT(WINAPI*)(HWND, IDropTarget*);
using RevokeFunction = HRESULT(WINAPI*)(HWND);
RegisterFunction gRegister = nullptr;
RevokeFunction gRevoke = nullptr;
std::atomic<long> gRegistered{0};
std::atomic<long> gRevoked{0};

HRESULT WINAPI countedRegister(HWND window, IDropTarget* target) {
  const HRESULT result = gRegister(window, target);
  if (SUCCEEDED(result)) ++gRegistered;
  return result;
}

HRESULT WINAPI countedRevoke(HWND window) {
  const HRESULT result = gRevoke(window);
  if (SUCCEEDED(result)) ++gRevoked;
  return result;
}

// "none", "apartment" or "multithreaded": the calling thread's COM, found by
// asking for an apartment and giving back what that took.
std::string comState() {
  const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (result == RPC_E_CHANGED_MODE) return "multithreaded";
  if (SUCCEEDED(result)) CoUninitialize();
  return result == S_OK ? "none" : "apartment";
}

void drainMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

HWND makeHostWindow() {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = "SurvivalHost";
  RegisterClassA(&windowClass);
  HWND window = CreateWindowExA(0, "SurvivalHost", "host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480,
                                nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  drainMessages();
  return window;
}

class EditorSurvivalTest : public ::testing::TestWithParam<const char*> {};

TEST_P(EditorSurvivalTest, HostWindowDestroyedFirstLeavesNoDropTargetAndTheThreadAsItWas) {
  const std::string before = comState();
  void* library = loadModuleLibrary(distModulePath(GetParam()));
  ASSERT_NE(library, nullptr);
  PluginMain entry = moduleMainOf(library);
  ASSERT_NE(entry, nullptr);
  PluginRecord* record = entry(TestHost::callback);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(comState(), before) << "after main";

  gRegistered = 0;
  gRevoked = 0;
  const void* address = reinterpret_cast<const void*>(record->dispatchEntry);
  gRegister = reinterpret_cast<RegisterFunction>(
      validate::replaceImport(address, "RegisterDragDrop", reinterpret_cast<void*>(countedRegister)));
  gRevoke = reinterpret_cast<RevokeFunction>(
      validate::replaceImport(address, "RevokeDragDrop", reinterpret_cast<void*>(countedRevoke)));
  ASSERT_NE(gRegister, nullptr);
  ASSERT_NE(gRevoke, nullptr);

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    HWND host = makeHostWindow();
    ASSERT_NE(host, nullptr);
    ASSERT_NE(record->dispatchEntry(record, kEditorOpen, 0, 0, host, 0.0f), 0);
    drainMessages();
    EXPECT_NE(GetWindow(host, GW_CHILD), nullptr);
    EXPECT_EQ(gRegistered.load(), round + 1);
    DestroyWindow(host);
    drainMessages();
    record->dispatchEntry(record, kEditorIdle, 0, 0, nullptr, 0.0f);
    record->dispatchEntry(record, kEditorClose, 0, 0, nullptr, 0.0f);
    drainMessages();
    EXPECT_EQ(gRevoked.load(), gRegistered.load()) << "registrations left with OLE";
  }
  record->dispatchEntry(record, kCloseRequest, 0, 0, nullptr, 0.0f);
  FreeLibrary(static_cast<HMODULE>(library));
  EXPECT_EQ(comState(), before) << "after unloading";
}

INSTANTIATE_TEST_SUITE_P(EditorModules, EditorSurvivalTest, ::testing::Values("widener", "spatializer"));

}  // namespace
