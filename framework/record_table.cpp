/*
 * Turns source text into zero-padded fixed fields; the 32-byte copy goes through the 16-byte one,
 * so both hold at most 15 characters.
 */
#include "framework/record_table.h"

#include <cstring>

#include "framework/bounded_text.h"

void copyRecordText(char (&field)[16], const char* source) {
  const std::size_t length = copyBoundedText(field, source, sizeof(field) - 1);
  std::memset(field + length, 0, sizeof(field) - length);
}

void copyRecordName(char (&field)[32], const char* source) {
  char text[16];
  copyRecordText(text, source);
  std::memset(field, 0, sizeof(field));
  std::memcpy(field, text, sizeof(text));
}
