// A converter's warm-up, from which the frame fuzzer starts its inputs and tests copy a
// converter's state: the synthetic scenario with its navigation messages run for 25 minutes,
// long enough for the GLONASS superframes, the
// 12-minute high-accuracy almanac cycle and the GPS almanac and page-18 cycle of 12.5 minutes
// to complete. The GLONASS blocks carry signal 2, whose sub-block holds the high-accuracy
// string. Frames after the warm-up continue the same scenario: the seeds made of them are
// inputs that go on where the warm state stands.
#pragma once

#include <cstdint>
#include <vector>

#include "qelsim/frame.hpp"
#include "qelsim/navpayload.hpp"
#include "qelsim/scenario.hpp"

namespace qeltest {

// Seconds of the warm-up, and of the continuation seeds after it.
inline constexpr int kWarmFrames = 1500;
inline constexpr int kContinueFrames = 60;

// Frame k (0-based) of the warm-up scenario, composed.
class WarmScenario {
 public:
  WarmScenario() : sc_(config()) { sc_.setPayloadProvider(qelsim::navigationPayloadProvider()); }

  std::vector<std::uint8_t> frame(int k) const {
    qelsim::Frame f = sc_.frame(k);
    for (qelsim::Block& b : f.blocks)
      if (b.system == qelsim::System::Glonass && b.signals[0] && !b.signals[2]) b.signals[2] = b.signals[0];
    return qelsim::compose(f);
  }

 private:
  static qelsim::ScenarioConfig config() {
    qelsim::ScenarioConfig cfg;
    cfg.durationSeconds = kWarmFrames + kContinueFrames;
    return cfg;
  }
  qelsim::Scenario sc_;
};

}  // namespace qeltest
