// A Butterworth band-pass designed at creation from the analog low-pass
// prototype (low-pass to band-pass transformation, then the bilinear
// transformation with pre-warped edges), run as a cascade of fourth-order
// sections in double precision. Order N of the prototype gives N/2 sections
// and a band-pass of order 2N.
//
// Threads: construction allocates and designs ([set-up only]); process is
// [audio thread] and allocates nothing.
#pragma once

#include <cstdint>

class BandPassFilter {
 public:
  // `order` even and positive, 0 < lowerEdge < upperEdge (hertz). An upper
  // edge above half the sample rate is moved to 0.495 x the sample rate; if
  // that leaves it at or below the lower edge, the band is empty.
  BandPassFilter(int32_t channels, float sampleRate, float lowerEdge, float upperEdge,
                 int32_t order);
  virtual ~BandPassFilter();

  BandPassFilter(const BandPassFilter&) = delete;
  BandPassFilter& operator=(const BandPassFilter&) = delete;

  // Filters `frames` samples of inputs[c] into outputs[c] for every channel;
  // input and output may be the same memory. Returns frames.
  int32_t process(float** inputs, float** outputs, int32_t frames) noexcept;

  // True when every array was allocated.
  bool isValid() const { return valid; }
  // True when the upper edge (after the cap) is not above the lower one, as
  // at sample rates below about 2021 Hz for 1000..3000 Hz: the filter then
  // writes silence.
  bool passesNothing() const { return emptyBand; }

  int32_t channels;
  double sampleRate;
  double** denominator;    // per section a1, a2, a3, a4 (a0 = 1 implied); [4] unused
  double** numerator;      // per section b0 .. b4
  double** outputHistory;  // per channel and section y[n-1] .. y[n-4]; [4] unused
  double** inputHistory;   // per channel and section [0] latest input, [1..4] x[n-1] .. x[n-4]
  int32_t order;
  int32_t sections;

 private:
  void design(double lowerEdge, double upperEdge);
  bool emptyBand;
  bool valid;
};
