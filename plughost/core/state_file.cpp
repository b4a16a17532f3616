/*
 * Packs a module's state into a checksummed file image and unpacks it again, all in memory. Both
 * encoders end in encodeKind, which lays out the header, and decodeStateFile reads the same
 * offsets back, so the two must change together. Decoding checks from the outside in: file size,
 * magic, block size, checksum, module, then the contents for the kind. Later checks rely on the
 * earlier ones, so their order matters.
 */
#include "plughost/core/state_file.h"

#include <cstring>

namespace {

constexpr char kMagic[8] = {'P', 'H', 'S', 'T', 'A', 'T', 'E', '\0'};

uint32_t get32(const uint8_t* p) {
  // Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more shifted by
  // 24 would reach the sign bit.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

std::string kindName(bool bank) { return bank ? "a bank" : "a program"; }

std::string bytesText(uint64_t size) { return std::to_string(size) + (size == 1 ? " byte" : " bytes"); }

}  // namespace

// Inverting on entry undoes the inversion on exit, so a checksum can be carried across separate
// ranges: the CRC of A, passed in with B, gives the CRC of A followed by B.
uint32_t crc32Of(const uint8_t* data, std::size_t size, uint32_t crc) {
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // The subtraction makes a mask, all ones when the low bit is set and 0 otherwise, so the
    // polynomial is applied without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Reads from the top byte down: 0x41424301 gives "ABC.".
std::string fourCharacters(int32_t id) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const unsigned char c = static_cast<unsigned char>(static_cast<uint32_t>(id) >> shift);
    text += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.';
  }
  return text;
}

namespace {

constexpr uint32_t kKindParameters = 2;

std::vector<uint8_t> encodeKind(int32_t moduleId, int32_t moduleVersion, uint32_t kind, const uint8_t* block,
                                uint32_t size) {
  std::vector<uint8_t> file(kStateHeaderSize + size);
  std::memcpy(file.data(), kMagic, sizeof(kMagic));
  put32(&file[8], static_cast<uint32_t>(moduleId));
  put32(&file[12], static_cast<uint32_t>(moduleVersion));
  put32(&file[16], kind);
  put32(&file[20], size);
  // With an empty block the vector ends at the header, so there is no element at this index to
  // take the address of.
  if (size > 0) std::memcpy(&file[kStateHeaderSize], block, size);
  // The checksum skips its own field, bytes 24 to 27, and goes on with the block. The first 24
  // bytes must be filled in by now.
  uint32_t crc = crc32Of(file.data(), 24);
  crc = crc32Of(file.data() + kStateHeaderSize, size, crc);
  put32(&file[24], crc);
  return file;
}

}  // namespace

std::vector<uint8_t> encodeStateFile(int32_t moduleId, int32_t moduleVersion, bool bank, const uint8_t* block,
                                     uint32_t size) {
  return encodeKind(moduleId, moduleVersion, bank ? 1u : 0u, block, size);
}

std::vector<uint8_t> encodeParameterStateFile(int32_t moduleId, int32_t moduleVersion, int32_t program,
                                              const std::vector<float>& values) {
  // Eight bytes for the program and the count, then four per value: 3 parameters make a block of
  // 20 bytes and a file of 48.
  std::vector<uint8_t> block(8 + 4 * values.size());
  put32(&block[0], static_cast<uint32_t>(program));
  put32(&block[4], static_cast<uint32_t>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) std::memcpy(&block[8 + 4 * i], &values[i], 4);
  return encodeKind(moduleId, moduleVersion, kKindParameters, block.data(), static_cast<uint32_t>(block.size()));
}

// `block` is reset first and is meaningful only when the answer is true, since a bad parameter
// value is found after part of it is filled. `why` is written only on failure; remarks on a file
// that was accepted go to block.note.
bool decodeStateFile(const std::vector<uint8_t>& file, const StateTarget& target, bool wantBank, StateBlock& block,
                     std::string& why) {
  block = StateBlock();
  const std::string module = "'" + fourCharacters(target.moduleId) + "'";
  if (file.empty()) {
    why = "empty state file";
    return false;
  }
  if (file.size() > kLargestStateFile) {
    why = "too large for a state file (" + bytesText(file.size()) + "; the largest read is " +
          std::to_string(kLargestStateFile >> 20) + " MB)";
    return false;
  }
  // A file shorter than the magic counts as having no header. One of 20 bytes that begins with the
  // magic is reported as cut off below.
  const bool headed = file.size() >= sizeof(kMagic) && std::memcmp(file.data(), kMagic, sizeof(kMagic)) == 0;
  if (!headed) {
    // A file from before the header: only its size can tell what it is.
    const uint64_t size = file.size();
    const bool isProgram = target.programSize != 0 && size == target.programSize;
    const bool isBank = target.bankSize != 0 && size == target.bankSize;
    if (!isProgram && !isBank) {
      why = "not a state file of this host, and its " + bytesText(size) + " are neither a program (" +
            bytesText(target.programSize) + ") nor a bank (" + bytesText(target.bankSize) + ") of module " +
            module;
      return false;
    }
    // The size decides unless program and bank are equally large, say 400 bytes each; then the
    // caller's wish does.
    block.bank = isProgram && isBank ? wantBank : isBank;
    block.bytes = file;
    block.note = "the file has no header (written before headers were added); its size is exactly " +
                 kindName(block.bank) + " of module " + module + ", so it is loaded as one";
    return true;
  }
  if (file.size() < kStateHeaderSize) {
    why = "damaged state file: the header is cut off (" + bytesText(file.size()) + ")";
    return false;
  }
  const int32_t id = static_cast<int32_t>(get32(&file[8]));
  const int32_t version = static_cast<int32_t>(get32(&file[12]));
  const uint32_t kind = get32(&file[16]);
  const uint32_t size = get32(&file[20]);
  const uint32_t stored = get32(&file[24]);
  // From here `size` is known to match the bytes present, so the checksum and the copies below
  // stay inside the file.
  if (size != file.size() - kStateHeaderSize) {
    why = "damaged state file: the header gives a block of " + bytesText(size) + ", the file holds " +
          bytesText(file.size() - kStateHeaderSize);
    return false;
  }
  uint32_t crc = crc32Of(file.data(), 24);
  crc = crc32Of(file.data() + kStateHeaderSize, size, crc);
  // Past this test `kind` is 0, 1 or 2.
  if (crc != stored || kind > kKindParameters) {
    why = "damaged state file: the checksum does not match its contents";
    return false;
  }
  if (id != target.moduleId) {
    // The header holds the identifier only; the module given is named too.
    why = "a state file of module '" + fourCharacters(id) + "' (another effect), not of " +
          (target.name.empty() ? "module " + module : target.name + " (module " + module + ")");
    return false;
  }
  if (kind == kKindParameters) {
    const uint32_t count = size >= 8 ? get32(&file[kStateHeaderSize + 4]) : 0;
    // The product is taken in 64 bits. In 32 bits a count of 0x40000000 would wrap to 0, and a
    // block of only 8 bytes would seem to hold it.
    if (size < 8 || size != 8 + 4ull * count) {
      why = "damaged state file: its parameter block of " + bytesText(size) + " does not hold the count it gives";
      return false;
    }
    const int32_t program = static_cast<int32_t>(get32(&file[kStateHeaderSize]));
    if (static_cast<int64_t>(count) != target.parameterCount) {
      why = "the file holds " + std::to_string(count) + " parameter values, but module " + module + " has " +
            std::to_string(target.parameterCount);
      return false;
    }
    if (program < 0 || program >= target.programCount) {
      why = "the file selects program " + std::to_string(program) + ", but module " + module + " has " +
            std::to_string(target.programCount);
      return false;
    }
    block.parameters = true;
    block.program = program;
    block.values.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
      std::memcpy(&block.values[i], &file[kStateHeaderSize + 8 + 4 * i], 4);
      // The negated range test also rejects NaN, for which both comparisons are false.
      if (!(block.values[i] >= 0.0f && block.values[i] <= 1.0f)) {
        why = "damaged state file: parameter " + std::to_string(i) + " holds no normalized value from 0 to 1";
        return false;
      }
    }
    // Another version is no reason to refuse: the count and program already fit this module, so
    // the difference only becomes a note.
    if (version != target.moduleVersion) {
      block.note = "the file was written by version " + std::to_string(version) + " of module " + module +
                   ", this is version " + std::to_string(target.moduleVersion);
    }
    return true;
  }
  const bool bank = kind == 1;
  // The size must equal what the module itself saves for this kind; 0 stands for a kind it does
  // not save, and the message then says "none".
  const uint32_t expected = bank ? target.bankSize : target.programSize;
  if (size != expected) {
    why = "the file holds " + kindName(bank) + " of " + bytesText(size) + ", but module " + module + " uses " +
          (expected == 0 ? std::string("none") : bytesText(expected));
    return false;
  }
  block.bank = bank;
  block.bytes.assign(file.begin() + kStateHeaderSize, file.end());
  if (version != target.moduleVersion) {
    block.note = "the file was written by version " + std::to_string(version) + " of module " + module +
                 ", this is version " + std::to_string(target.moduleVersion);
  }
  // With a header the file's own kind wins over `wantBank`, and the caller learns of it through
  // the note, joined by "; " to a version note if there is one.
  if (bank != wantBank) {
    block.note += std::string(block.note.empty() ? "" : "; ") +
                  (bank ? "the file holds a bank, so the whole bank is loaded"
                        : "the file holds one program, so it is loaded into the current program");
  }
  return true;
}
