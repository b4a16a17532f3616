// What the commands that load a module share: loading it with the
// command's host settings, and finding parameters and their values by the
// names and texts the module writes.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/opcodes.h"
#include "plughost/commands/commands.h"
#include "plughost/core/plugin_host.h"
#include "plughost/core/text_input.h"
#include "plughost/core/user_paths.h"

namespace {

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
      error = "no parameter " + shownText(parameter) + " (the module has " + std::to_string(count) + ")";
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
  error = "unknown parameter '" + shownText(parameter) + "'";
  if (!names.empty()) {
    error += " (parameters:";
    for (std::size_t i = 0; i < names.size(); ++i) error += (i ? ", " : " ") + shownText(names[i], 32);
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

namespace {

std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  const std::size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// The number a value text starts with, and what follows it (its unit, if
// the module writes one into the text). False for a text that starts with
// no finite number.
bool leadingNumber(const std::string& text, double& number, std::string& rest) {
  const std::string t = trimmed(text);
  if (t.empty()) return false;
  const unsigned char first = static_cast<unsigned char>(t[0]);
  if (!(std::isdigit(first) || first == '-' || first == '+' || first == '.')) return false;
  // No hexadecimal: a text such as "0x10" is no value anyone reads.
  const std::size_t sign = (first == '-' || first == '+') ? 1 : 0;
  if (t.size() > sign + 2 && t[sign] == '0' && (t[sign + 1] == 'x' || t[sign + 1] == 'X') &&
      std::isxdigit(static_cast<unsigned char>(t[sign + 2]))) {
    return false;
  }
  char* end = nullptr;
  number = std::strtod(t.c_str(), &end);
  if (end == t.c_str() || !std::isfinite(number)) return false;
  rest = trimmed(std::string(end));
  return true;
}

// The factor that turns a number in unit `from` into one in unit `to` when
// the two differ only by a metric prefix ("s" and "ms", "kHz" and "Hz");
// false otherwise.
bool unitScale(const std::string& from, const std::string& to, double& factor) {
  static const struct {
    const char* prefix;
    double scale;
  } kPrefixes[] = {{"", 1.0}, {"k", 1e3}, {"m", 1e-3}, {"u", 1e-6}, {"\xC2\xB5", 1e-6}};
  for (const auto& a : kPrefixes) {
    const std::size_t na = std::strlen(a.prefix);
    if (from.compare(0, na, a.prefix) != 0 || from.size() <= na) continue;
    for (const auto& b : kPrefixes) {
      const std::size_t nb = std::strlen(b.prefix);
      if (to.compare(0, nb, b.prefix) != 0 || to.size() <= nb || from.substr(na) != to.substr(nb)) continue;
      factor = a.scale / b.scale;
      return true;
    }
  }
  return false;
}

// Grid points of the first search; a second, as fine, around the best.
constexpr int kSearchSteps = 1000;

std::string numberText(double value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.6g", value);
  return text;
}

}  // namespace

std::string parameterTextAt(PluginHost& host, int32_t index, float value) {
  const float kept = host.getParameter(index);
  host.setParameter(index, value);
  const std::string text = host.text(kQueryParameterText, index);
  host.setParameter(index, kept);
  return text;
}

bool resolveParameterText(PluginHost& host, int32_t index, const std::string& request, float& value,
                          std::string& error) {
  const std::string name = shownText(host.text(kQueryParameterName, index), 32);
  const std::string unit = trimmed(host.text(kQueryParameterUnit, index));
  const float kept = host.getParameter(index);
  auto textAt = [&host, index](double v) {
    host.setParameter(index, static_cast<float>(v));
    return host.text(kQueryParameterText, index);
  };
  struct Sample {
    double at;
    std::string text;
    bool numeric;
    double number;
    std::string rest;
  };
  auto sample = [&](double at) {
    Sample s{at, textAt(at), false, 0.0, std::string()};
    s.numeric = leadingNumber(s.text, s.number, s.rest);
    return s;
  };
  std::vector<Sample> grid;
  for (int i = 0; i <= kSearchSteps; ++i) grid.push_back(sample(static_cast<double>(i) / kSearchSteps));

  double wanted = 0.0;
  std::string wantedUnit;
  bool found = false;
  if (leadingNumber(request, wanted, wantedUnit)) {
    // A value in a unit of the same kind is converted: "0.25s" for a
    // parameter in ms is 250 ms.
    double factor = 1.0;
    if (!wantedUnit.empty() && !unit.empty() && !equalIgnoringCase(wantedUnit, unit) &&
        unitScale(wantedUnit, unit, factor)) {
      wanted *= factor;
      wantedUnit = unit;
    }
    // The unit given must be the parameter's (or the one its texts carry).
    auto unitMatches = [&](const std::string& other) {
      if (wantedUnit.empty() || equalIgnoringCase(wantedUnit, other)) return true;
      return false;
    };
    bool unitSeen = unitMatches(unit);
    double low = INFINITY, high = -INFINITY;
    for (const Sample& s : grid) {
      if (!s.numeric) continue;
      unitSeen = unitSeen || unitMatches(s.rest);
      low = std::min(low, s.number);
      high = std::max(high, s.number);
    }
    const std::string shownUnit = unit.empty() ? std::string() : " " + shownText(unit, 16);
    if (!(low <= high)) {
      error = "parameter " + name + " shows no numbers (e.g. '" + shownText(grid[0].text, 24) +
              "'); give a normalized value from 0 to 1";
    } else if (!unitSeen) {
      error = "parameter " + name + " is in " + (unit.empty() ? std::string("no unit") : "'" + shownText(unit, 16) + "'") +
              ", not '" + shownText(wantedUnit, 16) + "'";
    } else if (wanted < low || wanted > high) {
      error = "the value " + shownText(request) + " is outside the range of " + name + ", " + numberText(low) +
              " to " + numberText(high) + shownUnit;
    } else {
      // The first bracket of neighbouring grid points around the value, then
      // a fine grid inside it; the point whose text is nearest wins.
      std::size_t k = 0;
      for (; k + 1 < grid.size(); ++k) {
        const Sample& a = grid[k];
        const Sample& b = grid[k + 1];
        if (a.numeric && b.numeric && std::min(a.number, b.number) <= wanted && wanted <= std::max(a.number, b.number)) {
          break;
        }
      }
      if (k + 1 >= grid.size()) {
        // Only isolated numeric texts reach the value: the nearest of them.
        k = 0;
        double best = INFINITY;
        for (std::size_t i = 0; i < grid.size(); ++i) {
          if (grid[i].numeric && std::fabs(grid[i].number - wanted) < best) best = std::fabs(grid[i].number - wanted), k = i;
        }
        value = static_cast<float>(grid[k].at);
      } else {
        double best = INFINITY;
        const double from = grid[k].at;
        const double to = grid[k + 1].at;
        std::vector<Sample> fine;
        std::size_t chosen = 0;
        for (int i = 0; i <= kSearchSteps; ++i) {
          fine.push_back(sample(from + (to - from) * i / kSearchSteps));
          const Sample& s = fine.back();
          if (!s.numeric) continue;
          // "-0.00" and "0.00" read as the same number, but the first is
          // a rounded negative value: of equal texts, the one of the sign asked.
          const double distance = std::fabs(s.number - wanted);
          const bool signAsked = std::signbit(s.number) == std::signbit(wanted) &&
                                 std::signbit(fine[chosen].number) != std::signbit(wanted);
          if (distance < best || (distance == best && signAsked)) {
            best = distance;
            chosen = fine.size() - 1;
          }
        }
        // Of the values that show the nearest text, the simplest one: the
        // fewest decimals inside the run, else the run's middle.
        std::size_t low = chosen, high = chosen;
        while (low > 0 && fine[low - 1].text == fine[chosen].text) --low;
        while (high + 1 < fine.size() && fine[high + 1].text == fine[chosen].text) ++high;
        const double middle = (fine[low].at + fine[high].at) / 2.0;
        value = static_cast<float>(middle);
        for (int decimals = 1; decimals <= 7; ++decimals) {
          const double scale = std::pow(10.0, decimals);
          const double round = std::floor(middle * scale + 0.5) / scale;
          if (round >= fine[low].at && round <= fine[high].at && textAt(round) == fine[chosen].text) {
            value = static_cast<float>(round);
            break;
          }
        }
      }
      found = true;
    }
  } else {
    // A word: the values whose text reads the same, ignoring letter case;
    // the end of the range when the run reaches one, else its middle.
    const std::string word = trimmed(request);
    int first = -1, last = -1;
    for (int i = 0; i <= kSearchSteps; ++i) {
      const bool same = equalIgnoringCase(trimmed(grid[i].text), word) ||
                        (!unit.empty() && equalIgnoringCase(trimmed(grid[i].text) + " " + unit, word));
      if (same && first < 0) first = i;
      if (same && first >= 0 && (last < 0 || last == i - 1)) last = i;
    }
    if (first < 0) {
      std::vector<std::string> shown;
      for (const Sample& s : grid) {
        if (std::find(shown.begin(), shown.end(), s.text) == shown.end()) shown.push_back(s.text);
      }
      error = "no value of " + name + " shows '" + shownText(word, 24) + "'";
      if (shown.size() <= 8) {
        error += " (it shows:";
        for (std::size_t i = 0; i < shown.size(); ++i) error += (i ? ", " : " ") + shownText(shown[i], 16);
        error += ")";
      } else {
        error += " (it shows numbers such as '" + shownText(grid[kSearchSteps / 2].text, 16) + "')";
      }
    } else {
      value = last == kSearchSteps ? 1.0f
              : first == 0        ? 0.0f
                                  : static_cast<float>(grid[(first + last) / 2].at);
      found = true;
    }
  }
  host.setParameter(index, kept);
  return found;
}

bool resolveValue(PluginHost& host, int32_t index, const std::string& parameter, const std::string& text,
                  bool plain, float& value, std::string& error) {
  double number = 0.0;
  if (!isPlainNumber(text, number)) return resolveParameterText(host, index, text, value, error);
  if (!trimmed(host.text(kQueryParameterUnit, index)).empty()) {
    if (plain) return true;
    error = kPlainNumberReason;
    return false;
  }
  const bool byName = !std::all_of(parameter.begin(), parameter.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (plain && !byName) return true;
  // Numbers the module shows: the number is one of them. Texts without
  // numbers ("On", "Off") take a plain number as a normalized value.
  bool numeric = false;
  for (const float at : {0.0f, 0.5f, 1.0f}) {
    double shown = 0.0;
    std::string rest;
    numeric = numeric || leadingNumber(parameterTextAt(host, index, at), shown, rest);
  }
  if (!numeric) {
    if (plain) return true;
    error = kPlainNumberReason;
    return false;
  }
  return resolveParameterText(host, index, text, value, error);
}

bool applyParameterSettings(PluginHost& host, const std::vector<ParameterSetting>& settings,
                            std::string& error) {
  for (const ParameterSetting& setting : settings) {
    int32_t index = 0;
    if (!resolveParameter(host, setting.parameter, index, error)) return false;
    float value = setting.value;
    const bool plain = setting.text.empty();
    if (!setting.text.empty() || !setting.plain.empty()) {
      const std::string& text = plain ? setting.plain : setting.text;
      if (!resolveValue(host, index, setting.parameter, text, plain, value, error)) {
        if (!setting.plain.empty()) {
          error = "bad parameter value '" + shownText(text) + "' for " + shownText(setting.parameter) + ": " + error;
        }
        return false;
      }
    }
    host.setParameter(index, value);
  }
  return true;
}
