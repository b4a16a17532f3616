#include "host/validate/checks.h"

namespace validate {

// Timeouts are generous: they catch a hang, not a slow machine.
const std::vector<CheckSpec>& checkTable() {
  static const std::vector<CheckSpec> table = {
      {"record.fields", "record", 60, kNeedsNothing, checkRecordFields},
      {"record.exports", "record", 60, kNeedsNothing, checkRecordExports},
      {"record.host-version-zero", "record", 60, kNeedsNothing, checkRecordHostVersionZero},
      {"record.identity", "record", 60, kNeedsNothing, checkRecordIdentity},
      {"texts.terminated", "texts", 60, kNeedsNothing, checkTextsTerminated},
      {"processing.finite", "processing", 240, kNeedsNothing, checkProcessingFinite},
      {"processing.replacing-overwrites", "processing", 240, kNeedsNothing, checkProcessingReplacingOverwrites},
      {"processing.accumulating-adds", "processing", 240, kNeedsNothing, checkProcessingAccumulatingAdds},
      {"processing.guards", "processing", 240, kNeedsNothing, checkProcessingGuards},
      {"processing.inputs-unchanged", "processing", 240, kNeedsNothing, checkProcessingInputsUnchanged},
      {"processing.pointers-unchanged", "processing", 240, kNeedsNothing, checkProcessingPointersUnchanged},
      {"processing.fp-control", "processing", 240, kNeedsNothing, checkProcessingFpControl},
      {"processing.call-size-independence", "processing", 240, kNeedsNothing, checkProcessingCallSizes},
      {"processing.fresh-instances", "processing", 240, kNeedsNothing, checkProcessingFreshInstances},
      {"processing.low-rates", "processing", 120, kNeedsNothing, checkProcessingLowRates},
      {"processing.bad-rate-memory", "processing", 120, kNeedsNothing, checkProcessingBadRateMemory},
      {"badsignals.finite", "badsignals", 240, kNeedsNothing, checkBadSignalsFinite},
      {"badsignals.recovery", "badsignals", 240, kNeedsNothing, checkBadSignalsRecovery},
      {"parameters.bad-values", "parameters", 240, kNeedsNothing, checkParametersBadValues},
      {"parameters.recovery", "parameters", 240, kNeedsNothing, checkParametersRecovery},
      {"parameters.automation", "parameters", 120, kNeedsNothing, checkParametersAutomation},
      {"parameters.threads", "parameters", 120, kNeedsNothing, checkParametersThreads},
      {"state.program-round-trip", "state", 60, kNeedsNothing, checkStateProgramRoundTrip},
      {"state.bank-round-trip", "state", 60, kNeedsNothing, checkStateBankRoundTrip},
      {"state.damaged-blocks", "state", 120, kNeedsNothing, checkStateDamagedBlocks},
      {"programs.select", "programs", 60, kNeedsNothing, checkProgramsSelect},
      {"programs.rename", "programs", 60, kNeedsNothing, checkProgramsRename},
      {"editor.rectangle", "editor", 120, kNeedsDisplay, checkEditorRectangle},
      {"editor.open-close-cycles", "editor", 180, kNeedsDisplay, checkEditorCycles},
      {"editor.second-open", "editor", 120, kNeedsDisplay, checkEditorSecondOpen},
      {"editor.destroy-while-open", "editor", 120, kNeedsDisplay, checkEditorDestroyOpen},
      {"editor.thread-while-idle", "editor", 120, kNeedsDisplay, checkEditorThreadIdle},
      {"editor.thread-while-open-close", "editor", 180, kNeedsDisplay, checkEditorThreadOpenClose},
      {"editor.screenshot", "editor", 120, kNeedsDisplay | kReadsScreen, checkEditorScreenshot},
      {"realtime.allocations", "realtime", 240, kNeedsNothing, checkRealtimeAllocations},
      {"realtime.waits", "realtime", 240, kNeedsNothing, checkRealtimeWaits},
      {"realtime.files", "realtime", 240, kNeedsNothing, checkRealtimeFiles},
      {"lifecycle.reload", "lifecycle", 600, kNeedsNothing, checkLifecycleReload},
      {"threads.setup-during-processing", "threads", 240, kNeedsNothing, checkThreadsSetupDuringProcessing},
      {"processing.huge-block-sizes", "processing", 240, kNeedsNothing, checkProcessingHugeBlockSizes},
      {"editor.host-window-destroyed-first", "editor", 120, kNeedsDisplay, checkEditorHostWindowDestroyedFirst},
  };
  return table;
}

const CheckSpec* findCheck(const std::string& name) {
  for (const CheckSpec& spec : checkTable()) {
    if (name == spec.name) return &spec;
  }
  return nullptr;
}

}  // namespace validate
