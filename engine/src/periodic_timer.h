// A thread that calls a function at a fixed period until it is stopped; it
// sleeps without waking while the function says it has nothing left to do,
// and sleeps through the ticks that come before its work can fall due.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace zorbi::engine {

class PeriodicTimer {
public:
    // Returns how long from now no work can fall due (zero: the next tick may
    // find some), or nothing when no work is left: then no tick runs until
    // wake() is called.
    using Tick = std::function<std::optional<std::chrono::milliseconds>()>;

    PeriodicTimer() = default;
    ~PeriodicTimer() { stop(); }
    PeriodicTimer(const PeriodicTimer&) = delete;
    PeriodicTimer& operator=(const PeriodicTimer&) = delete;

    // Starts calling `tick` every `period` on a thread of its own, stopping a
    // running one first. Returns false when no thread could be started.
    bool start(std::chrono::milliseconds period, Tick tick);

    // New work, due `dueIn` from now: an idle timer ticks again one period
    // from now. A running timer keeps its phase; one sleeping past the time
    // the work falls due ticks again at its next tick of that phase.
    void wake(std::chrono::milliseconds dueIn = std::chrono::milliseconds(0));

    // Wakes and joins the thread; when it returns no tick runs any more.
    // Safe when nothing was started.
    void stop();

private:
    using Clock = std::chrono::steady_clock;

    void run(std::chrono::milliseconds period, const Tick& tick);

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool work_ = false;  // wake() since the last tick began
    bool idle_ = false;  // the thread sleeps until wake(): only then is it notified
    // The thread sleeps past ticks with nothing due, until next_: a wake()
    // for work due before then notifies it.
    bool skipping_ = false;
    bool skipWoken_ = false;
    Clock::time_point next_;
    std::chrono::milliseconds period_{0};
    std::thread thread_;
};

}  // namespace zorbi::engine
