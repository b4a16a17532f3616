// The widener module's effect: one host parameter (the amount, "Slider",
// -100..100), four programs, two inputs and two outputs. Program memory,
// state blocks, parameter and program requests and the processing call are
// the parameterised effect's; this class supplies the table, the block and
// the start rule. One active input selects the pseudo-stereo mode.
#pragma once

#include <cstdint>

#include "framework/parameterised_effect.h"

class WidenerEffect : public ParameterisedEffect {
 public:
  static constexpr int32_t kPluginId = fourCharCode("Tiro");  // 0x5469726F

  explicit WidenerEffect(HostCallback host);

  // [ui thread] every start of processing builds a new block, whatever the
  // channel counts, so the delay line and the filter start silent.
  void startProcessing() override;

 protected:
  ParameterTable* createParameters() override;
  // Makes the module's editor, which attaches itself. Only the Windows build
  // has one: the editor sits on the GUI toolkit.
  void createEditor() override;
  void createBlock(int32_t inputs, int32_t sampleRate, int32_t outputs) override;
};

// [ui thread] The module's effect for `host`, constructed and initialised, or
// null when that fails. The module's entry hands it to the framework; a test
// program may link several modules and call each one's own.
Effect* createWidenerEffect(HostCallback host);
