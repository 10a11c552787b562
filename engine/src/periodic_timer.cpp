// The periodic timer thread behind timed playback.
#include "periodic_timer.h"

#include <system_error>

namespace zorb {

bool PeriodicTimer::start(std::chrono::milliseconds period, std::function<void()> tick)
{
    stop();
    stopping_ = false;
    try {
        thread_ = std::thread([this, period, tick = std::move(tick)] { run(period, tick); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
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

void PeriodicTimer::run(std::chrono::milliseconds period, const std::function<void()>& tick)
{
    using Clock = std::chrono::steady_clock;
    auto next = Clock::now() + period;
    std::unique_lock lock(mutex_);
    while (!wake_.wait_until(lock, next, [this] { return stopping_; })) {
        lock.unlock();
        tick();
        lock.lock();
        // Keep the phase of the period; after a stall, carry on from now
        // rather than firing the missed ticks back to back.
        next += period;
        const auto now = Clock::now();
        if (next < now)
            next = now + period;
    }
}

}  // namespace zorb
