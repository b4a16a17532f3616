#include "effects/ducker/dsp/vector_ops.h"

#include <cstring>

namespace vectorops {

void nspsbCopy(const float* source, float* destination, int count) noexcept {
  if (count <= 0 || source == destination) return;
  // memmove, not memcpy: the host's buffers may overlap in place.
  std::memmove(destination, source, static_cast<std::size_t>(count) * sizeof(float));
}

void nspsbAdd2(const float* source, float* destination, int count) noexcept {
  for (int i = 0; i < count; ++i) destination[i] += source[i];
}

}  // namespace vectorops
