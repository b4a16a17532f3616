// The spatializer (headphone crossfeed) as an LV2 plug-in: the module's
// crossfeed block. The amount port shows percent, as the editor's scale
// does; the module's table takes the normalized value. The output lags the
// input by the crossfeed's dry delay, which the latency port reports (the
// module itself reports none to its hosts).
#include <cstdint>

#include "effects/spatializer/module/crossfeed_block.h"
#include "effects/spatializer/module/masked_parameter_table.h"
#include "lv2/plugin_support.h"

namespace {

using namespace lv2support;

constexpr std::size_t kWhich = 3;  // in lv2ports::plugins()

float amountToNormalized(SpatializerParameters&, float percent) {
  return static_cast<float>(static_cast<double>(percent) / lv2ports::kPercentPerUnit);
}

class SpatializerPlugin
    : public BlockPlugin<CrossfeedBlock, SpatializerParameters, amountToNormalized> {
 public:
  using BlockPlugin::BlockPlugin;
  static SpatializerPlugin* make(double rate, int32_t blockFrames) {
    return new (std::nothrow)
        SpatializerPlugin(rate, blockFrames, 2, 2, description(kWhich),
                          lv2ports::spatializer::kAmount, lv2ports::spatializer::kEnabled,
                          crossfeed::kDryDelay);
  }
};

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  return index == 0 ? Callbacks<SpatializerPlugin>::descriptor(kWhich) : nullptr;
}
