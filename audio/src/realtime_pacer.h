// Holds a stream of samples to the pace of a real sound device: 8000 per second.
#pragma once

#include <chrono>
#include <cstddef>

namespace zorbi::audio {

class RealtimePacer {
public:
    using Clock = std::chrono::steady_clock;

    // Waits until `samples` more samples have had time to pass. A stream that
    // fell behind by more than a moment (it was idle or paused) starts a new run
    // from now instead of catching up in a burst.
    void await(std::size_t samples);
    // Forgets the current run.
    void restart() { running_ = false; }

private:
    bool running_ = false;
    Clock::time_point start_{};
    std::size_t done_ = 0;
};

}  // namespace zorbi::audio
