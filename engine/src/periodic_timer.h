// A thread that calls a function at a fixed period until it is stopped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace zorb {

class PeriodicTimer {
public:
    PeriodicTimer() = default;
    ~PeriodicTimer() { stop(); }
    PeriodicTimer(const PeriodicTimer&) = delete;
    PeriodicTimer& operator=(const PeriodicTimer&) = delete;

    // Starts calling `tick` every `period` on a thread of its own, stopping a
    // running one first. Returns false when no thread could be started.
    bool start(std::chrono::milliseconds period, std::function<void()> tick);

    // Wakes and joins the thread; when it returns no tick runs any more.
    // Safe when nothing was started.
    void stop();

private:
    void run(std::chrono::milliseconds period, const std::function<void()>& tick);

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace zorb
