/*
 * Turns a text file's bytes into UTF-8 and renders arbitrary text so that it fits in a one-line
 * message. Decoding looks at the byte-order mark first: UTF-16 goes through a converter that joins
 * surrogate pairs and re-encodes each code point, while other input is searched for NUL bytes and
 * then copied as it is. That copy is not checked to be valid UTF-8; the display side checks
 * sequence by sequence and escapes what does not pass.
 */
#include "plughost/core/text_input.h"

#include <cstdint>
#include <cstdio>

namespace {

// The length of the UTF-8 sequence that starts at `i`, 0 when it is none.
std::size_t utf8Length(const std::string& text, std::size_t i) {
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  std::size_t length = 0;
  uint32_t least = 0;
  uint32_t code = 0;
  // C0 and C1 could only start overlong two-byte forms, so leads begin at C2. ASCII bytes also
  // yield 0, which is why shownText handles them before it asks.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, least = 0x80, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, least = 0x800, code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, least = 0x10000, code = lead & 0x07;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    code = code << 6 | (next & 0x3F);
  }
  // `least` rejects overlong forms: E0 80 80 decodes to 0, below 0x800. A lead of F4 can still
  // pass 0x10FFFF, and surrogates are not valid in UTF-8.
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

void appendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Expects the two-byte mark to be present and skips it; a file of the mark alone gives empty text.
// On false, `text` may hold the part converted so far.
bool decodeUtf16(const std::string& bytes, bool bigEndian, std::string& text, std::string& why) {
  if (bytes.size() % 2 != 0) {
    why = "UTF-16 text with an odd number of bytes";
    return false;
  }
  text.clear();
  int line = 1;
  for (std::size_t i = 2; i < bytes.size(); i += 2) {
    const uint8_t a = static_cast<uint8_t>(bytes[i]);
    const uint8_t b = static_cast<uint8_t>(bytes[i + 1]);
    uint32_t unit = bigEndian ? (a << 8 | b) : (b << 8 | a);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 3 >= bytes.size()) {
        why = "UTF-16 text ends inside a character";
        return false;
      }
      const uint8_t c = static_cast<uint8_t>(bytes[i + 2]);
      const uint8_t d = static_cast<uint8_t>(bytes[i + 3]);
      const uint32_t low = bigEndian ? (c << 8 | d) : (d << 8 | c);
      if (low < 0xDC00 || low > 0xDFFF) {
        why = "line " + std::to_string(line) + ": broken UTF-16 character";
        return false;
      }
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of 2 skips the
      // low half, which would otherwise be refused as a stray surrogate.
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      why = "line " + std::to_string(line) + ": broken UTF-16 character";
      return false;
    }
    if (unit == 0) {
      why = "line " + std::to_string(line) + ": a NUL character (not a text file)";
      return false;
    }
    if (unit == '\n') ++line;
    appendUtf8(text, unit);
  }
  return true;
}

}  // namespace

std::string shownText(const std::string& text, std::size_t most) {
  std::string shown;
  std::size_t characters = 0;
  std::size_t i = 0;
  while (i < text.size() && characters < most) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // An escape counts as one character, so the result can be longer than `most`.
    ++characters;
    if (c >= 0x20 && c < 0x7F) {
      shown += static_cast<char>(c);
      ++i;
      continue;
    }
    if (c >= 0x80) {
      const std::size_t length = utf8Length(text, i);
      if (length > 0) {
        shown.append(text, i, length);
        i += length;
        continue;
      }
    }
    if (c == '\t') {
      shown += "\\t";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n";
    } else {
      char escape[8];
      std::snprintf(escape, sizeof(escape), "\\x%02X", c);
      shown += escape;
    }
    // Only one byte is passed after an escape, so a valid sequence right behind a broken one is
    // still recognised.
    ++i;
  }
  if (i < text.size()) shown += "... (" + std::to_string(text.size()) + " bytes)";
  return shown;
}

bool decodeTextFile(const std::string& bytes, std::string& text, std::string& why) {
  const auto startsWith = [&bytes](const char* mark, std::size_t length) {
    return bytes.size() >= length && bytes.compare(0, length, mark, length) == 0;
  };
  // UTF-32 must be tested first: its little-endian mark FF FE 00 00 begins with the UTF-16 mark FF
  // FE. The lengths are explicit because these marks contain NULs.
  if (startsWith("\xFF\xFE\0\0", 4) || startsWith("\0\0\xFE\xFF", 4)) {
    why = "UTF-32 text; save it as UTF-8 or UTF-16";
    return false;
  }
  if (startsWith("\xFF\xFE", 2)) return decodeUtf16(bytes, false, text, why);
  if (startsWith("\xFE\xFF", 2)) return decodeUtf16(bytes, true, text, why);
  const std::size_t start = startsWith("\xEF\xBB\xBF", 3) ? 3 : 0;
  const std::size_t nul = bytes.find('\0', start);
  if (nul != std::string::npos) {
    // Every other byte NUL: UTF-16 that lost its byte-order mark.
    std::size_t zeros = 0;
    const std::size_t probe = bytes.size() < 64 ? bytes.size() : 64;
    for (std::size_t i = 0; i < probe; ++i) zeros += bytes[i] == '\0';
    // "a\0b\0" has 2 NULs in 4 bytes and counts as UTF-16; a lone NUL in a longer text falls
    // through to the message with its line.
    if (zeros * 2 >= probe && probe >= 4) {
      why = "UTF-16 text without a byte-order mark; save it as UTF-8, or as UTF-16 with one";
      return false;
    }
    int line = 1;
    for (std::size_t i = start; i < nul; ++i) line += bytes[i] == '\n';
    why = "line " + std::to_string(line) + ": a NUL byte (not a text file)";
    return false;
  }
  text.assign(bytes, start, std::string::npos);
  return true;
}

std::string countText(unsigned long long count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}
