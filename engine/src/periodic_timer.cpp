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
    skipping_ = false;
    skipWoken_ = false;
    period_ = period;
    try {
        thread_ = std::thread([this, period, tick = std::move(tick)] { run(period, tick); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void PeriodicTimer::wake(std::chrono::milliseconds dueIn)
{
    bool sleeping = false;
    {
        std::lock_guard guard(mutex_);
        work_ = true;
        sleeping = idle_;
        // Only a tick slept through would have found it due.
        if (skipping_ && Clock::now() + dueIn <= next_ - period_) {
            skipWoken_ = true;
            sleeping = true;
        }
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
    std::unique_lock lock(mutex_);
    next_ = Clock::now() + period;
    for (;;) {
        // A wake() inside the period only tells an idle timer to go on, or
        // one sleeping past work that falls due sooner.
        if (wake_.wait_until(lock, next_, [this] { return stopping_ || skipWoken_; })) {
            if (stopping_)
                return;
            // Back to the first tick of the phase that is still to come.
            skipping_ = skipWoken_ = false;
            const auto now = Clock::now();
            while (next_ - period > now)
                next_ -= period;
            continue;
        }
        work_ = false;
        skipping_ = false;
        lock.unlock();
        const std::optional<std::chrono::milliseconds> quiet = tick();
        lock.lock();
        if (!quiet) {
            // Idle: no wake-ups at all until new work arrives. Work that came
            // while the tick ran has set work_, so it is not slept through.
            idle_ = true;
            wake_.wait(lock, [this] { return stopping_ || work_; });
            idle_ = false;
            if (stopping_)
                return;
            next_ = Clock::now() + period;
            continue;
        }
        // Keep the phase of the period; after a stall, carry on from now
        // rather than firing the missed ticks back to back.
        next_ += period;
        const auto now = Clock::now();
        if (next_ < now)
            next_ = now + period;
        // The ticks before the work can fall due would find nothing to do.
        while (next_ < now + *quiet)
            next_ += period;
        skipping_ = true;
        // Work that came while the tick ran may fall due sooner.
        if (work_)
            skipWoken_ = true;
    }
}

}  // namespace zorbi::engine
