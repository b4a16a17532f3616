#include "effects/spatializer/module/spatializer_effect.h"

#include <cstring>
#include <new>

#include "effects/spatializer/module/crossfeed_block.h"
#include "effects/spatializer/module/masked_parameter_table.h"
#ifdef _WIN32
#include "effects/spatializer/editor/spatializer_editor.h"
#endif

SpatializerEffect::SpatializerEffect(HostCallback host)
    : ParameterisedEffect(host, kProgramCount, kParameterCount) {
  setPluginId(kPluginId);
  setFlagBit3(false);
  setFlagBit4(true);
  setFlagBit5(true);
}

ParameterTable* SpatializerEffect::createParameters() {
  SpatializerParameters* table = new (std::nothrow) SpatializerParameters;
  if (table != nullptr && table->recordCount() == 0) {
    // Its records could not be allocated: no table, so no module.
    delete table;
    return nullptr;
  }
  return table;
}

void SpatializerEffect::createEditor() {
#ifdef _WIN32
  // The editor attaches itself to the effect, which owns it from then on.
  new (std::nothrow) SpatializerEditor(this, parameters);
#endif
}

void SpatializerEffect::createBlock(int32_t inputs, int32_t rate, int32_t outputs) {
  block = new (std::nothrow) CrossfeedBlock(inputs, static_cast<double>(rate), outputs, blockSize);
}

void SpatializerEffect::startProcessing() {
  // The comparison and the rebuild as one set-up: another set-up may not
  // change the counts in between.
  const SetUpScope scope(setUpLock);
  const int32_t inputs = countActiveInputs();
  const int32_t outputs = countActiveOutputs();
  if (inputs != activeInputs || outputs != activeOutputs) changeSampleRate(sampleRate);
}

void SpatializerEffect::completeReplace(const BlockProcessor& current, float**, float** outputs,
                                        int32_t frames) {
  // The block's own input count: the call ran that block, whatever a set-up
  // has since made of `activeInputs`.
  if (current.numInputs != 1 || frames <= 0) return;
  std::memmove(outputs[1], outputs[0], sizeof(float) * frames);
}

Effect* createSpatializerEffect(HostCallback host) { return createInitialisedEffect<SpatializerEffect>(host); }
