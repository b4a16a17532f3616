/*
 * Turns a text of timed parameter changes into one ordered list of points per parameter index, and
 * plays those lists back by frame. Loading reads and decodes the file, parses it into lines, then
 * resolves names, times and values into the tracks; parsing and building both stop at the first
 * bad line and report its number. The playback queries only read the tracks and count on the order
 * that building enforces. A caller asks for the next frame with something to do, applies the
 * changes there, and asks again from a later frame.
 */
#include "plughost/core/automation.h"

#include "plughost/core/user_paths.h"

#include "plughost/core/options.h"
#include "plughost/core/text_input.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Frames beyond this are refused: they cannot be exact in a double, and no
// WAV file is that long.
constexpr double kLatestFrame = 9007199254740992.0;  // 2^53
// Automation files are small; this keeps a wrong file name from reading a
// whole disk image.
constexpr long kLargestFile = 64L << 20;

std::string lineError(const std::string& source, int line, const std::string& why) {
  return source + ":" + std::to_string(line) + ": " + why;
}

// Splits one line into words: runs of non-blank characters, or a text in
// double quotes; '#' outside quotes starts a comment.
bool splitWords(const std::string& text, std::vector<std::string>& words, std::string& why) {
  // There are no escapes inside quotes, and a quote also ends a bare word: a"b c" gives the two
  // words a and b c. An empty pair of quotes gives an empty word, which callers must expect.
  words.clear();
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f') {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      const std::size_t close = text.find('"', i + 1);
      if (close == std::string::npos) {
        why = "a quoted parameter name has no closing quote";
        return false;
      }
      words.push_back(text.substr(i + 1, close - i - 1));
      i = close + 1;
    } else {
      // The character at `i` is none of the seven delimiters, so the word has at least one
      // character and the outer loop always moves on.
      std::size_t end = i;
      // Not strchr: it would find a NUL byte as the string's terminator.
      while (end < text.size() && std::memchr(" \t\r\v\f#\"", text[end], 7) == nullptr) ++end;
      words.push_back(text.substr(i, end - i));
      i = end;
    }
  }
  return true;
}

// Accepts frames, as in "480f", or seconds, as in "1.5" or "1.5s". `inFrames` records which of the
// two fields holds the time.
bool parseTime(const std::string& word, AutomationLine& line) {
  if (word.empty()) return false;
  if (word.back() == 'f') {
    const std::string digits = word.substr(0, word.size() - 1);
    // Sixteen digits at most stay below 10^16, which fits 64 bits, so strtoull cannot overflow and
    // its errno needs no check.
    if (digits.empty() || digits.size() > 16 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return false;
    }
    line.inFrames = true;
    line.frame = std::strtoull(digits.c_str(), nullptr, 10);
    return static_cast<double>(line.frame) <= kLatestFrame;
  }
  std::string number = word;
  if (number.back() == 's') number.pop_back();
  // strtod by itself would also skip leading blanks and take a minus sign, "inf" or "nan". "+inf"
  // still gets past this test and is stopped by the isfinite check below.
  if (number.empty() || !(std::isdigit(static_cast<unsigned char>(number[0])) || number[0] == '.' ||
                          number[0] == '+')) {
    return false;
  }
  if (number.find_first_of("xX") != std::string::npos) return false;  // no hexadecimal
  errno = 0;
  char* end = nullptr;
  const double seconds = std::strtod(number.c_str(), &end);
  // The test of `end` demands that the whole word was used: "1ss" loses one s above and fails on
  // the other, and a lone "." converts nothing.
  if (errno != 0 || *end != '\0' || !std::isfinite(seconds) || seconds < 0.0) return false;
  line.inFrames = false;
  line.seconds = seconds;
  return true;
}

}  // namespace

// On failure `lines` keeps what was read before the bad row, so only a true result makes it
// usable.
bool parseAutomation(const std::string& text, const std::string& source, std::vector<AutomationLine>& lines,
                     std::string& error) {
  lines.clear();
  std::size_t start = 0;
  // A byte-order mark from a Windows editor is not part of the first line.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) start = 3;
  int number = 0;
  std::vector<std::string> words;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string row = text.substr(start, end - start);
    start = end + 1;
    // Blank and comment rows count too, so the number matches what an editor shows.
    ++number;
    std::string why;
    // The number parsers work on C strings and would stop at a NUL, taking what stands before it
    // as the whole word.
    if (row.find('\0') != std::string::npos) {
      error = lineError(source, number, "a NUL byte (not a text file)");
      return false;
    }
    if (!splitWords(row, words, why)) {
      error = lineError(source, number, why);
      return false;
    }
    if (words.empty()) continue;
    if (words.size() < 3) {
      error = lineError(source, number, "expected TIME PARAMETER VALUE [ramp], found " +
                                            std::to_string(words.size()) + " word" +
                                            (words.size() == 1 ? "" : "s"));
      return false;
    }
    AutomationLine line;
    line.line = number;
    if (!parseTime(words[0], line)) {
      error = lineError(source, number,
                        "bad time '" + shownText(words[0]) + "' (seconds from 0, or frames with an f suffix)");
      return false;
    }
    line.parameter = words[1];
    // Only a quoted "" gets here, as bare words are never empty.
    if (line.parameter.empty()) {
      error = lineError(source, number, "empty parameter name");
      return false;
    }
    float value = 0.0f;
    if (!parseParameterValue(words[2], value, line.valueText, why)) {
      error = lineError(source, number,
                        "bad value '" + shownText(words[2]) + "' for " + shownText(line.parameter) + ": " + why);
      return false;
    }
    line.value = value;
    double plainValue = 0.0;
    // The number is kept as written as well, so that `build` can hand the text to a value resolver
    // when there is one.
    if (isPlainNumber(words[2], plainValue)) line.plainText = words[2];
    if (words.size() >= 4) {
      if (words[3] != "ramp") {
        error = lineError(source, number,
                          "unexpected '" + shownText(words[3]) + "' after the value (only 'ramp' may follow)");
        return false;
      }
      line.ramp = true;
    }
    if (words.size() > 4) {
      error = lineError(source, number, "unexpected '" + shownText(words[4]) + "' after 'ramp'");
      return false;
    }
    lines.push_back(line);
  }
  return true;
}

// Replaces the earlier tracks at once and does not restore them on failure. Changes of different
// parameters may interleave freely in time; only those of one parameter must be in order.
bool Automation::build(const std::vector<AutomationLine>& lines, double sampleRate,
                       const ParameterResolver& resolve, const std::string& source, std::string& error,
                       const ValueResolver& resolveValue) {
  tracks_.clear();
  std::vector<std::vector<int>> sourceLines;  // the file line of each point, per track
  for (const AutomationLine& line : lines) {
    uint64_t frame = line.frame;
    if (!line.inFrames) {
      const double exact = line.seconds * sampleRate;
      // Written as a negated comparison so that a NaN product is refused too. It must come before
      // the cast below, which is undefined for values out of range.
      if (!(exact <= kLatestFrame)) {
        error = lineError(source, line.line, "time " + std::to_string(line.seconds) + " s is too late");
        return false;
      }
      // Rounds to the nearest frame: 0.0001 s at 44100 Hz is 4.41, so frame 4, and 0.00015 s is
      // 6.615, so frame 7.
      frame = static_cast<uint64_t>(std::floor(exact + 0.5));
    }
    int32_t index = 0;
    std::string why;
    if (!resolve(line.parameter, index, why)) {
      error = lineError(source, line.line, why);
      return false;
    }
    float value = static_cast<float>(line.value);
    const bool plain = !line.plainText.empty();
    // Text that is not settled yet needs the resolver. A plain number goes through it when there
    // is one, and otherwise `line.value` stands as parsed.
    if (!line.valueText.empty() || (plain && resolveValue)) {
      if (!resolveValue) {
        error = lineError(source, line.line,
                          plain ? "bad value '" + shownText(line.valueText) + "' for " + shownText(line.parameter) +
                                      ": " + kPlainNumberReason
                                : std::string("a value in units needs the module"));
        return false;
      }
      const std::string& text = line.valueText.empty() ? line.plainText : line.valueText;
      if (!resolveValue(index, line.parameter, text, line.valueText.empty(), value, why)) {
        error = lineError(source, line.line,
                          plain ? "bad value '" + shownText(text) + "' for " + shownText(line.parameter) + ": " + why
                                : why);
        return false;
      }
    }
    // Tracks are matched by resolved index, not by name, so two spellings that resolve to the same
    // index share one track and one time order.
    std::size_t t = 0;
    while (t < tracks_.size() && tracks_[t].index != index) ++t;
    if (t == tracks_.size()) {
      tracks_.push_back(Track{index, {}});
      sourceLines.emplace_back();
    }
    Track& track = tracks_[t];
    // This also guarantees that the first point of a track is never a ramp, so a ramp point always
    // has a predecessor to interpolate from.
    if (line.ramp && track.points.empty()) {
      error = lineError(source, line.line,
                        "a ramp needs an earlier point of " + shownText(line.parameter) + " to start from");
      return false;
    }
    // Equal frames are allowed and keep file order. The binary search in `firstAtOrAfter` relies
    // on frames never decreasing.
    if (!track.points.empty() && frame < track.points.back().frame) {
      error = lineError(source, line.line,
                        "frame " + std::to_string(frame) + " comes before the previous change of " +
                            shownText(line.parameter) + " (line " + std::to_string(sourceLines[t].back()) + ", frame " +
                            std::to_string(track.points.back().frame) + ")");
      return false;
    }
    track.points.push_back(Point{frame, value, line.ramp, line.line});
    sourceLines[t].push_back(line.line);
  }
  return true;
}

namespace {

// Returns the first of several points on the same frame, or the size when none is left. With
// points at 0, 100, 100 and 200, frame 100 gives 1, 150 gives 3 and 201 gives 4.
template <typename Points>
std::size_t firstAtOrAfter(const Points& points, uint64_t frame) {
  std::size_t low = 0, high = points.size();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (points[middle].frame < frame) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

}  // namespace

// Relies on every track having a point, which holds after a successful `build`. Without tracks the
// result is 0, the same as for a last change at frame 0.
uint64_t Automation::lastFrame() const {
  uint64_t last = 0;
  for (const Track& track : tracks_) last = std::max(last, track.points.back().frame);
  return last;
}

int Automation::lastLine() const {
  uint64_t last = 0;
  int line = 0;
  for (const Track& track : tracks_) {
    // File lines count from 1, so a `line` of 0 means no track was taken yet; this lets in a first
    // track that ends at frame 0. On a tie the earlier track keeps its line.
    if (line == 0 || track.points.back().frame > last) {
      last = track.points.back().frame;
      line = track.points.back().line;
    }
  }
  return line;
}

// The search includes `frame` itself, so after applying a frame the caller must ask from the one
// after it or get the same answer again. The result is `kNever` when nothing is left.
uint64_t Automation::nextChange(uint64_t frame) const {
  uint64_t next = kNever;
  for (const Track& track : tracks_) {
    const std::size_t k = firstAtOrAfter(track.points, frame);
    if (k == track.points.size()) continue;
    uint64_t candidate = track.points[k].frame;
    if (track.points[k].ramp && k > 0 && track.points[k - 1].frame < frame) {
      // Inside a ramp: the next step on its grid, unless the end comes first.
      const uint64_t from = track.points[k - 1].frame;
      // Rounds up to the grid counted from the ramp's start, the same grid `apply` tests. If the
      // step were 64, a ramp from frame 100 asked at 101 or at 164 would give 164.
      const uint64_t step = from + (frame - from + kRampStepFrames - 1) / kRampStepFrames * kRampStepFrames;
      candidate = std::min(candidate, step);
    }
    next = std::min(next, candidate);
  }
  return next;
}

// Sends only what falls exactly on `frame`; a point that was passed over is not made up for later.
// A held value is not sent again.
void Automation::apply(uint64_t frame, const std::function<void(int32_t, float)>& set) const {
  for (const Track& track : tracks_) {
    std::size_t k = firstAtOrAfter(track.points, frame);
    if (k < track.points.size() && track.points[k].frame == frame) {
      // Points sharing the frame go out in file order, so the last one in the file is set last.
      for (; k < track.points.size() && track.points[k].frame == frame; ++k) set(track.index, track.points[k].value);
      continue;
    }
    // Nothing to send after the last point, before the first, or while a value holds until a plain
    // jump.
    if (k == track.points.size() || k == 0 || !track.points[k].ramp) continue;
    const Point& from = track.points[k - 1];
    const Point& to = track.points[k];
    if ((frame - from.frame) % kRampStepFrames != 0) continue;
    // Here `frame` lies strictly between the two points, so the divisor is never zero; a ramp of
    // no length was handled by the exact match above. From 0 at frame 100 to 1 at frame 356, frame
    // 164 gives 64 / 256 = 0.25.
    const double share = static_cast<double>(frame - from.frame) / static_cast<double>(to.frame - from.frame);
    const double value = from.value + (static_cast<double>(to.value) - from.value) * share;
    set(track.index, static_cast<float>(value));
  }
}

bool loadAutomation(const std::string& path, const std::string& source, double sampleRate,
                    const ParameterResolver& resolve, Automation& automation, std::string& error,
                    const ValueResolver& resolveValue, bool* unreadable) {
  // Set first so that each early return below leaves it true; it turns false once the text has
  // parsed, before `build` can fail. Until then `automation` keeps its earlier tracks.
  if (unreadable != nullptr) *unreadable = true;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = source + ": cannot open: " + openProblem(path, errno);
    return false;
  }
  std::string bytes;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) {
    bytes.append(buffer, got);
    // Checked after each chunk, so at most one buffer beyond the limit is ever held.
    if (static_cast<long>(bytes.size()) > kLargestFile) {
      std::fclose(file);
      error = source + ": too large for an automation file (the largest read is 64 MB)";
      return false;
    }
  }
  // fread returns 0 both at the end and on an error; only ferror tells them apart, and it must be
  // asked before the file is closed.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    error = source + ": cannot read the file";
    return false;
  }
  std::string text;
  std::string why;
  if (!decodeTextFile(bytes, text, why)) {
    error = source + ": " + why;
    return false;
  }
  // A line that reads as no change is damage to the file, as are bytes
  // that are no text; a well-formed change the module refuses (an unknown
  // parameter, a value outside the range) is a usage error, as on the
  // command line.
  std::vector<AutomationLine> lines;
  if (!parseAutomation(text, source, lines, error)) return false;
  if (unreadable != nullptr) *unreadable = false;
  return automation.build(lines, sampleRate, resolve, source, error, resolveValue);
}
