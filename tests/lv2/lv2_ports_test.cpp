// The LV2 bundles of the build tree as a host on lilv sees them: every
// plug-in's class, name, description, licence, version, maintainer and
// real-time mark, each port against the table below (index, symbol,
// direction, type, range, default, unit, toggle, integer, logarithmic and
// side-chain marks, designation, description, stereo groups), instantiation
// and rendering at 8 kHz to 192 kHz, and what a host may throw at run():
// values that are not finite or outside the ranges, bad samples (enabled
// and bypassed), rates from 1 Hz to 384 kHz, calls of any size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <lv2/port-groups/port-groups.h>
#include <lv2/port-props/port-props.h>
#include <lv2/units/units.h>

#include "tests/lv2/lv2_test_host.h"

namespace {

using lv2test::Instance;
using lv2test::World;

// Checks the LV2 bundles from two sides: what their data tells a host, and how the plug-ins behave
// when run. The data tests compare lilv's answers with the tables kPlugins and groups. The
// rendering tests make an Instance for a plug-in and a rate, activate it, feed it noise from
// inputsFor, and then either examine the output with expectClean and energy or compare it with a
// second rendering. The fixture's World is shared by everything within one test.
enum Dir { kIn, kOut };
enum Kind { kAudio, kControl };

struct ExpectedPort {
  uint32_t index;
  const char* symbol;
  Dir direction;
  Kind kind;
  float minimum, maximum, defaultValue;  // control ports
  const char* unit;                      // LV2 units vocabulary, "" for none
  bool toggled;
  bool integer;
  bool logarithmic;
  bool sideChain;
  const char* group;        // the port group's symbol ("" for a control port)
  const char* designation;  // lv2:designation of a control port, "" for none
};

struct ExpectedPlugin {
  const char* name;  // after the namespace
  const char* pluginClass;
  std::vector<ExpectedPort> ports;
};

constexpr bool T = true, F = false;
const char* const kEnabled = LV2_CORE__enabled;
const char* const kLatency = LV2_CORE__latency;

// The ports a project saved with these plug-ins refers to: their indexes and
// symbols never change (ports are only ever added at the end).
const ExpectedPlugin kPlugins[] = {
    {"ducker",
     LV2_CORE__DynamicsPlugin,
     {
         {0, "in_l", kIn, kAudio, 0, 0, 0, "", F, F, F, F, "in", ""},
         {1, "in_r", kIn, kAudio, 0, 0, 0, "", F, F, F, F, "in", ""},
         {2, "key_l", kIn, kAudio, 0, 0, 0, "", F, F, F, T, "key", ""},
         {3, "key_r", kIn, kAudio, 0, 0, 0, "", F, F, F, T, "key", ""},
         {4, "out_l", kOut, kAudio, 0, 0, 0, "", F, F, F, F, "out", ""},
         {5, "out_r", kOut, kAudio, 0, 0, 0, "", F, F, F, F, "out", ""},
         {6, "threshold", kIn, kControl, -90, -20, -36, LV2_UNITS__db, F, F, F, F, "", ""},
         {7, "damping", kIn, kControl, -60, 0, -20, LV2_UNITS__db, F, F, F, F, "", ""},
         {8, "fall", kIn, kControl, 0, 1000, 100, LV2_UNITS__ms, F, F, T, F, "", ""},
         {9, "rise", kIn, kControl, 0, 5000, 1000, LV2_UNITS__ms, F, F, T, F, "", ""},
         {10, "hold", kIn, kControl, 0, 2000, 500, LV2_UNITS__ms, F, F, T, F, "", ""},
         {11, "mix", kIn, kControl, 0, 1, 0, "", T, T, F, F, "", ""},
         {12, "enabled", kIn, kControl, 0, 1, 1, "", T, T, F, F, "", kEnabled},
         {13, "gain_reduction", kOut, kControl, 0, 60, 0, LV2_UNITS__db, F, F, F, F, "", ""},
     }},
    {"widener",
     LV2_CORE__SpatialPlugin,
     {
         {0, "in_l", kIn, kAudio, 0, 0, 0, "", F, F, F, F, "in", ""},
         {1, "in_r", kIn, kAudio, 0, 0, 0, "", F, F, F, F, "in", ""},
         {2, "out_l", kOut, kAudio, 0, 0, 0, "", F, F, F, F, "out", ""},
         {3, "out_r", kOut, kAudio, 0, 0, 0, "", F, F, F, F, "out", ""},
         {4, "width", kIn, kControl, -100, 100, 0, LV2_UNITS__pc, F, T, F, F, "", ""},
         {5, "enabled", kIn, kControl, 0, 1, 1, "", T, T, F, F, "", kEnabled},
     }},
    {"widener-mono",
     LV2_CORE__SpatialPlugin,
     {
         {0, "in", kIn, kAudio, 0, 0, 0, "", F, F, F, F, "in", ""},
         {1, "out_l", kOut, kAudio, 0, 0, 0, "", F, F, F, F, "out", ""},
         {2, "out_r", kOut, kAudio, 0, 0, 0, "", F, F, F, F, "out", ""},
         {3, "width", kIn, kControl, -100, 100, 0, LV2_UNITS__pc, F, T, F, F, "", ""},
         {4, "enabled", kIn, kControl, 0, 1, 1, "", T, T, F, F, "", kEnabled},
     }},
    {"spatializer",
     LV2_CORE__SpatialPlugin,
     {
         {0, "in_l", kIn, kAudio, 0, 0, 0, "", F, F, F, F, "in", ""},
         {1, "in_r", kIn, kAudio, 0, 0, 0, "", F, F, F, F, "in", ""},
         {2, "out_l", kOut, kAudio, 0, 0, 0, "", F, F, F, F, "out", ""},
         {3, "out_r", kOut, kAudio, 0, 0, 0, "", F, F, F, F, "out", ""},
         {4, "amount", kIn, kControl, 0, 100, 100, LV2_UNITS__pc, F, F, F, F, "", ""},
         {5, "enabled", kIn, kControl, 0, 1, 1, "", T, T, F, F, "", kEnabled},
         {6, "latency", kOut, kControl, 0, 7, 7, LV2_UNITS__frame, F, T, F, F, "", kLatency},
     }},
};

// Node helpers that free what they make.
std::string text(const LilvNode* node) { return node != nullptr ? lilv_node_as_string(node) : ""; }

// Gives the first value of the property, or an empty string if the port has none; that is how ""
// in the table comes to mean that the unit or group must be absent. The text is copied into
// `result` before the nodes that own it are freed.
std::string portValue(const World& w, const LilvPlugin* p, const LilvPort* port, const char* uri) {
  LilvNode* predicate = w.uri(uri);
  LilvNodes* values = lilv_port_get_value(p, port, predicate);
  std::string result;
  if (values != nullptr && lilv_nodes_size(values) > 0) result = text(lilv_nodes_get_first(values));
  lilv_nodes_free(values);
  lilv_node_free(predicate);
  return result;
}

bool hasProperty(const World& w, const LilvPlugin* p, const LilvPort* port, const char* uri) {
  LilvNode* property = w.uri(uri);
  const bool has = lilv_port_has_property(p, port, property);
  lilv_node_free(property);
  return has;
}

bool isA(const World& w, const LilvPlugin* p, const LilvPort* port, const char* uri) {
  LilvNode* type = w.uri(uri);
  const bool is = lilv_port_is_a(p, port, type);
  lilv_node_free(type);
  return is;
}

// Google Test makes a new fixture for each test, so each test loads its own World. It is destroyed
// after the test body, and so outlives the Instances that the body makes from it.
class Lv2Bundles : public ::testing::Test {
 protected:
  World world;
};

// One value of a plug-in's data (the first), as text; "" when there is none.
std::string pluginValue(const World& w, const LilvPlugin* p, const char* uri) {
  LilvNode* predicate = w.uri(uri);
  LilvNodes* values = lilv_plugin_get_value(p, predicate);
  std::string result;
  if (values != nullptr && lilv_nodes_size(values) > 0) result = text(lilv_nodes_get_first(values));
  lilv_nodes_free(values);
  lilv_node_free(predicate);
  return result;
}

TEST_F(Lv2Bundles, EveryPluginHasItsClassNameLicenceVersionMaintainerAndRealTimeMark) {
  LilvNode* license = world.uri("http://usefulinc.com/ns/doap#license");
  LilvNode* rdfType = world.uri("http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
  LilvNode* hardRt = world.uri(LV2_CORE__hardRTCapable);
  for (const ExpectedPlugin& e : kPlugins) {
    SCOPED_TRACE(e.name);
    const LilvPlugin* p = world.plugin(e.name);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(lilv_plugin_verify(p));
    LilvNodes* types = lilv_plugin_get_value(p, rdfType);
    LilvNode* expectedClass = world.uri(e.pluginClass);
    EXPECT_TRUE(lilv_nodes_contains(types, expectedClass)) << e.pluginClass;
    lilv_node_free(expectedClass);
    lilv_nodes_free(types);
    LilvNode* name = lilv_plugin_get_name(p);
    EXPECT_FALSE(text(name).empty());
    lilv_node_free(name);
    LilvNodes* licenses = lilv_plugin_get_value(p, license);
    ASSERT_TRUE(licenses != nullptr && lilv_nodes_size(licenses) == 1);
    // The licence of the LICENSE file, by the URI distributions know it by.
    EXPECT_EQ(text(lilv_nodes_get_first(licenses)), "http://opensource.org/licenses/isc");
    lilv_nodes_free(licenses);
    // The release of the build, never a minor version of 0 (which hosts
    // hide as unreleased).
    EXPECT_EQ(pluginValue(world, p, LV2_CORE__minorVersion), std::to_string(LV2_TEST_MINOR_VERSION));
    EXPECT_EQ(pluginValue(world, p, LV2_CORE__microVersion), std::to_string(LV2_TEST_MICRO_VERSION));
    EXPECT_NE(pluginValue(world, p, LV2_CORE__minorVersion), "0");
    LilvNode* maintainer = lilv_plugin_get_author_name(p);
    EXPECT_EQ(text(maintainer), "Audio Effect Modules");
    lilv_node_free(maintainer);
    LilvNode* homepage = lilv_plugin_get_author_homepage(p);
    EXPECT_EQ(text(homepage).rfind("https://", 0), 0u) << text(homepage);
    lilv_node_free(homepage);
    EXPECT_GT(pluginValue(world, p, LILV_NS_RDFS "comment").size(), 40u);
    EXPECT_TRUE(lilv_plugin_has_feature(p, hardRt));
    LilvNodes* required = lilv_plugin_get_required_features(p);
    EXPECT_EQ(required == nullptr ? 0u : lilv_nodes_size(required), 0u);
    lilv_nodes_free(required);
  }
  lilv_node_free(license);
  lilv_node_free(rdfType);
  lilv_node_free(hardRt);
}

TEST_F(Lv2Bundles, PortsAreThoseOfTheTable) {
  for (const ExpectedPlugin& e : kPlugins) {
    const LilvPlugin* p = world.plugin(e.name);
    ASSERT_NE(p, nullptr) << e.name;
    ASSERT_EQ(lilv_plugin_get_num_ports(p), e.ports.size()) << e.name;
    const std::string uri = std::string(lv2test::kNamespace) + e.name;
    for (const ExpectedPort& x : e.ports) {
      SCOPED_TRACE(std::string(e.name) + " port " + std::to_string(x.index) + " " + x.symbol);
      const LilvPort* port = lilv_plugin_get_port_by_index(p, x.index);
      ASSERT_NE(port, nullptr);
      EXPECT_EQ(text(lilv_port_get_symbol(p, port)), x.symbol);
      EXPECT_TRUE(isA(world, p, port, x.direction == kIn ? LV2_CORE__InputPort : LV2_CORE__OutputPort));
      EXPECT_TRUE(isA(world, p, port, x.kind == kAudio ? LV2_CORE__AudioPort : LV2_CORE__ControlPort));
      EXPECT_EQ(hasProperty(world, p, port, LV2_CORE_PREFIX "isSideChain"), x.sideChain);
      EXPECT_EQ(hasProperty(world, p, port, LV2_CORE__toggled), x.toggled);
      EXPECT_EQ(hasProperty(world, p, port, LV2_CORE__integer), x.integer);
      EXPECT_EQ(hasProperty(world, p, port, LV2_PORT_PROPS__logarithmic), x.logarithmic);
      EXPECT_EQ(hasProperty(world, p, port, LV2_CORE__reportsLatency), x.designation == kLatency);

      EXPECT_EQ(portValue(world, p, port, LV2_UNITS__unit), x.unit);
      const std::string group = portValue(world, p, port, LV2_PORT_GROUPS__group);
      EXPECT_EQ(group, *x.group ? uri + "#" + x.group : "");
      if (x.kind == kControl) {
        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range(p, port, &def, &min, &max);
        ASSERT_TRUE(def && min && max);
        // Whole-number ports say so in their data: integer literals.
        if (x.toggled || x.integer) {
          EXPECT_TRUE(lilv_node_is_int(def) && lilv_node_is_int(min) && lilv_node_is_int(max));
        }
        EXPECT_EQ(portValue(world, p, port, LV2_CORE__designation), x.designation);
        // A host shows the control's description as its tooltip.
        EXPECT_FALSE(portValue(world, p, port, LILV_NS_RDFS "comment").empty());
        EXPECT_EQ(lilv_node_as_float(min), x.minimum);
        EXPECT_EQ(lilv_node_as_float(max), x.maximum);
        EXPECT_EQ(lilv_node_as_float(def), x.defaultValue);
        lilv_node_free(def);
        lilv_node_free(min);
        lilv_node_free(max);
      }
    }
  }
}

// The port test shows only which group a port names; this one checks that the groups themselves
// are described, with the right kind and side-chain link.
TEST_F(Lv2Bundles, StereoPairsAreGroupsAndTheKeyIsTheProgrammesSideChain) {
  // group symbol, kind, side chain of (symbol or "")
  struct Group {
    const char* plugin;
    const char* symbol;
    const char* kind;
    const char* sideChainOf;
  };
  const Group groups[] = {
      {"ducker", "in", LV2_PORT_GROUPS__StereoGroup, ""},
      {"ducker", "key", LV2_PORT_GROUPS__StereoGroup, "in"},
      {"ducker", "out", LV2_PORT_GROUPS__StereoGroup, ""},
      {"widener", "in", LV2_PORT_GROUPS__StereoGroup, ""},
      {"widener", "out", LV2_PORT_GROUPS__StereoGroup, ""},
      {"widener-mono", "in", LV2_PORT_GROUPS__MonoGroup, ""},
      {"widener-mono", "out", LV2_PORT_GROUPS__StereoGroup, ""},
      {"spatializer", "in", LV2_PORT_GROUPS__StereoGroup, ""},
      {"spatializer", "out", LV2_PORT_GROUPS__StereoGroup, ""},
  };
  LilvNode* rdfType = world.uri("http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
  LilvNode* sideChainOf = world.uri(LV2_PORT_GROUPS__sideChainOf);
  for (const Group& g : groups) {
    SCOPED_TRACE(std::string(g.plugin) + "#" + g.symbol);
    // The plug-in's own TTL file is read when its data is first asked for.
    ASSERT_GT(lilv_plugin_get_num_ports(world.plugin(g.plugin)), 0u);
    const std::string base = std::string(lv2test::kNamespace) + g.plugin + "#";
    LilvNode* group = world.uri((base + g.symbol).c_str());
    LilvNode* kind = world.uri(g.kind);
    // Asks whether the bundle's data holds the statement that this group is of this kind.
    EXPECT_TRUE(lilv_world_ask(world.world, group, rdfType, kind));
    LilvNode* of = lilv_world_get(world.world, group, sideChainOf, nullptr);
    // Without a side-chain link the node is null and its text empty, which matches "". For the
    // ducker's key the link must lead to the full URI of its "in" group.
    EXPECT_EQ(text(of), *g.sideChainOf ? base + g.sideChainOf : "");
    lilv_node_free(of);
    lilv_node_free(kind);
    lilv_node_free(group);
  }
  lilv_node_free(sideChainOf);
  lilv_node_free(rdfType);
}

// Inputs of every plug-in: noise, with the ducker's key in bursts.
std::vector<std::vector<float>> inputsFor(const Instance& instance, std::size_t frames) {
  std::vector<std::vector<float>> in;
  for (std::size_t c = 0; c < instance.audioIn.size(); ++c) {
    // Inputs from the third on are the key; in the table only the ducker has that many. The second
    // argument of noise differs per channel (11, 42, 73, 104), and the tests that compare two
    // renderings depend on equal arguments giving equal samples.
    const bool key = c >= 2;
    in.push_back(lv2test::noise(frames, 11u + 31u * static_cast<uint32_t>(c), key ? 0.5f : 0.3f,
                                key ? frames / 8 : 0));
  }
  return in;
}

// Finite and never subnormal.
void expectClean(const std::vector<std::vector<float>>& out) {
  for (std::size_t c = 0; c < out.size(); ++c) {
    std::size_t bad = 0, first = 0;
    for (std::size_t i = 0; i < out[c].size(); ++i) {
      const float s = out[c][i];
      // The limit is the smallest normal float. Zero lies below it too but is a proper sample, so
      // it is let through first.
      if (!std::isfinite(s) || (s != 0.0f && std::fabs(s) < 1.17549435e-38f)) {
        // The count is tested before it is raised, so `first` keeps the earliest bad frame, and a
        // channel gives one failure however many samples are bad.
        if (bad++ == 0) first = i;
      }
    }
    EXPECT_EQ(bad, 0u) << "channel " << c << ", first at frame " << first << ": "
                       << (bad ? out[c][first] : 0.0f);
  }
}

// Sum of squares, not a mean, so it grows with the length. In the rate test the shortest rendering
// has 2000 frames, and the limit of 1 then asks for a mean square above 0.0005, a level of about
// 0.022.
double energy(const std::vector<float>& channel) {
  double sum = 0.0;
  for (float s : channel) sum += static_cast<double>(s) * s;
  return sum;
}

TEST_F(Lv2Bundles, EveryPluginRendersAtEveryCommonRate) {
  for (const ExpectedPlugin& e : kPlugins) {
    for (double rate : {8000.0, 44100.0, 96000.0, 192000.0}) {
      SCOPED_TRACE(std::string(e.name) + " at " + std::to_string(rate));
      Instance instance(world, world.plugin(e.name), rate, 512);
      ASSERT_TRUE(instance.ok());
      instance.activate();
      // A quarter of a second at each rate: 2000 frames at 8 kHz, 48000 at 192 kHz.
      const std::size_t frames = static_cast<std::size_t>(rate / 4);
      const auto out = instance.render(inputsFor(instance, frames), {512, 1, 77});
      expectClean(out);
      // Sound comes out of both sides.
      for (const auto& channel : out) EXPECT_GT(energy(channel), 1.0);
      instance.deactivate();
    }
  }
}

// What each plug-in does with values a host may send: not finite (the last
// good value stays), outside the range (the nearest end).
struct PortAbuse {
  const char* plugin;
  const char* symbol;
  float bad;
  // For a value that is not finite this is the port's default, since no good value came before it.
  // Infinity is treated that way too and not as out of range: the ducker's damping of INFINITY
  // gives -20, its default, and not the upper end, 0.
  float equivalent;  // the value the plug-in takes instead
};

const PortAbuse kAbuse[] = {
    {"ducker", "threshold", NAN, -36.0f},
    {"ducker", "threshold", -1e9f, -90.0f},
    {"ducker", "damping", INFINITY, -20.0f},
    {"ducker", "damping", 30.0f, 0.0f},
    {"ducker", "fall", -5.0f, 0.0f},
    {"ducker", "rise", 1e30f, 5000.0f},
    {"ducker", "hold", -INFINITY, 500.0f},
    {"ducker", "mix", 7.0f, 1.0f},
    // Toggles as LV2 reads them: any value above 0 is on.
    {"ducker", "mix", 0.25f, 1.0f},
    {"ducker", "mix", -0.5f, 0.0f},
    {"ducker", "enabled", -3.0f, 0.0f},
    {"ducker", "enabled", 0.001f, 1.0f},
    {"widener", "enabled", NAN, 1.0f},
    {"widener-mono", "enabled", 1e9f, 1.0f},
    {"spatializer", "enabled", -INFINITY, 0.0f},
    {"widener", "width", NAN, 0.0f},
    {"widener", "width", 1000.0f, 100.0f},
    {"widener-mono", "width", -1e20f, -100.0f},
    {"spatializer", "amount", NAN, 100.0f},
    {"spatializer", "amount", -3.0f, 0.0f},
    {"spatializer", "amount", 400.0f, 100.0f},
};

TEST_F(Lv2Bundles, PortValuesThatAreNotFiniteOrOutOfRangeAreTakenSafely) {
  for (const PortAbuse& a : kAbuse) {
    SCOPED_TRACE(std::string(a.plugin) + " " + a.symbol + "=" + std::to_string(a.bad));
    // Each value gets an instance of its own, so neither rendering can inherit sound or port
    // values from the other. The value is set before activation and holds for the whole rendering.
    auto renderWith = [&](float value) {
      Instance instance(world, world.plugin(a.plugin), 44100.0);
      instance.set(a.symbol, value);
      instance.activate();
      return instance.render(inputsFor(instance, 11025), {256});
    };
    const auto bad = renderWith(a.bad);
    expectClean(bad);
    // The samples must be equal, not just close: the replaced value has to take the same path as
    // the good one from the first frame on. A NaN in the output would fail here as well, since it
    // is unequal to itself.
    EXPECT_EQ(bad, renderWith(a.equivalent));
  }
}

TEST_F(Lv2Bundles, BadSamplesRatesAndCallSizesLeaveCleanOutput) {
  // Enabled, and bypassed (the dry signal goes out cleaned as well).
  for (const ExpectedPlugin& e : kPlugins) {
    for (double rate : {1.0, 3.0, 22050.0, 384000.0}) {
      for (float enabled : {1.0f, 0.0f}) {
        SCOPED_TRACE(std::string(e.name) + " at " + std::to_string(rate) +
                     (enabled > 0.0f ? "" : ", bypassed"));
        Instance instance(world, world.plugin(e.name), rate, 64);
        ASSERT_TRUE(instance.ok());
        instance.set("enabled", enabled);
        instance.activate();
        auto in = inputsFor(instance, 20000);
        for (auto& channel : in) {
          channel[100] = NAN;
          channel[200] = INFINITY;
          channel[300] = -INFINITY;
          channel[400] = 1e-40f;  // subnormal
          channel[500] = 1e-45f;  // the smallest subnormal
          for (std::size_t i = 5000; i < 15000; ++i) channel[i] *= 1e-37f;  // a tail into subnormals
        }
        // Calls above the announced 64 frames, single frames and odd sizes.
        expectClean(instance.render(in, {1, 4097, 63, 64, 65, 2}));
        instance.deactivate();
      }
    }
  }
}

// Renders the same input twice on one instance with a deactivation and activation between.
// Anything left over from the first pass, such as delayed samples or a held gain, would change the
// second.
TEST_F(Lv2Bundles, ActivationStartsFromSilentHistory) {
  for (const ExpectedPlugin& e : kPlugins) {
    SCOPED_TRACE(e.name);
    Instance instance(world, world.plugin(e.name), 48000.0);
    instance.activate();
    const auto in = inputsFor(instance, 9000);
    const auto first = instance.render(in, {1000});
    instance.deactivate();
    instance.activate();
    // The calls are 333 frames here and 1000 before, so equality also shows that the output does
    // not depend on how the input is cut into calls.
    EXPECT_EQ(instance.render(in, {333}), first);
  }
}

}  // namespace
