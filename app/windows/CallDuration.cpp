/*
 * Counts calls of advance(), one per second, into minutes and seconds and keeps the digits to draw
 * in step with them.
 */
#include "windows/CallDuration.h"

namespace zorbi {

void CallDuration::reset()
{
    minutes_ = 0;
    seconds_ = 0;
    face_ = Face{};
}

void CallDuration::advance()
{
    const int oldMinutes = minutes_;
    const int oldSeconds = seconds_;
    if (++seconds_ > 59) {
        seconds_ = 0;
        if (++minutes_ > 59)
            minutes_ = 0;
    }

    // Reached only from 59:59, as hours are not counted; the next second lights the face again.
    if (minutes_ == 0 && seconds_ == 0) {
        face_ = Face{};
        return;
    }

    const bool wasDark = !face_.colonOn;
    // All four digits start as zeros because the checks below set just the pair that moved: the
    // first second leaves the minutes alone and gives 00:01.
    if (wasDark)
        face_ = Face{{0, 0, 0, 0}, true};
    // Only the values that moved have their digits redrawn.
    if (minutes_ != oldMinutes) {
        face_.digits[0] = minutes_ / 10;
        face_.digits[1] = minutes_ % 10;
    }
    if (seconds_ != oldSeconds) {
        face_.digits[2] = seconds_ / 10;
        face_.digits[3] = seconds_ % 10;
    }
}

}  // namespace zorbi
