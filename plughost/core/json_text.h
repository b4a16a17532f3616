// Pieces of JSON text for the host's machine-readable output. Portable.
#pragma once

#include <string>

// `text` as a JSON string with its quotes. Valid UTF-8 passes unchanged;
// other bytes from 0x80 up (a module's 8-bit texts) are read as Latin-1.
std::string jsonString(const std::string& text);
// A number that reads back as the same float; null when not finite (JSON
// has no NaN or infinity).
std::string jsonFloat(float value);
