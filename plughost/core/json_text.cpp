/*
 * Writes strings and floats as JSON tokens: at a byte from 0x80 up, jsonString asks utf8Length
 * whether a sequence starts there, and copies it whole or escapes that one byte.
 */
#include "plughost/core/json_text.h"

#include <cmath>
#include <cstdio>

namespace {

// The length of the UTF-8 sequence starting at text[i], 0 when it is not
// one (overlong forms and surrogates included).
std::size_t utf8Length(const std::string& text, std::size_t i) {
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  std::size_t length = 0;
  unsigned long code = 0;
  // C0 and C1 could only begin overlong forms, and F5 upward only codes past U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0u) != 0x80u) return 0;
    code = (code << 6) | (next & 0x3Fu);
  }
  // Continuation bytes can be well formed and the code still invalid: E0 80 80 gives 0, below
  // 0x800, and ED A0 80 gives the surrogate D800.
  if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
      (code >= 0xD800 && code <= 0xDFFF)) {
    return 0;
  }
  return length;
}

}  // namespace

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    char escape[8];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(escape, sizeof(escape), "\\u%04x", c);
      out += escape;
    } else if (c >= 0x80) {
      const std::size_t length = utf8Length(text, i);
      if (length > 0) {
        out.append(text, i, length);
        i += length;
        continue;
      }
      std::snprintf(escape, sizeof(escape), "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  return out + "\"";
}

std::string jsonFloat(float value) {
  if (!std::isfinite(value)) return "null";
  char text[32];
  // Nine significant digits are enough to tell any two floats apart.
  std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(value));
  return text;
}
