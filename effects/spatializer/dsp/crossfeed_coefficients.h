// The two fixed 43-tap kernels of the crossfeed, indexed by the age of the
// input sample (0 = the current sample). They do not depend on the sample
// rate. Shared, read-only, by every filter.
#pragma once

#include <cstdint>

namespace crossfeed {

constexpr int32_t kTapCount = 43;
// Age of the dry same-side sample, where the direct kernel peaks.
constexpr int32_t kDryDelay = 7;

}  // namespace crossfeed

// Same-side kernel. Each literal is the shortest decimal of its
// single-precision value, so the float nearest to it is the stored value.
inline constexpr float directCoefficients[crossfeed::kTapCount] = {
    -0.310192f,   0.370737f,   -0.246159f,  -0.0129202f, 0.327507f,  -0.378426f, 0.149412f,
    0.956812f,    0.518772f,   0.604891f,   0.950986f,   -0.898346f, -0.110631f, 0.326984f,
    -0.444968f,   -0.658467f,  0.210161f,   0.639306f,   -0.116384f, -0.200527f, -0.0597878f,
    0.122882f,    0.0650639f,  0.147746f,   -0.0754329f, -0.216547f, 0.187313f,  0.0984323f,
    0.0104979f,   -0.0408476f, -0.118461f,  -0.126734f,  -0.0481478f, 0.0156141f, -0.0867092f,
    -0.006974f,   -0.0711878f, -0.0413697f, 0.04446f,    -0.0245956f, 0.0120083f, -0.0297858f,
    -0.0521666f};

// Opposite-side kernel: small up to age 20, its energy at ages 21 to 25.
inline constexpr float crossCoefficients[crossfeed::kTapCount] = {
    -0.00510523f, 0.00254097f, -0.00419431f, 0.00026036f, 0.00531f,    -0.00187702f,
    0.00211444f,  0.0008765f,  -0.0002955f,  -0.00073546f, 0.0103866f, -0.00576851f,
    0.00282486f,  0.00558216f, -0.0153339f,  0.0140153f,  0.0005266f,  -0.00060743f,
    0.0202299f,   -0.00363543f, -0.00126406f, 0.152817f,  0.173429f,   0.108795f,
    0.226859f,    0.245287f,   0.0765215f,  -0.0252554f, 0.069552f,   0.0348446f,
    -0.102832f,   -0.0710538f, 0.061366f,   0.0622571f,  -0.00148164f, -0.016909f,
    0.0215808f,   0.0888231f,  0.0945801f,  0.0527915f,  0.0338018f,  0.0284569f,
    0.0274228f};
