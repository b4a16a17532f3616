// The rule for a value handed in from outside (a host's parameter, an LV2
// control port, an editor's or a program's write): a value that is not
// finite (NaN or infinite) says nothing, and what was there stays; a finite
// one is held within the range, so processing only ever sees a value its
// sound is defined for. The modules, their parameter tables and the LV2
// plug-ins all take values through here.
//
// Threads: a plain function, [any thread]; no allocation.
#pragma once

#include <cmath>

namespace valuerule {

// True with `taken` set to `value` held within minimum..maximum (minimum
// not above maximum) when `value` is finite; false, `taken` untouched,
// when it is not.
inline bool takeFinite(float value, float minimum, float maximum, float& taken) {
  if (!std::isfinite(value)) return false;
  taken = value < minimum ? minimum : (value > maximum ? maximum : value);
  return true;
}

}  // namespace valuerule
