#include "EventLog.h"

#include "LogWriter.h"

#include <unistd.h>
#include <chrono>
#include <ctime>
#include <utility>

namespace zorbi::directory {

namespace {

// "2026-12-21T19:21:47Z"
std::string utcStamp()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(text, length);
}

}  // namespace

EventLog::EventLog()
    : sink_([writer = std::make_shared<LogWriter>(STDERR_FILENO)](const std::string& line) { writer->write(line); })
{
}

EventLog::EventLog(Sink sink) : sink_(std::move(sink))
{
}

void EventLog::write(std::string_view text) const
{
    if (!sink_)
        return;
    std::string line = utcStamp();
    line += ' ';
    line += text;
    line += '\n';
    sink_(line);
}

}  // namespace zorbi::directory
