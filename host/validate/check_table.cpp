/*
 * Holds the list of validation checks as one table and looks a check up in it by name. Each row
 * ties a dotted name to its group, a sentence on what is expected, a time limit, flags for what
 * the check needs from its surroundings, and the function that does the work. checkTable() builds
 * the table on its first call and hands out the same one from then on; findCheck() walks it from
 * the top. Nothing is run here: callers take a row and use its function, limit and flags
 * themselves.
 */
#include "host/validate/checks.h"

namespace validate {

namespace {

// Time limits are generous: they catch a hang, not a slow machine. Only a
// module that hangs for that long tells one limit from another (the rules
// test waits out the quick one).
constexpr int kQuick = 60;
// Shared by checks of several groups, among them most of the editor ones, damaged state blocks and
// parameter writes from a second thread.
constexpr int kMedium = 120;   // fault-free: a time limit, seen only by a hang that long
// Taken by two rows, editor.open-close-cycles and editor.thread-while-open-close, which both open
// and close the editor.
constexpr int kLong = 180;     // fault-free: a time limit, seen only by a hang that long
// Taken by most of the processing checks, both bad-signal checks, the real-time checks and the
// set-up requests made from other threads. Only the reload check is given longer.
constexpr int kLongest = 240;  // fault-free: a time limit, seen only by a hang that long
// Two thousand loads and unloads.
constexpr int kReload = 600;   // fault-free: a time limit, seen only by a hang that long

}  // namespace

// The table is a static local, so it is built once, on the first call, and the language makes that
// first call safe to race from several threads. Being const and alive until the program ends, it
// lets callers keep references and pointers to its rows.
const std::vector<CheckSpec>& checkTable() {
  // Fields are filled by position, so a new row must keep their order. The part of a name before
  // the dot repeats the group field; keep the two in step. Rows of one group are not all adjacent:
  // more processing, editor, parameters and threads rows follow the lifecycle one, so code that
  // gathers a group must compare the field rather than stop at the first other group. Every editor
  // row asks for a display, the screenshot row also for reading the screen, and the remaining rows
  // ask for nothing.
  static const std::vector<CheckSpec> table = {
      {"record.fields", "record",
       "the record's signature, counts, flags and ratio are sane",
       kQuick, kNeedsNothing, checkRecordFields},
      {"record.exports", "record",
       "the DLL exports main and its entries are set",
       kQuick, kNeedsNothing, checkRecordExports},
      {"record.host-version-zero", "record",
       "a host answering 0 to the version request gets no record, and no crash",
       kQuick, kNeedsNothing, checkRecordHostVersionZero},
      {"record.identity", "record",
       "the identity request answers the same as the record",
       kQuick, kNeedsNothing, checkRecordIdentity},
      {"texts.terminated", "texts",
       "every text request writes a terminated text within its buffer",
       kQuick, kNeedsNothing, checkTextsTerminated},
      {"processing.finite", "processing",
       "processing noise at many rates gives finite, non-subnormal output",
       kLongest, kNeedsNothing, checkProcessingFinite},
      {"processing.replacing-overwrites", "processing",
       "a replacing call writes every output sample",
       kLongest, kNeedsNothing, checkProcessingReplacingOverwrites},
      {"processing.accumulating-adds", "processing",
       "an accumulating call adds onto what the outputs hold",
       kLongest, kNeedsNothing, checkProcessingAccumulatingAdds},
      {"processing.guards", "processing",
       "no call writes before or past its buffers",
       kLongest, kNeedsNothing, checkProcessingGuards},
      {"processing.inputs-unchanged", "processing",
       "processing leaves the input buffers as they were",
       kLongest, kNeedsNothing, checkProcessingInputsUnchanged},
      {"processing.pointers-unchanged", "processing",
       "processing leaves the pointer arrays as they were",
       kLongest, kNeedsNothing, checkProcessingPointersUnchanged},
      {"processing.fp-control", "processing",
       "processing leaves the floating-point control words as they were",
       kLongest, kNeedsNothing, checkProcessingFpControl},
      {"processing.call-size-independence", "processing",
       "the output does not depend on how the frames are split into calls",
       kLongest, kNeedsNothing, checkProcessingCallSizes},
      {"processing.fresh-instances", "processing",
       "two fresh instances give the same output",
       kLongest, kNeedsNothing, checkProcessingFreshInstances},
      {"processing.low-rates", "processing",
       "very low sample rates give finite output",
       kMedium, kNeedsNothing, checkProcessingLowRates},
      {"processing.bad-rate-memory", "processing",
       "a set-up at an impossible rate allocates nothing big",
       kMedium, kNeedsNothing, checkProcessingBadRateMemory},
      {"badsignals.finite", "badsignals",
       "NaN, infinite, huge and subnormal inputs give finite output",
       kLongest, kNeedsNothing, checkBadSignalsFinite},
      {"badsignals.recovery", "badsignals",
       "after bad input the module sounds as before",
       kLongest, kNeedsNothing, checkBadSignalsRecovery},
      {"parameters.bad-values", "parameters",
       "values outside 0 to 1 and NaN give finite output",
       kLongest, kNeedsNothing, checkParametersBadValues},
      {"parameters.recovery", "parameters",
       "after bad values the module sounds as before",
       kLongest, kNeedsNothing, checkParametersRecovery},
      {"parameters.automation", "parameters",
       "parameter changes between calls give finite output",
       kMedium, kNeedsNothing, checkParametersAutomation},
      {"parameters.threads", "parameters",
       "parameters set from a second thread while processing",
       kMedium, kNeedsNothing, checkParametersThreads},
      {"state.program-round-trip", "state",
       "a saved program loads back to the same sound and values",
       kQuick, kNeedsNothing, checkStateProgramRoundTrip},
      {"state.bank-round-trip", "state",
       "a saved bank loads back to the same sound and values",
       kQuick, kNeedsNothing, checkStateBankRoundTrip},
      {"state.damaged-blocks", "state",
       "short, long and random state blocks are refused or survived",
       kMedium, kNeedsNothing, checkStateDamagedBlocks},
      {"programs.select", "programs",
       "every program can be selected and named",
       kQuick, kNeedsNothing, checkProgramsSelect},
      {"programs.rename", "programs",
       "renaming a program, also with long names",
       kQuick, kNeedsNothing, checkProgramsRename},
      {"editor.rectangle", "editor",
       "the editor rectangle is sane before and after opening",
       kMedium, kNeedsDisplay, checkEditorRectangle},
      {"editor.open-close-cycles", "editor",
       "the editor opens and closes many times",
       kLong, kNeedsDisplay, checkEditorCycles},
      {"editor.second-open", "editor",
       "a second open request while open",
       kMedium, kNeedsDisplay, checkEditorSecondOpen},
      {"editor.destroy-while-open", "editor",
       "the host's window destroyed under an open editor",
       kMedium, kNeedsDisplay, checkEditorDestroyOpen},
      {"editor.thread-while-idle", "editor",
       "processing on another thread while the editor idles",
       kMedium, kNeedsDisplay, checkEditorThreadIdle},
      {"editor.thread-while-open-close", "editor",
       "processing on another thread while the editor opens and closes",
       kLong, kNeedsDisplay, checkEditorThreadOpenClose},
      {"editor.screenshot", "editor",
       "the editor draws something other than a blank window",
       kMedium, kNeedsDisplay | kReadsScreen, checkEditorScreenshot},
      {"realtime.allocations", "realtime",
       "processing calls allocate no memory",
       kLongest, kNeedsNothing, checkRealtimeAllocations},
      {"realtime.waits", "realtime",
       "processing calls wait on nothing but the module's own lock",
       kLongest, kNeedsNothing, checkRealtimeWaits},
      {"realtime.files", "realtime",
       "processing calls do no file I/O",
       kLongest, kNeedsNothing, checkRealtimeFiles},
      {"lifecycle.reload", "lifecycle",
       "2,000 loads and unloads in one process give back every slot, handle and byte",
       kReload, kNeedsNothing, checkLifecycleReload},
      {"threads.setup-during-processing", "threads",
       "set-up requests from a second thread while processing give finite output",
       kLongest, kNeedsNothing, checkThreadsSetupDuringProcessing},
      {"processing.huge-block-sizes", "processing",
       "block sizes up to 2^31-1 give silence or sound, and sound again after",
       kLongest, kNeedsNothing, checkProcessingHugeBlockSizes},
      {"editor.host-window-destroyed-first", "editor",
       "the host's window destroyed before the editor closes leaves nothing behind",
       kMedium, kNeedsDisplay, checkEditorHostWindowDestroyedFirst},
      {"parameters.last-write-wins", "parameters",
       "the last of many writes from a second thread during processing is what sounds",
       kMedium, kNeedsNothing, checkParametersLastWriteWins},
      {"threads.concurrent-setup", "threads",
       "set-up requests from two threads at once while processing",
       kLongest, kNeedsNothing, checkThreadsConcurrentSetup},
      {"processing.never-waits", "processing",
       "no processing call waits for a thread that writes parameters",
       kMedium, kNeedsNothing, checkProcessingNeverWaits},
  };
  // Returned by reference; a copy would leave the pointers that findCheck() gives out aimed at
  // rows of a temporary.
  return table;
}

// Gives the row of that exact name, or null when there is none, so callers must test the result
// before using it. The row belongs to the table: it must not be deleted and stays valid until the
// program ends.
const CheckSpec* findCheck(const std::string& name) {
  // A plain walk in table order is enough for a table this short. If two rows ever had the same
  // name, the later one could not be reached by name.
  for (const CheckSpec& spec : checkTable()) {
    // Compares the text, letter case included, against the full dotted name: "record.fields"
    // matches, while "fields" or the group "record" alone does not. The loop variable is a
    // reference, so the address is that of the table's own row and outlives the loop.
    if (name == spec.name) return &spec;
  }
  // Reached for an unknown name and also for an empty one, since every row has a name.
  return nullptr;
}

}  // namespace validate
