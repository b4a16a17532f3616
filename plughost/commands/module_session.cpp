/*
 * Opens one module for measuring and renders signals through it in chunks. open has to succeed
 * before process or render: it fixes the pin counts, chunk buffers and block size that render
 * relies on, and starts the processing that the destructor stops. failure_ is set ahead of each
 * group of steps in open, so an early return leaves the fitting exit status behind. settingsText
 * and parameterValue ask the loaded module anew on each call.
 */
#include "plughost/commands/module_session.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "framework/opcodes.h"

namespace {

// std::tolower needs a value that fits an unsigned char, so plain chars, which may be negative,
// are cast first.
std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

ModuleSession::~ModuleSession() {
  // A session whose open failed never reached start, and so is not stopped.
  if (processing_) module_.stop();
}

bool ModuleSession::open(const Options& options, CommandOutput& output, double rate, int32_t block,
                         std::string& error) {
  failure_ = kExitUnreadable;
  PluginHost& host = module_.host();
  if (!loadModule(host, options, output, error)) return false;
  failure_ = kExitFailed;
  inputCount_ = module_.inputs();
  outputCount_ = module_.outputs();
  if (!module_.checkPins(options.module, 1, error)) return false;
  // With four inputs, a negative setting gives 4, 2 stays 2, and 5 is refused below as a usage
  // error.
  connected_ = options.connectedInputs < 0 ? inputCount_ : options.connectedInputs;
  failure_ = kExitUsage;
  if (connected_ > inputCount_) {
    error = "--inputs " + std::to_string(connected_) + ": the module has " +
            std::to_string(inputCount_) + " input" + (inputCount_ == 1 ? "" : "s");
    return false;
  }
  module_.connect(connected_);
  // The program goes first so that the --set values are applied on top of it.
  if (!module_.selectProgram(options.program, error)) return false;
  if (!applyParameterSettings(host, options.settings, error)) return false;
  failure_ = kExitFailed;

  block_ = block;
  silence_.assign(static_cast<std::size_t>(block), 0.0f);
  chunkOutputs_.assign(static_cast<std::size_t>(outputCount_), std::vector<float>(block));
  module_.start(rate, block);
  processing_ = true;
  return true;
}

void ModuleSession::process(float** inputs, float** outputs, int32_t frames) {
  module_.process(inputs, outputs, frames);
}

std::vector<std::vector<float>> ModuleSession::render(const std::vector<std::vector<float>>& signals,
                                                      std::size_t frames) {
  std::vector<std::vector<float>> result(static_cast<std::size_t>(outputCount_),
                                         std::vector<float>(frames));
  // Pins whose signal has run out read from their own copy of the chunk,
  // padded with silence.
  std::vector<std::vector<float>> padded(static_cast<std::size_t>(inputCount_),
                                         std::vector<float>(static_cast<std::size_t>(block_)));
  std::vector<float*> in(static_cast<std::size_t>(inputCount_));
  std::vector<float*> out(static_cast<std::size_t>(outputCount_));
  for (std::size_t done = 0; done < frames;) {
    // block_ must be above zero or the loop would not advance. With a block of 512, 1200 frames go
    // through in calls of 512, 512 and 176.
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(block_), frames - done);
    for (int32_t pin = 0; pin < inputCount_; ++pin) {
      std::vector<float>& chunk = padded[static_cast<std::size_t>(pin)];
      std::fill(chunk.begin(), chunk.end(), 0.0f);
      if (pin < connected_ && static_cast<std::size_t>(pin) < signals.size()) {
        const std::vector<float>& signal = signals[static_cast<std::size_t>(pin)];
        for (std::size_t i = 0; i < n && done + i < signal.size(); ++i) chunk[i] = signal[done + i];
      }
      in[static_cast<std::size_t>(pin)] = chunk.data();
    }
    for (int32_t o = 0; o < outputCount_; ++o) {
      std::vector<float>& chunk = chunkOutputs_[static_cast<std::size_t>(o)];
      // Cleared so that an output the module leaves untouched gives silence, not the previous
      // chunk.
      std::fill(chunk.begin(), chunk.end(), 0.0f);
      out[static_cast<std::size_t>(o)] = chunk.data();
    }
    process(in.data(), out.data(), static_cast<int32_t>(n));
    for (int32_t o = 0; o < outputCount_; ++o) {
      std::copy(chunkOutputs_[static_cast<std::size_t>(o)].begin(),
                chunkOutputs_[static_cast<std::size_t>(o)].begin() + static_cast<std::ptrdiff_t>(n),
                result[static_cast<std::size_t>(o)].begin() + static_cast<std::ptrdiff_t>(done));
    }
    done += n;
  }
  return result;
}

std::string ModuleSession::settingsText() {
  std::string text;
  // Lists the first 64 parameters at most. A nameless one goes by its index, as in "Gain -6.0 dB,
  // #1 On".
  const int32_t count = std::min<int32_t>(host().record()->parameterCount, 64);
  for (int32_t i = 0; i < count; ++i) {
    const std::string name = host().text(kQueryParameterName, i);
    const std::string value = host().text(kQueryParameterText, i);
    const std::string unit = host().text(kQueryParameterUnit, i);
    text += (text.empty() ? "" : ", ") + (name.empty() ? "#" + std::to_string(i) : name) + " " +
            value + (unit.empty() ? "" : " " + unit);
  }
  return text;
}

double ModuleSession::parameterValue(const std::string& name, const std::string& unit) {
  const int32_t count = host().record()->parameterCount;
  for (int32_t i = 0; i < count; ++i) {
    if (lowerCase(host().text(kQueryParameterName, i)) != lowerCase(name)) continue;
    if (host().text(kQueryParameterUnit, i) != unit) continue;
    const std::string text = host().text(kQueryParameterText, i);
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // A text without a leading number, such as "Off", or one that reads as infinite is passed
    // over, and the search goes on to later parameters.
    if (end != text.c_str() && std::isfinite(value)) return value;
  }
  return std::numeric_limits<double>::quiet_NaN();
}
