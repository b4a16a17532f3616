// The one bounded copy of a zero-terminated text, for every fixed-size text
// field of the framework, the toolkit and the host buffers they fill.
#pragma once

#include <cstddef>
#include <cstring>

// Copies at most `limit` characters of `source` (none when it is null) to
// `destination` and terminates the copy there, so `destination` needs room
// for `limit` + 1 bytes; a longer source is cut. Never reads past `limit`
// characters of `source`, and writes nothing past the terminator. The two
// may overlap. Answers the number of characters copied.
inline std::size_t copyBoundedText(char* destination, const char* source, std::size_t limit) {
  std::size_t length = 0;
  if (source != nullptr) {
    while (length < limit && source[length] != '\0') ++length;
    std::memmove(destination, source, length);
  }
  destination[length] = '\0';
  return length;
}
