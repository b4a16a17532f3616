/*
 * Adds the extended requests to the base effect by means of a table instead of a long switch over
 * opcodes. Each row joins an opcode to an argument shape, a member operation and a default answer;
 * dispatch finds the row by position, lets the shape choose the call, and passes other opcodes to
 * the base class. The default operations read their answers from the same table, and a
 * compile-time check keeps order, shapes and operations in agreement. The host request wrappers go
 * the other way, packing their arguments for callHost.
 */
#include "framework/effect_ex.h"

#include <cmath>
#include <cstddef>

#include "framework/opcodes.h"

namespace {
// Turns a bool into exactly 1 or 0 for the host.
int32_t answer(bool value) { return value ? 1 : 0; }

// The event record of editor requests 59 and 60: the low byte of the value
// and of the option truncated toward zero.
EditorEventRecord makeEventRecord(int32_t index, int32_t value, float opt) {
  EditorEventRecord event;
  event.index = index;
  // Just the low eight bits survive: 65 stays 65, 300 becomes 44 and -1 becomes 255.
  event.value = static_cast<uint8_t>(value & 0xFF);
  // The option is an integer-valued setting; outside int32 (or NaN) it reads 0.
  int32_t option = 0;
  // The test protects the cast, which is undefined for a float outside int32. Inside the range 3.9
  // gives 3, and -1.5 gives -1, stored as 255.
  if (opt > -2147483648.0f && opt < 2147483648.0f) option = static_cast<int32_t>(opt);
  event.option = static_cast<uint8_t>(option & 0xFF);
  return event;
}

// Which of the request's arguments reach the operation, in which order, and
// how its result becomes the answer. "yes/no" answers 1 or 0; "number" the
// result itself; "done" runs the operation and answers 1.
enum class Shape : uint8_t {
  kPointerNumber,          // (ptr) number
  kNumber,                 // () number
  kYesNo,                  // () yes/no
  // Calls through the same signature as kYesNo; just the answer is turned round.
  kNoYes,                  // () yes/no inverted: false answers 1
  kIndexYesNo,             // (index) yes/no
  kIndexTextYesNo,         // (index, text) yes/no
  // The operation takes the value before the index, the reverse of the order in which dispatch
  // receives them.
  kValueIndexTextYesNo,    // (value, index, text) yes/no
  kIndexStateDone,         // (index, value != 0) done
  kIndexPointerYesNo,      // (index, ptr) yes/no
  kIndexPointerNumber,     // (index, ptr) number
  kPointerValueFlagYesNo,  // (ptr, value, index != 0) yes/no
  kPointerValueYesNo,      // (ptr, value) yes/no
  kPointerYesNo,           // (ptr) yes/no
  // Shares its signature with kIndexPointerYesNo and differs in passing the value where that one
  // passes the index. The compile-time check can't tell the two apart, so a mix-up in a row would
  // still compile.
  kValuePointerYesNo,      // (value, ptr) yes/no
  kFramesRateDone,         // (value, opt) done
  kSwitchYesNo,            // (value != 0) yes/no
  kTextYesNo,              // (text) yes/no
  kEverythingNumber,       // (index, value, ptr, opt) number
  kWordNumber,             // (ptr as a zero-terminated word) number
  kIndexValueYesNo,        // (index, value) yes/no
  // The two editor shapes bypass the effect's operations, so their rows hold an empty operation.
  kEditorEvent,            // the attached editor's event request; 0 without one
  kEditorValue,            // the attached editor's value request; 0 without one
};

// The operation a request reaches, one member per signature. Which member
// is held follows from the row's shape (checked below, when compiling).
enum class Signature : uint8_t {
  // Marks the empty operation of the editor rows; there is no function to call.
  kNone,
  kPointerNumber,
  kNumber,
  kYesNo,
  kIndexYesNo,
  kIndexTextYesNo,
  kValueIndexTextYesNo,
  kIndexState,
  // Named for a plain number because that argument is the index for one shape and the value for
  // another.
  kNumberPointerYesNo,
  kIndexPointerNumber,
  kPointerValueFlagYesNo,
  kPointerValueYesNo,
  kPointerYesNo,
  kNumbersRate,
  kSwitchYesNo,
  kTextYesNo,
  kEverythingNumber,
  kWordNumber,
  kIndexValueYesNo,
};

// A tagged union of member pointers. The constructors are not explicit, so a table row can name an
// operation directly, and overload resolution picks the constructor that matches its type and sets
// the tag. If an operation's parameters change, the row picks another constructor or none, and the
// build stops instead of calling through the wrong type.
struct Operation {
  // Chosen by the {} in the editor rows. One union member is still set, so that the constant
  // object is fully initialised.
  constexpr Operation() : signature(Signature::kNone), pointerNumber(nullptr) {}
  constexpr Operation(int32_t (EffectEx::*f)(void*)) : signature(Signature::kPointerNumber), pointerNumber(f) {}
  constexpr Operation(int32_t (EffectEx::*f)()) : signature(Signature::kNumber), number(f) {}
  constexpr Operation(bool (EffectEx::*f)()) : signature(Signature::kYesNo), yesNo(f) {}
  // Differs from the switch constructor below just in int32_t against bool; member pointers don't
  // convert between the two, so the choice is never ambiguous.
  constexpr Operation(bool (EffectEx::*f)(int32_t)) : signature(Signature::kIndexYesNo), indexYesNo(f) {}
  constexpr Operation(bool (EffectEx::*f)(int32_t, char*))
      : signature(Signature::kIndexTextYesNo), indexTextYesNo(f) {}
  constexpr Operation(bool (EffectEx::*f)(int32_t, int32_t, char*))
      : signature(Signature::kValueIndexTextYesNo), valueIndexTextYesNo(f) {}
  constexpr Operation(void (EffectEx::*f)(int32_t, bool)) : signature(Signature::kIndexState), indexState(f) {}
  constexpr Operation(bool (EffectEx::*f)(int32_t, void*))
      : signature(Signature::kNumberPointerYesNo), numberPointerYesNo(f) {}
  constexpr Operation(int32_t (EffectEx::*f)(int32_t, void*))
      : signature(Signature::kIndexPointerNumber), indexPointerNumber(f) {}
  constexpr Operation(bool (EffectEx::*f)(void*, int32_t, bool))
      : signature(Signature::kPointerValueFlagYesNo), pointerValueFlagYesNo(f) {}
  // The same parameter types as numberPointerYesNo in the opposite order, which is enough to make
  // it a distinct signature.
  constexpr Operation(bool (EffectEx::*f)(void*, int32_t))
      : signature(Signature::kPointerValueYesNo), pointerValueYesNo(f) {}
  constexpr Operation(bool (EffectEx::*f)(void*)) : signature(Signature::kPointerYesNo), pointerYesNo(f) {}
  constexpr Operation(void (EffectEx::*f)(int32_t, float)) : signature(Signature::kNumbersRate), numbersRate(f) {}
  constexpr Operation(bool (EffectEx::*f)(bool)) : signature(Signature::kSwitchYesNo), switchYesNo(f) {}
  constexpr Operation(bool (EffectEx::*f)(char*)) : signature(Signature::kTextYesNo), textYesNo(f) {}
  constexpr Operation(int32_t (EffectEx::*f)(int32_t, int32_t, void*, float))
      : signature(Signature::kEverythingNumber), everythingNumber(f) {}
  constexpr Operation(int32_t (EffectEx::*f)(const char*)) : signature(Signature::kWordNumber), wordNumber(f) {}
  constexpr Operation(bool (EffectEx::*f)(int32_t, int32_t))
      : signature(Signature::kIndexValueYesNo), indexValueYesNo(f) {}

  // Tells which union member is set. Calling through another one is undefined, and dispatch
  // doesn't test this at run time: it relies on the static_assert below.
  Signature signature;
  union {
    int32_t (EffectEx::*pointerNumber)(void*);
    int32_t (EffectEx::*number)();
    bool (EffectEx::*yesNo)();
    bool (EffectEx::*indexYesNo)(int32_t);
    bool (EffectEx::*indexTextYesNo)(int32_t, char*);
    bool (EffectEx::*valueIndexTextYesNo)(int32_t, int32_t, char*);
    void (EffectEx::*indexState)(int32_t, bool);
    bool (EffectEx::*numberPointerYesNo)(int32_t, void*);
    int32_t (EffectEx::*indexPointerNumber)(int32_t, void*);
    bool (EffectEx::*pointerValueFlagYesNo)(void*, int32_t, bool);
    bool (EffectEx::*pointerValueYesNo)(void*, int32_t);
    bool (EffectEx::*pointerYesNo)(void*);
    void (EffectEx::*numbersRate)(int32_t, float);
    bool (EffectEx::*switchYesNo)(bool);
    bool (EffectEx::*textYesNo)(char*);
    int32_t (EffectEx::*everythingNumber)(int32_t, int32_t, void*, float);
    int32_t (EffectEx::*wordNumber)(const char*);
    bool (EffectEx::*indexValueYesNo)(int32_t, int32_t);
  };
};

// One extended request: its opcode, its shape, the operation it reaches and
// what that operation answers unless a module overrides it (a yes/no
// operation's default as 1 or 0; none for "done" and editor requests).
struct RequestRow {
  // Must equal the first extended opcode plus the row's position, since the lookup goes by
  // position.
  int32_t opcode;
  Shape shape;
  // Names the base class operation; if that is virtual, a call through the pointer still reaches a
  // module's override.
  Operation operation;
  // Read by the base operations through defaultResult, not by dispatch. It is the operation's own
  // result, before the shape turns it into an answer: the 0 for request 57 means false, which the
  // host receives as 1.
  int32_t result;
};

// Every extended request, in opcode order.
constexpr RequestRow kRequests[] = {
    {kRequest25, Shape::kPointerNumber, &EffectEx::handleRequest25, 0},
    {kRequest26, Shape::kIndexYesNo, &EffectEx::handleRequest26, 1},
    {kRequest27, Shape::kIndexTextYesNo, &EffectEx::handleRequest27, 0},
    {kRequest28, Shape::kNumber, &EffectEx::handleRequest28, 1},
    {kRequest29, Shape::kValueIndexTextYesNo, &EffectEx::handleRequest29, 0},
    {kRequest30, Shape::kIndexYesNo, &EffectEx::handleRequest30, 0},
    {kRequest31, Shape::kIndexStateDone, &EffectEx::handleRequest31, 0},
    {kRequest32, Shape::kIndexStateDone, &EffectEx::handleRequest32, 0},
    {kRequest33, Shape::kIndexPointerYesNo, &EffectEx::handleRequest33, 0},
    {kRequest34, Shape::kIndexPointerYesNo, &EffectEx::handleRequest34, 0},
    // 2 instead while flag bit 8 is set (see handleRequest35).
    {kRequest35, Shape::kNumber, &EffectEx::handleRequest35, 0},
    {kRequest36, Shape::kNumber, &EffectEx::handleRequest36, 0},
    {kRequest37, Shape::kNumber, &EffectEx::handleRequest37, 0},
    {kRequest38, Shape::kPointerValueFlagYesNo, &EffectEx::handleRequest38, 0},
    {kRequest39, Shape::kPointerValueYesNo, &EffectEx::handleRequest39, 0},
    {kRequest40, Shape::kPointerValueYesNo, &EffectEx::handleRequest40, 0},
    {kRequest41, Shape::kPointerYesNo, &EffectEx::handleRequest41, 0},
    {kRequest42, Shape::kValuePointerYesNo, &EffectEx::handleRequest42, 0},
    {kBlockSizeAndRateChange, Shape::kFramesRateDone, &EffectEx::changeBlockSizeAndSampleRate, 0},
    {kRequest44, Shape::kSwitchYesNo, &EffectEx::handleRequest44, 0},
    {kRequest45, Shape::kTextYesNo, &EffectEx::handleRequest45, 0},
    {kRequest46, Shape::kTextYesNo, &EffectEx::handleRequest46, 0},
    {kRequest47, Shape::kTextYesNo, &EffectEx::handleRequest47, 0},
    {kRequest48, Shape::kTextYesNo, &EffectEx::handleRequest48, 0},
    {kRequest49, Shape::kNumber, &EffectEx::handleRequest49, 0},
    {kRequest50, Shape::kEverythingNumber, &EffectEx::handleRequest50, 0},
    {kCapabilityQuery, Shape::kWordNumber, &EffectEx::capabilityAnswer, 0},
    {kRequest52, Shape::kNumber, &EffectEx::handleRequest52, 0},
    {kRequest53, Shape::kNumber, &EffectEx::handleRequest53, 0},
    {kRequest54, Shape::kNumber, &EffectEx::handleRequest54, 0},
    {kRequest55, Shape::kIndexValueYesNo, &EffectEx::handleRequest55, 0},
    {kRequest56, Shape::kIndexPointerYesNo, &EffectEx::handleRequest56, 0},
    {kRequest57, Shape::kNoYes, &EffectEx::handleRequest57, 0},
    {kRequest58, Shape::kNumber, &EffectEx::handleRequest58, 2200},
    {kEditorRequest59, Shape::kEditorEvent, {}, 0},
    {kEditorRequest60, Shape::kEditorEvent, {}, 0},
    {kEditorRequest61, Shape::kEditorValue, {}, 0},
    {kRequest62, Shape::kIndexPointerNumber, &EffectEx::handleRequest62, 0},
    {kRequest63, Shape::kIndexPointerNumber, &EffectEx::handleRequest63, -1},
    {kRequest64, Shape::kIndexPointerNumber, &EffectEx::handleRequest64, 0},
    {kRequest65, Shape::kIndexYesNo, &EffectEx::handleRequest65, 0},
    {kRequest66, Shape::kIndexPointerYesNo, &EffectEx::handleRequest66, 0},
    {kRequest67, Shape::kYesNo, &EffectEx::handleRequest67, 0},
    {kRequest68, Shape::kYesNo, &EffectEx::handleRequest68, 0},
};

// The operation's signature each shape calls through.
constexpr Signature signatureOf(Shape shape) {
  // There is no default label, so a compiler that warns about unhandled enum values can point out
  // a new shape that was forgotten here.
  switch (shape) {
    case Shape::kPointerNumber: return Signature::kPointerNumber;
    case Shape::kNumber: return Signature::kNumber;
    // Inverting the answer happens in dispatch, so both shapes need the same kind of operation.
    case Shape::kYesNo:
    case Shape::kNoYes: return Signature::kYesNo;
    case Shape::kIndexYesNo: return Signature::kIndexYesNo;
    case Shape::kIndexTextYesNo: return Signature::kIndexTextYesNo;
    case Shape::kValueIndexTextYesNo: return Signature::kValueIndexTextYesNo;
    case Shape::kIndexStateDone: return Signature::kIndexState;
    // Index or value, the operation gets one number and one pointer in either case.
    case Shape::kIndexPointerYesNo:
    case Shape::kValuePointerYesNo: return Signature::kNumberPointerYesNo;
    case Shape::kIndexPointerNumber: return Signature::kIndexPointerNumber;
    case Shape::kPointerValueFlagYesNo: return Signature::kPointerValueFlagYesNo;
    case Shape::kPointerValueYesNo: return Signature::kPointerValueYesNo;
    case Shape::kPointerYesNo: return Signature::kPointerYesNo;
    case Shape::kFramesRateDone: return Signature::kNumbersRate;
    case Shape::kSwitchYesNo: return Signature::kSwitchYesNo;
    case Shape::kTextYesNo: return Signature::kTextYesNo;
    case Shape::kEverythingNumber: return Signature::kEverythingNumber;
    case Shape::kWordNumber: return Signature::kWordNumber;
    case Shape::kIndexValueYesNo: return Signature::kIndexValueYesNo;
    case Shape::kEditorEvent:
    case Shape::kEditorValue: return Signature::kNone;
  }
  // Reached just for a value outside the enum.
  return Signature::kNone;
}

// Both ends are included, hence the 1: requests 25 to 68 make 44 rows.
constexpr int32_t kRequestCount = kLastExtendedOpcode - kFirstExtendedOpcode + 1;

// Row i is request 25 + i, and its operation is the one its shape calls.
constexpr bool tableIsConsistent() {
  // The size is compared first, so the loop below can't run past the end of the table.
  if (sizeof(kRequests) / sizeof(kRequests[0]) != static_cast<std::size_t>(kRequestCount)) return false;
  for (int32_t i = 0; i < kRequestCount; ++i) {
    // This is what lets rowOf index without searching: a row inserted, left out or swapped stops
    // the build.
    if (kRequests[i].opcode != kFirstExtendedOpcode + i) return false;
    // Makes the union access in dispatch valid, since the shape alone then tells which member was
    // set.
    if (kRequests[i].operation.signature != signatureOf(kRequests[i].shape)) return false;
  }
  return true;
}
static_assert(tableIsConsistent(), "one row per extended request, in order, each with its shape's operation");

// Doesn't check its argument: the opcode must lie in the extended range. Request 25 gives row 0
// and request 58 gives row 33.
const RequestRow& rowOf(int32_t opcode) { return kRequests[opcode - kFirstExtendedOpcode]; }
// Keeps each default in one place; to change it, edit the row rather than the operation.
int32_t defaultResult(int32_t opcode) { return rowOf(opcode).result; }
}  // namespace

EffectEx::EffectEx(HostCallback host, int32_t programs, int32_t parameters)
    : Effect(host, programs, parameters) {}

EffectEx::~EffectEx() = default;

// Unpacks the host's general arguments into the typed call that the row's shape describes, then
// turns the result into the host's number. Exceptions are not caught here but in the trampoline
// that calls this.
int32_t EffectEx::dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
  // Must come before the table lookup, which has no bounds check of its own. Negative opcodes also
  // go to the base, which answers 0 to what it doesn't know.
  if (opcode < kFirstExtendedOpcode || opcode > kLastExtendedOpcode) {
    return Effect::dispatch(opcode, index, value, ptr, opt);
  }
  const RequestRow& row = rowOf(opcode);
  const Operation& op = row.operation;
  // The same pointer seen as text; just the text shapes use it, and null is handed on unchanged,
  // so an operation that writes must check for it.
  char* text = static_cast<char*>(ptr);
  switch (row.shape) {
    case Shape::kPointerNumber: return (this->*op.pointerNumber)(ptr);
    case Shape::kNumber: return (this->*op.number)();
    case Shape::kYesNo: return answer((this->*op.yesNo)());
    // A false from the operation is answered with 1, so the default of request 57 reaches the host
    // as 1.
    case Shape::kNoYes: return (this->*op.yesNo)() ? 0 : 1;
    case Shape::kIndexYesNo: return answer((this->*op.indexYesNo)(index));
    case Shape::kIndexTextYesNo: return answer((this->*op.indexTextYesNo)(index, text));
    // For index 2 and value 1 the operation is called with (1, 2, text).
    case Shape::kValueIndexTextYesNo: return answer((this->*op.valueIndexTextYesNo)(value, index, text));
    // The operation returns nothing, so the host hears 1 even from the empty defaults.
    case Shape::kIndexStateDone: (this->*op.indexState)(index, value != 0); return 1;
    case Shape::kIndexPointerYesNo: return answer((this->*op.numberPointerYesNo)(index, ptr));
    case Shape::kIndexPointerNumber: return (this->*op.indexPointerNumber)(index, ptr);
    // The index arrives as a flag here: any nonzero index becomes true.
    case Shape::kPointerValueFlagYesNo: return answer((this->*op.pointerValueFlagYesNo)(ptr, value, index != 0));
    case Shape::kPointerValueYesNo: return answer((this->*op.pointerValueYesNo)(ptr, value));
    case Shape::kPointerYesNo: return answer((this->*op.pointerYesNo)(ptr));
    // The index is dropped for this shape; the number comes from the value.
    case Shape::kValuePointerYesNo: return answer((this->*op.numberPointerYesNo)(value, ptr));
    // The frame count travels in `value` and the sample rate in `opt`, so one request can set
    // both.
    case Shape::kFramesRateDone: (this->*op.numbersRate)(value, opt); return 1;
    case Shape::kSwitchYesNo: return answer((this->*op.switchYesNo)(value != 0));
    case Shape::kTextYesNo: return answer((this->*op.textYesNo)(text));
    case Shape::kEverythingNumber: return (this->*op.everythingNumber)(index, value, ptr, opt);
    // The word is passed on as the host sent it; an override has to allow for null before
    // comparing it.
    case Shape::kWordNumber: return (this->*op.wordNumber)(static_cast<const char*>(ptr));
    case Shape::kIndexValueYesNo: return answer((this->*op.indexValueYesNo)(index, value));
    case Shape::kEditorEvent: {
      // Fetched once and tested before use, since an effect may have no editor; the request then
      // answers 0, while a base editor answers -1.
      Editor* attached = attachedEditor();
      if (attached == nullptr) return 0;
      // The record lives on this stack frame, so the editor may read it during the call but must
      // not keep its address.
      EditorEventRecord event = makeEventRecord(index, value, opt);
      // Two opcodes share this shape, so the opcode itself is needed to choose the editor's
      // operation.
      return opcode == kEditorRequest59 ? attached->editorRequest59(event)
                                        : attached->editorRequest60(event);
    }
    case Shape::kEditorValue: {
      Editor* attached = attachedEditor();
      // Just the value is passed; index, pointer and option are ignored for this request.
      return attached != nullptr ? attached->editorRequest61(value) : 0;
    }
  }
  // Each shape listed above returns by itself; this line gives the function an answer on the
  // remaining path.
  return 0;
}

// The pointer stays owned by the base class and is null while no editor is attached.
Editor* EffectEx::attachedEditor() { return editor; }

// This wrapper and the ones like it send their number as the request's value and leave the index
// 0. Without a callback they answer 0.
int32_t EffectEx::hostRequest6(int32_t a) { return callHost(kHostRequest6, 0, a, nullptr, 0.0f, 0); }
int32_t EffectEx::hostRequest7(int32_t a) { return callHost(kHostRequest7, 0, a, nullptr, 0.0f, 0); }
int32_t EffectEx::hostRequest10(int32_t a) { return callHost(kHostRequest10, 0, a, nullptr, 0.0f, 0); }
// Such a base operation ignores its arguments and answers what its table row says, so the row and
// the code can't disagree.
int32_t EffectEx::handleRequest25(void*) { return defaultResult(kRequest25); }
int32_t EffectEx::hostRequest11() { return callHost(kHostRequest11, 0, 0, nullptr, 0.0f, 0); }
int32_t EffectEx::hostRequest12() { return callHost(kHostRequest12, 0, 0, nullptr, 0.0f, 0); }
// The row stores a yes/no default as a number; the comparison turns it back into a bool, which
// dispatch makes 1 or 0 again.
bool EffectEx::handleRequest26(int32_t) { return defaultResult(kRequest26) != 0; }
bool EffectEx::handleRequest27(int32_t, char*) { return defaultResult(kRequest27) != 0; }
// No table row leads here, so the default is written out instead of being looked up.
float EffectEx::spareQuery1(int32_t, int32_t) { return 0.0f; }
int32_t EffectEx::handleRequest28() { return defaultResult(kRequest28); }
bool EffectEx::handleRequest29(int32_t, int32_t, char*) { return defaultResult(kRequest29) != 0; }
bool EffectEx::handleRequest30(int32_t) { return defaultResult(kRequest30) != 0; }
// For the yes/no wrappers any nonzero answer counts as yes, negative ones included, and a missing
// callback counts as no.
bool EffectEx::hostRequest13() { return callHost(kHostRequest13, 0, 0, nullptr, 0.0f, 0) != 0; }
bool EffectEx::hostRequest14() { return callHost(kHostRequest14, 0, 0, nullptr, 0.0f, 0) != 0; }
bool EffectEx::hostRequest15(int32_t a, int32_t b) {
  // Here `a` travels as the index and `b` as the value.
  return callHost(kHostRequest15, a, b, nullptr, 0.0f, 0) != 0;
}
float EffectEx::requestSampleRate() {
  // The host's direct answer is dropped. If the host sends a rate change during this call, the
  // default handlers store it and the line below returns the new rate; otherwise the rate already
  // stored comes back, 44100 at the start.
  callHost(kSampleRateRequest, 0, 0, nullptr, 0.0f, 0);
  return sampleRate;
}
int32_t EffectEx::requestBlockSize() {
  // Works like requestSampleRate: the result is the stored size, 1024 until the host changes it.
  callHost(kBlockSizeRequest, 0, 0, nullptr, 0.0f, 0);
  return blockSize;
}
int32_t EffectEx::hostRequest18() { return callHost(kHostRequest18, 0, 0, nullptr, 0.0f, 0); }
int32_t EffectEx::hostRequest19() { return callHost(kHostRequest19, 0, 0, nullptr, 0.0f, 0); }
int32_t EffectEx::hostRequest20(int32_t) { return callHost(kHostRequest20, 0, 0, nullptr, 0.0f, 0); }
int32_t EffectEx::hostRequest21(int32_t) { return callHost(kHostRequest21, 0, 0, nullptr, 0.0f, 0); }
// Empty, yet dispatch still answers 1 for this request, because its shape reports that the
// operation ran and not what it did.
void EffectEx::handleRequest31(int32_t, bool) {}
void EffectEx::handleRequest32(int32_t, bool) {}
bool EffectEx::handleRequest33(int32_t, void*) { return defaultResult(kRequest33) != 0; }
bool EffectEx::handleRequest34(int32_t, void*) { return defaultResult(kRequest34) != 0; }
int32_t EffectEx::handleRequest35() {
  // The flag takes precedence over the table: after setFlagBit8(true) the answer is 2, and after
  // clearing it the row's default applies again.
  return (record.flagBits & kFlagBit8) != 0 ? 2 : defaultResult(kRequest35);
}
int32_t EffectEx::hostRequest22() { return callHost(kHostRequest22, 0, 0, nullptr, 0.0f, 0); }
int32_t EffectEx::hostRequest23() { return callHost(kHostRequest23, 0, 0, nullptr, 0.0f, 0); }
int32_t EffectEx::hostRequest24() { return callHost(kHostRequest24, 0, 0, nullptr, 0.0f, 0); }
void EffectEx::setFlagBit10(bool on) { setFlag(kFlagBit10, on); }
void EffectEx::setFlagBit11(bool on) { setFlag(kFlagBit11, on); }
int32_t EffectEx::handleRequest36() { return defaultResult(kRequest36); }
int32_t EffectEx::handleRequest37() { return defaultResult(kRequest37); }
bool EffectEx::hostRequest26(void* p, int32_t a, bool f) {
  // The bool goes out in the index, 1 or 0, in the same way as request 38 receives its flag.
  return callHost(kHostRequest26, f ? 1 : 0, a, p, 0.0f, 0) != 0;
}
bool EffectEx::hostRequest27(void* p, int32_t a) {
  return callHost(kHostRequest27, 0, a, p, 0.0f, 0) != 0;
}
bool EffectEx::hostRequest25(void* p, int32_t a, int32_t b) {
  // The last two arguments change places: hostRequest25(p, 3, 7) sends index 7 and value 3.
  return callHost(kHostRequest25, b, a, p, 0.0f, 0) != 0;
}
bool EffectEx::hostRequest28() { return callHost(kHostRequest28, 0, 0, nullptr, 0.0f, 0) != 0; }
bool EffectEx::hostRequest29() { return callHost(kHostRequest29, 0, 0, nullptr, 0.0f, 0) != 0; }
bool EffectEx::handleRequest38(void*, int32_t, bool) { return defaultResult(kRequest38) != 0; }
bool EffectEx::handleRequest39(void*, int32_t) { return defaultResult(kRequest39) != 0; }
bool EffectEx::handleRequest40(void*, int32_t) { return defaultResult(kRequest40) != 0; }
int32_t EffectEx::spareQuery2() { return 0; }
int32_t EffectEx::spareQuery3() { return 0; }
// The number goes out through the float argument, with index and value at 0.
int32_t EffectEx::hostRequest30(float x) { return callHost(kHostRequest30, 0, 0, nullptr, x, 0); }
bool EffectEx::hostRequest31(int32_t a, void* p) {
  return callHost(kHostRequest31, 0, a, p, 0.0f, 0) != 0;
}
bool EffectEx::hostRequest32(char* text) {
  // The buffer belongs to the caller. Without a callback nothing is written to it, so the caller
  // must look at the result before reading the text.
  return callHost(kHostRequest32, 0, 0, text, 0.0f, 0) != 0;
}
bool EffectEx::hostRequest33(char* text) {
  return callHost(kHostRequest33, 0, 0, text, 0.0f, 0) != 0;
}
int32_t EffectEx::hostRequest34() { return callHost(kHostRequest34, 0, 0, nullptr, 0.0f, 0); }
int32_t EffectEx::hostRequest35(int32_t index, int32_t value, void* ptr, float opt) {
  // Passes all four arguments through unchanged; just the opcode is fixed.
  return callHost(kHostRequest35, index, value, ptr, opt, 0);
}
bool EffectEx::hostRequest37(char* text) {
  return callHost(kHostRequest37, 0, 0, text, 0.0f, 0) != 0;
}
// Also decides the default answer of handleRequest35, so a module that sets this bit changes that
// request without overriding it.
void EffectEx::setFlagBit8(bool on) { setFlag(kFlagBit8, on); }
void EffectEx::setFlagBit9(bool on) { setFlag(kFlagBit9, on); }
int32_t EffectEx::hostRequest38() { return callHost(kHostRequest38, 0, 0, nullptr, 0.0f, 0); }
int32_t EffectEx::hostRequest39(void* p) { return callHost(kHostRequest39, 0, 0, p, 0.0f, 0); }
bool EffectEx::hostRequest40(void* p) { return callHost(kHostRequest40, 0, 0, p, 0.0f, 0) != 0; }
int32_t EffectEx::hostRequest41() { return callHost(kHostRequest41, 0, 0, nullptr, 0.0f, 0); }
bool EffectEx::hostRequest42() { return callHost(kHostRequest42, 0, 0, nullptr, 0.0f, 0) != 0; }
bool EffectEx::handleRequest41(void*) { return defaultResult(kRequest41) != 0; }
bool EffectEx::handleRequest42(int32_t, void*) { return defaultResult(kRequest42) != 0; }
// Stores both values directly and doesn't go through changeBlockSize or changeSampleRate. A module
// that reacts to either change by overriding those two must override this one as well, or it will
// miss a combined request.
void EffectEx::changeBlockSizeAndSampleRate(int32_t frames, float rate) {
  blockSize = frames;
  sampleRate = rate;
}
bool EffectEx::handleRequest44(bool) { return defaultResult(kRequest44) != 0; }
bool EffectEx::handleRequest45(char*) { return defaultResult(kRequest45) != 0; }
bool EffectEx::handleRequest46(char*) { return defaultResult(kRequest46) != 0; }
bool EffectEx::handleRequest47(char*) { return defaultResult(kRequest47) != 0; }
bool EffectEx::handleRequest48(char*) { return defaultResult(kRequest48) != 0; }
int32_t EffectEx::handleRequest49() { return defaultResult(kRequest49); }
int32_t EffectEx::handleRequest50(int32_t, int32_t, void*, float) { return defaultResult(kRequest50); }
// The base gives the same answer for every word, without reading it. A module that wants to claim
// a capability overrides this and compares the word itself.
int32_t EffectEx::capabilityAnswer(const char*) { return defaultResult(kCapabilityQuery); }
int32_t EffectEx::handleRequest54() { return defaultResult(kRequest54); }
bool EffectEx::handleRequest55(int32_t, int32_t) { return defaultResult(kRequest55) != 0; }
int32_t EffectEx::handleRequest52() { return defaultResult(kRequest52); }
int32_t EffectEx::handleRequest53() { return defaultResult(kRequest53); }
bool EffectEx::handleRequest56(int32_t, void*) { return defaultResult(kRequest56) != 0; }
// False here is reported to the host as 1, because the row's shape inverts it; an override must
// return true to make the host see 0.
bool EffectEx::handleRequest57() { return defaultResult(kRequest57) != 0; }
int32_t EffectEx::handleRequest58() { return defaultResult(kRequest58); }
int32_t EffectEx::handleRequest62(int32_t, void*) { return defaultResult(kRequest62); }
// The row's default is -1 here, so a caller can't treat every nonzero answer as success.
int32_t EffectEx::handleRequest63(int32_t, void*) { return defaultResult(kRequest63); }
int32_t EffectEx::handleRequest64(int32_t, void*) { return defaultResult(kRequest64); }
bool EffectEx::handleRequest65(int32_t) { return defaultResult(kRequest65) != 0; }
bool EffectEx::handleRequest66(int32_t, void*) { return defaultResult(kRequest66) != 0; }
bool EffectEx::handleRequest67() { return defaultResult(kRequest67) != 0; }
bool EffectEx::handleRequest68() { return defaultResult(kRequest68) != 0; }
// Sends the parameter number as the index. The editor calls this at the start of a drag and
// endParameterGesture at its end, and ignores both results; a host that tracks gestures needs the
// two in pairs.
bool EffectEx::beginParameterGesture(int32_t parameter) {
  return callHost(kGestureBegin, parameter, 0, nullptr, 0.0f, 0) != 0;
}
bool EffectEx::endParameterGesture(int32_t parameter) {
  return callHost(kGestureEnd, parameter, 0, nullptr, 0.0f, 0) != 0;
}
bool EffectEx::hostRequest45(void* p) {
  // Null is refused before the host is asked, so false may mean a null argument, a missing
  // callback or a host that answered 0.
  if (p == nullptr) return false;
  return callHost(kHostRequest45, 0, 0, p, 0.0f, 0) != 0;
}
