// The periodic timer thread behind timed playback.
#include "periodic_timer.h"

#include <system_error>

namespace zorbi::engine {

bool PeriodicTimer::start(std::chrono::milliseconds period, Tick tick)
{
    stop();
    stopping_ = false;
    work_ = false;
    idle_ = false;
    try {
        thread_ = std::thread([this, period, tick = std::move(tick)] { run(period, tick); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void PeriodicTimer::wake()
{
    bool sleeping = false;
    {
        std::lock_guard guard(mutex_);
        work_ = true;
        sleeping = idle_;
    }
    // A thread waiting out its period needs no notice: it ticks on time.
    if (sleeping)
        wake_.notify_all();
}

void PeriodicTimer::stop()
{
    if (!thread_.joinable())
        return;
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void PeriodicTimer::run(std::chrono::milliseconds period, const Tick& tick)
{
    using Clock = std::chrono::steady_clock;
    auto next = Clock::now() + period;
    std::unique_lock lock(mutex_);
    for (;;) {
        // A wake() inside the period only tells an idle timer to go on.
        if (wake_.wait_until(lock, next, [this] { return stopping_; }))
            return;
        work_ = false;
        lock.unlock();
        const bool more = tick();
        lock.lock();
        if (!more) {
            // Idle: no wake-ups at all until new work arrives. Work that came
            // while the tick ran has set work_, so it is not slept through.
            idle_ = true;
            wake_.wait(lock, [this] { return stopping_ || work_; });
            idle_ = false;
            if (stopping_)
                return;
            next = Clock::now() + period;
            continue;
        }
        // Keep the phase of the period; after a stall, carry on from now
        // rather than firing the missed ticks back to back.
        next += period;
        const auto now = Clock::now();
        if (next < now)
            next = now + period;
    }
}

}  // namespace zorbi::engine
