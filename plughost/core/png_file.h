// A minimal PNG writer for the editor screenshots: 8-bit RGB, no
// interlacing, one zlib stream.
#pragma once

#include <cstdint>
#include <string>

// `rgb` holds `height` rows of `width` pixels, top row first, three bytes
// (red, green, blue) per pixel. False with a one-line reason in `error`.
bool writePng(const std::string& path, int32_t width, int32_t height, const uint8_t* rgb,
              std::string& error);
