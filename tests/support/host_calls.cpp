#include "tests/support/host_calls.h"

std::vector<HostCall> callsWithOpcode(const std::vector<HostCall>& calls, int32_t opcode) {
  std::vector<HostCall> out;
  for (const HostCall& c : calls)
    if (c.opcode == opcode) out.push_back(c);
  return out;
}
