/*
 * Loads a plug-in DLL, forwards calls to the entries of its record and answers the requests it
 * sends back. Those requests reach a static callback, which finds the right host through a
 * registry shared by all instances and passes them to answer(). The registry mutex guards the host
 * list and the loading pointer, while each host's own mutex guards its request log. Neither is
 * held while module code or the idle handler runs, because either may send a further request on
 * the same thread.
 */
#include "plughost/core/plugin_host.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "framework/opcodes.h"
#include "plughost/core/module_file.h"
#include "plughost/core/module_library.h"
#include "plughost/core/options.h"

namespace {

// The callback carries no host pointer, so requests are routed by the record
// they name. The very first request comes before any record exists and goes
// to the host that is inside `main`.
std::mutex gRegistryMutex;
std::vector<PluginHost*> gHosts;
// Set only while load() is inside the module's `main`, when record_ is still null and cannot be
// matched. There is one pointer for all hosts, so two loads must not overlap.
PluginHost* gLoading = nullptr;

// Null for an unlisted opcode; the trace then prints the number alone.
const char* hostOpcodeName(int32_t opcode) {
  switch (opcode) {
    case kParameterChanged: return "ParameterChanged";
    case kHostVersion: return "HostVersion";
    case kHostIdle: return "HostIdle";
    case kPinConnection: return "PinConnection";
    case kSampleRateRequest: return "SampleRateRequest";
    case kBlockSizeRequest: return "BlockSizeRequest";
    case kGestureBegin: return "GestureBegin";
    case kGestureEnd: return "GestureEnd";
    default: return nullptr;
  }
}

}  // namespace

PluginHost::PluginHost() : hostVersion_(kDefaultHostVersion) {
  std::lock_guard<std::mutex> lock(gRegistryMutex);
  gHosts.push_back(this);
}

PluginHost::~PluginHost() {
  // The order matters: the close request runs code in the DLL, so it goes out before the library
  // is unloaded. Both steps come before the lock, since a request sent meanwhile takes the same
  // non-recursive mutex in callback(), and this host must still be registered to answer it.
  close();
  closeModuleLibrary(library_);
  std::lock_guard<std::mutex> lock(gRegistryMutex);
  gHosts.erase(std::remove(gHosts.begin(), gHosts.end(), this), gHosts.end());
  if (gLoading == this) gLoading = nullptr;
}

void PluginHost::setConnectedPins(const std::vector<bool>& inputs, int32_t outputs) {
  connectedInputs_ = static_cast<int32_t>(inputs.size());
  connectedOutputs_ = outputs;
  inputPins_ = inputs;
}

void PluginHost::setConnectedPins(int32_t inputs, int32_t outputs) {
  // A pin list left from the other overload would still narrow the answers for input pins, so it
  // is dropped here.
  inputPins_.clear();
  connectedInputs_ = inputs;
  connectedOutputs_ = outputs;
}

bool PluginHost::load(const std::string& path, std::string& error) {
  // close() leaves library_ set, so one object loads at most one module, even after a close.
  if (library_ != nullptr) {
    error = "a module is already loaded";
    return false;
  }
  if (!checkModuleFile(path, error)) return false;
  // No message boxes for missing imports or unreadable media: the host
  // reports in one line instead.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  std::string problem;
  void* library = openModuleLibrary(path, &problem);
  if (library == nullptr) {
    error = "cannot load the DLL: " + problem;
    return false;
  }
  // Stored before the remaining checks, so the destructor unloads the library whichever of them
  // fails. A failed load from here on also makes a second load() on this object answer false.
  library_ = library;
  PluginMain entry = moduleMainOf(library);
  if (entry == nullptr) {
    error = "the DLL exports no function 'main'";
    return false;
  }
  {
    // The lock covers only the assignment. `main` calls back before it returns, and callback()
    // takes this mutex, so holding it across the call would deadlock.
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    gLoading = this;
  }
  PluginRecord* record = entry(&PluginHost::callback);
  {
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    gLoading = nullptr;
  }
  if (record == nullptr) {
    error = "main answered no plug-in record";
    if (hostVersion_ == 0) error += " (the host answered 0 to the version request)";
    return false;
  }
  if (record->signature != kRecordSignature) {
    char text[96];
    std::snprintf(text, sizeof(text), "main answered a record without the plug-in signature (0x%08X)",
                  static_cast<unsigned>(record->signature));
    error = text;
    return false;
  }
  if (record->dispatchEntry == nullptr) {
    error = "the plug-in record has no dispatch entry";
    return false;
  }
  // Set last, so a record that failed a check is never dispatched to, not even by close().
  record_ = record;
  return true;
}

// Does nothing without a record, so the destructor may call it again after an explicit close.
void PluginHost::close() {
  if (record_ == nullptr) return;
  PluginRecord* record = record_;
  record->dispatchEntry(record, kCloseRequest, 0, 0, nullptr, 0.0f);
  // Cleared only after the dispatch: requests the module sends while closing still name this
  // record and are routed by it.
  record_ = nullptr;
}

// Answers 0 when no record is loaded, which a caller cannot tell from a module that answered 0.
int32_t PluginHost::dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
  if (record_ == nullptr) return 0;
  return record_->dispatchEntry(record_, opcode, index, value, ptr, opt);
}

void PluginHost::setParameter(int32_t index, float value) {
  if (record_ != nullptr && record_->setParameterEntry != nullptr) {
    record_->setParameterEntry(record_, index, value);
  }
}

float PluginHost::getParameter(int32_t index) {
  if (record_ == nullptr || record_->getParameterEntry == nullptr) return 0.0f;
  return record_->getParameterEntry(record_, index);
}

// Without the entry nothing is called and `outputs` keeps whatever it held; it is not cleared.
void PluginHost::processReplace(float** inputs, float** outputs, int32_t frames) {
  if (hasProcessReplace()) record_->processReplaceEntry(record_, inputs, outputs, frames);
}

void PluginHost::processAccumulate(float** inputs, float** outputs, int32_t frames) {
  if (hasProcessAccumulate()) record_->processAccumulateEntry(record_, inputs, outputs, frames);
}

std::string PluginHost::text(int32_t opcode, int32_t index) {
  // Far more room than any module writes (at most 35 bytes in this system);
  // the last byte stays a terminator whatever the module does.
  char buffer[512];
  // Zeroed first, so a module that ignores the opcode, or a host without a record, yields an empty
  // string.
  std::memset(buffer, 0, sizeof(buffer));
  dispatch(opcode, index, 0, buffer);
  buffer[sizeof(buffer) - 1] = '\0';
  return buffer;
}

std::vector<HostRequest> PluginHost::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void PluginHost::clearRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.clear();
}

int32_t PluginHost::answer(PluginRecord* record, int32_t opcode, int32_t index, int32_t value,
                           void* ptr, float opt) {
  int32_t result = 0;
  switch (opcode) {
    case kHostVersion:
      result = hostVersion_;
      break;
    case kPinConnection: {
      // value 0 asks about an input pin, 1 about an output pin. The module
      // reads 0 as connected.
      const int32_t count = value == 0 ? connectedInputs_ : connectedOutputs_;
      // The range test comes first and guards the list lookup by short-circuit. With inputs {true,
      // false}, pin 0 answers 0, pin 1 answers 1 from the list, and pin 2 or -1 answers 1 without
      // reading the list. A count of -1 makes any index connected, and the list is then empty.
      bool connected = count < 0 || (index >= 0 && index < count);
      if (value == 0 && !inputPins_.empty()) connected = connected && inputPins_[static_cast<std::size_t>(index)];
      result = connected ? 0 : 1;
      break;
    }
    case kHostIdle:
      // Runs before mutex_ is taken, so the handler may itself cause requests or read the log.
      // Requests nested in it are logged ahead of this one.
      if (idle_) idle_();
      break;
    case kGestureBegin:
    case kGestureEnd:
      result = gestureAnswer_;
      break;
    default:
      break;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(HostRequest{record, opcode, index, value, ptr, opt, result});
  }
  if (trace_ != nullptr) {
    char line[200];
    const char* name = hostOpcodeName(opcode);
    char record_text[24];
    if (record == nullptr) {
      std::snprintf(record_text, sizeof(record_text), "null");
    } else {
      std::snprintf(record_text, sizeof(record_text), "%p", static_cast<void*>(record));
    }
    std::snprintf(line, sizeof(line),
                  "trace: host opcode %ld%s%s%s index %ld value %ld ptr %p opt %.9g record %s -> %ld\n",
                  static_cast<long>(opcode), name ? " (" : "", name ? name : "", name ? ")" : "",
                  static_cast<long>(index), static_cast<long>(value), ptr, static_cast<double>(opt),
                  record_text, static_cast<long>(result));
    *trace_ << line << std::flush;
  }
  return result;
}

int32_t PLUGIN_CALL PluginHost::callback(PluginRecord* record, int32_t opcode, int32_t index,
                                         int32_t value, void* ptr, float opt) {
  PluginHost* host = nullptr;
  {
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    if (record != nullptr) {
      // Matches by record address, so several loaded modules each reach their own host.
      for (PluginHost* candidate : gHosts) {
        if (candidate->record_ == record) host = candidate;
      }
    }
    // Requests made while `main` runs (the null-record version request, or
    // one the constructor sends with its new record) belong to the loading
    // host.
    if (host == nullptr) host = gLoading;
  }
  // No host matches and none is loading: the version request still gets the default version, so
  // the module does not read 0.
  if (host == nullptr) return opcode == kHostVersion ? kDefaultHostVersion : 0;
  return host->answer(record, opcode, index, value, ptr, opt);
}
