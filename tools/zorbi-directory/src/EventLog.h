// The server's event log lines.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zorbi::directory {

class LogWriter;

// Where the server's log lines go: one line per event, each with a UTC time
// stamp. The default hands them to a LogWriter on standard error, so writing a
// line never blocks the event loop; tests pass their own sink. Copies share
// the one writer, which ends with the last of them.
class EventLog {
public:
    using Sink = std::function<void(const std::string& line)>;

    EventLog();
    explicit EventLog(Sink sink);

    void write(std::string_view text) const;

private:
    Sink sink_;
};

}  // namespace zorbi::directory
