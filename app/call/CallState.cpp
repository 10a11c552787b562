#include "call/CallState.h"

namespace zorbi::CallState {

QString text(qint16 state)
{
    switch (state) {
    case kConnecting:
        return QStringLiteral("Establishing Connection...");
    case kRequesting:
        return QStringLiteral("Connection Made...Requesting");
    case kDeclined:
        return QStringLiteral("Connection Response is NO");
    case kAccepted:
        return QStringLiteral("Connection Response is YES");
    case kBusy:
        return QStringLiteral("Busy");
    case kCancelled:
        return QStringLiteral("Connection Canceled");
    case kTimedOut:
        return QStringLiteral("Connection Timed Out");
    case kFailed:
        return QStringLiteral("Connection Failed");
    case kLookingUpEmail:
        return QStringLiteral("Looking up Email Address");
    case kEmailNotFound:
        return QStringLiteral("Email address not found");
    default:
        return {};
    }
}

bool endsAttempt(qint16 state)
{
    return state == kDeclined || state == kBusy || state == kTimedOut || state == kFailed || state == kEmailNotFound;
}

}  // namespace zorbi::CallState
