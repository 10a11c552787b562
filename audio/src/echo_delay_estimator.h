// The bulk delay from the far-end reference to its echo in the microphone,
// found by cross-correlating the two signals' envelopes, so that the echo
// canceller's filter can be spent near the echo instead of on the delay; and
// the alignment that follows the estimates.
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

// How far the reference is delayed before the canceller: to just before the
// echo, so that its onset stays inside the canceller's filter. The first
// estimate sets it; a later one moves it only when two in a row agree and the
// echo's onset has left its place before the filter, as a restart costs the
// canceller its convergence.
class EchoAlignment {
public:
    // Echoes are looked for up to 240 ms late, longer than the filter covers:
    // the filter only has to cover the room once the delay is taken out.
    static constexpr std::size_t kLongest = 1920;

    // Feeds samples heard and the reference sounded at the same instants;
    // true when the shift moved and the canceller must start afresh.
    bool track(std::span<const std::int16_t> microphone, std::span<const std::int16_t> farEnd);
    // Samples the reference is to be delayed by.
    std::size_t shift() const { return shift_; }

private:
    static constexpr std::size_t kWindow = 2400;  // 0.3 s of far-end activity settles the delay
    EchoDelayEstimator delay_{kLongest, kWindow};
    std::size_t shift_ = 0;
    bool aligned_ = false;
    std::optional<std::size_t> candidate_;  // the last estimate not yet followed
};

}  // namespace zorbi::audio
