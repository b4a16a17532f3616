// Whole-buffer copy and add for the processor, with the contract of the
// vendor signal-processing library's functions of the same names (which are
// not shipped with the module): (source, destination, count), no result,
// nothing done for a count of 0 or less.
//
// [audio thread] no allocation, no lock. Source and destination may be the
// same buffer (a host may process in place).
#pragma once

namespace vectorops {

// destination[i] = source[i] for i in 0 .. count - 1
void nspsbCopy(const float* source, float* destination, int count) noexcept;
// destination[i] = destination[i] + source[i] for i in 0 .. count - 1
void nspsbAdd2(const float* source, float* destination, int count) noexcept;

}  // namespace vectorops
