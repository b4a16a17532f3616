// The widener as an LV2 plug-in: the module's width block (stereo), or, built
// with LV2_WIDENER_MONO, the same block with one active input (the module's
// pseudo-stereo path, 1 in and 2 out). The width port shows the plain value
// of the module's number box (-100 .. 100); the module's table converts it.
#include <cstdint>

#include "effects/widener/module/widener_parameters.h"
#include "effects/widener/module/width_block.h"
#include "lv2/plugin_support.h"

namespace {

using namespace lv2support;

#if LV2_WIDENER_MONO
constexpr std::size_t kWhich = 2;  // in lv2ports::plugins()
constexpr int32_t kInputs = 1;
constexpr uint32_t kWidthPort = lv2ports::widenerMono::kWidth;
constexpr uint32_t kEnabledPort = lv2ports::widenerMono::kEnabled;
#else
constexpr std::size_t kWhich = 1;
constexpr int32_t kInputs = 2;
constexpr uint32_t kWidthPort = lv2ports::widener::kWidth;
constexpr uint32_t kEnabledPort = lv2ports::widener::kEnabled;
#endif

// The plain value to the normalized value the number box reports for it;
// the table's setNormalized then rounds it to the whole step, as it does for
// the module's host parameter.
float widthToNormalized(WidenerParameters& table, float plain) {
  return static_cast<float>(table.toNormalized(0, static_cast<double>(plain)));
}

class WidenerPlugin : public BlockPlugin<WidthBlock, WidenerParameters, widthToNormalized> {
 public:
  using BlockPlugin::BlockPlugin;
  static WidenerPlugin* make(double rate, int32_t blockFrames) {
    return new (std::nothrow) WidenerPlugin(rate, blockFrames, kInputs, 2, description(kWhich),
                                            kWidthPort, kEnabledPort);
  }
};

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  return index == 0 ? Callbacks<WidenerPlugin>::descriptor(kWhich) : nullptr;
}
