// The vocabulary of the capability query, in the interface's order.
#pragma once

// Words a host may pass with the capability query (25 words).
extern const char* const kPluginCapabilityWords[25];
// Words that describe what a host offers (16 words).
extern const char* const kHostCapabilityWords[16];
