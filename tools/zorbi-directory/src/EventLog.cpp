/*
 * Puts a UTC time stamp before each event text, ends it with a newline and hands the whole line to
 * the sink.
 */
#include "EventLog.h"

#include "LogWriter.h"

#include <unistd.h>
#include <chrono>
#include <ctime>
#include <utility>

namespace zorbi::directory {

namespace {

// "2026-12-21T19:21:47Z", worked out once a second as lines come in bursts.
std::string utcStamp()
{
    // Kept per thread, so the cached stamp needs no lock.
    thread_local std::time_t last = -1;
    thread_local std::string text;
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    if (now != last) {
        std::tm utc{};
        gmtime_r(&now, &utc);
        char buffer[32];
        text.assign(buffer, std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc));
        last = now;
    }
    return text;
}

}  // namespace

// The writer is held by shared_ptr because std::function needs a copyable callable and LogWriter
// cannot be copied.
EventLog::EventLog()
    : sink_([writer = std::make_shared<LogWriter>(STDERR_FILENO)](const std::string& line) { writer->write(line); })
{
}

EventLog::EventLog(Sink sink) : sink_(std::move(sink))
{
}

void EventLog::write(std::string_view text) const
{
    // Calling an empty std::function would throw, so an empty sink just discards lines.
    if (!sink_)
        return;
    std::string line = utcStamp();
    line += ' ';
    line += text;
    line += '\n';
    sink_(line);
}

}  // namespace zorbi::directory
