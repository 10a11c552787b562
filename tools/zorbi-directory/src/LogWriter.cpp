#include "LogWriter.h"

#include <poll.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

namespace zorbi::directory {

namespace {

// A pipe that polls writable takes at least this much without blocking.
constexpr std::size_t kAtomicWrite = 4096;
// How long the writer lets lines gather after the first.
constexpr auto kGather = std::chrono::milliseconds(20);

}  // namespace

LogWriter::LogWriter(int fd, std::size_t capacity, std::chrono::milliseconds closeWait)
    : fd_(fd),
      capacity_(capacity),
      closeWait_(closeWait),
      thread_([this] { run(); })
{
}

LogWriter::~LogWriter()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        giveUpAt_ = std::chrono::steady_clock::now() + closeWait_;
    }
    wake_.notify_one();
    thread_.join();
}

void LogWriter::write(std::string_view line)
{
    bool first = false;
    {
        const std::lock_guard lock(mutex_);
        if (pending_.size() + line.size() > capacity_) {
            ++dropped_;
            ++droppedUntold_;
            return;
        }
        first = pending_.empty();
        pending_.append(line);
    }
    // Only the first line wakes the writer, which then lets more gather.
    if (first)
        wake_.notify_one();
}

std::uint64_t LogWriter::dropped() const
{
    const std::lock_guard lock(mutex_);
    return dropped_;
}

void LogWriter::run()
{
    std::string out;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !pending_.empty() || droppedUntold_ > 0; });
            if (pending_.empty() && droppedUntold_ == 0)
                return;  // stopping with nothing left
            // Lines come in bursts: one write for many costs the loop fewer wake-ups.
            if (!stopping_)
                wake_.wait_for(lock, kGather, [this] { return stopping_; });
            out.swap(pending_);
            if (droppedUntold_ > 0) {
                out +=
                    std::to_string(droppedUntold_) + " log lines dropped: standard error did not take them in time\n";
                droppedUntold_ = 0;
            }
        }
        if (!writeOut(out))
            return;
        out.clear();
    }
}

// Writes in pieces that a writable pipe takes whole, waiting for the reader
// between them; false once the end has come and the reader takes nothing.
bool LogWriter::writeOut(std::string_view bytes)
{
    while (!bytes.empty()) {
        pollfd ready{fd_, POLLOUT, 0};
        const int polled = ::poll(&ready, 1, 200);
        if (polled < 0 && errno != EINTR)
            return false;
        if (polled <= 0) {
            const std::lock_guard lock(mutex_);
            if (stopping_ && std::chrono::steady_clock::now() >= giveUpAt_)
                return false;
            continue;
        }
        if (ready.revents & (POLLERR | POLLNVAL))
            return false;
        const ssize_t written = ::write(fd_, bytes.data(), std::min(bytes.size(), kAtomicWrite));
        if (written < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace zorbi::directory
