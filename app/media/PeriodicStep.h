// A step of the media loop that falls due once per period on a millisecond
// clock: the call timer, the capture rate and the call rates. Deadlines stay
// on the period's beat, so late ticks neither slow the step down nor let it
// drift, and the step reports how much time really passed for its rates.
#pragma once

#include <QtGlobal>

#include <limits>

namespace zorbi {

class PeriodicStep {
public:
    explicit PeriodicStep(qint64 periodMs) : periodMs_(periodMs) {}

    // Starts the period afresh at `nowMs`: the step falls due one period on.
    void restart(qint64 nowMs)
    {
        dueMs_ = nowMs + periodMs_;
        lastMs_ = nowMs;
        started_ = true;
    }

    // 0 while the step is not due at `nowMs`; otherwise the number of whole
    // periods that fell due since it last fired (1 on time, more after a
    // stall). A step never started is due at once.
    int fire(qint64 nowMs)
    {
        if (!started_) {
            restart(nowMs);
            elapsedMs_ = 0;
            return 1;
        }
        if (nowMs < dueMs_)
            return 0;
        const qint64 periods = 1 + (nowMs - dueMs_) / periodMs_;
        dueMs_ += periods * periodMs_;
        elapsedMs_ = nowMs - lastMs_;
        lastMs_ = nowMs;
        return int(qMin<qint64>(periods, std::numeric_limits<int>::max()));
    }

    // The milliseconds between the last firing and the one before it (or the
    // restart); 0 after the first firing of a step never started.
    qint64 elapsedMs() const { return elapsedMs_; }
    qint64 periodMs() const { return periodMs_; }

private:
    qint64 periodMs_;
    qint64 dueMs_ = 0;
    qint64 lastMs_ = 0;
    qint64 elapsedMs_ = 0;
    bool started_ = false;
};

}  // namespace zorbi
