/*
 * Builds a whole PNG file in memory, then writes it to disk in one go. Pixel rows are copied
 * behind a filter byte, compressed as one zlib stream and wrapped in the three chunks IHDR, IDAT
 * and IEND, in the order the format requires. Nothing is created on disk until compression has
 * succeeded.
 */
#include "plughost/core/png_file.h"

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Most significant byte first, as PNG stores integers: 258 becomes 0, 0, 1, 2.
void put32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 24));
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

// Length, type, data and the CRC over type and data.
void chunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, std::size_t size) {
  put32(out, static_cast<uint32_t>(size));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  if (size > 0) out.insert(out.end(), data, data + size);
  // The count is size + 4 because the type is covered and the length field is not; for the empty
  // IEND chunk the CRC runs over the 4 type bytes alone.
  const uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(size + 4));
  put32(out, static_cast<uint32_t>(crc));
}

}  // namespace

bool writePng(const std::string& path, int32_t width, int32_t height, const uint8_t* rgb,
              std::string& error) {
  // The upper limit also keeps the sizes within zlib's 32-bit uLong on Windows: 16384 x 16384
  // gives 16384 * 49153 = 805322752 raw bytes.
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
    error = "cannot write a " + std::to_string(width) + " x " + std::to_string(height) + " image";
    return false;
  }
  // Every row starts with filter type 0 (none).
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
  std::vector<uint8_t> raw;
  raw.reserve((rowBytes + 1) * height);
  for (int32_t y = 0; y < height; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), rgb + y * rowBytes, rgb + (y + 1) * rowBytes);
  }
  // Holds the capacity going into compress2 and the actual length coming out. The vector keeps its
  // larger size, so the IDAT chunk must take packedSize.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) {
    error = "cannot compress the image";
    return false;
  }

  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  put32(header, static_cast<uint32_t>(width));
  put32(header, static_cast<uint32_t>(height));
  header.push_back(8);  // bits per channel
  header.push_back(2);  // colour type: RGB
  header.push_back(0);  // deflate
  header.push_back(0);  // adaptive filtering
  header.push_back(0);  // no interlace
  chunk(file, "IHDR", header.data(), header.size());
  chunk(file, "IDAT", packed.data(), packedSize);
  chunk(file, "IEND", nullptr, 0);

  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) {
    error = "cannot create: " + std::string(std::strerror(errno));
    return false;
  }
  const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
  // fclose comes first in the test so that the file is closed even after a short write. It can
  // fail itself when buffered bytes are flushed, and then the partial file is removed too.
  if (std::fclose(out) != 0 || !written) {
    std::remove(path.c_str());
    error = "cannot write: disk full?";
    return false;
  }
  return true;
}
