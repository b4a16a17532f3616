/*
 * Cuts texts to fit fixed, zero-padded fields; names go through the 16-byte copy first.
 */
#include "framework/record_table.h"

#include <cstring>

void copyRecordText(char (&field)[16], const char* source) {
  std::size_t length = 0;
  if (source != nullptr) {
    while (length < sizeof(field) - 1 && source[length] != '\0') ++length;
    std::memcpy(field, source, length);
  }
  // Length is at most 15, so this also writes the terminator.
  std::memset(field + length, 0, sizeof(field) - length);
}

void copyRecordName(char (&field)[32], const char* source) {
  // This buffer limits names to 15 characters despite the 32-byte field.
  char text[16];
  copyRecordText(text, source);
  std::memset(field, 0, sizeof(field));
  std::memcpy(field, text, sizeof(text));
}
