#include "host/commands.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "framework/capabilities.h"
#include "framework/opcodes.h"
#include "host/automation.h"
#include "host/file_commit.h"
#include "host/output_health.h"
#include "host/plugin_host.h"
#include "host/user_paths.h"
#include "host/validate/validate.h"
#include "host/wav_file.h"

namespace {

// Sanity limits on what a record reports before the host sizes buffers by it.
constexpr int32_t kMostPins = 1024;

bool equalIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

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
  Automation automation;
  if (!options.automation.empty() &&
      !loadAutomation(options.automation, shownPath(options.automation), rate,
                      [&host](const std::string& parameter, int32_t& index, std::string& why) {
                        return resolveParameter(host, parameter, index, why);
                      },
                      automation, error)) {
    return kExitFailure;
  }
  auto setAutomated = [&host](int32_t index, float value) { host.setParameter(index, value); };
  OutputHealth health(outputCount);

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
    uint32_t frames = std::min<uint32_t>(static_cast<uint32_t>(block), totalFrames - done);
    // Automated changes land on their exact frame: a call ends before the next one.
    automation.apply(done, setAutomated);
    frames = static_cast<uint32_t>(std::min<uint64_t>(frames, automation.nextChange(done + 1) - done));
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
    health.add(writePointers.data(), frames, done);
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
  if (health.nonFinite() > 0 && !options.allowNonfinite) {
    health.report(output.out, options.outputEncoding);
    output.out << std::flush;
    const int32_t channel = health.firstNonFiniteChannel();
    return abandon("the output holds " + std::to_string(health.nonFinite()) +
                   " non-finite samples (the first at frame " +
                   std::to_string(health.channels()[channel].firstNonFinite) + " of channel " +
                   std::to_string(channel) + "); no file written (--allow-nonfinite writes it)");
  }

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
                "%lu frames, %.3f s of audio at %.10g Hz, in %.3f s (%.1fx real time) -> ",
                static_cast<unsigned long>(totalFrames), audioSeconds, rate, seconds,
                audioSeconds / std::max(seconds, 1e-6));
  output.out << summary << shownPath(options.output) << "\n";
  health.report(output.out, options.outputEncoding);
  output.out << std::flush;
  return kExitOk;
}

// ---- the program ----

int plughostMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                 bool errIsTerminal) {
  setTypedPaths(std::getenv("PLUGHOST_TYPED_PATHS"));
  // The validator has a command line of its own.
  if (!args.empty() && isValidateCommand(args[0])) return runValidate(args, out, err);
  Options options;
  std::string error;
  if (!parseCommandLine(args, options, error)) {
    err << "plughost: " << withTypedPaths(error) << "\n" << std::flush;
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
    case Command::kCompare: status = runCompare(options, output, error); break;
    case Command::kAnalyze: status = runAnalyze(options, output, error); break;
    case Command::kBench: status = runBench(options, output, error); break;
  }
  if (status != kExitOk) err << "plughost: " << withTypedPaths(error) << "\n" << std::flush;
  return status;
}
