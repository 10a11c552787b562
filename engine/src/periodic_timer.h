// A thread that calls a function at a fixed period until it is stopped, and
// sleeps without waking while the function says it has nothing left to do.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace zorbi::engine {

class PeriodicTimer {
public:
    // Returns whether work is left for a later tick; after false no tick
    // runs until wake() is called.
    using Tick = std::function<bool()>;

    PeriodicTimer() = default;
    ~PeriodicTimer() { stop(); }
    PeriodicTimer(const PeriodicTimer&) = delete;
    PeriodicTimer& operator=(const PeriodicTimer&) = delete;

    // Starts calling `tick` every `period` on a thread of its own, stopping a
    // running one first. Returns false when no thread could be started.
    bool start(std::chrono::milliseconds period, Tick tick);

    // New work: an idle timer ticks again one period from now. A running
    // timer keeps its phase.
    void wake();

    // Wakes and joins the thread; when it returns no tick runs any more.
    // Safe when nothing was started.
    void stop();

private:
    void run(std::chrono::milliseconds period, const Tick& tick);

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool work_ = false;  // wake() since the last tick began
    bool idle_ = false;  // the thread sleeps until wake(): only then is it notified
    std::thread thread_;
};

}  // namespace zorbi::engine
