// plughost process: renders WAV files through a module, block by block,
// with its program, state, parameter settings and automation, and writes
// the output file only once the whole render succeeded.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "framework/opcodes.h"
#include "plughost/commands/commands.h"
#include "plughost/core/automation.h"
#include "plughost/core/file_commit.h"
#include "plughost/core/output_health.h"
#include "plughost/core/plugin_host.h"
#include "plughost/core/prepared_module.h"
#include "plughost/core/state_file.h"
#include "plughost/core/text_input.h"
#include "plughost/core/user_paths.h"
#include "plughost/core/wav_file.h"

namespace {

// One input file with its reader and a block-long buffer for each channel, sized after the module
// has loaded. The unique_ptr makes the struct move-only, so it is moved into the list.
struct InputFile {
  std::string path;
  std::unique_ptr<WavReader> reader;
  std::vector<std::vector<float>> buffers;
  bool key = false;       // given with --key
  int32_t firstPin = 0;   // the pin of its first channel
  // Measured only for files that start at or past the first key pin; it stays 0 for the others.
  float peak = 0.0f;      // its largest magnitude so far
};

// The progress of a render on a terminal. A console is slow to draw on
// (Wine's most of all), so the bar is drawn at most every kRedrawSeconds,
// the first time once a render has taken that long; the time spent drawing
// is kept apart, so the render's own speed can be told without it.
class ProgressBar {
 public:
  static constexpr double kRedrawSeconds = 0.25;
  using Clock = std::chrono::steady_clock;
  ProgressBar(std::ostream* stream, uint64_t total) : stream_(stream), total_(total), drawn_(Clock::now()) {}
  // Draws only when enough time has passed and the percentage has moved. A null stream means no
  // bar at all, and the zero test also protects the division.
  void update(uint64_t done) {
    if (stream_ == nullptr || total_ == 0) return;
    const Clock::time_point now = Clock::now();
    if (std::chrono::duration<double>(now - drawn_).count() < kRedrawSeconds) return;
    const int percent = static_cast<int>(done * 100 / total_);
    if (percent == shown_) return;
    shown_ = percent;
    char bar[64];
    // The precision cuts the row of 40 marks and the width pads it again: 55 percent gives 22
    // marks and 18 spaces. The carriage return goes back to the line's start, so each bar
    // overwrites the last.
    const int filled = percent * 40 / 100;
    std::snprintf(bar, sizeof(bar), "\r[%-40.*s] %3d%%", filled,
                  "########################################", percent);
    *stream_ << bar << std::flush;
    // Taken after the flush, so the wait for the next drawing starts when this one has ended.
    drawn_ = Clock::now();
    drawing_ += std::chrono::duration<double>(drawn_ - now).count();
  }
  void clear() {
    // shown_ below zero means no bar was ever drawn. The bar is 47 columns wide, which the 48
    // blanks below cover.
    if (stream_ == nullptr || shown_ < 0) return;
    const Clock::time_point now = Clock::now();
    *stream_ << "\r" << std::string(48, ' ') << "\r" << std::flush;
    drawing_ += std::chrono::duration<double>(Clock::now() - now).count();
  }
  // Seconds spent drawing so far.
  double drawingSeconds() const { return drawing_; }

 private:
  std::ostream* stream_;
  uint64_t total_;
  int shown_ = -1;
  Clock::time_point drawn_;
  double drawing_ = 0.0;
};

// "pin 2" or "pins 2-3".
std::string pinsText(int32_t first, int32_t count) {
  if (count == 1) return "pin " + std::to_string(first);
  return "pins " + std::to_string(first) + "-" + std::to_string(first + count - 1);
}

// The sizes of the module's program and bank blocks, learnt by asking it
// to save each (0: it saves none).
StateTarget stateTargetOf(PluginHost& host, const std::string& module) {
  StateTarget target;
  target.moduleId = host.record()->pluginId;
  target.moduleVersion = host.record()->pluginVersion;
  target.parameterCount = host.record()->parameterCount;
  target.programCount = host.record()->programCount;
  const std::string shown = shownPath(module);
  // Keeps what follows the last slash or backslash, so "fx\duck.dll" becomes "duck.dll"; a path
  // without either is kept whole.
  target.name = shown.substr(shown.find_last_of("/\\") == std::string::npos ? 0 : shown.find_last_of("/\\") + 1);
  void* data = nullptr;
  // Index 1 asks for the current program's block and 0 for the whole bank, as in the load and save
  // in runProcess. Only the size is used here, and only when it is positive and a pointer came
  // back.
  const int32_t program = host.dispatch(kStateSave, 1, 0, &data);
  target.programSize = program > 0 && data != nullptr ? static_cast<uint32_t>(program) : 0;
  // Reset so that the pointer from the first query cannot pass for an answer to the second.
  data = nullptr;
  const int32_t bank = host.dispatch(kStateSave, 0, 0, &data);
  target.bankSize = bank > 0 && data != nullptr ? static_cast<uint32_t>(bank) : 0;
  return target;
}

}  // namespace

// Runs in stages whose order matters. Paths and input files are checked first, then the module is
// loaded, pins are assigned, and the program, the state file, the --set values and the automation
// are applied in turn, each on top of the one before. The render goes to a temporary file, which
// commitFile turns into the output as the last step that can fail. Once the writer has opened that
// file, a return before commitFile has to remove it.
int runProcess(const Options& options, CommandOutput& output, std::string& error) {
  // With the audio on standard output, every message goes to standard error.
  if (options.output == "-") output.textToErr = true;
  std::vector<std::string> files = options.inputs;
  // The key is added last, and the code below counts on it: the marking of the key file and
  // inputs.back() both assume that place.
  if (!options.key.empty()) files.push_back(options.key);
  for (const std::string& path : files) {
    if (samePath(path, options.output)) {
      error = shownPath(options.output) + ": the output is also an input; write the render to another file";
      return kExitUsage;
    }
  }
  // An output that cannot be replaced is found before the render, not after.
  for (const std::string* path : {&options.output, &options.stateOut}) {
    std::string why;
    if (!path->empty() && !canReplace(*path, why)) {
      error = *path + ": cannot replace the file: " + why;
      return kExitUnreadable;
    }
  }
  if (std::count(files.begin(), files.end(), std::string("-")) > 1) {
    error = "standard input ('-') can be read only once";
    return kExitUsage;
  }
  // Inputs first: a bad file is reported before the module is touched.
  std::vector<InputFile> inputs;
  int32_t suppliedChannels = 0;
  uint32_t totalFrames = 0;
  for (const std::string& path : files) {
    InputFile input;
    input.path = path;
    // Compared by address rather than by text, so an --in file with the same path as the key is
    // not taken for the key.
    input.key = !options.key.empty() && &path == &files.back();
    input.reader.reset(new WavReader);
    if (!input.reader->open(path)) {
      error = path + ": " + input.reader->error();
      return kExitUnreadable;
    }
    for (const std::string& warning : input.reader->warnings()) output.warn(shownPath(path) + ": " + warning);
    const WavFormat& format = input.reader->format();
    if (!inputs.empty() && format.sampleRate != inputs[0].reader->format().sampleRate) {
      error = "sample rates differ: " + inputs[0].path + " is " +
              std::to_string(inputs[0].reader->format().sampleRate) + " Hz, " + path + " is " +
              std::to_string(format.sampleRate) + " Hz";
      return kExitUsage;
    }
    suppliedChannels += format.channels;
    totalFrames = std::max(totalFrames, input.reader->frames());
    inputs.push_back(std::move(input));
  }
  // A rate from the options replaces the files' own for the module, the automation and the output
  // file; the samples themselves are passed on as read. Without one the first file decides, so
  // inputs must not be empty.
  const double rate = options.sampleRate > 0.0 ? options.sampleRate
                                                : static_cast<double>(inputs[0].reader->format().sampleRate);

  PreparedModule session;
  PluginHost& host = session.host();
  if (!loadModule(host, options, output, error)) return kExitUnreadable;
  PluginRecord* record = host.record();
  const int32_t inputCount = session.inputs();
  const int32_t outputCount = session.outputs();
  if (!session.checkPins(options.module, 0, error)) return kExitFailed;
  // The inputs past the output count are the key of a keyed module (the
  // ducker's programme 0-1 and key 2-3).
  const int32_t keyStart = inputCount > outputCount ? outputCount : inputCount;
  if (!options.key.empty()) {
    const int32_t keyChannels = inputs.back().reader->format().channels;
    // Two inputs and two outputs give a keyStart of 2, equal to inputCount, which marks a module
    // without a key. Four inputs and two outputs also give 2, leaving pins 2-3 for the key.
    if (keyStart == inputCount) {
      error = options.module + ": the module has no key inputs (its " + countText(inputCount, "input") +
              " do not exceed its " + countText(outputCount, "output") + "); give every file with --in";
      return kExitUsage;
    }
    if (suppliedChannels - keyChannels > keyStart) {
      error = "the --in files supply " + countText(suppliedChannels - keyChannels, "channel") + ", the module has " +
              countText(keyStart, "input") + " before its key";
      return kExitUsage;
    }
    if (keyChannels > inputCount - keyStart) {
      error = "the key file supplies " + countText(keyChannels, "channel") + ", the module has " +
              countText(inputCount - keyStart, "key input");
      return kExitUsage;
    }
  } else if (suppliedChannels > inputCount) {
    error = "the module takes " + std::to_string(inputCount) + " input channel" +
            (inputCount == 1 ? "" : "s") + ", the input files supply " +
            std::to_string(suppliedChannels);
    return kExitUsage;
  }
  // Each file's pins, in order from pin 0; the key's from the first key pin.
  // The pins the files fill are connected; the rest are not.
  std::vector<bool> connected(static_cast<std::size_t>(inputCount), false);
  {
    int32_t pin = 0;
    for (InputFile& input : inputs) {
      // Without --key the files simply run on and may reach the key pins: two stereo files on a
      // module with four inputs and two outputs fill 0-1 and 2-3. The channel checks above keep
      // firstPin + c below inputCount.
      input.firstPin = input.key ? keyStart : pin;
      const int32_t channels = input.reader->format().channels;
      for (int32_t c = 0; c < channels; ++c) connected[static_cast<std::size_t>(input.firstPin + c)] = true;
      if (!input.key) pin += channels;
    }
  }
  host.setConnectedPins(connected, outputCount);
  // What surprises in a keyed module: a key that gets nothing, and two mono
  // files that make one stereo pair (the second one's channel is not the key).
  if (keyStart < inputCount) {
    bool keyFed = false;
    for (int32_t pin = keyStart; pin < inputCount; ++pin) keyFed = keyFed || connected[static_cast<std::size_t>(pin)];
    if (!keyFed) {
      output.warn("the key (" + pinsText(keyStart, inputCount - keyStart) +
                  ") gets no signal, so nothing is keyed; give the key file with --key FILE");
    }
    for (std::size_t i = 1; i < inputs.size(); ++i) {
      const InputFile& a = inputs[i - 1];
      const InputFile& b = inputs[i];
      // Picks out a mono file on an even pin whose neighbour is filled by the next file. Two mono
      // files take pins 0 and 1, so the second is the other half of the pair, not the key.
      if (a.key || b.key || a.reader->format().channels != 1 || a.firstPin % 2 != 0 || b.firstPin != a.firstPin + 1) {
        continue;
      }
      output.warn(shownPath(a.path) + " is mono and fills only pin " + std::to_string(a.firstPin) + " of the pair " +
                  pinsText(a.firstPin, 2).substr(5) + "; " + shownPath(b.path) + " fills pin " +
                  std::to_string(b.firstPin) + " (for a key signal, use --key FILE)");
    }
  }

  const bool stateWanted = !options.stateIn.empty() || !options.stateOut.empty();
  // A module without state blocks has its state saved as hosts keep it:
  // the program and every parameter's value.
  const bool parameterState = stateWanted && (record->flagBits & kFlagBit5) == 0;
  if (parameterState && options.bank) {
    error = options.module + ": the module offers no state blocks, so its state file holds the program and the "
            "parameter values; --bank does not apply";
    return kExitUsage;
  }

  if (!session.selectProgram(options.program, error)) return kExitUsage;
  StateTarget target;
  if (stateWanted) target = stateTargetOf(host, options.module);
  if (!options.stateIn.empty()) {
    std::vector<uint8_t> file;
    if (!readWholeFile(options.stateIn, file, error, kLargestStateFile)) return kExitUnreadable;
    StateBlock block;
    std::string why;
    // The file is decoded in full before the module gets any of it, so a refused file changes
    // nothing in the module.
    if (!decodeStateFile(file, target, options.bank, block, why)) {
      error = options.stateIn + ": " + why;
      return kExitUnreadable;
    }
    if (!block.note.empty()) output.note(shownPath(options.stateIn) + ": " + block.note);
    if (block.parameters) {
      // The program comes first, because selecting it afterwards could replace the values just
      // set.
      host.dispatch(kSelectProgram, 0, block.program);
      for (std::size_t i = 0; i < block.values.size(); ++i) host.setParameter(static_cast<int32_t>(i), block.values[i]);
    } else {
      // index != 0: the current program only
      host.dispatch(kStateLoad, block.bank ? 0 : 1, static_cast<int32_t>(block.bytes.size()), block.bytes.data());
    }
  }
  // After the state file, so a --set value wins over the one stored there.
  if (!applyParameterSettings(host, options.settings, error)) return kExitUsage;
  Automation automation;
  // Tells a file that cannot be read from one whose content is wrong, which end in different exit
  // statuses. The two callbacks turn parameter names and value texts into indexes and numbers by
  // asking the loaded module.
  bool automationUnreadable = false;
  if (!options.automation.empty() &&
      !loadAutomation(
          options.automation, shownPath(options.automation), rate,
          [&host](const std::string& parameter, int32_t& index, std::string& why) {
            return resolveParameter(host, parameter, index, why);
          },
          automation, error,
          [&host](int32_t index, const std::string& parameter, const std::string& text, bool plain, float& value,
                  std::string& why) { return resolveValue(host, index, parameter, text, plain, value, why); },
          &automationUnreadable)) {
    return automationUnreadable ? kExitUnreadable : kExitUsage;
  }
  // Frames count from 0: in an input of 1000 frames a change at 999 is still heard, and one at
  // 1000 brings the warning.
  if (!automation.empty() && automation.lastFrame() >= totalFrames) {
    output.warn(shownPath(options.automation) + ":" + std::to_string(automation.lastLine()) + ": the change at frame " +
                std::to_string(automation.lastFrame()) + " lies past the end of the input (" +
                countText(totalFrames, "frame") + ") and is not heard");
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
    return kExitUnreadable;
  }
  // Drops the temporary file and passes the status on. It does not stop the session, so failures
  // inside the render loop call session.stop() first.
  auto abandon = [&](const std::string& why, int status) {
    error = why;
    std::remove(temporary.c_str());
    return status;
  };

  // What fills which pins: said before the render, so a silent key is no
  // surprise.
  std::ostream& text = output.text();
  {
    for (const InputFile& input : inputs) {
      const int32_t channels = input.reader->format().channels;
      text << "in: " << pinsText(input.firstPin, channels) << " <- "
           << (input.path == "-" ? std::string("standard input") : shownPath(input.path)) << " (" << channels
           << " channel" << (channels == 1 ? "" : "s") << ", " << countText(input.reader->frames(), "frame")
           << (input.key ? ", the key" : "") << ")\n";
    }
    // Gathers neighbouring free pins into one line. With pins 0 and 1 of four connected, end stays
    // at pin twice, then runs from 2 to 4 and prints "pins 2-3". The + 1 steps over the connected
    // pin that ended the run.
    for (int32_t pin = 0; pin < inputCount;) {
      int32_t end = pin;
      while (end < inputCount && !connected[static_cast<std::size_t>(end)]) ++end;
      if (end > pin) text << "in: " << pinsText(pin, end - pin) << " not connected, silent\n";
      pin = end + 1;
    }
    text << "out: " << pinsText(0, outputCount) << " -> "
         << (options.output == "-" ? std::string("standard output") : shownPath(options.output)) << "\n"
         << std::flush;
  }

  // Comes after all program, state and parameter set-up; from here to the end of the loop, each
  // way out has to stop the session.
  session.start(rate, block);

  ProgressBar progress(output.progress, totalFrames);
  const auto started = std::chrono::steady_clock::now();
  // At least one element, so data() has something to point at when the module has no inputs.
  std::vector<float*> inputPointers(std::max(inputCount, 1));
  std::vector<float*> outputPointers(outputCount);
  std::vector<const float*> writePointers(outputCount);
  for (uint32_t done = 0; done < totalFrames;) {
    uint32_t frames = std::min<uint32_t>(static_cast<uint32_t>(block), totalFrames - done);
    // Automated changes land on their exact frame: a call ends before the next one.
    automation.apply(done, setAutomated);
    // Asking from done + 1 skips the changes just applied and keeps the call at least one frame
    // long. With blocks of 512 and a change at frame 700, the calls take 512 frames, then 700 -
    // 512 = 188, and the next starts on 700.
    frames = static_cast<uint32_t>(std::min<uint64_t>(frames, automation.nextChange(done + 1) - done));
    // Pins no file supplies get silence rather than a null pointer.
    std::fill(silence.begin(), silence.end(), 0.0f);
    // Every pin starts on the one shared silence buffer, and the files then replace theirs. The
    // buffer is zeroed again for each call because the module gets it through a writable pointer.
    std::fill(inputPointers.begin(), inputPointers.end(), silence.data());
    for (InputFile& input : inputs) {
      std::vector<float*> channels;
      for (auto& buffer : input.buffers) channels.push_back(buffer.data());
      uint32_t got = 0;
      if (!input.reader->read(channels.data(), frames, got)) {
        session.stop();
        return abandon(input.path + ": " + input.reader->error(), kExitUnreadable);
      }
      // Inputs of unequal length: the shorter ones continue as silence.
      int32_t pin = input.firstPin;
      for (auto& buffer : input.buffers) {
        // got can fall short of frames, down to 0 once a file has ended; the rest of the buffer
        // may still hold the last block's samples and must be cleared.
        std::fill(buffer.begin() + got, buffer.begin() + frames, 0.0f);
        if (input.firstPin >= keyStart) {
          for (uint32_t i = 0; i < frames; ++i) input.peak = std::max(input.peak, std::fabs(buffer[i]));
        }
        inputPointers[pin++] = buffer.data();
      }
    }
    for (int32_t c = 0; c < outputCount; ++c) {
      std::fill(outputs[c].begin(), outputs[c].begin() + frames, 0.0f);
      outputPointers[c] = outputs[c].data();
      writePointers[c] = outputs[c].data();
    }
    session.process(inputPointers.data(), outputPointers.data(), static_cast<int32_t>(frames));
    // Examined together with its frame position, so that a non-finite sample can be named by frame
    // and channel after the render.
    health.add(writePointers.data(), frames, done);
    if (!writer.write(writePointers.data(), frames)) {
      session.stop();
      return abandon(options.output + ": " + writer.error(), kExitUnreadable);
    }
    done += frames;
    progress.update(done);
  }
  session.stop();
  progress.clear();
  // The render's own time: what drawing the bar took is not part of it.
  const double seconds = std::max(
      0.0, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() -
               progress.drawingSeconds());

  if (!writer.finish()) return abandon(options.output + ": " + writer.error(), kExitUnreadable);
  // Decided only after the whole render, so the message can give the total count. The health
  // report is printed first, because abandon ends the command.
  if (health.nonFinite() > 0 && !options.allowNonfinite) {
    health.report(text, options.outputEncoding);
    text << std::flush;
    const int32_t channel = health.firstNonFiniteChannel();
    return abandon("the output holds " + std::to_string(health.nonFinite()) +
                       " non-finite samples (the first at frame " +
                       std::to_string(health.channels()[channel].firstNonFinite) + " of channel " +
                       std::to_string(channel) + "); no file written (--allow-nonfinite writes it)",
                   kExitFailed);
  }

  // The state is read after the render and so includes what the automation changed. This line is
  // held back until the output file is in place.
  std::string stateSaved;
  if (!options.stateOut.empty()) {
    const bool bank = options.bank;
    std::vector<uint8_t> file;
    if (parameterState) {
      const int32_t program = host.dispatch(kQueryProgram, 0, 0);
      // Clamped because a negative count would turn into a huge size as size_t.
      std::vector<float> values(static_cast<std::size_t>(std::max<int32_t>(record->parameterCount, 0)));
      for (std::size_t i = 0; i < values.size(); ++i) values[i] = host.getParameter(static_cast<int32_t>(i));
      file = encodeParameterStateFile(record->pluginId, record->pluginVersion, program, values);
      stateSaved = "state: program " + std::to_string(program) + " and " + countText(values.size(), "parameter value") +
                   " (the module saves no state blocks)";
    } else {
      void* data = nullptr;
      const int32_t size = host.dispatch(kStateSave, bank ? 0 : 1, 0, &data);
      if (size <= 0 || data == nullptr) {
        return abandon(options.module + ": the module saved no state block", kExitFailed);
      }
      file = encodeStateFile(record->pluginId, record->pluginVersion, bank, static_cast<const uint8_t*>(data),
                             static_cast<uint32_t>(size));
      stateSaved = std::string("state: ") + (bank ? "the bank" : "the program") + ", a block of " +
                   countText(static_cast<unsigned>(size), "byte");
    }
    // Written before the output is committed, so if this fails no output file appears either.
    if (!writeWholeFile(options.stateOut, file.data(), file.size(), error)) {
      std::remove(temporary.c_str());
      return kExitUnreadable;
    }
    stateSaved += " -> " + shownPath(options.stateOut) + "\n";
  }
  if (!commitFile(temporary, options.output, error, &output.out)) return kExitUnreadable;

  const double audioSeconds = totalFrames / rate;
  char summary[256];
  // 441000 frames at 44100 Hz are 10 s; rendered in 0.5 s, that reads 20.0x real time. The 1e-6
  // floor avoids dividing by zero when the render took no measurable time.
  std::snprintf(summary, sizeof(summary),
                "%s, %.3f s of audio at %.10g Hz, in %.3f s (%.1fx real time) -> ",
                countText(totalFrames, "frame").c_str(), audioSeconds, rate, seconds,
                audioSeconds / std::max(seconds, 1e-6));
  for (const InputFile& input : inputs) {
    // Only now is the peak known for the whole render. The second test leaves out modules without
    // key inputs.
    if (input.firstPin >= keyStart && keyStart < inputCount && !(input.peak > 0.0f)) {
      output.warn(shownPath(input.path) + ": the key signal is silent throughout, so nothing was keyed");
    }
  }
  text << summary << shownPath(options.output) << "\n" << stateSaved;
  health.report(text, options.outputEncoding);
  text << std::flush;
  return kExitOk;
}
