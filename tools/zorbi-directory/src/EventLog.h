// The server's event log lines.
#pragma once

#include <QByteArray>
#include <functional>

namespace zorbi::directory {

// Where the server's log lines go: one line per event, each with a UTC time
// stamp. The default writes to standard error; tests pass their own sink.
class EventLog {
public:
    using Sink = std::function<void(const QByteArray& line)>;

    EventLog();
    explicit EventLog(Sink sink);

    void write(const QByteArray& text) const;

private:
    Sink sink_;
};

}  // namespace zorbi::directory
