// The state of the call this program is placing, and what the call-status
// window says about each one.
#pragma once

#include <QString>
#include <QtGlobal>

namespace zorbi {

namespace CallState {
inline constexpr qint16 kIdle = 0;
inline constexpr qint16 kConnecting = 1;
inline constexpr qint16 kRequesting = 2;
inline constexpr qint16 kDeclined = 3;
inline constexpr qint16 kAccepted = 4;
inline constexpr qint16 kBusy = 5;
inline constexpr qint16 kCancelled = 6;
inline constexpr qint16 kTimedOut = 7;
inline constexpr qint16 kFailed = 8;
inline constexpr qint16 kLookingUpEmail = 9;
inline constexpr qint16 kEmailNotFound = 10;

// "Establishing Connection..." and so on; empty for 0 and unknown values.
QString text(qint16 state);
// Declined, busy, timed out, failed, e-mail not found: the attempt is over and
// the status window offers "OK".
bool endsAttempt(qint16 state);
}  // namespace CallState

}  // namespace zorbi
