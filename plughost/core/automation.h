// Parameter automation for offline renders: a plain text file, one change a
// line,
//
//   # time   parameter    value   [ramp]
//   0        Width        0.2
//   2.5      Width        1.0     ramp     # linear from the point before
//   88200f   "Hold time"  0.5              # frames with an f suffix
//
// Times are seconds (an optional s suffix) or frames (f suffix); the
// parameter is an index or a name (in double quotes when it holds spaces);
// values are normalized, 0 to 1, or in the parameter's units as the module
// shows them (-20dB, On). The file may be UTF-8 (with or without a
// byte-order mark) or UTF-16 with a byte-order mark. A step takes effect at its exact frame. A
// ramp runs linearly from the previous point of the same parameter and
// advances in steps of kRampStepFrames: at every such step from the
// previous point the value is set to the line's value at that frame, and at
// the ramp's own frame to its end value. Portable.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

constexpr uint32_t kRampStepFrames = 32;

// One line of the file as written.
struct AutomationLine {
  int line = 0;
  bool inFrames = false;
  double seconds = 0.0;  // when !inFrames
  uint64_t frame = 0;    // when inFrames
  std::string parameter;
  double value = 0.0;
  std::string valueText;  // non-empty: the value in the parameter's units
  std::string plainText;  // non-empty: the value was this plain number
  bool ramp = false;
};

// Parses the text of an automation file. Errors read "SOURCE:LINE: reason".
bool parseAutomation(const std::string& text, const std::string& source,
                     std::vector<AutomationLine>& lines, std::string& error);

// Resolves a parameter given by index or name; false with a reason.
using ParameterResolver = std::function<bool(const std::string& parameter, int32_t& index, std::string& error)>;
// Finds the normalized value at which parameter `index` (named `parameter`
// in the file) shows `text`; false with a reason. For a plain number from 0
// to 1 (`plain`) it may leave `value`, the number, as a normalized value.
using ValueResolver = std::function<bool(int32_t index, const std::string& parameter, const std::string& text,
                                         bool plain, float& value, std::string& error)>;

// The changes of one render, resolved to frames and parameter indexes,
// handed out in frame order.
class Automation {
 public:
  // Converts the lines at `sampleRate`, resolves the parameters, checks each
  // parameter's points are in time order and that a ramp has a point before
  // it. Errors read "SOURCE:LINE: reason".
  bool build(const std::vector<AutomationLine>& lines, double sampleRate, const ParameterResolver& resolve,
             const std::string& source, std::string& error, const ValueResolver& resolveValue = nullptr);

  bool empty() const { return tracks_.empty(); }
  // The first frame at or after `frame` at which some value is set; kNever
  // when none is left.
  uint64_t nextChange(uint64_t frame) const;
  // Sets every value due at `frame` through `set` (in file order for points
  // of one parameter on one frame).
  void apply(uint64_t frame, const std::function<void(int32_t index, float value)>& set) const;

  static constexpr uint64_t kNever = UINT64_MAX;

  // The latest change, and the file line it came from (0 when empty).
  uint64_t lastFrame() const;
  int lastLine() const;

 private:
  struct Point {
    uint64_t frame;
    float value;
    bool ramp;
    int line;
  };
  struct Track {
    int32_t index;
    std::vector<Point> points;  // in time order
  };
  std::vector<Track> tracks_;
};

// Reads and parses an automation file and builds it (source: the path as
// the user typed it, for the messages).
bool loadAutomation(const std::string& path, const std::string& source, double sampleRate,
                    const ParameterResolver& resolve, Automation& automation, std::string& error,
                    const ValueResolver& resolveValue = nullptr, bool* unreadable = nullptr);
// (`unreadable` is set when the file itself could not be read as text or a
// line of it reads as no change, as against a well-formed change that names
// no parameter of the module or a value it does not have.)
