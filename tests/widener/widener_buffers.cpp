#include "tests/widener/widener_host.h"

#include <cmath>
#include <limits>

WidenerHost& widenerHost() {
  static WidenerHost host;
  return host;
}

int32_t PLUGIN_CALL widenerHostCallback(PluginRecord* record, int32_t opcode, int32_t index,
                                        int32_t value, void* ptr, float opt) {
  WidenerHost& host = widenerHost();
  host.calls.push_back(HostRequest{record, opcode, index, value, ptr, opt});
  switch (opcode) {
    case 1:
      return 2400;  // any non-zero version creates the module
    case 4: {
      if (index < 0 || index > 1) return 1;
      const bool connected = value == 0 ? host.inputConnected[index] : host.outputConnected[index];
      return connected ? 0 : 1;
    }
    default:
      return 0;
  }
}

#ifdef _WIN32
PluginMain loadWidener(std::string& error) {
  return loadModuleMain(distModulePath("widener"), error);
}
#else
PluginMain loadWidener(std::string&) { return linkedModuleMain(); }
#endif

StereoBuffer::StereoBuffer(int32_t count, float fill) : frames(count), ptr{nullptr, nullptr} {
  const float marker = std::numeric_limits<float>::quiet_NaN();
  for (auto& channel : data) {
    channel.assign(static_cast<std::size_t>(count + 2 * kGuard), fill);
    for (int32_t i = 0; i < kGuard; ++i) {
      channel[static_cast<std::size_t>(i)] = marker;
      channel[static_cast<std::size_t>(count + kGuard + i)] = marker;
    }
  }
}

bool StereoBuffer::guardsIntact() const {
  for (const auto& channel : data) {
    for (int32_t i = 0; i < kGuard; ++i) {
      if (!std::isnan(channel[static_cast<std::size_t>(i)])) return false;
      if (!std::isnan(channel[static_cast<std::size_t>(frames + kGuard + i)])) return false;
    }
  }
  return true;
}

void render(WidenerInstance& module, const std::vector<float>& left,
            const std::vector<float>& right, int32_t callFrames, bool accumulate,
            std::vector<float>& outLeft, std::vector<float>& outRight, float prefill) {
  const int32_t total = static_cast<int32_t>(left.size());
  outLeft.assign(left.size(), prefill);
  outRight.assign(left.size(), prefill);
  std::vector<float> inL(left), inR(right);
  for (int32_t done = 0; done < total; done += callFrames) {
    const int32_t n = total - done < callFrames ? total - done : callFrames;
    float* in[2] = {inL.data() + done, inR.data() + done};
    float* out[2] = {outLeft.data() + done, outRight.data() + done};
    if (accumulate) {
      module.accumulate(in, out, n);
    } else {
      module.replace(in, out, n);
    }
  }
}
