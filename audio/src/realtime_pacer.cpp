/*
 * Turns sample counts into deadlines on the steady clock and sleeps until they pass.
 */
#include "realtime_pacer.h"

#include <thread>

#include "sound_format.h"

namespace zorbi::audio {

namespace {

constexpr auto kSlack = std::chrono::milliseconds(40);

RealtimePacer::Clock::duration durationOf(std::size_t samples)
{
    return std::chrono::duration_cast<RealtimePacer::Clock::duration>(
        std::chrono::microseconds(static_cast<long long>(samples) * 1'000'000 / kSampleRate));
}

}  // namespace

void RealtimePacer::await(std::size_t samples)
{
    const auto now = Clock::now();
    if (!running_ || now > start_ + durationOf(done_) + kSlack) {
        running_ = true;
        start_ = now;
        done_ = 0;
    }
    // Deadlines come from the run's start and its running total, so a late wake-up shortens the
    // next wait instead of adding to the delay.
    done_ += samples;
    std::this_thread::sleep_until(start_ + durationOf(done_));
}

}  // namespace zorbi::audio
