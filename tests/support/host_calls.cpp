/*
 * Filters a list of recorded requests by opcode into a new vector, leaving the input as it was.
 */
#include "tests/support/host_calls.h"

std::vector<HostRequest> callsWithOpcode(const std::vector<HostRequest>& calls, int32_t opcode) {
  std::vector<HostRequest> out;
  for (const HostRequest& c : calls)
    if (c.opcode == opcode) out.push_back(c);
  return out;
}
