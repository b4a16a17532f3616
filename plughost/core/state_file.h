// The files of --state-out and --state-in: a module's state block behind a
// small header of our own, so a file knows which module wrote it and shows
// damage. Little-endian:
//
//   0   8  "PHSTATE\0"
//   8   4  the module's identifier (the record's four-character pluginId)
//   12  4  the module's version (the record's pluginVersion)
//   16  4  kind: 0 one program, 1 the bank, 2 the parameter values and the
//          program (of a module that saves no state blocks)
//   20  4  the size of the block in bytes
//   24  4  CRC-32 of bytes 0-23 and the block
//   28     the block
//
// The block of kind 2 is the current program's number and the count of
// parameters (32-bit each), then each parameter's normalized value (32-bit
// float), in index order.
//
// A bare file holds the block alone, without the header; it is read when
// its size is exactly a program or a bank of the module.
// Portable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr std::size_t kStateHeaderSize = 28;
// The largest state file read: far above any block of ours, low enough that
// a wrong file name cannot exhaust the memory.
constexpr uint64_t kLargestStateFile = 16u << 20;

// The CRC-32 of zlib and PNG (reflected polynomial 0xEDB88320), continued
// from `crc` (0 to start).
uint32_t crc32Of(const uint8_t* data, std::size_t size, uint32_t crc = 0);

// What the module given offers, as the host learnt it by asking it to save.
struct StateTarget {
  int32_t moduleId = 0;
  int32_t moduleVersion = 0;
  uint32_t programSize = 0;  // 0: the module saves no program block
  uint32_t bankSize = 0;     // 0: the module saves no bank
  int32_t parameterCount = 0;
  int32_t programCount = 0;
  // How the module is named in messages (its file name); empty: by its
  // identifier only.
  std::string name;
};

struct StateBlock {
  bool bank = false;
  std::vector<uint8_t> bytes;
  std::string note;  // a note for the user, or empty
  // Kind 2: the program and the parameters' normalized values.
  bool parameters = false;
  int32_t program = 0;
  std::vector<float> values;
};

std::vector<uint8_t> encodeStateFile(int32_t moduleId, int32_t moduleVersion, bool bank, const uint8_t* block,
                                     uint32_t size);
// A file of kind 2: the program and the parameters' normalized values.
std::vector<uint8_t> encodeParameterStateFile(int32_t moduleId, int32_t moduleVersion, int32_t program,
                                              const std::vector<float>& values);

// The block of a state file for `target`. With a header: it must be intact,
// of the same module and of a size the module uses for that kind; another
// version of the module gives a note. Without one: the size must be exactly
// a program or a bank of the module (`wantBank` decides when the two are
// equal), with a note that the file has no header. False with a reason.
bool decodeStateFile(const std::vector<uint8_t>& file, const StateTarget& target, bool wantBank,
                     StateBlock& block, std::string& why);

// The four characters of an identifier, non-printable ones as '.'.
std::string fourCharacters(int32_t id);
