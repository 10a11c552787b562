// Time as the call logic sees it: the clock of the connection waits and the
// length of the windows' one-second ticks. Tests substitute their own.
#pragma once

#include <QElapsedTimer>
#include <QtGlobal>

namespace zorbi {

class CallClock {
public:
    virtual ~CallClock() = default;
    // Milliseconds from any fixed point; only differences are used.
    virtual qint64 nowMs() = 0;
    // Interval of the timers that count seconds (status, ring, busy notice).
    virtual int secondMs() const = 0;
};

class SteadyCallClock final : public CallClock {
public:
    SteadyCallClock() { started_.start(); }
    qint64 nowMs() override { return started_.elapsed(); }
    int secondMs() const override { return 1000; }

private:
    QElapsedTimer started_;
};

}  // namespace zorbi
