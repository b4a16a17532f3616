// The checks of `plughost validate`: one table with each check's name,
// group, the line --list shows, timeout and function; the runner and
// --list both read it. Windows only.
#pragma once

#include <string>
#include <vector>

#include "host/validate/check_support.h"

namespace validate {

using CheckFunction = void (*)(CheckContext&);

// Bit flags, so one check can have several needs: the screenshot check carries 1 | 2 = 3. A
// further need takes the next free bit, 4.
enum CheckNeeds : unsigned {
  // Zero has no bit to test for; ask for the other needs with &, not by comparing for equality.
  kNeedsNothing = 0,
  kNeedsDisplay = 1,  // opens windows: skipped without a display or with --no-editor
  kReadsScreen = 2,   // reads pixels off the screen: runs while no other such check does
};

struct CheckSpec {
  const char* name;  // "group.what"
  const char* group;
  const char* text;  // what it checks, one line for --list
  int timeoutSeconds;
  // Unsigned rather than CheckNeeds, because two flags joined with | give an integer that does not
  // convert back to the enum by itself.
  unsigned needs;
  // Returns nothing: the outcome is whatever the function reported on its context.
  CheckFunction run;
};

const std::vector<CheckSpec>& checkTable();
// Null when no row has that name.
const CheckSpec* findCheck(const std::string& name);

// The check functions, by group.
void checkRecordFields(CheckContext& ctx);
void checkRecordExports(CheckContext& ctx);
void checkRecordHostVersionZero(CheckContext& ctx);
void checkRecordIdentity(CheckContext& ctx);
void checkTextsTerminated(CheckContext& ctx);
void checkProcessingFinite(CheckContext& ctx);
void checkProcessingReplacingOverwrites(CheckContext& ctx);
void checkProcessingAccumulatingAdds(CheckContext& ctx);
void checkProcessingGuards(CheckContext& ctx);
void checkProcessingInputsUnchanged(CheckContext& ctx);
void checkProcessingPointersUnchanged(CheckContext& ctx);
void checkProcessingFpControl(CheckContext& ctx);
void checkProcessingCallSizes(CheckContext& ctx);
void checkProcessingFreshInstances(CheckContext& ctx);
void checkProcessingLowRates(CheckContext& ctx);
void checkProcessingBadRateMemory(CheckContext& ctx);
void checkBadSignalsFinite(CheckContext& ctx);
void checkBadSignalsRecovery(CheckContext& ctx);
void checkParametersBadValues(CheckContext& ctx);
void checkParametersRecovery(CheckContext& ctx);
void checkParametersAutomation(CheckContext& ctx);
void checkParametersThreads(CheckContext& ctx);
void checkStateProgramRoundTrip(CheckContext& ctx);
void checkStateBankRoundTrip(CheckContext& ctx);
void checkStateDamagedBlocks(CheckContext& ctx);
void checkProgramsSelect(CheckContext& ctx);
void checkProgramsRename(CheckContext& ctx);
void checkEditorRectangle(CheckContext& ctx);
void checkEditorCycles(CheckContext& ctx);
void checkEditorSecondOpen(CheckContext& ctx);
void checkEditorDestroyOpen(CheckContext& ctx);
void checkEditorThreadIdle(CheckContext& ctx);
void checkEditorThreadOpenClose(CheckContext& ctx);
void checkEditorScreenshot(CheckContext& ctx);
void checkRealtimeAllocations(CheckContext& ctx);
void checkRealtimeWaits(CheckContext& ctx);
void checkRealtimeFiles(CheckContext& ctx);
void checkLifecycleReload(CheckContext& ctx);
void checkThreadsSetupDuringProcessing(CheckContext& ctx);
void checkProcessingHugeBlockSizes(CheckContext& ctx);
void checkEditorHostWindowDestroyedFirst(CheckContext& ctx);
void checkParametersLastWriteWins(CheckContext& ctx);
void checkThreadsConcurrentSetup(CheckContext& ctx);
void checkProcessingNeverWaits(CheckContext& ctx);

}  // namespace validate
