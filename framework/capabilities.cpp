/*
 * Defines the two word lists of the capability query as constant tables; there is nothing to run,
 * and both arrays are read through the extern declarations.
 */
#include "capabilities.h"

// The bound is written out: one word too many fails to compile, while one too few would leave a
// null pointer in the last place.
const char* const kPluginCapabilityWords[25] = {
    "sendNuvEvents",     "sendNuvMidiEvent",   "sendNuvTimeInfo",       "receiveNuvEvents",
    "receiveNuvMidiEvent", "receiveNuvTimeInfo", "offline",             "plugAsChannelInsert",
    "plugAsSend",        "mixDryWet",          "noRealTime",            "multipass",
    "metapass",          "1in1out",            "1in2out",               "2in1out",
    "2in2out",           "2in4out",            "4in2out",               "4in4out",
    "4in8out",           "8in4out",            "8in8out",               "midiProgramNames",
    "conformsToWindowRules",
};

// The first six words and "offline" also stand in the plug-in list, but "offline" is at index 6
// there and 10 here, so an index belongs to one table.
const char* const kHostCapabilityWords[16] = {
    "sendNuvEvents",   "sendNuvMidiEvent", "sendNuvTimeInfo",  "receiveNuvEvents",
    "receiveNuvMidiEvent", "receiveNuvTimeInfo", "reportConnectionChanges", "acceptIOChanges",
    "sizeWindow",      "asyncProcessing",  "offline",          "supplyIdle",
    "supportShell",    "openFileSelector", "editFile",         "closeFileSelector",
};
