#include "plughost/validate/checks.h"

namespace validate {

namespace {

// Time limits are generous: they catch a hang, not a slow machine. Only a
// module that hangs for that long tells one limit from another (the rules
// test waits out the quick one).
constexpr int kQuick = 60;
constexpr int kMedium = 120;   // fault-free: a time limit, seen only by a hang that long
constexpr int kLong = 180;     // fault-free: a time limit, seen only by a hang that long
constexpr int kLongest = 240;  // fault-free: a time limit, seen only by a hang that long
// Two thousand loads and unloads.
constexpr int kReload = 600;   // fault-free: a time limit, seen only by a hang that long

}  // namespace

const std::vector<CheckSpec>& checkTable() {
  static const std::vector<CheckSpec> table = {
      {"record.fields", "record", kQuick, kNeedsNothing, checkRecordFields},
      {"record.exports", "record", kQuick, kNeedsNothing, checkRecordExports},
      {"record.host-version-zero", "record", kQuick, kNeedsNothing, checkRecordHostVersionZero},
      {"record.identity", "record", kQuick, kNeedsNothing, checkRecordIdentity},
      {"texts.terminated", "texts", kQuick, kNeedsNothing, checkTextsTerminated},
      {"processing.finite", "processing", kLongest, kNeedsNothing, checkProcessingFinite},
      {"processing.replacing-overwrites", "processing", kLongest, kNeedsNothing, checkProcessingReplacingOverwrites},
      {"processing.accumulating-adds", "processing", kLongest, kNeedsNothing, checkProcessingAccumulatingAdds},
      {"processing.guards", "processing", kLongest, kNeedsNothing, checkProcessingGuards},
      {"processing.inputs-unchanged", "processing", kLongest, kNeedsNothing, checkProcessingInputsUnchanged},
      {"processing.pointers-unchanged", "processing", kLongest, kNeedsNothing, checkProcessingPointersUnchanged},
      {"processing.fp-control", "processing", kLongest, kNeedsNothing, checkProcessingFpControl},
      {"processing.call-size-independence", "processing", kLongest, kNeedsNothing, checkProcessingCallSizes},
      {"processing.fresh-instances", "processing", kLongest, kNeedsNothing, checkProcessingFreshInstances},
      {"processing.low-rates", "processing", kMedium, kNeedsNothing, checkProcessingLowRates},
      {"processing.bad-rate-memory", "processing", kMedium, kNeedsNothing, checkProcessingBadRateMemory},
      {"badsignals.finite", "badsignals", kLongest, kNeedsNothing, checkBadSignalsFinite},
      {"badsignals.recovery", "badsignals", kLongest, kNeedsNothing, checkBadSignalsRecovery},
      {"parameters.bad-values", "parameters", kLongest, kNeedsNothing, checkParametersBadValues},
      {"parameters.recovery", "parameters", kLongest, kNeedsNothing, checkParametersRecovery},
      {"parameters.automation", "parameters", kMedium, kNeedsNothing, checkParametersAutomation},
      {"parameters.threads", "parameters", kMedium, kNeedsNothing, checkParametersThreads},
      {"state.program-round-trip", "state", kQuick, kNeedsNothing, checkStateProgramRoundTrip},
      {"state.bank-round-trip", "state", kQuick, kNeedsNothing, checkStateBankRoundTrip},
      {"state.damaged-blocks", "state", kMedium, kNeedsNothing, checkStateDamagedBlocks},
      {"programs.select", "programs", kQuick, kNeedsNothing, checkProgramsSelect},
      {"programs.rename", "programs", kQuick, kNeedsNothing, checkProgramsRename},
      {"editor.rectangle", "editor", kMedium, kNeedsDisplay, checkEditorRectangle},
      {"editor.open-close-cycles", "editor", kLong, kNeedsDisplay, checkEditorCycles},
      {"editor.second-open", "editor", kMedium, kNeedsDisplay, checkEditorSecondOpen},
      {"editor.destroy-while-open", "editor", kMedium, kNeedsDisplay, checkEditorDestroyOpen},
      {"editor.thread-while-idle", "editor", kMedium, kNeedsDisplay, checkEditorThreadIdle},
      {"editor.thread-while-open-close", "editor", kLong, kNeedsDisplay, checkEditorThreadOpenClose},
      {"editor.screenshot", "editor", kMedium, kNeedsDisplay | kReadsScreen, checkEditorScreenshot},
      {"realtime.allocations", "realtime", kLongest, kNeedsNothing, checkRealtimeAllocations},
      {"realtime.waits", "realtime", kLongest, kNeedsNothing, checkRealtimeWaits},
      {"realtime.files", "realtime", kLongest, kNeedsNothing, checkRealtimeFiles},
      {"lifecycle.reload", "lifecycle", kReload, kNeedsNothing, checkLifecycleReload},
      {"threads.setup-during-processing", "threads", kLongest, kNeedsNothing, checkThreadsSetupDuringProcessing},
      {"processing.huge-block-sizes", "processing", kLongest, kNeedsNothing, checkProcessingHugeBlockSizes},
      {"editor.host-window-destroyed-first", "editor", kMedium, kNeedsDisplay, checkEditorHostWindowDestroyedFirst},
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
