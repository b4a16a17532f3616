# cmake -DSOURCE_DIR=... -DSTAMP=... -P check-kernel-includes.cmake
#
# The kernels (effects/<module>/dsp/) are plain classes: they include the
# project's dsp/, their own module's dsp/ and the C++ library (with the
# compiler's SIMD intrinsics), nothing else, so that a kernel never reaches
# the framework, the toolkit, the LV2 headers or another module. Each
# `#include` line of every kernel file is checked; the ducker's lock is the
# one kernel file that sits on the platform (its critical section on
# Windows, the real-time sanitizer's exemption of its try-lock). Any other
# include fails the build with the file and the line; STAMP is written when
# all pass.
file(GLOB kernels "${SOURCE_DIR}/effects/*/dsp/*.h" "${SOURCE_DIR}/effects/*/dsp/*.cpp")
set(platform_allowed
  "effects/ducker/dsp/reentrant_lock.h:windows.h"
  "effects/ducker/dsp/reentrant_lock.h:sanitizer/rtsan_interface.h")
set(problems)
foreach(kernel ${kernels})
  file(RELATIVE_PATH file ${SOURCE_DIR} ${kernel})
  string(REGEX MATCH "^effects/([^/]+)/dsp/" room ${file})
  set(module ${CMAKE_MATCH_1})
  file(STRINGS ${kernel} lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line ${lines})
    set(allowed FALSE)
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
      set(header ${CMAKE_MATCH_1})
      if(header MATCHES "^dsp/[A-Za-z0-9_]+\\.h$" OR header MATCHES "^effects/${module}/dsp/[A-Za-z0-9_]+\\.h$")
        set(allowed TRUE)
      endif()
    elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<([^>]+)>")
      set(header ${CMAKE_MATCH_1})
      # The C++ library's headers have no extension; the intrinsics end in
      # intrin.h.
      if(header MATCHES "^[a-z_]+$" OR header MATCHES "^[a-z0-9]*intrin\\.h$")
        set(allowed TRUE)
      endif()
      list(FIND platform_allowed "${file}:${header}" platform)
      if(NOT platform EQUAL -1)
        set(allowed TRUE)
      endif()
    endif()
    if(NOT allowed)
      string(STRIP "${line}" line)
      list(APPEND problems "${file}: ${line}")
    endif()
  endforeach()
endforeach()
if(problems)
  string(REPLACE ";" "\n  " problems "${problems}")
  message(FATAL_ERROR "A kernel (effects/<module>/dsp/) includes something outside dsp/, "
                      "its module's dsp/ and the C++ library:\n  ${problems}")
endif()
file(TOUCH ${STAMP})
