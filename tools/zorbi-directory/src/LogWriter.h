// Log lines written to a descriptor off the event loop, through a bounded buffer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace zorbi::directory {

// Takes whole lines at once and writes them to `fd` from a thread of its own,
// so that a slow or stuck reader (standard error on a pipe nobody reads)
// never holds up the caller. What does not fit in the buffer is dropped and
// counted, and the count is written as a line of its own once there is room.
// At the end it writes what it holds, but gives up on a reader that takes
// nothing for `closeWait`.
class LogWriter {
public:
    explicit LogWriter(int fd, std::size_t capacity = 256 * 1024,
                       std::chrono::milliseconds closeWait = std::chrono::milliseconds(2000));
    ~LogWriter();
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    void write(std::string_view line);
    std::uint64_t dropped() const;

private:
    void run();
    bool writeOut(std::string_view bytes);

    const int fd_;
    const std::size_t capacity_;
    const std::chrono::milliseconds closeWait_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::string pending_;
    std::uint64_t dropped_ = 0;        // all lines dropped so far
    std::uint64_t droppedUntold_ = 0;  // of them, not yet told in the log
    bool stopping_ = false;
    std::chrono::steady_clock::time_point giveUpAt_{};
    std::thread thread_;
};

}  // namespace zorbi::directory
