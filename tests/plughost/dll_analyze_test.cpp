// plughost analyze and bench on the real modules of dist/ under Wine: the
// measured figures in the CSV files against values worked out here from
// the modules' published behaviour (band edges, taps, gains), and the
// timing report (its settings line on the host tests' gain module).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "plughost/core/wav_file.h"
#include "tests/plughost/host_test_support.h"

using namespace hosttest;

namespace {

constexpr double kPi = 3.14159265358979323846;

std::string distModule(const char* name) { return buildPath(PROJECT_DIST_DIR) + "\\" + name + ".dll"; }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A CSV file of plughost: the header names the columns.
struct Csv {
  std::vector<std::string> names;
  std::vector<std::vector<double>> rows;

  std::vector<double> column(const std::string& name) const {
    std::vector<double> values;
    for (std::size_t c = 0; c < names.size(); ++c) {
      if (names[c] != name) continue;
      for (const auto& row : rows) values.push_back(row[c]);
      return values;
    }
    ADD_FAILURE() << "no column " << name;
    return values;
  }
};

Csv readCsv(const std::string& path) {
  Csv csv;
  std::ifstream file(path);
  EXPECT_TRUE(file.good()) << path;
  std::string line;
  if (std::getline(file, line)) {
    std::istringstream header(line);
    std::string name;
    while (std::getline(header, name, ',')) csv.names.push_back(name);
  }
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::string field;
    std::vector<double> row;
    while (std::getline(fields, field, ',')) row.push_back(field == "nan" ? std::nan("") : std::stod(field));
    EXPECT_EQ(row.size(), csv.names.size()) << line;
    csv.rows.push_back(row);
  }
  return csv;
}

HostRun analyze(const std::string& directory, const std::string& module, std::vector<std::string> extra) {
  std::vector<std::string> args = {"analyze", distModule(module.c_str()), "--out", directory};
  args.insert(args.end(), extra.begin(), extra.end());
  return runHost(args);
}

// Where the response first falls 3 dB under its peak below and above the
// peak, by linear interpolation in dB over log frequency.
void edgesOf(const std::vector<double>& f, const std::vector<double>& db, double& lower, double& upper) {
  std::size_t peak = 0;
  for (std::size_t i = 0; i < db.size(); ++i) {
    if (db[i] > db[peak]) peak = i;
  }
  const double level = db[peak] - 3.0;
  auto at = [&](std::size_t a, std::size_t b) {
    const double t = (db[a] - level) / (db[a] - db[b]);
    return std::exp(std::log(f[a]) + t * (std::log(f[b]) - std::log(f[a])));
  };
  lower = upper = 0.0;
  for (std::size_t i = peak; i > 0; --i) {
    if (db[i - 1] < level) {
      lower = at(i, i - 1);
      break;
    }
  }
  for (std::size_t i = peak; i + 1 < db.size(); ++i) {
    if (db[i + 1] < level) {
      upper = at(i, i + 1);
      break;
    }
  }
}

// ---- widener ----

TEST(AnalyzeWidenerTest, PseudoStereoCopyIsBandPassedBetweenOneAndThreeKilohertz) {
  // The copy added to the left and taken from the right is the difference
  // of the outputs; its band edges do not depend on the rate or the width.
  const struct {
    const char* rate;
    const char* amount;
  } cases[] = {{"44100", "0.5"}, {"48000", "0.9"}, {"96000", "0.75"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.rate) + " Hz, amount " + c.amount);
    const std::string dir = scratchDirectory(std::string("analyze-mono-") + c.rate);
    const HostRun run = analyze(dir, "widener", {"--inputs", "1", "--rate", c.rate, "--set",
                                                 std::string("0=") + c.amount, "--name", "mono"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "fixed filter: yes")) << run.out;
    for (const char* file : {"mono_response.csv", "mono_response.gp", "mono_impulse.csv", "mono_impulse.gp"}) {
      EXPECT_TRUE(fileExists(dir + file)) << file;
    }
    const Csv csv = readCsv(dir + "mono_response.csv");
    const std::vector<double> f = csv.column("frequency_hz");
    ASSERT_GT(f.size(), 100u);
    EXPECT_EQ(f.front(), 20.0);
    EXPECT_EQ(f.back(), std::stod(c.rate) / 2.0);
    double lower = 0.0, upper = 0.0;
    edgesOf(f, csv.column("in1_difference_db"), lower, upper);
    EXPECT_NEAR(lower, 1000.0, 10.0);
    EXPECT_NEAR(upper, 3000.0, 30.0);
    // The copy comes 7 ms late: its first sample in the impulse response.
    const Csv impulse = readCsv(dir + "mono_impulse.csv");
    const std::vector<double> difference = impulse.column("in1_difference");
    const std::size_t delay = static_cast<std::size_t>(std::stod(c.rate) * 0.007);
    ASSERT_GT(difference.size(), delay + 1);
    for (std::size_t n = 0; n < delay; ++n) ASSERT_EQ(difference[n], 0.0) << n;
    EXPECT_NE(difference[delay], 0.0);
  }
}

TEST(AnalyzeWidenerTest, StereoPathsFollowTheWidth) {
  // left = (L + R)/2 + w (L - R)/2, right = (L + R)/2 - w (L - R)/2 with
  // width w = 2 x amount: direct paths (1 + w)/2, cross paths (1 - w)/2.
  for (double amount : {0.0, 0.25, 1.0}) {
    SCOPED_TRACE(amount);
    const std::string dir = scratchDirectory("analyze-stereo");
    char setting[32];
    std::snprintf(setting, sizeof(setting), "0=%g", amount);
    const HostRun run = analyze(dir, "widener", {"--set", setting});
    ASSERT_EQ(run.status, 0) << run.err;
    const Csv csv = readCsv(dir + "widener_response.csv");
    const double w = 2.0 * amount;
    const double direct = (1.0 + w) / 2.0, cross = (1.0 - w) / 2.0;
    for (const char* path : {"in1_out1", "in2_out2"}) {
      for (double db : csv.column(std::string(path) + "_db")) EXPECT_NEAR(db, 20.0 * std::log10(direct), 0.001);
      for (double deg : csv.column(std::string(path) + "_deg")) EXPECT_NEAR(deg, 0.0, 0.001);
    }
    for (const char* path : {"in1_out2", "in2_out1"}) {
      for (double db : csv.column(std::string(path) + "_db")) {
        EXPECT_NEAR(db, 20.0 * std::log10(std::fabs(cross)), 0.001);
      }
      for (double deg : csv.column(std::string(path) + "_deg")) {
        EXPECT_NEAR(std::fabs(deg), cross < 0.0 ? 180.0 : 0.0, 0.001);
      }
    }
  }
  // At width 1 the cross paths are silent and left out of the plot.
  const std::string dir = scratchDirectory("analyze-stereo-unity");
  const HostRun run = analyze(dir, "widener", {"--set", "0=0.5"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "in1_out2: silent")) << run.out;
  for (double db : readCsv(dir + "widener_response.csv").column("in1_out2_db")) EXPECT_LT(db, -120.0);
}

std::string readText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The stereo modules, and the widener's two outputs from one input, seen
// in mid and side, and what their plots say: path names, identical paths
// drawn once, phase drawn only where it is not flat.
TEST(AnalyzePlotsTest, StereoOutputsGetAMidSideViewAndNamedPaths) {
  const std::string arrow = " \xE2\x86\x92 ";
  const struct {
    const char* module;
    std::vector<std::string> settings;
    bool stereoIn;  // both inputs connected: mid and side in and out
    double midDb;   // NaN: not checked
    double sideDb;
    std::vector<std::string> responseHas;
    std::vector<std::string> responseLacks;
    std::vector<std::string> viewHas;
  } cases[] = {
      // Width w = 2 x amount scales the side alone.
      {"widener", {"--set", "0=0.25"}, true, 0.0, 20.0 * std::log10(0.5),
       {"'direct L = direct R (identical)'", "'cross L" + arrow + "R = cross R" + arrow + "L (identical)'",
        "phase flat: direct L 0\xC2\xB0"},
       {"in1" + arrow + "out1", "phase (degrees)"},
       {"title 'mid'", "title 'side'"}},
      // At width 1 mid and side are the same: one trace.
      {"widener", {"--set", "0=0.5"}, true, 0.0, 0.0, {"'direct L = direct R (identical)'"}, {"phase (degrees)"},
       {"'mid = side (identical)'"}},
      {"widener", {"--set", "0=0.9"}, true, 0.0, 20.0 * std::log10(1.8),
       {"cross R" + arrow + "L 180\xC2\xB0"}, {"phase (degrees)"}, {"title 'side'"}},
      {"spatializer", {"--set", "0=0.8"}, true, std::nan(""), std::nan(""),
       {"phase, unwrapped", "'direct L = direct R (identical)'"}, {"wrap($"}, {"title 'mid'", "phase, unwrapped"}},
      // Mono in: the outputs' comb, and apart from it the flat mid and the
      // band-passed side that make it.
      {"widener", {"--set", "0=0.9", "--inputs", "1"}, false, std::nan(""), std::nan(""),
       // Scaled to the comb (peaks near 9 dB, notches near -25 dB), not
       // to the side's skirts far below it.
       {"phase left out, comb ripple: to L, to R", "title 'to L'", "title 'to R'", "set yrange [-30:20]"},
       {"side (L", "mid (L", "phase (degrees)"},
       {"title 'side (L\xE2\x88\x92R)/2'", "phase, unwrapped", "phase flat: mid (L+R)/2 0\xC2\xB0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.module) + " " + c.settings[1] + (c.stereoIn ? "" : " mono"));
    const std::string dir = scratchDirectory("analyze-midside");
    std::vector<std::string> args = c.settings;
    args.insert(args.end(), {"--name", "m"});
    const HostRun run = analyze(dir, c.module, args);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string response = readText(dir + "m_response.gp");
    for (const std::string& part : c.responseHas) EXPECT_TRUE(contains(response, part)) << part << "\n" << response;
    for (const std::string& part : c.responseLacks) EXPECT_FALSE(contains(response, part)) << part << "\n" << response;
    // The impulse plot spans a millisecond at least (44 frames at 44.1 kHz).
    EXPECT_GE(readCsv(dir + "m_impulse.csv").rows.size(), 45u);
    ASSERT_TRUE(fileExists(dir + "m_midside.gp"));
    const std::string view = readText(dir + "m_midside.gp");
    for (const std::string& part : c.viewHas) EXPECT_TRUE(contains(view, part)) << part << "\n" << view;
    EXPECT_FALSE(contains(view, "direct L")) << view;
    EXPECT_FALSE(contains(view, "to L")) << view;
    if (!c.stereoIn) {
      // The impulse plot draws the outputs; mid and side lie on them.
      const std::string impulse = readText(dir + "m_impulse.gp");
      EXPECT_TRUE(contains(impulse, "title 'to L'")) << impulse;
      EXPECT_TRUE(contains(impulse, "title 'to R'")) << impulse;
      EXPECT_FALSE(contains(impulse, "(L+R)/2")) << impulse;
      EXPECT_FALSE(contains(impulse, "\xE2\x88\x92R)/2")) << impulse;
      continue;
    }
    const Csv csv = readCsv(dir + "m_response.csv");
    // What the left and right paths predict for a mid and a side input.
    const std::vector<double> ll = csv.column("in1_out1_db"), rl = csv.column("in2_out1_db");
    const std::vector<double> llDeg = csv.column("in1_out1_deg"), rlDeg = csv.column("in2_out1_deg");
    const std::vector<double> mid = csv.column("mid_db"), side = csv.column("side_db");
    ASSERT_EQ(mid.size(), ll.size());
    for (std::size_t i = 0; i < ll.size(); ++i) {
      // Symmetric modules: mid = direct + cross, side = direct - cross.
      const std::complex<double> direct = std::polar(std::pow(10.0, ll[i] / 20.0), llDeg[i] * kPi / 180.0);
      const std::complex<double> cross = std::polar(std::pow(10.0, rl[i] / 20.0), rlDeg[i] * kPi / 180.0);
      EXPECT_NEAR(mid[i], 20.0 * std::log10(std::abs(direct + cross)), 0.01) << i;
      EXPECT_NEAR(side[i], 20.0 * std::log10(std::abs(direct - cross)), 0.01) << i;
      if (c.midDb == c.midDb) {
        EXPECT_NEAR(mid[i], c.midDb, 0.001);
      }
      if (c.sideDb == c.sideDb) {
        EXPECT_NEAR(side[i], c.sideDb, 0.001);
      }
    }
    for (double db : csv.column("mid_to_side_db")) EXPECT_LT(db, -120.0);
  }
}

// ---- spatializer ----

// The crossfeed's 43 taps, same side and opposite side, typed from the
// module's documentation.
const float kDirect[43] = {
    -0.310192f,  0.370737f,   -0.246159f, -0.0129202f, 0.327507f,  -0.378426f, 0.149412f,  0.956812f,
    0.518772f,   0.604891f,   0.950986f,  -0.898346f,  -0.110631f, 0.326984f,  -0.444968f, -0.658467f,
    0.210161f,   0.639306f,   -0.116384f, -0.200527f,  -0.0597878f, 0.122882f, 0.0650639f, 0.147746f,
    -0.0754329f, -0.216547f,  0.187313f,  0.0984323f,  0.0104979f, -0.0408476f, -0.118461f, -0.126734f,
    -0.0481478f, 0.0156141f,  -0.0867092f, -0.006974f, -0.0711878f, -0.0413697f, 0.04446f, -0.0245956f,
    0.0120083f,  -0.0297858f, -0.0521666f};
const float kCross[43] = {
    -0.00510523f, 0.00254097f, -0.00419431f, 0.00026036f, 0.00531f,    -0.00187702f, 0.00211444f,
    0.0008765f,   -0.0002955f, -0.00073546f, 0.0103866f,  -0.00576851f, 0.00282486f, 0.00558216f,
    -0.0153339f,  0.0140153f,  0.0005266f,   -0.00060743f, 0.0202299f,  -0.00363543f, -0.00126406f,
    0.152817f,    0.173429f,   0.108795f,    0.226859f,   0.245287f,    0.0765215f,  -0.0252554f,
    0.069552f,    0.0348446f,  -0.102832f,   -0.0710538f, 0.061366f,    0.0622571f,  -0.00148164f,
    -0.016909f,   0.0215808f,  0.0888231f,   0.0945801f,  0.0527915f,   0.0338018f,  0.0284569f,
    0.0274228f};

TEST(AnalyzeSpatializerTest, ResponsesAreTheTransformsOfTheTaps) {
  // Same side: (1 - a) z^-7 + a/2 D(z); opposite side: a/2 C(z).
  for (float amount : {0.8f, 0.3f}) {
    SCOPED_TRACE(amount);
    const std::string dir = scratchDirectory("analyze-spatializer");
    char setting[32];
    std::snprintf(setting, sizeof(setting), "0=%.9g", amount);
    const HostRun run = analyze(dir, "spatializer", {"--set", setting, "--block", "100"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Csv csv = readCsv(dir + "spatializer_response.csv");
    const std::vector<double> f = csv.column("frequency_hz");
    const double wet = static_cast<float>(amount * 0.5f);
    const double dry = static_cast<float>(1.0f - amount);
    const struct {
      const char* path;
      bool sameSide;
    } paths[] = {{"in1_out1", true}, {"in2_out2", true}, {"in1_out2", false}, {"in2_out1", false}};
    for (const auto& p : paths) {
      SCOPED_TRACE(p.path);
      const std::vector<double> db = csv.column(std::string(p.path) + "_db");
      const std::vector<double> deg = csv.column(std::string(p.path) + "_deg");
      double worst = 0.0, largest = 0.0;
      for (std::size_t i = 0; i < f.size(); ++i) {
        const double w = 2.0 * kPi * f[i] / 44100.0;
        std::complex<double> expected = p.sameSide ? dry * std::polar(1.0, -7.0 * w) : 0.0;
        for (int j = 0; j < 43; ++j) {
          expected += wet * static_cast<double>(p.sameSide ? kDirect[j] : kCross[j]) * std::polar(1.0, -j * w);
        }
        const std::complex<double> measured = std::polar(std::pow(10.0, db[i] / 20.0), deg[i] * kPi / 180.0);
        worst = std::max(worst, std::abs(measured - expected));
        largest = std::max(largest, std::abs(expected));
      }
      EXPECT_LT(worst, 1e-5 * largest);
    }
  }
}

// ---- ducker ----

TEST(AnalyzeDuckerTest, GainFallsToTheDampingLevelAndComesBack) {
  const struct {
    std::vector<std::string> settings;
    double dampingDb;
  } cases[] = {
      {{}, -20.0},
      {{"--set", "Damping=0.5"}, -30.0},
      // Mix mode adds the key to the outputs; the gain is still the
      // programme's alone.
      {{"--set", "Mix mode=1", "--set", "Damping=0.75", "--set", "Rise time=0.05"}, -15.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dampingDb);
    const std::string dir = scratchDirectory("analyze-ducker");
    const HostRun run = analyze(dir, "ducker", c.settings);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "fixed filter: no")) << run.out;
    EXPECT_TRUE(fileExists(dir + "ducker_gain.gp"));
    EXPECT_FALSE(fileExists(dir + "ducker_response.csv"));
    const Csv csv = readCsv(dir + "ducker_gain.csv");
    for (const char* column : {"gain_db_out1", "gain_db_out2"}) {
      SCOPED_TRACE(column);
      const std::vector<double> gain = csv.column(column);
      ASSERT_GT(gain.size(), 44100u);
      double lowest = 0.0;
      for (double g : gain) lowest = std::min(lowest, g);
      EXPECT_NEAR(lowest, c.dampingDb, 0.01);
      EXPECT_NEAR(gain.front(), 0.0, 1e-4);
      EXPECT_NEAR(gain.back(), 0.0, 1e-4);
    }
    // The key burst is in the file as it was played.
    const std::vector<double> key = csv.column("key1");
    const std::vector<double> time = csv.column("time_s");
    double peak = 0.0;
    for (std::size_t i = 0; i < key.size(); ++i) {
      if (time[i] < 0.2 || time[i] >= 1.2) {
        EXPECT_EQ(key[i], 0.0) << time[i];
      }
      peak = std::max(peak, std::fabs(key[i]));
    }
    EXPECT_NEAR(peak, 0.5, 1e-3);
  }
}

// The test pulses stay below high thresholds, so they add up as a fixed
// filter's would; the key burst still ducks there, and where nothing can
// duck the command says so in words.
TEST(AnalyzeDuckerTest, HighThresholdsStillShowTheDuckingOrSayWhyNot) {
  const struct {
    std::vector<std::string> settings;
    double thresholdDb;
    bool ducks;
    const char* says;
  } cases[] = {
      {{"--set", "Threshold=0.95"}, -23.5, true, "fixed filter: no"},
      {{"--set", "Threshold=-25dB"}, -25.0, true, "but the key burst changes the programme's gain"},
      {{"--set", "Threshold=1"}, -20.0, true, "falls at"},
      {{"--set", "Damping=1"}, -36.0, false, "no ducking could be shown: the damping is 0.00 dB"},
      {{"--set", "Damping=0dB", "--set", "Threshold=1"}, -20.0, false, "no ducking could be shown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings[1]);
    const std::string dir = scratchDirectory("analyze-ducker-threshold");
    const HostRun run = analyze(dir, "ducker", c.settings);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.out, c.says)) << run.out;
    EXPECT_EQ(contains(run.out, "no ducking could be shown"), !c.ducks) << run.out;
    ASSERT_TRUE(fileExists(dir + "ducker_gain.gp"));
    // A response plot only for what no key changes.
    EXPECT_EQ(fileExists(dir + "ducker_response.csv"), !c.ducks);
    const Csv csv = readCsv(dir + "ducker_gain.csv");
    double loudest = -400.0;
    for (double db : csv.column("key_level_db")) loudest = std::max(loudest, db);
    EXPECT_GT(loudest, c.thresholdDb + 6.0);
    double lowest = 0.0;
    for (double g : csv.column("gain_db_out1")) lowest = std::min(lowest, g);
    EXPECT_NEAR(lowest, c.ducks ? -20.0 : 0.0, 0.01);
  }
}

TEST(AnalyzeDuckerTest, KeyBelowEveryThresholdLeavesTheGainAlone) {
  // With the key disconnected the ducker passes the programme: a fixed
  // filter of unit gain, with no key to measure a gain envelope by.
  const std::string dir = scratchDirectory("analyze-ducker-unkeyed");
  const HostRun run = analyze(dir, "ducker", {"--inputs", "2"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "fixed filter: yes")) << run.out;
  const Csv csv = readCsv(dir + "ducker_response.csv");
  for (double db : csv.column("in1_out1_db")) EXPECT_NEAR(db, 0.0, 1e-6);
  for (double db : csv.column("in1_out2_db")) EXPECT_LT(db, -120.0);
}

// The demo's automated ducker render: a damping raised to 0 dB in the pause
// after a phrase, once the gain has risen back, lets the programme through
// the next phrase at full level; unautomated, every phrase ducks it.
TEST(DuckerAutomationTest, DampingRaisedInAPauseLetsTheNextPhraseThrough) {
  const std::string dir = scratchDirectory("ducker-release");
  const uint32_t rate = 44100;
  const double phrases[3][2] = {{0.5, 1.5}, {3.5, 4.5}, {7.5, 8.5}};
  const uint32_t frames = 9 * rate;
  // Programme: a steady 0.25 on both channels; key: a 1 kHz tone in the
  // phrases, far above the default threshold.
  std::vector<float> programme(frames, 0.25f), key(frames, 0.0f);
  for (const auto& phrase : phrases) {
    for (uint32_t n = static_cast<uint32_t>(phrase[0] * rate); n < phrase[1] * rate; ++n) {
      key[n] = static_cast<float>(0.3 * std::sin(2.0 * kPi * 1000.0 * n / rate));
    }
  }
  auto write = [&](const std::string& name, const std::vector<float>& samples) {
    WavWriter writer;
    const float* channels[2] = {samples.data(), samples.data()};
    EXPECT_TRUE(writer.open(dir + name, 2, rate, SampleEncoding::kFloat32) && writer.write(channels, frames) &&
                writer.finish())
        << writer.error();
  };
  write("programme.wav", programme);
  write("key.wav", key);
  {
    std::ofstream automation(dir + "release.txt");
    // Phrase 2 ends at 4.5 s; hold 500 ms and rise 1000 ms bring the gain
    // back before 6.5 s.
    automation << "# time  parameter  value\n6.9  Damping  0dB\n";
  }
  const struct {
    const char* name;
    std::vector<std::string> automation;
    double phraseDb[3];  // the programme's gain in the second half of each phrase
  } cases[] = {
      {"the default damping", {}, {-20.0, -20.0, -20.0}},
      {"damping to 0 dB at 6.9 s", {"--automation", dir + "release.txt"}, {-20.0, -20.0, 0.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"process", distModule("ducker"), "--in", dir + "programme.wav", "--in",
                                     dir + "key.wav", "--out", dir + "out.wav"};
    args.insert(args.end(), c.automation.begin(), c.automation.end());
    const HostRun run = runHost(args);
    ASSERT_EQ(run.status, 0) << run.err;
    WavReader reader;
    ASSERT_TRUE(reader.open(dir + "out.wav")) << reader.error();
    ASSERT_EQ(reader.frames(), frames);
    std::vector<float> left(frames), right(frames);
    float* channels[2] = {left.data(), right.data()};
    uint32_t done = 0;
    ASSERT_TRUE(reader.read(channels, frames, done));
    for (int p = 0; p < 3; ++p) {
      const uint32_t from = static_cast<uint32_t>((phrases[p][0] + phrases[p][1]) / 2.0 * rate);
      const uint32_t to = static_cast<uint32_t>(phrases[p][1] * rate);
      float lowest = 1.0f, highest = 0.0f;
      for (uint32_t n = from; n < to; ++n) {
        lowest = std::min({lowest, left[n], right[n]});
        highest = std::max({highest, left[n], right[n]});
      }
      EXPECT_NEAR(20.0 * std::log10(lowest / 0.25), c.phraseDb[p], 0.1) << "phrase " << p + 1;
      EXPECT_NEAR(20.0 * std::log10(highest / 0.25), c.phraseDb[p], 0.1) << "phrase " << p + 1;
    }
  }
}

// ---- refusals ----

TEST(AnalyzeCommandTest, RefusesWhatItCannotMeasure) {
  const std::string dir = scratchDirectory("analyze-refused");
  const struct {
    std::vector<std::string> args;
    int status;
    const char* error;
  } cases[] = {
      {{"analyze", distModule("widener"), "--out", dir, "--inputs", "3"}, 2, "--inputs 3: the module has 2 inputs"},
      {{"analyze", distModule("widener"), "--out", dir, "--program", "9"}, 2, "no program 9"},
      {{"analyze", distModule("widener"), "--out", dir, "--set", "Volume=1"}, 2, "unknown parameter 'Volume'"},
      {{"analyze", dir + "missing.dll", "--out", dir}, 3, "no such file"},
      {{"analyze", distModule("widener")}, 2, "analyze needs --out DIR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const HostRun run = runHost(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_TRUE(contains(run.err, c.error)) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  EXPECT_TRUE(filesIn(dir).empty());
}

TEST(AnalyzeCommandTest, MakesTheDirectoryItWritesTo) {
  const std::string base = scratchDirectory("analyze-nested");
  const std::string dir = base + "a\\b";
  const HostRun run = analyze(dir, "spatializer", {"--name", "x"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fileExists(dir + "\\x_response.csv"));
  EXPECT_TRUE(fileExists(dir + "\\x_impulse.gp"));
}

// ---- bench ----

TEST(BenchCommandTest, ReportsEveryModuleAndBlockSize) {
  const HostRun run = runHost({"bench", distModule("widener"), distModule("ducker"), "--block", "64",
                               "--block", "512"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(contains(run.out, "44100 Hz")) << run.out;
  for (const char* module : {"widener.dll: 2 of 2 inputs connected, 2 outputs",
                             "ducker.dll: 4 of 4 inputs connected, 2 outputs"}) {
    EXPECT_TRUE(contains(run.out, module)) << run.out;
  }
  std::istringstream lines(run.out);
  std::string line;
  int rows = 0, overheads = 0;
  while (std::getline(lines, line)) {
    long block = 0;
    double cost = 0, multiple = 0, silence = 0, ratio = 0;
    if (std::sscanf(line.c_str(), " %ld %lf %lf %lf %lf", &block, &cost, &multiple, &silence, &ratio) == 5) {
      ++rows;
      EXPECT_TRUE(block == 64 || block == 512) << line;
      EXPECT_GT(cost, 0.0) << line;
      // The multiple of real time is the cost per frame against 1/44100 s.
      EXPECT_NEAR(multiple, 1e9 / (cost * 44100.0), 0.02 * multiple + 0.2) << line;
      EXPECT_NEAR(ratio, silence / cost, 0.02 * ratio + 0.01) << line;
    }
    if (contains(line, "per-call overhead: cost per frame at 64 frames is")) ++overheads;
  }
  EXPECT_EQ(rows, 4);
  EXPECT_EQ(overheads, 2);
}

// The summary: one row per module with its ns per frame per call size, the
// overhead, the multiple of the reference module and, for the file given a
// roofline, the bound and the multiples of it, each consistent with the
// row's own figures; MODULE@N connects N inputs.
TEST(BenchCommandTest, SummaryRowsAgainstTheReferenceAndTheRoofline) {
  const std::string reference = distModule("ducker");
  const HostRun run = runHost({"bench", "--reference", reference, "--roofline", "spatializer.dll=21.5",
                               distModule("widener") + "@1", distModule("spatializer"), "--block", "32",
                               "--block", "256"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "widener.dll@1: 1 of 2 inputs connected")) << run.out;
  ASSERT_TRUE(contains(run.out, "summary: ")) << run.out;
  const std::string summary = run.out.substr(run.out.find("summary: "));
  EXPECT_TRUE(contains(summary, " GHz")) << summary;
  struct Row {
    double at32 = 0, at256 = 0, overhead = 0, copies = 0, bound = 0, rooflines32 = 0, rooflines256 = 0;
    int fields = 0;
  };
  auto row = [&](const std::string& label) {
    Row r;
    std::istringstream lines(summary);
    std::string line;
    while (std::getline(lines, line)) {
      const std::size_t at = line.find(label + " ");
      if (at == std::string::npos || at != 2) continue;
      r.fields = std::sscanf(line.c_str() + at + label.size(), " %lf %lf %lf %lf %lf %lf %lf", &r.at32, &r.at256,
                             &r.overhead, &r.copies, &r.bound, &r.rooflines32, &r.rooflines256);
    }
    return r;
  };
  const Row base = row(reference);
  const Row mono = row(distModule("widener") + "@1");
  const Row crossfeed = row(distModule("spatializer"));
  ASSERT_EQ(base.fields, 4) << summary;
  ASSERT_EQ(mono.fields, 4) << summary;
  ASSERT_EQ(crossfeed.fields, 7) << summary;
  EXPECT_DOUBLE_EQ(base.copies, 1.0);
  for (const Row& r : {base, mono, crossfeed}) {
    EXPECT_GT(r.at256, 0.0) << summary;
    EXPECT_NEAR(r.overhead, r.at32 / r.at256, 0.01 + 0.01 * r.overhead) << summary;
    EXPECT_NEAR(r.copies, r.at256 / base.at256, 0.01 + 0.01 * r.copies) << summary;
  }
  EXPECT_GT(crossfeed.bound, 0.0) << summary;
  EXPECT_NEAR(crossfeed.rooflines32, crossfeed.at32 / crossfeed.bound, 0.01 + 0.01 * crossfeed.rooflines32);
  EXPECT_NEAR(crossfeed.rooflines256, crossfeed.at256 / crossfeed.bound, 0.01 + 0.01 * crossfeed.rooflines256);
}

// The settings line shows the first 64 parameters, unnamed ones by number.
TEST(BenchCommandTest, TheSettingsLineShowsTheFirst64Parameters) {
  const HostRun run = runHost({"bench", modulePath("hostmany.dll"), "--block", "64"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(contains(run.out, " outputs; Gain 1.000 x, #1 0.000, #2 0.000, ")) << run.out;
  EXPECT_TRUE(contains(run.out, ", #63 0.000\n")) << run.out;
  EXPECT_FALSE(contains(run.out, "#64")) << run.out;
}

// A refused module is named as typed; an @ at the very start is part of the
// file name, not a count of inputs.
TEST(BenchCommandTest, RefusesABadModule) {
  const std::string dir = scratchDirectory("BenchBadModule");
  std::ofstream(dir + "@2") << "not a module";
  char previous[MAX_PATH];
  ASSERT_NE(GetCurrentDirectoryA(MAX_PATH, previous), 0u);
  ASSERT_TRUE(SetCurrentDirectoryA(dir.c_str()));
  const struct {
    const char* typed;
    const char* says;
  } cases[] = {
      {"nothere.dll", "nothere.dll: no such file"},
      {"@2", "@2: not a Windows DLL (no MZ header)"},
  };
  for (const auto& c : cases) {
    const HostRun run = runHost({"bench", distModule("widener"), c.typed});
    EXPECT_EQ(run.status, 3) << c.typed;
    EXPECT_TRUE(contains(run.err, c.says)) << run.err;
  }
  SetCurrentDirectoryA(previous);
}

}  // namespace
