// The bulk delay from the far-end reference to its echo in the microphone,
// found by cross-correlating the two signals' envelopes, so that the echo
// canceller's filter can be spent near the echo instead of on the delay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zorbi::audio {

class EchoDelayEstimator {
public:
    // One envelope point per this many samples (1 ms at 8 kHz).
    static constexpr std::size_t kStep = 8;

    // Looks for delays from 0 to `longest` samples; an estimate is made once
    // the far end has been active for `window` samples.
    EchoDelayEstimator(std::size_t longest, std::size_t window);

    // Feeds samples heard and the reference sounded at the same instants;
    // returns a new estimate of the delay, in samples, when one is made.
    std::optional<std::size_t> add(std::span<const std::int16_t> microphone, std::span<const std::int16_t> farEnd);

private:
    std::optional<std::size_t> estimate();

    std::size_t lags_, points_;
    std::vector<float> mic_, far_;  // envelopes, oldest first
    std::size_t activePoints_ = 0;
    double micSum_ = 0, farSum_ = 0;
    std::size_t inStep_ = 0;
};

}  // namespace zorbi::audio
