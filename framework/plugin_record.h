// The record a module hands to its host, the host's callback, and the
// calling convention of everything that crosses the module boundary.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && defined(__i386__)
#define PLUGIN_CALL __cdecl
#else
#define PLUGIN_CALL
#endif

struct PluginRecord;

// The host's function. The first argument is the module's own record, or null
// for the very first call that `main` makes.
typedef int32_t(PLUGIN_CALL* HostCallback)(PluginRecord* record, int32_t opcode, int32_t index,
                                           int32_t value, void* ptr, float opt);

typedef int32_t(PLUGIN_CALL* DispatchEntry)(PluginRecord* record, int32_t opcode, int32_t index,
                                            int32_t value, void* ptr, float opt);
typedef void(PLUGIN_CALL* ProcessEntry)(PluginRecord* record, float** inputs, float** outputs,
                                        int32_t frames);
typedef void(PLUGIN_CALL* SetParameterEntry)(PluginRecord* record, int32_t index, float value);
typedef float(PLUGIN_CALL* GetParameterEntry)(PluginRecord* record, int32_t index);

// A four-character identifier: the first character is the most significant byte.
constexpr int32_t fourCharCode(const char (&text)[5]) {
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<unsigned char>(text[0])) << 24) |
                              (static_cast<uint32_t>(static_cast<unsigned char>(text[1])) << 16) |
                              (static_cast<uint32_t>(static_cast<unsigned char>(text[2])) << 8) |
                              static_cast<uint32_t>(static_cast<unsigned char>(text[3])));
}

constexpr int32_t kRecordSignature = fourCharCode("NuvP");  // 0x4E757650
constexpr int32_t kDefaultPluginId = fourCharCode("NoEf");  // 0x4E6F4566
constexpr int32_t kIdentityAnswer = fourCharCode("NvEf");   // 0x4E764566

// Attribute bits of `flagBits`.
enum PluginFlag : uint32_t {
  kFlagHasEditor = 0x001,
  kFlagBit1 = 0x002,
  kFlagBit2 = 0x004,
  kFlagBit3 = 0x008,
  kFlagBit4 = 0x010,  // the module implements the replacing process
  kFlagBit5 = 0x020,  // the module saves and loads state blocks
  kFlagBit8 = 0x100,
  kFlagBit9 = 0x200,
  kFlagBit10 = 0x400,
  kFlagBit11 = 0x800,
};

// The layout is the interface: 144 bytes in the 32-bit build, every field
// 32 bits wide except the reserved tail. Hosts read it by offset.
struct PluginRecord {
  int32_t signature;
  DispatchEntry dispatchEntry;
  ProcessEntry processAccumulateEntry;
  SetParameterEntry setParameterEntry;
  GetParameterEntry getParameterEntry;
  int32_t programCount;
  int32_t parameterCount;
  int32_t inputCount;
  int32_t outputCount;
  uint32_t flagBits;
  int32_t reserved1;
  int32_t reserved2;
  int32_t delay;
  int32_t realtimeQuality;
  int32_t offlineQuality;
  float inputOutputRatio;
  void* owner;
  void* userData;
  int32_t pluginId;
  int32_t pluginVersion;
  ProcessEntry processReplaceEntry;
  uint8_t reservedTail[60];
};

#if defined(__i386__) || defined(_M_IX86)
static_assert(sizeof(PluginRecord) == 144, "the record is 144 bytes");
static_assert(offsetof(PluginRecord, signature) == 0, "record layout");
static_assert(offsetof(PluginRecord, dispatchEntry) == 4, "record layout");
static_assert(offsetof(PluginRecord, processAccumulateEntry) == 8, "record layout");
static_assert(offsetof(PluginRecord, setParameterEntry) == 12, "record layout");
static_assert(offsetof(PluginRecord, getParameterEntry) == 16, "record layout");
static_assert(offsetof(PluginRecord, programCount) == 20, "record layout");
static_assert(offsetof(PluginRecord, parameterCount) == 24, "record layout");
static_assert(offsetof(PluginRecord, inputCount) == 28, "record layout");
static_assert(offsetof(PluginRecord, outputCount) == 32, "record layout");
static_assert(offsetof(PluginRecord, flagBits) == 36, "record layout");
static_assert(offsetof(PluginRecord, reserved1) == 40, "record layout");
static_assert(offsetof(PluginRecord, reserved2) == 44, "record layout");
static_assert(offsetof(PluginRecord, delay) == 48, "record layout");
static_assert(offsetof(PluginRecord, realtimeQuality) == 52, "record layout");
static_assert(offsetof(PluginRecord, offlineQuality) == 56, "record layout");
static_assert(offsetof(PluginRecord, inputOutputRatio) == 60, "record layout");
static_assert(offsetof(PluginRecord, owner) == 64, "record layout");
static_assert(offsetof(PluginRecord, userData) == 68, "record layout");
static_assert(offsetof(PluginRecord, pluginId) == 72, "record layout");
static_assert(offsetof(PluginRecord, pluginVersion) == 76, "record layout");
static_assert(offsetof(PluginRecord, processReplaceEntry) == 80, "record layout");
static_assert(offsetof(PluginRecord, reservedTail) == 84, "record layout");
#endif

// The module's exported entry function, exported under the name "main".
typedef PluginRecord*(PLUGIN_CALL* PluginMain)(HostCallback host);
