// The framework's own test module: an extended effect that overrides only
// what every effect must supply, so a host sees the framework's defaults.
// Request 50 with a probe record runs one framework operation for tests.
#include <cstring>
#include <new>

#include "framework/effect_ex.h"
#include "framework/module_entry.h"
#include "framework/opcodes.h"
#include "tests/framework/test_probe.h"

namespace {

// An editor that answers only requests 59 and 60 itself and leaves everything else to Editor. Both
// overrides go through remember, which copies the event and its request number into the probe, so
// a test can see from outside what reached the editor.
class RecordingEditor : public Editor {
 public:
  RecordingEditor(Effect* effect, TestProbe* probe) : Editor(effect), probe_(probe) {}
  int32_t editorRequest59(EditorEventRecord& event) override { return remember(59, event); }
  int32_t editorRequest60(EditorEventRecord& event) override { return remember(60, event); }
  // Borrowed, never freed here. It is written on each later event, so the probe must outlive the
  // editor; null turns recording off.
  TestProbe* probe_;

 private:
  int32_t remember(int32_t request, const EditorEventRecord& event) {
    if (probe_ != nullptr) {
      probe_->lastEvent = event;
      probe_->lastEventRequest = request;
    }
    // The answer names the request, so a test can tell which override ran: 59 gives 159 and 60
    // gives 160, with or without a probe.
    return 100 + request;
  }
};

class TestEffect : public EffectEx {
 public:
  explicit TestEffect(HostCallback host) : EffectEx(host, 2, 3) {}
  void processAccumulate(float**, float**, int32_t) override {}

  // The way in for tests. A null pointer or a record without the expected magic falls through to
  // the framework's own handler, so ordinary callers still see the default answer. With a probe, 1
  // means only that it was recognised; the operation's own outcome is in probe->result, even when
  // that is -1 for an unknown operation.
  int32_t handleRequest50(int32_t index, int32_t value, void* ptr, float opt) override {
    TestProbe* probe = static_cast<TestProbe*>(ptr);
    if (probe == nullptr || probe->magic != kProbeMagic) {
      return EffectEx::handleRequest50(index, value, ptr, opt);
    }
    probe->result = run(*probe);
    return 1;
  }

 private:
  int32_t run(TestProbe& probe) {
    const int32_t* a = probe.args;
    switch (probe.operation) {
      case kProbeHostRequest: return sendHostRequest(probe);
      case kProbeFloatText: floatText(probe.x, probe.text); return 0;
      case kProbeIntegerText: integerText(a[0], probe.text); return 0;
      case kProbeDecibelText: decibelText(probe.x, probe.text); return 0;
      case kProbeHertzText: hertzText(probe.x, probe.text); return 0;
      case kProbeMillisecondText: millisecondText(probe.x, probe.text); return 0;
      // The old editor is deleted before the pointer to it is cleared, so args[0] of 0 leaves the
      // effect with none. The new editor is not stored here: the effect can learn of it only
      // through the Editor constructor, which receives this.
      case kProbeAttachEditor:
        delete editor;
        attachEditor(nullptr);
        if (a[0] != 0) new RecordingEditor(this, &probe);
        return 0;
      case kProbeSetFlagBit8: setFlagBit8(a[0] != 0); return 0;
      case kProbeSetParameterAndNotify: setParameterAndNotify(a[0], probe.x); return 0;
      // No operation here puts the callback back, so later probes on this effect run without a
      // host.
      case kProbeDropHostCallback: hostCallback = nullptr; return 0;
      default: return -1;
    }
  }

  // Sends the host request numbered args[0] through its operation, with
  // args[1], args[2], pointer and x as that operation's arguments.
  int32_t sendHostRequest(TestProbe& probe) {
    const int32_t a = probe.args[1];
    const int32_t b = probe.args[2];
    void* p = probe.pointer;
    char* text = static_cast<char*>(p);
    switch (probe.args[0]) {
      case kHostVersion: return queryHostVersion();
      case kHostRequest2: return hostRequest2();
      case kHostIdle: return hostIdle();
      // args[2] picks the side and args[1] the pin: {kPinConnection, 1, 0} asks about input 1,
      // {kPinConnection, 1, 1} about output 1.
      case kPinConnection: return b == 0 ? inputPinConnected(a) : outputPinConnected(a);
      case kHostRequest6: return hostRequest6(a);
      case kHostRequest7: return hostRequest7(a);
      case kHostRequest10: return hostRequest10(a);
      case kHostRequest11: return hostRequest11();
      case kHostRequest12: return hostRequest12();
      case kHostRequest13: return hostRequest13();
      case kHostRequest14: return hostRequest14();
      case kHostRequest15: return hostRequest15(a, b);
      // The result is an integer, so any fraction of the rate is dropped.
      case kSampleRateRequest: return static_cast<int32_t>(requestSampleRate());
      case kBlockSizeRequest: return requestBlockSize();
      case kHostRequest18: return hostRequest18();
      case kHostRequest19: return hostRequest19();
      case kHostRequest20: return hostRequest20(a);
      case kHostRequest21: return hostRequest21(a);
      case kHostRequest22: return hostRequest22();
      case kHostRequest23: return hostRequest23();
      case kHostRequest24: return hostRequest24();
      case kHostRequest25: return hostRequest25(p, a, b);
      case kHostRequest26: return hostRequest26(p, a, b != 0);
      case kHostRequest27: return hostRequest27(p, a);
      case kHostRequest28: return hostRequest28();
      case kHostRequest29: return hostRequest29();
      case kHostRequest30: return hostRequest30(probe.x);
      case kHostRequest31: return hostRequest31(a, p);
      case kHostRequest32: return hostRequest32(text);
      case kHostRequest33: return hostRequest33(text);
      case kHostRequest34: return hostRequest34();
      case kHostRequest35: return hostRequest35(a, b, p, probe.x);
      case kHostRequest37: return hostRequest37(text);
      case kHostRequest38: return hostRequest38();
      case kHostRequest39: return hostRequest39(p);
      case kHostRequest40: return hostRequest40(p);
      case kHostRequest41: return hostRequest41();
      case kHostRequest42: return hostRequest42();
      case kGestureBegin: return beginParameterGesture(a);
      case kGestureEnd: return endParameterGesture(a);
      case kHostRequest45: return hostRequest45(p);
      // Differs from the -1 of run, so a test can tell an unknown host request from an unknown
      // operation.
      default: return -1000;
    }
  }
};

}  // namespace

// With nothrow, a failed allocation gives the caller null instead of an exception.
Effect* createModuleEffect(HostCallback host) { return new (std::nothrow) TestEffect(host); }
