#include "effects/widener/module/widener_effect.h"

#include <new>

#include "effects/widener/module/widener_parameters.h"
#ifdef _WIN32
#include "effects/widener/editor/widener_editor.h"
#endif
#include "effects/widener/module/width_block.h"

WidenerEffect::WidenerEffect(HostCallback host) : ParameterisedEffect(host, 4, 1) {
  setPluginId(kPluginId);
  setFlagBit3(false);
  setFlagBit4(true);
  setFlagBit5(true);
}

void WidenerEffect::startProcessing() {
  // The rate is read under the set-up lock: another set-up may be writing it.
  const SetUpScope scope(setUpLock);
  changeSampleRate(sampleRate);
}

ParameterTable* WidenerEffect::createParameters() {
  WidenerParameters* table = new (std::nothrow) WidenerParameters();
  if (table != nullptr && !table->isValid()) {
    delete table;
    table = nullptr;
  }
  return table;
}

void WidenerEffect::createEditor() {
#ifdef _WIN32
  // The editor attaches itself to the effect, which owns it from then on.
  new (std::nothrow) WidenerEditor(this, static_cast<WidenerParameters*>(parameters));
#endif
}

void WidenerEffect::createBlock(int32_t inputs, int32_t rate, int32_t outputs) {
  block = new (std::nothrow) WidthBlock(inputs, static_cast<double>(rate), outputs, blockSize);
}

Effect* createWidenerEffect(HostCallback host) { return createInitialisedEffect<WidenerEffect>(host); }
