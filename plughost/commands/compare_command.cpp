// plughost compare A.wav B.wav: how far two renders are apart, channel by
// channel, against a tolerance; optionally the difference as a WAV file.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "plughost/commands/commands.h"
#include "plughost/core/file_commit.h"
#include "plughost/core/output_health.h"
#include "plughost/core/text_input.h"
#include "plughost/core/user_paths.h"
#include "plughost/core/wav_compare.h"
#include "plughost/core/wav_file.h"

namespace {

// Samples per channel and read: fewer for files of many channels, so the
// buffers stay near a megabyte whatever the header says.
constexpr uint32_t kChunkSamples = 1u << 17;

std::string numberText(double value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.6g", value);
  return text;
}

// The tolerance as it was given: a level in dB stays in dB, with the
// value it stands for ("-120 dB (1e-06)").
std::string toleranceShown(const Options& options) {
  const std::string& given = options.toleranceText;
  // The size test asks for at least one character before the unit, and keeps size() - 2 from
  // wrapping around on shorter text.
  const bool decibels = given.size() > 2 && (given.compare(given.size() - 2, 2, "dB") == 0 ||
                                             given.compare(given.size() - 2, 2, "db") == 0 ||
                                             given.compare(given.size() - 2, 2, "DB") == 0);
  if (!decibels) return numberText(options.tolerance);
  // Turns the linear tolerance back into a level: for 1e-06, 20 * log10 gives -120.
  return numberText(20.0 * std::log10(options.tolerance)) + " dB (" + numberText(options.tolerance) + ")";
}

// The share of identical samples, never rounded up to 100% while one differs.
std::string shareText(uint64_t identical, uint64_t samples) {
  // Equality is tested first, which also answers 0 of 0 samples before the division below.
  if (identical == samples) return "100%";
  // Cuts the percentage down to four decimals: 999999999 of 1000000000 gives 999999.999, floored
  // to 999999, shown as 99.9999%.
  const double percent = std::floor(static_cast<double>(identical) * 1e6 / static_cast<double>(samples)) / 1e4;
  char text[32];
  std::snprintf(text, sizeof(text), "%.4f%%", percent);
  return text;
}

std::string describe(const char* label, const std::string& path, const WavReader& reader) {
  const WavFormat& f = reader.format();
  return std::string(label) + " " + path + "  " + std::to_string(f.sampleRate) + " Hz, " +
         std::to_string(f.channels) + " channel" + (f.channels == 1 ? "" : "s") + ", " +
         countText(reader.frames(), "frame") + ", " + encodingName(f.encoding) + "\n";
}

}  // namespace

// Checks that the two files are comparable, streams their common part through WavComparison in
// chunks, then prints the report and picks the status. Trouble with opening, reading or writing a
// file gives kExitUnreadable; differing rates, channel counts, lengths, or samples beyond the
// tolerance give kExitFailed. The last two are decided only after the report, so the figures are
// printed even for a failing comparison.
int runCompare(const Options& options, CommandOutput& output, std::string& error) {
  const std::string shownA = shownPath(options.compareFiles[0]);
  const std::string shownB = shownPath(options.compareFiles[1]);
  // With the difference going to `-`, `out` carries the WAV data, so the report has to go
  // elsewhere.
  if (options.diff == "-") output.textToErr = true;
  std::string why;
  // Asked before any audio is read, so a target that cannot be replaced is refused before the work
  // is done.
  if (!options.diff.empty() && !canReplace(options.diff, why)) {
    error = options.diff + ": cannot replace the file: " + why;
    return kExitUnreadable;
  }
  WavReader a, b;
  if (!a.open(options.compareFiles[0])) {
    error = shownA + ": " + a.error();
    return kExitUnreadable;
  }
  if (!b.open(options.compareFiles[1])) {
    error = shownB + ": " + b.error();
    return kExitUnreadable;
  }
  for (const std::string& warning : a.warnings()) output.warn(shownA + ": " + warning);
  for (const std::string& warning : b.warnings()) output.warn(shownB + ": " + warning);
  const WavFormat& fa = a.format();
  const WavFormat& fb = b.format();
  // Files that cannot hold the same audio fail the comparison.
  if (fa.sampleRate != fb.sampleRate) {
    error = "sample rates differ: " + shownA + " is " + std::to_string(fa.sampleRate) + " Hz, " + shownB + " is " +
            std::to_string(fb.sampleRate) + " Hz";
    return kExitFailed;
  }
  if (fa.channels != fb.channels) {
    error = "channel counts differ: " + shownA + " has " + std::to_string(fa.channels) + ", " + shownB + " has " +
            std::to_string(fb.channels);
    return kExitFailed;
  }
  // Of different lengths, the common part is compared and the run fails.
  const uint32_t common = std::min(a.frames(), b.frames());
  const bool lengthsDiffer = a.frames() != b.frames();

  const int32_t channels = fa.channels;
  // The difference is written under a temporary name and reaches its real name only through
  // commitFile, after the writer has finished. An empty name means no difference was asked for,
  // and `abandon` relies on that.
  const std::string temporary = options.diff.empty() ? std::string() : temporaryName(options.diff);
  WavWriter writer;
  if (!options.diff.empty() && !writer.open(temporary, channels, fa.sampleRate, SampleEncoding::kFloat32)) {
    error = shownPath(options.diff) + ": " + writer.error();
    std::remove(temporary.c_str());
    return kExitUnreadable;
  }
  // Sets the reason, drops the temporary file if there is one, and hands back the status, so a
  // failing step in the loop can leave with one return.
  auto abandon = [&](const std::string& why) {
    error = why;
    if (!temporary.empty()) std::remove(temporary.c_str());
    return kExitUnreadable;
  };

  // Two channels get 131072 / 2 = 65536 frames per chunk; beyond 2048 channels the floor of 64
  // frames applies.
  const uint32_t chunkFrames = std::max<uint32_t>(64, kChunkSamples / static_cast<uint32_t>(channels));
  std::vector<std::vector<double>> bufferA(channels, std::vector<double>(chunkFrames));
  std::vector<std::vector<double>> bufferB(channels, std::vector<double>(chunkFrames));
  std::vector<std::vector<float>> bufferD(channels, std::vector<float>(chunkFrames));
  std::vector<double*> pa, pb;
  std::vector<float*> pd;
  std::vector<const float*> pw;
  // The reader and writer take one pointer per channel. `pd` and `pw` point at the same difference
  // buffers, once for filling and once as const for writing. The buffers must not be resized after
  // this, or the pointers would dangle.
  for (int32_t c = 0; c < channels; ++c) {
    pa.push_back(bufferA[c].data());
    pb.push_back(bufferB[c].data());
    pd.push_back(bufferD[c].data());
    pw.push_back(bufferD[c].data());
  }
  WavComparison comparison(channels);
  for (uint64_t done = 0; done < common;) {
    // The last chunk is cut to what is left of the common part, so the longer file's extra frames
    // are never compared.
    const uint32_t wanted = static_cast<uint32_t>(std::min<uint64_t>(chunkFrames, common - done));
    uint32_t gotA = 0, gotB = 0;
    if (!a.read(pa.data(), wanted, gotA)) return abandon(shownA + ": " + a.error());
    if (!b.read(pb.data(), wanted, gotB)) return abandon(shownB + ": " + b.error());
    // A read of zero frames would keep the loop from advancing, and unequal counts would pair the
    // wrong samples from then on.
    if (gotA == 0 || gotA != gotB) return abandon(shownA + ": cannot read the file");
    // `done` is the position of this chunk in the file, which lets frame numbers be counted from
    // the start of the file and not of the chunk.
    comparison.add(pa.data(), pb.data(), gotA, done, options.diff.empty() ? nullptr : pd.data());
    if (!options.diff.empty() && !writer.write(pw.data(), gotA)) {
      return abandon(shownPath(options.diff) + ": " + writer.error());
    }
    done += gotA;
  }
  if (!options.diff.empty()) {
    // The file must be finished before it is committed under its real name.
    if (!writer.finish()) return abandon(shownPath(options.diff) + ": " + writer.error());
    if (!commitFile(temporary, options.diff, error, &output.out)) return kExitUnreadable;
  }

  std::ostream& out = output.text();
  out << describe("A", shownA, a) << describe("B", shownB, b);
  if (lengthsDiffer) {
    out << "lengths differ: compared the first " << countText(common, "frame") << ", the common part\n";
  }
  const double rate = fa.sampleRate;
  bool allIdentical = true;
  int32_t worst = 0;
  for (int32_t c = 0; c < channels; ++c) {
    const ChannelDifference& d = comparison.channels()[c];
    // Strictly greater, so of channels with equal largest differences the lowest numbered one is
    // named.
    if (d.largest > comparison.channels()[worst].largest) worst = c;
    out << "channel " << c << "  identical " << d.identical << " of " << d.samples << " samples ("
        << shareText(d.identical, d.samples) << ")";
    if (!d.differs) {
      out << "\n";
      continue;
    }
    allIdentical = false;
    char time[32];
    // `rate` is a double, so the division keeps fractions: frame 24000 at 48000 Hz is 0.500000 s.
    std::snprintf(time, sizeof(time), "%.6f", d.largestFrame / rate);
    out << "  first difference at frame " << d.firstDifference << "  largest difference " << numberText(d.largest)
        << " (" << decibelsText(d.largest) << " dBFS) at frame " << d.largestFrame << " (" << time
        << " s)  difference RMS " << decibelsText(d.rms()) << " dBFS\n";
  }
  if (!options.diff.empty()) out << "difference (A - B) -> " << shownPath(options.diff) << "\n";
  const double largest = comparison.largest();
  // The limit is inclusive: a largest difference equal to the tolerance passes.
  const bool within = largest <= options.tolerance;
  // Files of different lengths are never called identical, only their common part is.
  if (allIdentical && lengthsDiffer) {
    out << "the common part is identical\n";
  } else if (allIdentical) {
    out << "identical\n";
  } else {
    out << (within ? "within" : "outside") << " the tolerance " << toleranceShown(options)
        << ": largest difference " << numberText(largest) << " on channel " << worst << " at frame "
        << comparison.channels()[worst].largestFrame << "\n";
  }
  out << std::flush;
  // Tested before the tolerance, so with both problems present the error names the lengths; a
  // common part within the tolerance does not rescue the run.
  if (lengthsDiffer) {
    error = "lengths differ: " + shownA + " has " + countText(a.frames(), "frame") + ", " + shownB + " has " +
            std::to_string(b.frames());
    return kExitFailed;
  }
  if (!within) {
    error = shownB + " differs from " + shownA + " by up to " + numberText(largest) + ", beyond the tolerance " +
            toleranceShown(options);
    return kExitFailed;
  }
  return kExitOk;
}
