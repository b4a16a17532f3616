// The framework as a host sees it: the test module reached through `main`
// and its record only (the real DLL under Wine in the Windows build).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "framework/opcodes.h"
#include "tests/support/module_entry_test.h"
#include "tests/framework/test_probe.h"

namespace {

// The fixture drives the module as a host would: `open` calls `entry` with the test host's
// callback and keeps the record it gets, `dispatch` sends requests through that record, and `run`
// wraps a probe in one such request so that the module performs an operation on itself. What the
// module asks of the host in return piles up in `TestHost::current()`, which the tests read back.
// A test has to call `open` and check its result before it dispatches, because `dispatch` reads
// `record` without a null test.
class ModuleTest : public ModuleEntryTest {
 protected:

  // A test whose `entry` call gave no record has nothing to close, hence the null check. For the
  // others the close request has to answer 1, and the record is not to be used afterwards, since
  // it lives inside the object being closed.
  void TearDown() override {
    if (record != nullptr) {
      EXPECT_EQ(dispatch(kCloseRequest), 1);
    }
  }

  // The result goes into `record` as well as to the caller, so that `TearDown` can close it. It is
  // null when the host answers 0 to the version request.
  PluginRecord* open() {
    record = entry(TestHost::callback);
    return record;
  }

  // The defaults are what a request gets for the arguments it does not use, so a call names just
  // the ones that matter to it.
  int32_t dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0, void* ptr = nullptr,
                   float opt = 0.0f) {
    return record->dispatchEntry(record, opcode, index, value, ptr, opt);
  }

  // The text is filled with 'X' after the zeroing, so a byte the module did not write can be told
  // from a terminator it did write.
  TestProbe probe(int32_t operation) {
    TestProbe p;
    std::memset(&p, 0, sizeof(p));
    p.magic = kProbeMagic;
    p.operation = operation;
    std::memset(p.text, 'X', sizeof(p.text));
    return p;
  }

  // Runs one framework operation inside the module.
  int32_t run(TestProbe& p) {
    // The probe is passed by address and the module writes its result and text into it, so the
    // caller can read both once this returns.
    EXPECT_EQ(dispatch(kRequest50, 0, 0, &p), 1);
    return p.result;
  }

  // Null until `open` succeeds; `TearDown` relies on that to know whether a module is there to
  // close.
  PluginRecord* record = nullptr;
};

// Copies the bytes out instead of casting the pointer, which keeps the read valid whatever the
// alignment or the declared type of the field at `offset`. The offset counts bytes from the start
// of the record, and `T` has to be trivially copyable.
template <typename T>
T readAt(const PluginRecord* record, std::size_t offset) {
  T value;
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(record) + offset, sizeof(T));
  return value;
}

// The version question is asked before a record can be handed over, so its record is null. The
// second half sends one more request and expects the record in it, which pins the moment from
// which a host can tell who is asking.
TEST_F(ModuleTest, MainAsksForTheHostVersionWithNoRecordFirst) {
  ASSERT_NE(open(), nullptr);
  std::vector<HostRequest> calls = TestHost::current().calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].record, nullptr);
  EXPECT_EQ(calls[0].opcode, kHostVersion);
  EXPECT_EQ(calls[0].index, 0);
  EXPECT_EQ(calls[0].value, 0);
  EXPECT_EQ(calls[0].ptr, nullptr);
  EXPECT_EQ(calls[0].opt, 0.0f);

  // Every later request carries the record.
  TestProbe p = probe(kProbeHostRequest);
  // Any operation that reaches the host would do here; this one takes no further arguments, so the
  // zeroed probe needs nothing else.
  p.args[0] = kHostIdle;
  run(p);
  calls = TestHost::current().calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].record, record);
}

// The answer has to be set before `open`, because the question is asked during that call. A single
// recorded call shows that the module gives up at once and asks nothing more.
TEST_F(ModuleTest, HostAnsweringZeroGetsNoModule) {
  TestHost::current().answer(kHostVersion, 0);
  EXPECT_EQ(open(), nullptr);
  EXPECT_EQ(TestHost::current().callCount(), 1u);
}

// `entry` is called directly, not through `open`, because `open` would pass a callback. `record`
// stays null and `TearDown` sends nothing.
TEST_F(ModuleTest, MainWithoutHostCallbackAnswersNull) { EXPECT_EQ(entry(nullptr), nullptr); }

TEST_F(ModuleTest, RecordAfterConstruction) {
  ASSERT_NE(open(), nullptr);
  EXPECT_EQ(record->signature, 0x4E757650);
  EXPECT_EQ(record->programCount, 2);
  EXPECT_EQ(record->parameterCount, 3);
  EXPECT_EQ(record->inputCount, 1);
  EXPECT_EQ(record->outputCount, 2);
  EXPECT_EQ(record->flagBits, 0u);
  EXPECT_EQ(record->reserved1, 0);
  EXPECT_EQ(record->reserved2, 0);
  EXPECT_EQ(record->delay, 0);
  EXPECT_EQ(record->realtimeQuality, 0);
  EXPECT_EQ(record->offlineQuality, 0);
  EXPECT_EQ(record->inputOutputRatio, 1.0f);
  EXPECT_NE(record->owner, nullptr);
  EXPECT_EQ(record->userData, nullptr);
  EXPECT_EQ(record->pluginId, 0x4E6F4566);
  EXPECT_EQ(record->pluginVersion, 1);
  EXPECT_NE(record->dispatchEntry, nullptr);
  EXPECT_NE(record->processAccumulateEntry, nullptr);
  EXPECT_NE(record->processReplaceEntry, nullptr);
  EXPECT_NE(record->setParameterEntry, nullptr);
  EXPECT_NE(record->getParameterEntry, nullptr);
  for (uint8_t byte : record->reservedTail) EXPECT_EQ(byte, 0);
}

// With 8-byte pointers the entry fields widen and everything after them moves, so the offsets hold
// for 4-byte pointers alone. The skip comes before `open`, which leaves nothing to close.
TEST_F(ModuleTest, RecordBytesAtTheirOffsets) {
  if (sizeof(void*) != 4) GTEST_SKIP() << "the byte layout is that of the 32-bit build";
  ASSERT_NE(open(), nullptr);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(record);
  // The signature 0x4E757650 as it lies in memory on a little-endian machine, lowest byte first:
  // 0x50, 0x76, 0x75, 0x4E.
  const uint8_t signature[4] = {0x50, 0x76, 0x75, 0x4E};
  EXPECT_EQ(std::memcmp(bytes, signature, 4), 0);
  EXPECT_EQ(readAt<int32_t>(record, 20), 2);
  EXPECT_EQ(readAt<int32_t>(record, 24), 3);
  EXPECT_EQ(readAt<int32_t>(record, 28), 1);
  EXPECT_EQ(readAt<int32_t>(record, 32), 2);
  EXPECT_EQ(readAt<uint32_t>(record, 36), 0u);
  EXPECT_EQ(readAt<float>(record, 60), 1.0f);
  EXPECT_EQ(readAt<int32_t>(record, 72), 0x4E6F4566);
  EXPECT_EQ(readAt<int32_t>(record, 76), 1);
  // `owner` leads back to the object, and the record lives inside it.
  const uint8_t* owner = static_cast<const uint8_t*>(readAt<void*>(record, 64));
  // The comparison is strict: the object starts with something other than the record, so a pointer
  // to the record cannot stand in for a pointer to the object.
  EXPECT_GT(bytes, owner);
  EXPECT_LT(bytes - owner, 256);
  // Entries at 4, 8, 12, 16 and 80 are the ones the fields name.
  EXPECT_EQ(readAt<void*>(record, 4), reinterpret_cast<void*>(record->dispatchEntry));
  EXPECT_EQ(readAt<void*>(record, 80), reinterpret_cast<void*>(record->processReplaceEntry));
  // These are the fields between the checked ones that start at zero. The one at 68 lies between
  // `owner` at 64 and the id at 72; it can be read as a 32-bit integer because this build's
  // pointers have that size.
  for (std::size_t offset : {40u, 44u, 48u, 52u, 56u, 68u}) {
    EXPECT_EQ(readAt<int32_t>(record, offset), 0) << "offset " << offset;
  }
  // The last 60 bytes, 84 to 143, follow directly on the 4-byte entry at 80.
  for (std::size_t offset = 84; offset < 144; ++offset) EXPECT_EQ(bytes[offset], 0);
}

// What a module that overrides nothing answers to each request.
struct OpcodeAnswer {
  int32_t opcode;
  int32_t answer;
};

// The table lists the answers that differ from 0, and any opcode from 0 to 70 missing from it is
// expected to answer 0. So 58 has to give 2200 while 59 gives 0, and a new non-zero default needs
// a row here.
TEST_F(ModuleTest, EveryRequestAnswersItsDefault) {
  ASSERT_NE(open(), nullptr);
  const OpcodeAnswer special[] = {
      {kIdentityQuery, 0x4E764566}, {26, 1}, {28, 1}, {31, 1}, {32, 1}, {43, 1},
      {57, 1},                      {58, 2200},     {63, -1},
  };
  for (int32_t opcode = 0; opcode <= 70; ++opcode) {
    // Closing in the middle of the loop would end the object that the later opcodes, and the close
    // in `TearDown`, still need.
    if (opcode == kCloseRequest) continue;
    int32_t expected = 0;
    for (const OpcodeAnswer& s : special) {
      if (s.opcode == opcode) expected = s.answer;
    }
    // Requests with a pointer get a writable text buffer; the defaults leave
    // it empty.
    char text[64];
    std::memset(text, 'X', sizeof(text));
    // The terminator keeps the buffer a valid string for a request that reads its pointer as text.
    text[63] = '\0';
    void* ptr = text;
    // These two would take the text buffer for something it is not, a window or a saved state, so
    // they get null.
    if (opcode == kEditorOpen || opcode == kStateLoad) ptr = nullptr;
    void* block = nullptr;
    EditorRectangle* rectangle = nullptr;
    // This request and the rectangle one store a pointer through `ptr`, so each gets the address
    // of a pointer variable of its own instead of the text buffer.
    if (opcode == kStateSave) ptr = &block;
    if (opcode == kEditorRectangle) ptr = &rectangle;
    if (opcode == kCapabilityQuery) ptr = const_cast<char*>("offline");
    EXPECT_EQ(dispatch(opcode, 0, 0, ptr, 0.0f), expected) << "opcode " << opcode;
    // The range check depends on the text requests having consecutive numbers from the first name
    // to the second.
    if (opcode >= kRenameProgram && opcode <= kQueryParameterName) {
      EXPECT_STREQ(text, "") << "opcode " << opcode;
    }
  }
}

// Selecting answers 0 whether or not the program was taken, so the outcome has to be read with a
// query. Program 1 is chosen first, since a bad value that fell back to 0 would go unnoticed if 0
// were current. With two programs, 2 is the first value past the end.
TEST_F(ModuleTest, ProgramSelectionStaysInRange) {
  ASSERT_NE(open(), nullptr);
  EXPECT_EQ(dispatch(kSelectProgram, 0, 1), 0);
  EXPECT_EQ(dispatch(kQueryProgram), 1);
  for (int32_t outside : {2, -1, 1000}) {
    EXPECT_EQ(dispatch(kSelectProgram, 0, outside), 0);
    EXPECT_EQ(dispatch(kQueryProgram), 1) << "value " << outside;
  }
}

// Bit 8 is 1 << 8 = 0x100. The request is asked with the bit set and again after clearing it, so
// the answer is shown to follow the flag and not to stick at 2.
TEST_F(ModuleTest, FlagBit8SwitchesRequest35) {
  ASSERT_NE(open(), nullptr);
  TestProbe p = probe(kProbeSetFlagBit8);
  p.args[0] = 1;
  run(p);
  EXPECT_EQ(record->flagBits, 0x100u);
  EXPECT_EQ(dispatch(kRequest35), 2);
  p.args[0] = 0;
  run(p);
  EXPECT_EQ(record->flagBits, 0u);
  EXPECT_EQ(dispatch(kRequest35), 0);
}

TEST_F(ModuleTest, BlockSizeAndRateReachTheStoredValues) {
  ASSERT_NE(open(), nullptr);
  // The combined request carries the block size in `value` and the rate in `opt`.
  EXPECT_EQ(dispatch(kBlockSizeAndRateChange, 0, 512, nullptr, 48000.0f), 1);
  // The host is given other figures, 96000 and 64, so that a result of 48000 or 512 can come from
  // the module's stored values and from nowhere else.
  TestHost::current().answer(kSampleRateRequest, 96000);
  TestHost::current().answer(kBlockSizeRequest, 64);
  TestProbe p = probe(kProbeHostRequest);
  p.args[0] = kSampleRateRequest;
  EXPECT_EQ(run(p), 48000);
  p.args[0] = kBlockSizeRequest;
  EXPECT_EQ(run(p), 512);
  // The separate requests use the same two slots, rate in `opt` and size in `value`, and replace
  // what the combined one stored.
  dispatch(kSampleRateChange, 0, 0, nullptr, 44100.0f);
  dispatch(kBlockSizeChange, 0, 256);
  p.args[0] = kSampleRateRequest;
  EXPECT_EQ(run(p), 44100);
  p.args[0] = kBlockSizeRequest;
  EXPECT_EQ(run(p), 256);
}

TEST_F(ModuleTest, EditorRequestsNeedAnEditor) {
  ASSERT_NE(open(), nullptr);
  for (int32_t opcode : {13, 14, 15, 19, 59, 60, 61}) {
    EditorRectangle* rectangle = nullptr;
    // The arguments are the kind an editor would react to, so 0 here comes from the missing editor
    // and not from empty input. Opcode 13 writes through its pointer and therefore gets a real
    // one.
    EXPECT_EQ(dispatch(opcode, 65, 0x1FF, opcode == 13 ? &rectangle : nullptr, 2.9f), 0)
        << "opcode " << opcode;
  }

  TestProbe p = probe(kProbeAttachEditor);
  p.args[0] = 1;
  run(p);
  EXPECT_EQ(record->flagBits, 0x01u);
  // The attached editor goes on writing its events into this same probe during the later
  // dispatches, so `p` has to stay alive and in place while they run.
  p.lastEventRequest = 0;
  // The index arrives whole, the value loses all but its low byte (0x1FF to 0xFF), and the float
  // is cut towards zero (2.9 to 2).
  EXPECT_EQ(dispatch(kEditorRequest59, 65, 0x1FF, nullptr, 2.9f), 159);
  EXPECT_EQ(p.lastEventRequest, 59);
  EXPECT_EQ(p.lastEvent.index, 65);
  EXPECT_EQ(p.lastEvent.value, 0xFF);
  EXPECT_EQ(p.lastEvent.option, 2);
  // A negative index keeps its sign, while 0x102 becomes 0x02 and 258.7 becomes 258, then 258 -
  // 256 = 2.
  EXPECT_EQ(dispatch(kEditorRequest60, -3, 0x102, nullptr, 258.7f), 160);
  EXPECT_EQ(p.lastEventRequest, 60);
  EXPECT_EQ(p.lastEvent.index, -3);
  EXPECT_EQ(p.lastEvent.value, 0x02);
  EXPECT_EQ(p.lastEvent.option, 2);  // 258 cut to its low byte
  EXPECT_EQ(dispatch(kEditorRequest61, 0, 9), 0);

  // The base editor has no rectangle.
  EditorRectangle* rectangle = reinterpret_cast<EditorRectangle*>(&p);
  // The pointer starts out non-null, so finding null afterwards proves that the module stored it.
  EXPECT_EQ(dispatch(kEditorRectangle, 0, 0, &rectangle), 0);
  EXPECT_EQ(rectangle, nullptr);

  p.args[0] = 0;
  run(p);
  EXPECT_EQ(record->flagBits, 0u);
  // The recording editor, still attached at close, is destroyed with the effect.
  p.args[0] = 1;
  run(p);
}

// One host request: what the module sends and what it makes of the answer.
// The opcodes are the interface's numbers, typed here rather than taken from
// the module's header, so that a request sent under a wrong number shows.
struct HostRequestCase {
  int32_t opcode;
  // They travel as `args[1]` and `args[2]` and need not arrive in that order: request 25 with 3
  // and 7 sends index 7 and value 3.
  int32_t a, b;        // the operation's integer arguments
  bool withPointer;    // the operation passes the probe's pointer
  float x;             // the operation's float argument
  int32_t sentIndex, sentValue;
  float sentOpt;
  int32_t hostAnswer;
  // May differ from the answer itself, because some operations turn it into yes or no, invert it
  // or set it aside.
  int32_t expected;         // the operation's result for hostAnswer
  int32_t withoutCallback;  // the result with no HostCallback, nothing sent
};

// The rows cover several ways of treating an answer. Request 2 hands it back (5 gives 5), 13
// reduces it to yes or no (47 gives 1), 4 inverts it (0 means connected and gives 1), 1 turns 0
// into 1, and 16 and 17 return the stored rate and size, so 96000 from the host still gives 44100.
const HostRequestCase kHostRequests[] = {
    {1 /* HostVersion */, 0, 0, false, 0, 0, 0, 0, 0, 1, 1},
    {1 /* HostVersion */, 0, 0, false, 0, 0, 0, 0, 7, 7, 1},
    {2 /* HostRequest2 */, 0, 0, false, 0, 0, 0, 0, 5, 5, 0},
    {3 /* HostIdle */, 0, 0, false, 0, 0, 0, 0, 6, 6, 0},
    {4 /* PinConnection */, 3, 0, false, 0, 3, 0, 0, 0, 1, 1},   // input pin 3, connected
    {4 /* PinConnection */, 2, 0, false, 0, 2, 0, 0, 1, 0, 1},   // input pin 2, not connected
    {4 /* PinConnection */, 1, 1, false, 0, 1, 1, 0, 0, 1, 1},   // output pin 1, connected
    {4 /* PinConnection */, 0, 1, false, 0, 0, 1, 0, 9, 0, 1},   // output pin 0, not connected
    {6 /* HostRequest6 */, 11, 0, false, 0, 0, 11, 0, 42, 42, 0},
    {7 /* HostRequest7 */, 12, 0, false, 0, 0, 12, 0, 43, 43, 0},
    {10 /* HostRequest10 */, 13, 0, false, 0, 0, 13, 0, 44, 44, 0},
    {11 /* HostRequest11 */, 0, 0, false, 0, 0, 0, 0, 45, 45, 0},
    {12 /* HostRequest12 */, 0, 0, false, 0, 0, 0, 0, 46, 46, 0},
    {13 /* HostRequest13 */, 0, 0, false, 0, 0, 0, 0, 47, 1, 0},
    {14 /* HostRequest14 */, 0, 0, false, 0, 0, 0, 0, 0, 0, 0},
    {15 /* HostRequest15 */, 640, 480, false, 0, 640, 480, 0, 2, 1, 0},
    {16 /* SampleRateRequest */, 0, 0, false, 0, 0, 0, 0, 96000, 44100, 44100},
    {17 /* BlockSizeRequest */, 0, 0, false, 0, 0, 0, 0, 64, 1024, 1024},
    {18 /* HostRequest18 */, 0, 0, false, 0, 0, 0, 0, 48, 48, 0},
    {19 /* HostRequest19 */, 0, 0, false, 0, 0, 0, 0, 49, 49, 0},
    {20 /* HostRequest20 */, 77, 0, false, 0, 0, 0, 0, 50, 50, 0},  // the argument is not sent
    {21 /* HostRequest21 */, 78, 0, false, 0, 0, 0, 0, 51, 51, 0},
    {22 /* HostRequest22 */, 0, 0, false, 0, 0, 0, 0, 52, 52, 0},
    {23 /* HostRequest23 */, 0, 0, false, 0, 0, 0, 0, 53, 53, 0},
    {24 /* HostRequest24 */, 0, 0, false, 0, 0, 0, 0, 54, 54, 0},
    {25 /* HostRequest25 */, 3, 7, true, 0, 7, 3, 0, 1, 1, 0},
    {26 /* HostRequest26 */, 5, 1, true, 0, 1, 5, 0, 1, 1, 0},
    {27 /* HostRequest27 */, 6, 0, true, 0, 0, 6, 0, 0, 0, 0},
    {28 /* HostRequest28 */, 0, 0, false, 0, 0, 0, 0, 3, 1, 0},
    {29 /* HostRequest29 */, 0, 0, false, 0, 0, 0, 0, 0, 0, 0},
    {30 /* HostRequest30 */, 0, 0, false, 2.5f, 0, 0, 2.5f, 55, 55, 0},
    {31 /* HostRequest31 */, 8, 0, true, 0, 0, 8, 0, 1, 1, 0},
    {32 /* HostRequest32 */, 0, 0, true, 0, 0, 0, 0, 1, 1, 0},
    {33 /* HostRequest33 */, 0, 0, true, 0, 0, 0, 0, 0, 0, 0},
    {34 /* HostRequest34 */, 0, 0, false, 0, 0, 0, 0, 56, 56, 0},
    {35 /* HostRequest35 */, 9, 10, true, 0.25f, 9, 10, 0.25f, 57, 57, 0},
    {37 /* HostRequest37 */, 0, 0, true, 0, 0, 0, 0, 4, 1, 0},
    {38 /* HostRequest38 */, 0, 0, false, 0, 0, 0, 0, 58, 58, 0},
    {39 /* HostRequest39 */, 0, 0, true, 0, 0, 0, 0, 59, 59, 0},
    {40 /* HostRequest40 */, 0, 0, true, 0, 0, 0, 0, 1, 1, 0},
    {41 /* HostRequest41 */, 0, 0, false, 0, 0, 0, 0, 60, 60, 0},
    {42 /* HostRequest42 */, 0, 0, false, 0, 0, 0, 0, 1, 1, 0},
    {43 /* GestureBegin */, 4, 0, false, 0, 4, 0, 0, 1, 1, 0},
    {44 /* GestureEnd */, 4, 0, false, 0, 4, 0, 0, 0, 0, 0},
    {45 /* HostRequest45 */, 0, 0, true, 0, 0, 0, 0, 1, 1, 0},
};

// A host-request probe that makes the module send the case's request, with
// `payload` as its pointer where the case has one.
TestProbe withRequest(TestProbe p, const HostRequestCase& c, char* payload) {
  // The probe is taken by value, so the caller's temporary is filled in and handed back as a copy.
  p.args[0] = c.opcode;
  p.args[1] = c.a;
  p.args[2] = c.b;
  p.pointer = c.withPointer ? payload : nullptr;
  p.x = c.x;
  return p;
}

TEST_F(ModuleTest, EveryHostRequestSendsItsArguments) {
  ASSERT_NE(open(), nullptr);
  char payload[8] = "payload";
  for (const HostRequestCase& c : kHostRequests) {
    SCOPED_TRACE("host opcode " + std::to_string(c.opcode));
    // Also drops the version question that `open` caused, so that exactly one call is left to look
    // at.
    TestHost::current().clearCalls();
    // Set anew for each row, because an opcode can occur in several rows with different answers.
    TestHost::current().answer(c.opcode, c.hostAnswer);
    TestProbe p = withRequest(probe(kProbeHostRequest), c, payload);
    EXPECT_EQ(run(p), c.expected);
    const std::vector<HostRequest> calls = TestHost::current().calls();
    // This holds for the rate and block size rows too: the host is asked even though its answer
    // does not become the result.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].record, record);
    EXPECT_EQ(calls[0].opcode, c.opcode);
    EXPECT_EQ(calls[0].index, c.sentIndex);
    EXPECT_EQ(calls[0].value, c.sentValue);
    // Compares addresses, not contents: the module has to pass the pointer on as it got it.
    EXPECT_EQ(calls[0].ptr, c.withPointer ? static_cast<void*>(payload) : nullptr);
    EXPECT_EQ(calls[0].opt, c.sentOpt);
  }
}

TEST_F(ModuleTest, HostRequestsWithoutCallbackAnswerTheirDefaults) {
  ASSERT_NE(open(), nullptr);
  // The drop travels through the record's own entry, which works without a callback; the close in
  // `TearDown` does so as well.
  TestProbe drop = probe(kProbeDropHostCallback);
  run(drop);
  char payload[8] = "payload";
  // Cleared once, before the loop, so that the last check covers all the probes together.
  TestHost::current().clearCalls();
  for (const HostRequestCase& c : kHostRequests) {
    TestProbe p = withRequest(probe(kProbeHostRequest), c, payload);
    EXPECT_EQ(run(p), c.withoutCallback) << "host opcode " << c.opcode;
  }
  TestProbe notify = probe(kProbeSetParameterAndNotify);
  run(notify);
  EXPECT_TRUE(TestHost::current().calls().empty());
}

// The host is ready to answer 1, so a result of 0 shows that the module decided by itself. With a
// pointer, the same request gives 1 in the table above.
TEST_F(ModuleTest, NullPointerRequest45SendsNothing) {
  ASSERT_NE(open(), nullptr);
  TestHost::current().clearCalls();
  TestHost::current().answer(kHostRequest45, 1);
  TestProbe p = probe(kProbeHostRequest);
  p.args[0] = kHostRequest45;
  EXPECT_EQ(run(p), 0);
  EXPECT_TRUE(TestHost::current().calls().empty());
}

// The parameter's number goes out as the index and its value as the float. 0.625 has an exact
// binary form, so comparing for equality is sound.
TEST_F(ModuleTest, SetParameterAndNotifyTellsTheHost) {
  ASSERT_NE(open(), nullptr);
  TestHost::current().clearCalls();
  TestProbe p = probe(kProbeSetParameterAndNotify);
  p.args[0] = 2;
  p.x = 0.625f;
  run(p);
  const std::vector<HostRequest> calls = TestHost::current().calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].opcode, kParameterChanged);
  EXPECT_EQ(calls[0].index, 2);
  EXPECT_EQ(calls[0].opt, 0.625f);
}

// Text operations of the real module: every text stays within 8 characters
// and the terminator.
struct TextCase {
  int32_t operation;
  // A double holds both the floats and the 32-bit integers exactly. As a float, 99999999 would
  // turn into 100000000 and land on the other side of the limit.
  double value;
  const char* expected;  // null: only the length limit is checked
};

// Digits are cut, not rounded: 0.7 as a float is just below 0.7 and gives 0.699999. A sign takes
// one of the 8 places, so -1 shows one decimal fewer than 1. Small integers are set right in 7
// places. A value too long for 8 characters becomes a word, which keeps the minus for integers
// (-10000000) but not for floats.
const TextCase kTextCases[] = {
    {kProbeFloatText, 0.0, "0.000000"},
    {kProbeFloatText, 1.0, "1.000000"},
    {kProbeFloatText, -1.0, "-1.00000"},
    {kProbeFloatText, 0.7, "0.699999"},
    {kProbeFloatText, 123.456, "123.4560"},
    {kProbeFloatText, 12345.678, "12345.67"},
    {kProbeFloatText, 1234567.0, "1234567."},
    {kProbeFloatText, 100000000.0, " Huge!  "},
    {kProbeFloatText, -12345.0, "-12345.0"},
    {kProbeFloatText, 42.0, "42.00000"},
    {kProbeFloatText, -0.5, "-0.50000"},
    {kProbeFloatText, -10000000.0, " Huge!  "},
    {kProbeFloatText, 99999992.0, "99999992"},  // the largest float not above 99999999
    {kProbeFloatText, 12345678.0, "12345678"},
    {kProbeFloatText, -9999999.0, "-9999999"},
    {kProbeFloatText, -1234567.0, "-1234567"},
    {kProbeFloatText, NAN, "  NaN   "},
    {kProbeFloatText, INFINITY, " Huge!  "},
    {kProbeIntegerText, 99999999, "99999999"},
    {kProbeIntegerText, 100000000, " Huge!  "},
    {kProbeIntegerText, 42, "     42"},
    {kProbeIntegerText, -42, "    -42"},
    {kProbeIntegerText, -9999999, "-9999999"},
    {kProbeIntegerText, -10000000, "-Huge!  "},
    {kProbeIntegerText, -2147483647 - 1, "-Huge!  "},
    {kProbeDecibelText, 0.0, "  -oo   "},
    {kProbeDecibelText, -1.0, "  -oo   "},
    {kProbeDecibelText, NAN, "  -oo   "},
    {kProbeDecibelText, 1.0, "0.000000"},
    {kProbeDecibelText, 0.5, "-6.02059"},
    {kProbeHertzText, 0.0, "0.000000"},
    {kProbeHertzText, 441.0, "100.0000"},
    {kProbeHertzText, 53.0, "832.0755"},  // 44100 / 53 rounded to float first
    {kProbeMillisecondText, 441.0, "10.00000"},
    {kProbeMillisecondText, 133.0, "3.015872"},
};

TEST_F(ModuleTest, TextOperations) {
  ASSERT_NE(open(), nullptr);
  for (const TextCase& c : kTextCases) {
    SCOPED_TRACE("operation " + std::to_string(c.operation) + " value " + std::to_string(c.value));
    TestProbe p = probe(c.operation);
    p.x = static_cast<float>(c.value);
    // NaN and infinity have no integer value and converting them is undefined, so the conversion
    // is limited to the integer rows.
    p.args[0] = static_cast<int32_t>(c.operation == kProbeIntegerText ? c.value : 0);
    run(p);
    // The buffer was filled with 'X', so a zero among the first 9 bytes was written by the module.
    // The assertion also keeps the string comparison below from running past the text.
    const void* end = std::memchr(p.text, '\0', 9);
    ASSERT_NE(end, nullptr) << "no terminator within 9 bytes";
    for (std::size_t i = 9; i < sizeof(p.text); ++i) EXPECT_EQ(p.text[i], 'X') << "byte " << i;
    if (c.expected != nullptr) {
      EXPECT_STREQ(p.text, c.expected);
    }
  }
}

}  // namespace
