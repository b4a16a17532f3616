// A small stereo module written directly on the plug-in record, used only
// by the validator's tests. Built plainly it keeps every rule the validator
// checks: a smoothed gain (one-pole low-pass, then 2 × the parameter), bad
// input taken as silence, subnormal state and output flushed, parameters
// clamped, damaged state blocks refused, silence when it cannot process,
// an editor whose parameter entry only records the value and whose window
// carries a drop target (OLE initialised while it is open, the target
// revoked when the window goes), and a load hook that gives back what the
// C++ runtime took at load. Built with
// one RULE_BREAK_... definition it breaks exactly one rule (see the list
// in tests/validate/CMakeLists.txt).
#include <windows.h>
#include <ole2.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "framework/opcodes.h"
#include "framework/plugin_record.h"
#include "tests/support/record_module.h"

namespace {

#ifdef RULE_BREAK_RENAME_OVERFLOW
constexpr int32_t kPrograms = 3;  // the middle program's name runs into the last one's
#else
constexpr int32_t kPrograms = 2;
#endif
#ifdef RULE_BREAK_RAW_PARAMETER
constexpr int32_t kParameters = 2;  // two handles on the one amount
#else
constexpr int32_t kParameters = 1;
#endif
constexpr uint32_t kStateMagic = 0x56545374u;  // "VTSt"
constexpr int kNameSize = 24;
constexpr int kEditorWidth = 200;
constexpr int kEditorHeight = 100;
const char kEditorClass[] = "RuleModuleEditor";

struct ProgramBlock {
  uint32_t magic;
  float amount;
  char name[kNameSize];
};

// What the editor's controls would be: made at open, destroyed at close.
struct Control {
  float value;
};

struct Module {
  PluginRecord record;
  HostCallback host = nullptr;
  float amount[kPrograms] = {0.5f, 0.25f};
  char names[kPrograms][kNameSize] = {"Unity", "Quiet",
#ifdef RULE_BREAK_RENAME_OVERFLOW
                                      "Soft"
#endif
  };
  int32_t program = 0;
  double rate = 44100.0;
  bool rateValid = false;
  bool started = false;
  bool mono = false;
  double coefficient = 0.0;
  double state[2] = {0.0, 0.0};
  ProgramBlock saved[kPrograms];
  HWND window = nullptr;
  Control* volatile control = nullptr;
  int closes = 0;
  bool silenced = false;           // RULE_BREAK_PARAMETER_POISON
  bool parameterChanged = false;   // RULE_BREAK_AUTOMATION_NAN
  volatile bool processing = false;
  volatile bool switchedWhileProcessing = false;  // RULE_BREAK_THREAD_RACE
  void* reserve = nullptr;         // RULE_BREAK_BAD_RATE_MEMORY
  float* volatile scratch = nullptr;  // RULE_BREAK_SETUP_RACE
  float* blockBuffer = nullptr;    // RULE_BREAK_HUGE_BLOCK
  volatile bool gainMarked = true;  // RULE_BREAK_LOST_WRITE: a change not yet taken
  float takenGain = 0.0f;
  CRITICAL_SECTION lock;           // RULE_BREAK_WAITS_ON_WRITER
  float* volatile setupTable = nullptr;  // RULE_BREAK_CONCURRENT_SETUP
  HANDLE nameHeap = nullptr;       // RULE_BREAK_RENAME_HEAP
  char* nameCopy = nullptr;
  bool oleInitialized = false;
  bool dropTargetRegistered = false;

  int32_t ask(int32_t opcode, int32_t index = 0, int32_t value = 0) {
    return host(&record, opcode, index, value, nullptr, 0.0f);
  }
};

Module* owner(PluginRecord* record) { return static_cast<Module*>(record->owner); }

#ifdef RULE_BREAK_SHARED_STATE
// What the last processing call of any instance left, a start begins from.
double gLeftover[2] = {0.0, 0.0};
#endif

HINSTANCE moduleInstance() {
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&moduleInstance), &module);
  return module;
}

bool finiteInRange(float value) { return value >= 0.0f && value <= 1.0f; }

// ---- editor ----

// Accepts nothing; there only to be registered with OLE.
class DropTarget : public IDropTarget {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDropTarget)) {
      *out = static_cast<IDropTarget*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references)); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&references);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override {
    *effect = DROPEFFECT_NONE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
    *effect = DROPEFFECT_NONE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject*, DWORD, POINTL, DWORD* effect) override {
    *effect = DROPEFFECT_NONE;
    return S_OK;
  }
  virtual ~DropTarget() {}

 private:
  LONG references = 0;
};

void revokeDropTarget(Module* m, HWND window) {
  if (!m->dropTargetRegistered) return;
  // Fails for a window that no longer exists: the registration stays.
  if (SUCCEEDED(RevokeDragDrop(window))) m->dropTargetRegistered = false;
}

struct Bounds {
  int16_t top, left, bottom, right;
};
Bounds gBounds = {0, 0, kEditorHeight, kEditorWidth};

LRESULT CALLBACK editorProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* module = reinterpret_cast<Module*>(GetWindowLongPtrA(window, GWLP_USERDATA));
#ifndef RULE_BREAK_DROP_TARGET_LEFT
  // The host may destroy its window first: the target goes with the window.
  if (module != nullptr && message == WM_DESTROY) revokeDropTarget(module, window);
#endif
  if (module != nullptr && message == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
#ifdef RULE_BREAK_BLANK_EDITOR
    const int split = 0;
    HBRUSH unused = CreateSolidBrush(RGB(60, 60, 60));
    DeleteObject(unused);
#else
    const int split = static_cast<int>(module->amount[module->program] * kEditorWidth);
#endif
    RECT left = {0, 0, split, kEditorHeight};
    RECT right = {split, 0, kEditorWidth, kEditorHeight};
    HBRUSH red = CreateSolidBrush(RGB(200, 40, 40));
    HBRUSH grey = CreateSolidBrush(RGB(60, 60, 60));
    FillRect(dc, &left, red);
    FillRect(dc, &right, grey);
    DeleteObject(red);
    DeleteObject(grey);
    EndPaint(window, &ps);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void closeEditor(Module* m, bool fromHost = false) {
  (void)fromHost;
#ifdef RULE_BREAK_CLOSE_LEAK
  // Every tenth close forgets the window instead of destroying it.
  if (fromHost && ++m->closes % 10 == 0) m->window = nullptr;
#endif
  if (m->window != nullptr) {
    revokeDropTarget(m, m->window);
    DestroyWindow(m->window);
  }
  m->window = nullptr;
  if (m->oleInitialized) OleUninitialize();
  m->oleInitialized = false;
  Control* control = m->control;
  if (control == nullptr) return;
#ifdef RULE_BREAK_EDITOR_CLOSE_RACE
  // The controls go first and the pointer later: a parameter change from
  // another thread in between writes to freed memory.
  VirtualFree(control, 0, MEM_RELEASE);
  Sleep(5);
  m->control = nullptr;
#else
  m->control = nullptr;
  VirtualFree(control, 0, MEM_RELEASE);
#endif
}

int32_t openEditor(Module* m, HWND parent) {
#ifdef RULE_BREAK_SECOND_OPEN
  m->window = nullptr;  // a second open loses the first window
#endif
  closeEditor(m);
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = editorProcedure;
  windowClass.hInstance = moduleInstance();
  windowClass.lpszClassName = kEditorClass;
  RegisterClassA(&windowClass);
#ifdef RULE_BREAK_RECTANGLE
  const int width = kEditorWidth + 10;  // not the size the rectangle reports
#else
  const int width = kEditorWidth;
#endif
  m->window = CreateWindowExA(0, kEditorClass, "Rule", WS_CHILD | WS_VISIBLE, 0, 0, width, kEditorHeight, parent,
                              nullptr, moduleInstance(), nullptr);
  if (m->window == nullptr) return 0;
  SetWindowLongPtrA(m->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(m));
  m->oleInitialized = SUCCEEDED(OleInitialize(nullptr));
  if (DropTarget* target = new (std::nothrow) DropTarget) {
    target->AddRef();
    m->dropTargetRegistered = SUCCEEDED(RegisterDragDrop(m->window, target));
    target->Release();
  }
  auto* control = static_cast<Control*>(VirtualAlloc(nullptr, sizeof(Control), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  if (control != nullptr) control->value = m->amount[m->program];
  m->control = control;
  InvalidateRect(m->window, nullptr, FALSE);
  return 1;
}

// ---- set-up and processing ----

#ifdef RULE_BREAK_SETUP_RACE
constexpr int32_t kScratchFrames = 1 << 16;

// Every set-up replaces the processing buffer: the old one goes first and
// the new one comes later, so a call in between works in freed memory.
void replaceScratch(Module* m) {
  float* old = m->scratch;
  if (old != nullptr) VirtualFree(old, 0, MEM_RELEASE);
  Sleep(1);
  m->scratch = static_cast<float*>(
      VirtualAlloc(nullptr, sizeof(float) * kScratchFrames, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
}
#endif

#ifdef RULE_BREAK_CONCURRENT_SETUP
constexpr int32_t kSetupTableFrames = 1 << 16;

// Every set-up builds a table from the one before and then frees that one:
// fine for one set-up thread, but of two at once one frees the table the
// other is still reading.
void rebuildSetupTable(Module* m) {
  float* old = m->setupTable;
  auto* fresh = static_cast<float*>(
      VirtualAlloc(nullptr, sizeof(float) * kSetupTableFrames, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  if (fresh == nullptr) return;
  for (int32_t i = 0; i < kSetupTableFrames; ++i) fresh[i] = old != nullptr ? 0.5f * old[i] + 1.0f : 0.0f;
  m->setupTable = fresh;
  if (old != nullptr) VirtualFree(old, 0, MEM_RELEASE);
}
#endif

#ifdef RULE_BREAK_HUGE_BLOCK
// A buffer of the announced block size: the array new throws for 2^29
// floats and more, and nothing catches it.
void sizeBlockBuffer(Module* m, int32_t frames) {
  delete[] m->blockBuffer;
  m->blockBuffer = nullptr;
  if (frames > 0) m->blockBuffer = new (std::nothrow) float[frames];
}
#endif

void updateSetup(Module* m) {
  m->rateValid = std::isfinite(m->rate) && m->rate >= 1.0;
#ifdef RULE_BREAK_UNSTABLE_LOW_RATE
  // A coefficient without its exponential: unstable below about 4000 Hz.
  if (m->rateValid) m->coefficient = 2.0 * 3.141592653589793 * 2000.0 / m->rate;
#else
  if (m->rateValid) m->coefficient = 1.0 - std::exp(-2.0 * 3.141592653589793 * 2000.0 / m->rate);
#endif
#ifdef RULE_BREAK_BAD_RATE_MEMORY
  // A rate that is not finite sizes a buffer by the largest integer.
  if (m->reserve != nullptr) VirtualFree(m->reserve, 0, MEM_RELEASE);
  m->reserve = std::isfinite(m->rate) ? nullptr
                                      : VirtualAlloc(nullptr, 64 << 20, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
#endif
}

void render(PluginRecord* record, float** inputs, float** outputs, int32_t frames, bool add) {
  Module* m = owner(record);
#ifdef RULE_BREAK_WAITS_ON_WRITER
  // The call shares one lock with the parameter writes, which hold it long.
  struct Held {
    CRITICAL_SECTION* lock;
    ~Held() { LeaveCriticalSection(lock); }
  } held{&m->lock};
  EnterCriticalSection(&m->lock);
#endif
#ifdef RULE_BREAK_MXCSR
  // Flush-to-zero and denormals-are-zero switched on and left on.
  uint32_t mxcsr = 0;
  __asm__ __volatile__("stmxcsr %0" : "=m"(mxcsr));
  mxcsr |= 0x8040u;
  __asm__ __volatile__("ldmxcsr %0" : : "m"(mxcsr));
#endif
#ifdef RULE_BREAK_ALLOCATES
  float* volatile scratch = new float[frames + 1];
  scratch[0] = 0.0f;
  delete[] scratch;
#endif
#ifdef RULE_BREAK_WAITS
  Sleep(0);
#endif
#ifdef RULE_BREAK_FILE_IO
  OutputDebugStringA("rule module: processing\n");
#endif
  if (!m->started || !m->rateValid) {
#ifndef RULE_BREAK_UNWRITTEN
    if (!add) {
      for (int32_t c = 0; c < 2; ++c) std::memset(outputs[c], 0, sizeof(float) * (frames > 0 ? frames : 0));
    }
#endif
#ifdef RULE_BREAK_UNPREPARED_ADD_CLEARS
    // An accumulating call that cannot process clears its first output, as
    // if it were a replacing one.
    if (add) std::memset(outputs[0], 0, sizeof(float) * (frames > 0 ? frames : 0));
#endif
    return;
  }
  m->processing = true;
#ifdef RULE_BREAK_SETUP_RACE
  float* scratch = m->scratch;
  if (scratch != nullptr) {
    for (int32_t i = 0; i < frames; ++i) scratch[i & (kScratchFrames - 1)] = inputs[0][i];
  }
#endif
#ifdef RULE_BREAK_LOST_WRITE
  // The changed gain is taken as the call begins and its mark cleared as it
  // ends: a write during the call finds the mark still set, and its value
  // is never taken.
  if (m->gainMarked) m->takenGain = 2.0f * m->amount[m->program];
  const float gain = m->takenGain;
#else
  const float gain = 2.0f * m->amount[m->program];
#endif
  const double k = m->coefficient;
  bool broken = false;
#ifdef RULE_BREAK_AUTOMATION_NAN
  // A parameter change just before a short call divides by zero.
  broken = m->parameterChanged && frames < 100;
#endif
  m->parameterChanged = false;
  for (int32_t c = 0; c < 2; ++c) {
    const float* in = inputs[m->mono ? 0 : c];
    float* out = outputs[c];
    double y = m->state[c];
    for (int32_t i = 0; i < frames; ++i) {
      float x = in[i];
#ifndef RULE_BREAK_STAYS_POISONED
      if (!std::isfinite(x)) x = 0.0f;
#endif
      y += k * (static_cast<double>(x) - y);
      if (std::fabs(y) < 1e-30) y = 0.0;
      float sample = static_cast<float>(gain * y);
#ifdef RULE_BREAK_CALL_SIZE
      // A fade-in at the start of every call.
      if (i < 8) sample *= static_cast<float>(i + 1) / 8.0f;
#endif
      if (std::fabs(sample) < FLT_MIN) sample = 0.0f;
#ifdef RULE_BREAK_STAYS_POISONED
      if (!std::isfinite(sample)) sample = 0.0f;
#endif
#ifdef RULE_BREAK_NAN_AFTER_NAN
      if (std::isnan(in[i])) sample = in[i];
#endif
#ifdef RULE_BREAK_SUBNORMAL_OUTPUT
      // Silence comes out as the smallest float at the usual rates.
      if (sample == 0.0f && x == 0.0f && m->rate >= 8000.0) sample = 1e-45f;
#endif
#ifdef RULE_BREAK_PARAMETER_POISON
      if (m->silenced) sample = 0.0f;
#endif
      if (broken || m->switchedWhileProcessing) sample = std::numeric_limits<float>::quiet_NaN();
#ifdef RULE_BREAK_ACCUMULATE_REPLACES
      out[i] = sample;
#else
      out[i] = add ? out[i] + sample : sample;
#endif
    }
    m->state[c] = y;
#ifdef RULE_BREAK_SHARED_STATE
    if (std::fabs(y) > 1e-6) gLeftover[c] = y * 1e-3;
#endif
#ifdef RULE_BREAK_WRITE_PAST_END
    if (!add) out[frames] = 0.0f;
#endif
  }
  m->processing = false;
  m->switchedWhileProcessing = false;
#ifdef RULE_BREAK_LOST_WRITE
  m->gainMarked = false;
#endif
#ifdef RULE_BREAK_CHANGES_INPUT
  if (frames > 0 && inputs[0] != outputs[0]) inputs[0][0] = 0.0f;
#endif
#ifdef RULE_BREAK_CHANGES_POINTERS
  outputs[1] = outputs[0];
#endif
}

void PLUGIN_CALL setParameter(PluginRecord* record, int32_t index, float value) {
  Module* m = owner(record);
#ifdef RULE_BREAK_PARAMETER_POISON
  if (index == 0 && !std::isfinite(value)) m->silenced = true;  // and stays silent
#endif
  if (index < 0 || index >= kParameters) return;
#ifdef RULE_BREAK_RAW_PARAMETER
  const bool raw = index == 1;  // the second handle takes any value as it comes
#else
  const bool raw = false;
#endif
  if (!raw) {
    if (!std::isfinite(value)) return;
    value = value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
  }
  m->parameterChanged = true;
#ifdef RULE_BREAK_WAITS_ON_WRITER
  // A write takes the processing lock and keeps it for 30 ms. Then it
  // lets a waiting call in: a critical section is not fair, and a writer
  // that takes it again at once could keep processing out for good, which
  // would hang every check with a writing thread, not only fail the one
  // about waits.
  EnterCriticalSection(&m->lock);
  Sleep(30);
  m->amount[m->program] = value;
  LeaveCriticalSection(&m->lock);
  Sleep(1);
#else
  m->amount[m->program] = value;
#endif
  m->gainMarked = true;
  Control* control = m->control;
  if (control != nullptr) {
#ifdef RULE_BREAK_EDITOR_CLOSE_RACE
    control = m->control;  // read again: the close may be under way
    if (control != nullptr) control->value = value;
#endif
  }
  // The editor repaints on the host's idle call. Repainting from here would
  // send every change from a host's automation thread through the window
  // system, and a host that sets parameters in a tight loop would keep the
  // editor's own thread waiting for it.
}

float PLUGIN_CALL getParameter(PluginRecord* record, int32_t index) {
  Module* m = owner(record);
  return index >= 0 && index < kParameters ? m->amount[m->program] : 0.0f;
}

// ---- state ----

void saveProgram(Module* m, int32_t p, ProgramBlock& block) {
  std::memset(&block, 0, sizeof(block));
  block.magic = kStateMagic;
  block.amount = m->amount[p];
  std::memcpy(block.name, m->names[p], kNameSize);
}

bool validProgram(const ProgramBlock& block) {
  return block.magic == kStateMagic && finiteInRange(block.amount) && std::memchr(block.name, 0, kNameSize) != nullptr;
}

void loadProgram(Module* m, int32_t p, const ProgramBlock& block, bool preset) {
  m->amount[p] = block.amount;
#ifdef RULE_BREAK_STATE_ROUND_TRIP
  // A single program's amount is taken in steps of 1/100: what is saved
  // again differs.
  if (preset) m->amount[p] = std::floor(block.amount * 100.0f) / 100.0f;
#elif defined(RULE_BREAK_BANK_ROUND_TRIP)
  // The same for the amounts of a bank.
  if (!preset) m->amount[p] = std::floor(block.amount * 100.0f) / 100.0f;
#else
  (void)preset;
#endif
  std::memcpy(m->names[p], block.name, kNameSize);
}

#if defined(RULE_BREAK_CRASH_ON_STATE)
// Trusts the block: the name is found through its first word. A function
// of its own, never inlined, so that the test can find the crash's offset
// in it through the symbols kept beside the stripped module.
__attribute__((noinline)) int32_t trustedStateBlock(uint32_t magic) {
  volatile const char* name = reinterpret_cast<const char*>(static_cast<uintptr_t>(magic & 0xFFFFu));
  return name[0];
}
#elif defined(RULE_BREAK_CALL_FROM_STATE)
// Trusts the block: its first word is taken for a handler and called, so
// the crash lies outside every module and only the return address on the
// stack leads back here.
__attribute__((noinline)) int32_t trustedStateBlock(uint32_t magic) {
  using Handler = int32_t (*)();
  Handler volatile handler = reinterpret_cast<Handler>(static_cast<uintptr_t>(magic & 0xFFFFu));
  return handler() + 1;
}
#elif defined(RULE_BREAK_RAISE_ON_STATE)
// Trusts the block and gives up on it the way a module built with another
// compiler leaves a call by a throw: an exception of its own code, with the
// three parameters such a throw carries.
__attribute__((noinline)) int32_t trustedStateBlock(uint32_t magic) {
  const ULONG_PTR information[3] = {0x19930520u, magic, 0};
  RaiseException(0xE06D7363u, EXCEPTION_NONCONTINUABLE, 3, information);
  return 0;
}
#endif

int32_t loadState(Module* m, const void* data, int32_t size, bool preset) {
  const int32_t expected = static_cast<int32_t>(sizeof(ProgramBlock)) * (preset ? 1 : kPrograms);
#if defined(RULE_BREAK_CRASH_ON_STATE) || defined(RULE_BREAK_CALL_FROM_STATE) || defined(RULE_BREAK_RAISE_ON_STATE)
  if (data != nullptr && size >= 4) {
    const uint32_t magic = *static_cast<const uint32_t*>(data);
    if (magic != kStateMagic) return trustedStateBlock(magic);
  }
#endif
  if (data == nullptr || size != expected) return 0;
  const auto* blocks = static_cast<const ProgramBlock*>(data);
  for (int32_t i = 0; i < (preset ? 1 : kPrograms); ++i) {
    if (!validProgram(blocks[i])) return 0;
  }
  if (preset) {
    loadProgram(m, m->program, blocks[0], true);
  } else {
    for (int32_t p = 0; p < kPrograms; ++p) loadProgram(m, p, blocks[p], false);
  }
  m->gainMarked = true;
  return 1;
}

// ---- requests ----

int32_t PLUGIN_CALL dispatch(PluginRecord* record, int32_t opcode, int32_t index, int32_t value, void* ptr,
                             float opt) {
  Module* m = owner(record);
  char* text = static_cast<char*>(ptr);
  switch (opcode) {
    case kCloseRequest:
#ifndef RULE_BREAK_DESTROY_LEAK
      closeEditor(m);
#else
      // Destroyed with the editor open: the window stays, without its module.
      if (m->window != nullptr) SetWindowLongPtrA(m->window, GWLP_USERDATA, 0);
#endif
#ifdef RULE_BREAK_SETUP_RACE
      if (m->scratch != nullptr) VirtualFree(m->scratch, 0, MEM_RELEASE);
#endif
      if (m->setupTable != nullptr) VirtualFree(m->setupTable, 0, MEM_RELEASE);
      DeleteCriticalSection(&m->lock);
      delete[] m->blockBuffer;
      if (m->nameHeap != nullptr) HeapDestroy(m->nameHeap);
      delete m;
      return 1;
    case kSelectProgram:
#ifdef RULE_BREAK_SELECT_CLAMPS
      value = value < 0 ? 0 : value >= kPrograms ? kPrograms - 1 : value;
#endif
#ifdef RULE_BREAK_THREAD_RACE
      // A program change while a call runs spoils that call.
      if (m->processing) m->switchedWhileProcessing = true;
#endif
      if (value >= 0 && value < kPrograms) m->program = value;
      m->gainMarked = true;
      return 0;
    case kQueryProgram: return m->program;
    case kRenameProgram:
#ifdef RULE_BREAK_RENAME_HEAP
      // A copy of the new name in a heap block of the name's size, copied
      // whole: a longer name runs into the record of the block after it.
      if (text != nullptr && m->nameHeap == nullptr) {
        m->nameHeap = HeapCreate(0, 0, 0);
        if (m->nameHeap != nullptr) {
          m->nameCopy = static_cast<char*>(HeapAlloc(m->nameHeap, 0, kNameSize));
          HeapAlloc(m->nameHeap, 0, 4 * kNameSize);
        }
      }
      if (text != nullptr && m->nameCopy != nullptr) {
        std::memcpy(m->nameCopy, text, std::min<std::size_t>(std::strlen(text) + 1, 4 * kNameSize));
      }
#endif
#ifdef RULE_BREAK_RENAME_OVERFLOW
      // Room for two names: a program's name runs into the next one's.
      if (text != nullptr) {
        std::snprintf(m->names[m->program], (m->program + 1 < kPrograms ? 2 : 1) * kNameSize, "%s", text);
      }
#else
      if (text != nullptr) std::snprintf(m->names[m->program], kNameSize, "%s", text);
#endif
      return 0;
    case kQueryProgramName: std::snprintf(text, kNameSize, "%s", m->names[m->program]); return 0;
    case kQueryParameterUnit:
#ifdef RULE_BREAK_UNTERMINATED_TEXT
      std::memcpy(text, "xxxxxxxx", 8);
#elif defined(RULE_BREAK_LONG_TEXT)
      // 256 characters: the terminator lands just past a 256-byte buffer.
      std::memset(text, 'x', 256);
      text[256] = '\0';
#else
      std::snprintf(text, 9, "%s", index >= 0 && index < kParameters ? "x" : "");
#endif
      return 0;
    case kQueryParameterText:
#ifdef RULE_BREAK_HANGS
      // Never answers for one value.
      while (m->amount[m->program] == 0.75f) Sleep(100);
#endif
      std::snprintf(text, 9, "%.3f", index >= 0 && index < kParameters ? 2.0 * m->amount[m->program] : 0.0);
      return 0;
    case kQueryParameterName: std::snprintf(text, 9, "%s", index == 0 ? "Gain" : index == 1 ? "Trim" : ""); return 0;
    case kSampleRateChange:
      m->rate = opt;
      updateSetup(m);
#ifdef RULE_BREAK_SETUP_RACE
      replaceScratch(m);
#endif
#ifdef RULE_BREAK_CONCURRENT_SETUP
      rebuildSetupTable(m);
#endif
      return 0;
    case kBlockSizeChange:
#ifdef RULE_BREAK_SETUP_RACE
      replaceScratch(m);
#endif
#ifdef RULE_BREAK_CONCURRENT_SETUP
      rebuildSetupTable(m);
#endif
#ifdef RULE_BREAK_HUGE_BLOCK
      sizeBlockBuffer(m, value);
#endif
      return 0;
    case kProcessingSwitch:
#ifdef RULE_BREAK_SETUP_RACE
      replaceScratch(m);
#endif
#ifdef RULE_BREAK_CONCURRENT_SETUP
      rebuildSetupTable(m);
#endif
      m->started = value != 0;
      m->gainMarked = true;
      if (m->started) {
        m->ask(kPinConnection, 0, 0);
        m->mono = m->ask(kPinConnection, 1, 0) != 0;
        m->state[0] = m->state[1] = 0.0;
#ifdef RULE_BREAK_SHARED_STATE
        m->state[0] = gLeftover[0];
        m->state[1] = gLeftover[1];
#endif
      }
      return 0;
    case kEditorRectangle: *static_cast<Bounds**>(ptr) = &gBounds; return 1;
    case kEditorOpen: return openEditor(m, static_cast<HWND>(ptr));
    case kEditorClose: closeEditor(m, true); return 0;
    case kEditorIdle:
      if (m->window != nullptr) InvalidateRect(m->window, nullptr, FALSE);
      return 0;
#ifdef RULE_BREAK_IDENTITY
    case kIdentityQuery: return 0;
#else
    case kIdentityQuery: return kIdentityAnswer;
#endif
    case kStateSave:
      if (index != 0) {
        saveProgram(m, m->program, m->saved[0]);
        *static_cast<void**>(ptr) = m->saved;
        return static_cast<int32_t>(sizeof(ProgramBlock));
      }
      for (int32_t p = 0; p < kPrograms; ++p) saveProgram(m, p, m->saved[p]);
#ifdef RULE_BREAK_NULL_BANK
      // Answers the bank's size but no block.
      *static_cast<void**>(ptr) = nullptr;
#else
      *static_cast<void**>(ptr) = m->saved;
#endif
      return static_cast<int32_t>(sizeof(m->saved));
    case kStateLoad: return loadState(m, ptr, value, index != 0);
    default: return 0;
  }
}

}  // namespace

namespace __gnu_cxx {
void __freeres() noexcept;  // the C++ runtime's emergency exception memory
}  // namespace __gnu_cxx

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
#ifdef RULE_BREAK_RELOAD_LEAK
  // A thread-local slot taken at every load and never given back.
  if (reason == DLL_PROCESS_ATTACH) TlsAlloc();
#endif
  // Unloaded while the process goes on: the runtime's block goes back too.
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) __gnu_cxx::__freeres();
  return TRUE;
}

extern "C" PluginRecord* PLUGIN_CALL ruleMain(HostCallback host) {
#ifdef RULE_BREAK_HOST_VERSION
  if (host == nullptr) return nullptr;
  host(nullptr, kHostVersion, 0, 0, nullptr, 0.0f);  // whatever the answer
#else
  if (!record_module::hostAllowsModule(host)) return nullptr;
#endif
  Module* m = new (std::nothrow) Module;
  if (m == nullptr) return nullptr;
  InitializeCriticalSection(&m->lock);
#ifdef RULE_BREAK_OLE_AT_MAIN
  // OLE for the editor, initialised at creation on whatever thread calls
  // main, and never given back.
  OleInitialize(nullptr);
#endif
  PluginRecord& r = record_module::setUpRecord(
      m->record,
      {dispatch, record_module::accumulating<render>, setParameter, getParameter,
       record_module::replacing<render>},
      m);
  r.programCount = kPrograms;
  r.parameterCount = kParameters;
  r.inputCount = 2;
  r.outputCount = 2;
#ifdef RULE_BREAK_EDITOR_FLAG
  r.flagBits = kFlagBit4 | kFlagBit5;  // an editor rectangle, but no editor flag
#else
  r.flagBits = kFlagHasEditor | kFlagBit4 | kFlagBit5;
#endif
  r.pluginId = fourCharCode("VRul");
  r.pluginVersion = 1;
  m->host = host;
  return &r;
}

#ifdef RULE_BREAK_EXTRA_EXPORT
// A second export beside main.
extern "C" __declspec(dllexport) int PLUGIN_CALL ruleExtra() { return 1; }
#endif
