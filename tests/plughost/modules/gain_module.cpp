// A module written directly on the plug-in record, without the framework,
// so the host's tests do not depend on any real module. Four inputs, four
// outputs: output c is input c times the gain (2 × the normalized
// parameter), or a marker where the host reported input c unconnected, or a
// fault marker on every output when the host processes before setting the
// rate, the block size and the start, or sends more frames than announced.
// Two programs, state blocks of one program (4 bytes) or the bank (8).
// Built with HOST_TEST_EDITOR it also has a 200 × 100 editor: a bar whose
// red part shows the gain, set by pressing and dragging (a polling loop that
// brackets the change with gesture requests and calls the host's idle).
// Built with HOST_TEST_NONFINITE, output 1 holds NaN and output 2 infinity
// wherever input 0 holds kNonFiniteTrigger. Built with HOST_TEST_NO_DISPATCH
// its record has no dispatch entry, which a host must refuse (no close
// request can reach the module then, so its memory stays: a test module).
// Built with HOST_TEST_MANY_PARAMETERS it announces 70 parameters: the gain
// and 69 without a name, each answering 0.
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "framework/opcodes.h"
#include "framework/plugin_record.h"
#include "tests/plughost/modules/gain_module.h"
#include "tests/support/record_module.h"

namespace {

struct GainModule {
  PluginRecord record;
  HostCallback host = nullptr;
  float amount[2] = {0.5f, 0.25f};  // normalized gain of each program
  char names[2][32] = {"Unity", "Quiet"};
  int32_t program = 0;
  float sampleRate = 0.0f;
  int32_t blockSize = 0;
  bool started = false;
  bool inputConnected[4] = {false, false, false, false};
#ifdef HOST_TEST_EDITOR
  HWND window = nullptr;
#endif

  int32_t ask(int32_t opcode, int32_t index = 0, int32_t value = 0, void* ptr = nullptr,
              float opt = 0.0f) {
    return host(&record, opcode, index, value, ptr, opt);
  }
};

GainModule* owner(PluginRecord* record) { return static_cast<GainModule*>(record->owner); }

#ifdef HOST_TEST_EDITOR
constexpr int kEditorWidth = 200;
constexpr int kEditorHeight = 100;
struct Bounds {
  int16_t top, left, bottom, right;
};
Bounds gBounds = {0, 0, kEditorHeight, kEditorWidth};
const char kEditorClass[] = "HostTestGainEditor";

void paint(GainModule* module, HDC dc) {
  const int split = static_cast<int>(std::lround(module->amount[module->program] * kEditorWidth));
  RECT left = {0, 0, split, kEditorHeight};
  RECT right = {split, 0, kEditorWidth, kEditorHeight};
  HBRUSH red = CreateSolidBrush(RGB(kGainBarRed[0], kGainBarRed[1], kGainBarRed[2]));
  HBRUSH blue = CreateSolidBrush(RGB(kGainBarBlue[0], kGainBarBlue[1], kGainBarBlue[2]));
  FillRect(dc, &left, red);
  FillRect(dc, &right, blue);
  DeleteObject(red);
  DeleteObject(blue);
}

// The press tracks the mouse by polling, the way the toolkit's sliders do.
void track(GainModule* module, HWND window) {
  module->ask(kGestureBegin, 0);
  while (GetAsyncKeyState(VK_LBUTTON) & 0x8000) {
    POINT cursor;
    GetCursorPos(&cursor);
    ScreenToClient(window, &cursor);
    float value = static_cast<float>(cursor.x) / kEditorWidth;
    value = value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
    if (value != module->amount[module->program]) {
      module->amount[module->program] = value;
      module->ask(kParameterChanged, 0, 0, nullptr, value);
      HDC dc = GetDC(window);
      paint(module, dc);
      ReleaseDC(window, dc);
    }
    module->ask(kHostIdle);
    Sleep(1);
  }
  module->ask(kGestureEnd, 0);
}

LRESULT CALLBACK editorProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* module = reinterpret_cast<GainModule*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (module != nullptr && message == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    paint(module, dc);
    EndPaint(window, &ps);
    return 0;
  }
  if (module != nullptr && message == WM_LBUTTONDOWN) {
    track(module, window);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

int32_t openEditor(GainModule* module, HWND parent) {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = editorProcedure;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = kEditorClass;
  RegisterClassA(&windowClass);
  module->window = CreateWindowExA(0, kEditorClass, "Gain", WS_CHILD | WS_VISIBLE, 0, 0, kEditorWidth,
                                   kEditorHeight, parent, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (module->window == nullptr) return 0;
  SetWindowLongPtrA(module->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(module));
  InvalidateRect(module->window, nullptr, FALSE);
  return 1;
}

void closeEditor(GainModule* module) {
  if (module->window != nullptr) DestroyWindow(module->window);
  module->window = nullptr;
}
#endif

int32_t PLUGIN_CALL dispatch(PluginRecord* record, int32_t opcode, int32_t index, int32_t value,
                             void* ptr, float opt) {
  GainModule* m = owner(record);
  char* text = static_cast<char*>(ptr);
  switch (opcode) {
    case kCloseRequest:
      if (m->started) m->ask(kHostVersion, kClosedWhileProcessing);
#ifdef HOST_TEST_EDITOR
      if (m->window != nullptr) m->ask(kHostVersion, kClosedWithEditorOpen);
      closeEditor(m);
#endif
      delete m;
      return 1;
    case kSelectProgram:
      if (value >= 0 && value < 2) m->program = value;
      return 0;
    case kQueryProgram: return m->program;
    case kRenameProgram:
      std::snprintf(m->names[m->program], sizeof(m->names[0]), "%s", text);
      return 0;
    case kQueryProgramName: std::snprintf(text, 32, "%s", m->names[m->program]); return 0;
    case kQueryParameterUnit: std::snprintf(text, 8, "%s", index == 0 ? "x" : ""); return 0;
    case kQueryParameterText:
      std::snprintf(text, 16, "%.3f", index == 0 ? 2.0 * m->amount[m->program] : 0.0);
      return 0;
    case kQueryParameterName: std::snprintf(text, 8, "%s", index == 0 ? "Gain" : ""); return 0;
    case kSampleRateChange: m->sampleRate = opt; return 0;
    case kBlockSizeChange: m->blockSize = value; return 0;
    case kProcessingSwitch:
      m->started = value != 0;
      if (m->started) {
        for (int32_t pin = 0; pin < 4; ++pin) m->inputConnected[pin] = m->ask(kPinConnection, pin, 0) == 0;
        for (int32_t pin = 0; pin < 4; ++pin) m->ask(kPinConnection, pin, 1);
      }
      return 0;
#ifdef HOST_TEST_EDITOR
    case kEditorRectangle: *static_cast<Bounds**>(ptr) = &gBounds; return 1;
    case kEditorOpen: return openEditor(m, static_cast<HWND>(ptr));
    case kEditorClose: closeEditor(m); return 0;
    case kEditorIdle:
      if (m->window != nullptr) InvalidateRect(m->window, nullptr, FALSE);
      return 0;
#endif
    case kIdentityQuery: return kIdentityAnswer;
    case kStateSave:
      if (index != 0) {
        *static_cast<void**>(ptr) = &m->amount[m->program];
        return 4;
      }
      *static_cast<void**>(ptr) = m->amount;
      return 8;
    case kStateLoad:
      if (ptr != nullptr && value == (index != 0 ? 4 : 8)) {
        std::memcpy(index != 0 ? &m->amount[m->program] : m->amount, ptr, value);
      }
      return 0;
    case kCapabilityQuery: return std::strcmp(text, "4in4out") == 0 ? 1 : 0;
    default: return 0;
  }
}

void render(PluginRecord* record, float** inputs, float** outputs, int32_t frames, bool add) {
  GainModule* m = owner(record);
  const bool fault = !m->started || m->sampleRate <= 0.0f || m->blockSize <= 0 || frames > m->blockSize;
  const float gain = 2.0f * m->amount[m->program];
  for (int32_t c = 0; c < 4; ++c) {
    for (int32_t i = 0; i < frames; ++i) {
      const float sample = fault                   ? kFaultMarker
                           : m->inputConnected[c] ? gain * inputs[c][i]
                                                  : kUnconnectedMarker;
      outputs[c][i] = add ? outputs[c][i] + sample : sample;
    }
  }
#ifdef HOST_TEST_NONFINITE
  for (int32_t i = 0; i < frames; ++i) {
    if (fault || !m->inputConnected[0] || inputs[0][i] != kNonFiniteTrigger) continue;
    outputs[1][i] = std::nanf("");
    outputs[2][i] = HUGE_VALF;
  }
#endif
}

void PLUGIN_CALL setParameter(PluginRecord* record, int32_t index, float value) {
  GainModule* m = owner(record);
  if (index == 0) m->amount[m->program] = value;
}

float PLUGIN_CALL getParameter(PluginRecord* record, int32_t index) {
  GainModule* m = owner(record);
  return index == 0 ? m->amount[m->program] : 0.0f;
}

}  // namespace

extern "C" PluginRecord* PLUGIN_CALL gainMain(HostCallback host) {
  if (!record_module::hostAllowsModule(host)) return nullptr;
  GainModule* m = new (std::nothrow) GainModule;
  if (m == nullptr) return nullptr;
  PluginRecord& r = record_module::setUpRecord(
      m->record,
      {dispatch, record_module::accumulating<render>, setParameter, getParameter,
       record_module::replacing<render>},
      m);
#ifdef HOST_TEST_NO_DISPATCH
  r.dispatchEntry = nullptr;
#endif
  r.programCount = 2;
#ifdef HOST_TEST_MANY_PARAMETERS
  r.parameterCount = 70;
#else
  r.parameterCount = 1;
#endif
  r.inputCount = 4;
  r.outputCount = 4;
  r.flagBits = kFlagBit4 | kFlagBit5;
#ifdef HOST_TEST_EDITOR
  r.flagBits |= kFlagHasEditor;
#endif
  r.delay = 7;
  r.pluginId = fourCharCode("HGai");
  r.pluginVersion = 3;
  m->host = host;
  return &r;
}
