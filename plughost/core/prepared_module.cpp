/*
 * Takes a loaded module through its set-up for processing by sending requests through the host it
 * owns. load() on that host must have succeeded first, since the pin counts and the program count
 * are read straight from the record.
 */
#include "plughost/core/prepared_module.h"

#include "framework/opcodes.h"

bool PreparedModule::checkPins(const std::string& module, int32_t leastInputs, std::string& error) const {
  // Also false when there is no record, so the pin counts below are read only from a loaded one.
  if (!host_.hasProcessReplace()) {
    error = module + ": the module has no replacing process entry";
    return false;
  }
  const int32_t inputCount = inputs();
  const int32_t outputCount = outputs();
  if (outputCount < 1 || outputCount > kMostPins || inputCount < leastInputs || inputCount > kMostPins) {
    error = module + ": the module reports " + std::to_string(inputCount) + " inputs and " +
            std::to_string(outputCount) + " outputs";
    return false;
  }
  return true;
}

bool PreparedModule::selectProgram(int32_t program, std::string& error) {
  if (program < 0) return true;
  // Programs count from 0: with 16 of them, 15 is the last accepted.
  if (program >= record()->programCount) {
    error = "no program " + std::to_string(program) + " (the module has " + std::to_string(record()->programCount) +
            ")";
    return false;
  }
  host_.dispatch(kSelectProgram, 0, program);
  return true;
}

// The rate travels in the float argument and the block size in the integer one.
void PreparedModule::start(double rate, int32_t block) {
  host_.dispatch(kSampleRateChange, 0, 0, nullptr, static_cast<float>(rate));
  host_.dispatch(kBlockSizeChange, 0, block);
  host_.dispatch(kProcessingSwitch, 0, 1);
}

void PreparedModule::stop() { host_.dispatch(kProcessingSwitch, 0, 0); }
