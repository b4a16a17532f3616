// Text that comes from the user or a file: decoding a text file's bytes,
// and showing any text inside a one-line message. Portable.
#pragma once

#include <cstddef>
#include <string>

// Up to this many characters of an echoed value appear in a message.
constexpr std::size_t kShownTextLength = 60;

// `text` as it may appear inside a one-line message: control bytes and
// bytes that are not UTF-8 become \xNN escapes
// (\t, \r, \n as such), and a text longer than `most` characters is cut with
// "..." and its length in bytes.
std::string shownText(const std::string& text, std::size_t most = kShownTextLength);

// "1 frame", "2 frames": a count with its noun, plural unless it is 1.
std::string countText(unsigned long long count, const char* noun);

// Turns the bytes of a text file into UTF-8 text: a UTF-8 byte-order mark
// is dropped, UTF-16 with a byte-order mark (either byte order) is
// converted. False with a reason for bytes that are no text: a NUL byte
// (with the line it is on), UTF-16 without a byte-order mark, UTF-32.
bool decodeTextFile(const std::string& bytes, std::string& text, std::string& why);
