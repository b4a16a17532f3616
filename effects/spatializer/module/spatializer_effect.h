// The spatializer module's effect: headphone crossfeed under one amount
// parameter ("Slider"), four programs, two inputs, two outputs. The glue
// between the parameterised effect pattern and the crossfeed block.
#pragma once

#include <cstdint>

#include "framework/parameterised_effect.h"

class SpatializerEffect : public ParameterisedEffect {
 public:
  static constexpr int32_t kPluginId = fourCharCode("Zelu");  // 0x5A656C75
  static constexpr int32_t kProgramCount = 4;
  static constexpr int32_t kParameterCount = 1;

  explicit SpatializerEffect(HostCallback host);

  // [ui thread] rebuilds the block only when the host's pin connections
  // changed the active channel counts; otherwise the filter history stays.
  void startProcessing() override;

 protected:
  ParameterTable* createParameters() override;
  void createEditor() override;
  void createBlock(int32_t inputs, int32_t sampleRate, int32_t outputs) override;
  // [audio thread] with one active input the left result also feeds the right.
  void completeReplace(const BlockProcessor& current, float** inputs, float** outputs,
                       int32_t frames) override;
};

// [ui thread] The module's effect for `host`, constructed and initialised, or
// null when that fails. The module's entry hands it to the framework; a test
// program may link several modules and call each one's own.
Effect* createSpatializerEffect(HostCallback host);
