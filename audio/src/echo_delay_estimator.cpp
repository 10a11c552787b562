#include "echo_delay_estimator.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace zorbi::audio {

namespace {

// A point of the far end counts as active above this mean magnitude.
constexpr float kActive = 200 * EchoDelayEstimator::kStep;
// The best lag must stand this much above the mean of all lags' scores.
constexpr double kPeakMargin = 0.2;
// The reference is delayed to this much less than the echo's measured delay,
// so that the echo's onset stays inside the canceller's filter.
constexpr std::size_t kAlignMargin = 96;
// A later estimate moves the alignment only when two in a row agree and the
// echo's onset has come within half the margin of the filter's start (or
// before it), or has moved this far later.
constexpr std::size_t kRealignStep = 160;
constexpr std::size_t kAgree = 2 * EchoDelayEstimator::kStep;

std::size_t distance(std::size_t a, std::size_t b)
{
    return a > b ? a - b : b - a;
}

}  // namespace

EchoDelayEstimator::EchoDelayEstimator(std::size_t longest, std::size_t window)
    : lags_(longest / kStep + 1),
      points_(window / kStep)
{
}

std::optional<std::size_t> EchoDelayEstimator::add(std::span<const std::int16_t> microphone,
                                                   std::span<const std::int16_t> farEnd)
{
    std::optional<std::size_t> found;
    const std::size_t count = std::min(microphone.size(), farEnd.size());
    for (std::size_t i = 0; i < count; ++i) {
        micSum_ += std::abs(microphone[i]);
        farSum_ += std::abs(farEnd[i]);
        if (++inStep_ < kStep)
            continue;
        mic_.push_back(static_cast<float>(micSum_));
        far_.push_back(static_cast<float>(farSum_));
        if (farSum_ > kActive)
            ++activePoints_;
        micSum_ = farSum_ = 0;
        inStep_ = 0;
        // Held: the window and the longest delay before it, trimmed in
        // batches so that a point costs no copy of the rest.
        const std::size_t held = points_ + lags_;
        if (mic_.size() >= 2 * held) {
            mic_.erase(mic_.begin(), mic_.end() - static_cast<std::ptrdiff_t>(held));
            far_.erase(far_.begin(), far_.end() - static_cast<std::ptrdiff_t>(held));
        }
        if (activePoints_ >= points_ && mic_.size() >= held) {
            activePoints_ = 0;
            if (const auto lag = estimate())
                found = lag;
        }
    }
    return found;
}

// The lag at which the microphone's envelope follows the far end's best, by
// normalised correlation of their deviations from their means. As the
// microphone's deviations sum to nothing, the far end's mean drops out of the
// cross term, and its power comes from running sums.
std::optional<std::size_t> EchoDelayEstimator::estimate()
{
    const std::size_t n = points_;
    const auto micFrom = mic_.end() - static_cast<std::ptrdiff_t>(n);
    const double micMean = std::accumulate(micFrom, mic_.end(), 0.0) / double(n);
    std::vector<double> mic(n);
    double micPower = 0;
    for (std::size_t i = 0; i < n; ++i) {
        mic[i] = micFrom[static_cast<std::ptrdiff_t>(i)] - micMean;
        micPower += mic[i] * mic[i];
    }
    if (micPower <= 0)
        return std::nullopt;
    // Running sums over the far end's newest n + lags_ - 1 points.
    const std::size_t span = n + lags_ - 1;
    const auto farFrom = far_.end() - static_cast<std::ptrdiff_t>(span);
    std::vector<double> sum(span + 1), square(span + 1);
    for (std::size_t i = 0; i < span; ++i) {
        const double f = farFrom[static_cast<std::ptrdiff_t>(i)];
        sum[i + 1] = sum[i] + f;
        square[i + 1] = square[i] + f * f;
    }
    std::vector<double> scores(lags_);
    for (std::size_t lag = 0; lag < lags_; ++lag) {
        const std::size_t first = lags_ - 1 - lag;  // where this lag's window starts
        const float* far = &farFrom[static_cast<std::ptrdiff_t>(first)];
        double cross = 0;
        for (std::size_t i = 0; i < n; ++i)
            cross += far[i] * mic[i];
        const double total = sum[first + n] - sum[first];
        const double farPower = square[first + n] - square[first] - total * total / double(n);
        scores[lag] = farPower > 0 ? cross / std::sqrt(farPower * micPower) : 0;
    }
    const auto best = std::max_element(scores.begin(), scores.end());
    const double average = std::accumulate(scores.begin(), scores.end(), 0.0) / double(lags_);
    if (*best < average + kPeakMargin)
        return std::nullopt;
    return static_cast<std::size_t>(best - scores.begin()) * kStep;
}

bool EchoAlignment::track(std::span<const std::int16_t> microphone, std::span<const std::int16_t> farEnd)
{
    const auto found = delay_.add(microphone, farEnd);
    if (!found)
        return false;
    const std::size_t wanted = *found > kAlignMargin ? *found - kAlignMargin : 0;
    if (aligned_) {
        const bool stays = candidate_ && distance(*candidate_, wanted) <= kAgree;
        candidate_ = wanted;
        const bool outOfPlace = wanted + kAlignMargin / 2 < shift_ || wanted >= shift_ + kRealignStep;
        if (!stays || !outOfPlace)
            return false;
    }
    aligned_ = true;
    candidate_.reset();
    if (wanted == shift_)
        return false;
    shift_ = wanted;
    return true;
}

}  // namespace zorbi::audio
