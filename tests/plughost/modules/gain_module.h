// What the host tests' own gain module writes, shared with the tests.
#pragma once

#include <cstdint>

// Written to output c when the host reported input pin c unconnected.
constexpr float kUnconnectedMarker = -0.25f;
// Written to every output when processing comes before the set-up (rate,
// block size, start) or with more frames than the announced block size.
constexpr float kFaultMarker = 0.75f;
// Where input 0 holds this, the non-finite build writes NaN to output 1 and
// infinity to output 2.
constexpr float kNonFiniteTrigger = 0.375f;
// The editor's bar: red left of the gain, blue right of it.
constexpr uint8_t kGainBarRed[3] = {220, 30, 30};
constexpr uint8_t kGainBarBlue[3] = {30, 60, 200};
// Asked of the host (as the index of a host-version request, which --trace
// shows) when the module is destroyed while processing is still switched on,
// or while its editor is still open: a host must end both first.
constexpr int32_t kClosedWhileProcessing = 7001;
constexpr int32_t kClosedWithEditorOpen = 7002;
