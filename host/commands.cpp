#include "host/commands.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "framework/capabilities.h"
#include "framework/opcodes.h"
#include "host/file_commit.h"
#include "host/plugin_host.h"
#include "host/validate/validate.h"
#include "host/wav_file.h"

namespace {

// Sanity limits on what a record reports before the host sizes buffers by it.
constexpr int32_t kMostPins = 1024;

std::string fourChars(int32_t value) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const unsigned char c = static_cast<unsigned char>(static_cast<uint32_t>(value) >> shift);
    text += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.';
  }
  return text;
}

std::string hex32(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08X", value);
  return text;
}

std::string flagNames(uint32_t flags) {
  static const struct {
    uint32_t bit;
    const char* name;
  } kNames[] = {{0x001, "editor"},      {0x002, "bit1"}, {0x004, "bit2"},  {0x008, "bit3"},
                {0x010, "replacing"},   {0x020, "stateBlocks"}, {0x100, "bit8"},
                {0x200, "bit9"},        {0x400, "bit10"}, {0x800, "bit11"}};
  std::string text;
  uint32_t rest = flags;
  for (const auto& entry : kNames) {
    if ((flags & entry.bit) == 0) continue;
    text += text.empty() ? "" : " ";
    text += entry.name;
    rest &= ~entry.bit;
  }
  if (rest != 0) {
    text += text.empty() ? "" : " ";
    text += "other " + hex32(rest);
  }
  return text.empty() ? "none" : text;
}

std::string pointerText(const void* p) {
  char text[24];
  std::snprintf(text, sizeof(text), "0x%08lX",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
  return text;
}

std::string floatText(float value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.7g", static_cast<double>(value));
  return text;
}

bool equalIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// A parameter given by index or name (exact, else ignoring letter case).
bool resolveParameter(PluginHost& host, const std::string& parameter, int32_t& index,
                      std::string& error) {
  const int32_t count = host.record()->parameterCount;
  const bool numeric = !parameter.empty() &&
                       std::all_of(parameter.begin(), parameter.end(),
                                   [](char c) { return c >= '0' && c <= '9'; });
  if (numeric) {
    const long value = parameter.size() > 9 ? -1 : std::strtol(parameter.c_str(), nullptr, 10);
    if (value < 0 || value >= count) {
      error = "no parameter " + parameter + " (the module has " + std::to_string(count) + ")";
      return false;
    }
    index = static_cast<int32_t>(value);
    return true;
  }
  std::vector<std::string> names;
  for (int32_t i = 0; i < count; ++i) names.push_back(host.text(kQueryParameterName, i));
  for (int32_t pass = 0; pass < 2; ++pass) {
    for (int32_t i = 0; i < count; ++i) {
      if (pass == 0 ? names[i] == parameter : equalIgnoringCase(names[i], parameter)) {
        index = i;
        return true;
      }
    }
  }
  error = "unknown parameter '" + parameter + "'";
  if (!names.empty()) {
    error += " (parameters:";
    for (std::size_t i = 0; i < names.size(); ++i) error += (i ? ", " : " ") + names[i];
    error += ")";
  }
  return false;
}

}  // namespace

bool loadModule(PluginHost& host, const Options& options, CommandOutput& output,
                std::string& error) {
  host.setHostVersion(options.hostVersion);
  if (options.trace) host.setTrace(&output.out);
  if (!host.load(options.module, error)) {
    error = options.module + ": " + error;
    return false;
  }
  return true;
}

bool applyParameterSettings(PluginHost& host, const std::vector<ParameterSetting>& settings,
                            std::string& error) {
  for (const ParameterSetting& setting : settings) {
    int32_t index = 0;
    if (!resolveParameter(host, setting.parameter, index, error)) return false;
    host.setParameter(index, setting.value);
  }
  return true;
}

// ---- info ----

int runInfo(const Options& options, CommandOutput& output, std::string& error) {
  PluginHost host;
  if (!loadModule(host, options, output, error)) return kExitFailure;
  const PluginRecord& r = *host.record();
  std::ostream& out = output.out;

  out << "module           " << options.module << "\n";
  out << "signature        " << hex32(static_cast<uint32_t>(r.signature)) << " '"
      << fourChars(r.signature) << "'\n";
  out << "pluginId         " << hex32(static_cast<uint32_t>(r.pluginId)) << " '"
      << fourChars(r.pluginId) << "'\n";
  out << "pluginVersion    " << r.pluginVersion << "\n";
  out << "programCount     " << r.programCount << "\n";
  out << "parameterCount   " << r.parameterCount << "\n";
  out << "inputCount       " << r.inputCount << "\n";
  out << "outputCount      " << r.outputCount << "\n";
  out << "flagBits         " << hex32(r.flagBits) << " (" << flagNames(r.flagBits) << ")\n";
  out << "delay            " << r.delay << "\n";
  out << "realtimeQuality  " << r.realtimeQuality << "\n";
  out << "offlineQuality   " << r.offlineQuality << "\n";
  out << "inputOutputRatio " << floatText(r.inputOutputRatio) << "\n";
  out << "reserved1        " << r.reserved1 << "\n";
  out << "reserved2        " << r.reserved2 << "\n";
  out << "owner            " << pointerText(r.owner) << "\n";
  out << "userData         " << pointerText(r.userData) << "\n";
  int tailBytes = 0;
  for (uint8_t byte : r.reservedTail) tailBytes += byte != 0;
  out << "reservedTail     "
      << (tailBytes == 0 ? std::string("all zero") : std::to_string(tailBytes) + " non-zero bytes")
      << "\n";
  const struct {
    const char* name;
    const void* entry;
  } entries[] = {{"dispatch", reinterpret_cast<const void*>(r.dispatchEntry)},
                 {"processAccumulate", reinterpret_cast<const void*>(r.processAccumulateEntry)},
                 {"setParameter", reinterpret_cast<const void*>(r.setParameterEntry)},
                 {"getParameter", reinterpret_cast<const void*>(r.getParameterEntry)},
                 {"processReplace", reinterpret_cast<const void*>(r.processReplaceEntry)}};
  out << "entries         ";
  for (const auto& entry : entries) out << " " << entry.name << (entry.entry ? "" : "(none)");
  out << "\n";
  const int32_t identity = host.dispatch(kIdentityQuery);
  out << "identity         " << hex32(static_cast<uint32_t>(identity)) << " '" << fourChars(identity)
      << "'\n";

  const int32_t parameterCount = r.parameterCount;
  out << "parameters       " << parameterCount << "\n";
  for (int32_t i = 0; i < parameterCount; ++i) {
    out << "  " << i << " name \"" << host.text(kQueryParameterName, i) << "\" unit \""
        << host.text(kQueryParameterUnit, i) << "\" text \"" << host.text(kQueryParameterText, i)
        << "\" value " << floatText(host.getParameter(i)) << "\n";
  }

  const int32_t programCount = r.programCount;
  const int32_t current = host.dispatch(kQueryProgram);
  out << "programs         " << programCount << " (current " << current << ")\n";
  for (int32_t p = 0; p < programCount; ++p) {
    host.dispatch(kSelectProgram, 0, p);
    out << "  " << p << " \"" << host.text(kQueryProgramName) << "\"\n";
  }
  if (programCount > 0) host.dispatch(kSelectProgram, 0, current);

  out << "capabilities\n";
  for (const char* word : kPluginCapabilityWords) {
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%s", word);
    const int32_t answer = host.dispatch(kCapabilityQuery, 0, 0, buffer);
    char line[96];
    std::snprintf(line, sizeof(line), "  %-22s %ld\n", word, static_cast<long>(answer));
    out << line;
  }

  EditorBounds* bounds = nullptr;
  const int32_t hasRectangle = host.dispatch(kEditorRectangle, 0, 0, &bounds);
  const bool flagged = (r.flagBits & kFlagHasEditor) != 0;
  out << "editor           " << (flagged ? "yes" : "no");
  if (hasRectangle != 0 && bounds != nullptr) {
    out << ", " << (bounds->right - bounds->left) << " x " << (bounds->bottom - bounds->top)
        << " (top " << bounds->top << " left " << bounds->left << " bottom " << bounds->bottom
        << " right " << bounds->right << ")";
  } else if (flagged) {
    out << ", no rectangle";
  }
  out << "\n" << std::flush;
  return kExitOk;
}

// ---- process ----

namespace {

struct InputFile {
  std::string path;
  std::unique_ptr<WavReader> reader;
  std::vector<std::vector<float>> buffers;
};

class ProgressBar {
 public:
  ProgressBar(std::ostream* stream, uint64_t total) : stream_(stream), total_(total) {}
  void update(uint64_t done) {
    if (stream_ == nullptr || total_ == 0) return;
    const int percent = static_cast<int>(done * 100 / total_);
    if (percent == shown_) return;
    shown_ = percent;
    char bar[64];
    const int filled = percent * 40 / 100;
    std::snprintf(bar, sizeof(bar), "\r[%-40.*s] %3d%%", filled,
                  "########################################", percent);
    *stream_ << bar << std::flush;
  }
  void clear() {
    if (stream_ != nullptr && shown_ >= 0) *stream_ << "\r" << std::string(48, ' ') << "\r" << std::flush;
  }

 private:
  std::ostream* stream_;
  uint64_t total_;
  int shown_ = -1;
};

}  // namespace

int runProcess(const Options& options, CommandOutput& output, std::string& error) {
  // Inputs first: a bad file is reported before the module is touched.
  std::vector<InputFile> inputs;
  int32_t suppliedChannels = 0;
  uint32_t totalFrames = 0;
  for (const std::string& path : options.inputs) {
    InputFile input;
    input.path = path;
    input.reader.reset(new WavReader);
    if (!input.reader->open(path)) {
      error = path + ": " + input.reader->error();
      return kExitFailure;
    }
    const WavFormat& format = input.reader->format();
    if (!inputs.empty() && format.sampleRate != inputs[0].reader->format().sampleRate) {
      error = "sample rates differ: " + inputs[0].path + " is " +
              std::to_string(inputs[0].reader->format().sampleRate) + " Hz, " + path + " is " +
              std::to_string(format.sampleRate) + " Hz";
      return kExitFailure;
    }
    suppliedChannels += format.channels;
    totalFrames = std::max(totalFrames, input.reader->frames());
    inputs.push_back(std::move(input));
  }
  const double rate = options.sampleRate > 0.0 ? options.sampleRate
                                                : static_cast<double>(inputs[0].reader->format().sampleRate);

  PluginHost host;
  if (!loadModule(host, options, output, error)) return kExitFailure;
  PluginRecord* record = host.record();
  const int32_t inputCount = record->inputCount;
  const int32_t outputCount = record->outputCount;
  if (record->processReplaceEntry == nullptr) {
    error = options.module + ": the module has no replacing process entry";
    return kExitFailure;
  }
  if (outputCount < 1 || outputCount > kMostPins || inputCount < 0 || inputCount > kMostPins) {
    error = options.module + ": the module reports " + std::to_string(inputCount) + " inputs and " +
            std::to_string(outputCount) + " outputs";
    return kExitFailure;
  }
  if (suppliedChannels > inputCount) {
    error = "the module takes " + std::to_string(inputCount) + " input channel" +
            (inputCount == 1 ? "" : "s") + ", the input files supply " +
            std::to_string(suppliedChannels);
    return kExitFailure;
  }
  // The pins the files fill are connected; the rest are not.
  host.setConnectedPins(suppliedChannels, outputCount);

  const bool stateWanted = !options.stateIn.empty() || !options.stateOut.empty();
  if (stateWanted && (record->flagBits & kFlagBit5) == 0) {
    error = options.module + ": the module offers no state blocks";
    return kExitFailure;
  }
  const int32_t stateIndex = options.bank ? 0 : 1;  // index != 0: the current program only

  if (options.program >= 0) {
    if (options.program >= record->programCount) {
      error = "no program " + std::to_string(options.program) + " (the module has " +
              std::to_string(record->programCount) + ")";
      return kExitFailure;
    }
    host.dispatch(kSelectProgram, 0, options.program);
  }
  if (!options.stateIn.empty()) {
    std::vector<uint8_t> state;
    if (!readWholeFile(options.stateIn, state, error)) return kExitFailure;
    if (state.empty()) {
      error = options.stateIn + ": empty state file";
      return kExitFailure;
    }
    host.dispatch(kStateLoad, stateIndex, static_cast<int32_t>(state.size()), state.data());
  }
  if (!applyParameterSettings(host, options.settings, error)) return kExitFailure;

  const int32_t block = options.blockFrames;
  std::vector<std::vector<float>> outputs(outputCount, std::vector<float>(block));
  std::vector<float> silence(block, 0.0f);
  for (InputFile& input : inputs) {
    input.buffers.assign(input.reader->format().channels, std::vector<float>(block));
  }

  const std::string temporary = temporaryName(options.output);
  WavWriter writer;
  const uint32_t fileRate = static_cast<uint32_t>(rate);
  if (!writer.open(temporary, outputCount, fileRate, options.outputEncoding)) {
    error = options.output + ": " + writer.error();
    std::remove(temporary.c_str());
    return kExitFailure;
  }
  auto abandon = [&](const std::string& why) {
    error = why;
    std::remove(temporary.c_str());
    return kExitFailure;
  };

  host.dispatch(kSampleRateChange, 0, 0, nullptr, static_cast<float>(rate));
  host.dispatch(kBlockSizeChange, 0, block);
  host.dispatch(kProcessingSwitch, 0, 1);

  ProgressBar progress(output.progress, totalFrames);
  const auto started = std::chrono::steady_clock::now();
  std::vector<float*> inputPointers(std::max(inputCount, 1));
  std::vector<float*> outputPointers(outputCount);
  std::vector<const float*> writePointers(outputCount);
  for (uint32_t done = 0; done < totalFrames;) {
    const uint32_t frames = std::min<uint32_t>(static_cast<uint32_t>(block), totalFrames - done);
    int32_t pin = 0;
    for (InputFile& input : inputs) {
      std::vector<float*> channels;
      for (auto& buffer : input.buffers) channels.push_back(buffer.data());
      uint32_t got = 0;
      if (!input.reader->read(channels.data(), frames, got)) {
        host.dispatch(kProcessingSwitch, 0, 0);
        return abandon(input.path + ": " + input.reader->error());
      }
      // Inputs of unequal length: the shorter ones continue as silence.
      for (auto& buffer : input.buffers) {
        std::fill(buffer.begin() + got, buffer.begin() + frames, 0.0f);
        inputPointers[pin++] = buffer.data();
      }
    }
    // Pins no file supplies get silence rather than a null pointer.
    std::fill(silence.begin(), silence.end(), 0.0f);
    for (; pin < static_cast<int32_t>(inputPointers.size()); ++pin) inputPointers[pin] = silence.data();
    for (int32_t c = 0; c < outputCount; ++c) {
      std::fill(outputs[c].begin(), outputs[c].begin() + frames, 0.0f);
      outputPointers[c] = outputs[c].data();
      writePointers[c] = outputs[c].data();
    }
    record->processReplaceEntry(record, inputPointers.data(), outputPointers.data(),
                                static_cast<int32_t>(frames));
    if (!writer.write(writePointers.data(), frames)) {
      host.dispatch(kProcessingSwitch, 0, 0);
      return abandon(options.output + ": " + writer.error());
    }
    done += frames;
    progress.update(done);
  }
  host.dispatch(kProcessingSwitch, 0, 0);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  progress.clear();

  if (!writer.finish()) return abandon(options.output + ": " + writer.error());

  if (!options.stateOut.empty()) {
    void* data = nullptr;
    const int32_t size = host.dispatch(kStateSave, stateIndex, 0, &data);
    if (size <= 0 || data == nullptr) {
      return abandon(options.module + ": the module saved no state block");
    }
    if (!writeWholeFile(options.stateOut, data, static_cast<std::size_t>(size), error)) {
      std::remove(temporary.c_str());
      return kExitFailure;
    }
  }
  if (!commitFile(temporary, options.output, error)) return kExitFailure;

  const double audioSeconds = totalFrames / rate;
  char summary[256];
  std::snprintf(summary, sizeof(summary),
                "%lu frames, %.3f s of audio at %.10g Hz, in %.3f s (%.1fx real time) -> %s\n",
                static_cast<unsigned long>(totalFrames), audioSeconds, rate, seconds,
                audioSeconds / std::max(seconds, 1e-6), options.output.c_str());
  output.out << summary << std::flush;
  return kExitOk;
}

// ---- the program ----

int plughostMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                 bool errIsTerminal) {
  // The validator has a command line of its own.
  if (!args.empty() && isValidateCommand(args[0])) return runValidate(args, out, err);
  Options options;
  std::string error;
  if (!parseCommandLine(args, options, error)) {
    err << "plughost: " << error << "\n" << std::flush;
    return kExitUsage;
  }
  CommandOutput output{out, errIsTerminal ? &err : nullptr};
  int status = kExitOk;
  switch (options.command) {
    case Command::kHelp:
      out << usageText() << std::flush;
      return kExitOk;
    case Command::kInfo: status = runInfo(options, output, error); break;
    case Command::kProcess: status = runProcess(options, output, error); break;
    case Command::kEditor: status = runEditor(options, output, error); break;
  }
  if (status != kExitOk) err << "plughost: " << error << "\n" << std::flush;
  return status;
}
