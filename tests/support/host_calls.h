// The requests a module makes of a test host, as the tests' host callbacks
// record them: the host's own request record.
#pragma once

#include <cstdint>
#include <vector>

#include "plughost/core/host_request.h"

// The calls with the given opcode, in their order.
std::vector<HostRequest> callsWithOpcode(const std::vector<HostRequest>& calls, int32_t opcode);
