/*
 * Configures the effect in its constructor and supplies the parameter table and the processing
 * block; the editor hook does nothing.
 */
#include "effects/widener/widener_effect.h"

#include <new>

#include "effects/widener/widener_parameters.h"
#include "effects/widener/width_block.h"

WidenerEffect::WidenerEffect(HostCallback host) : ParameterisedEffect(host, 4, 1) {
  setPluginId(kPluginId);
  setFlagBit3(false);
  setFlagBit4(true);
  setFlagBit5(true);
}

void WidenerEffect::startProcessing() { changeSampleRate(sampleRate); }

ParameterTable* WidenerEffect::createParameters() {
  WidenerParameters* table = new (std::nothrow) WidenerParameters();
  if (table != nullptr && !table->isValid()) {
    // A table that lacks part of its memory is dropped, so the caller gets a complete one or null.
    delete table;
    table = nullptr;
  }
  return table;
}

void WidenerEffect::createEditor() {}

void WidenerEffect::createBlock(int32_t inputs, int32_t rate, int32_t outputs) {
  block = new (std::nothrow) WidthBlock(inputs, static_cast<double>(rate), outputs, blockSize);
}
