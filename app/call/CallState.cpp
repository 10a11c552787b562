/*
 * Gives each call state its status-window wording and, separately, tells whether the state ends
 * the attempt; a new state has to be considered in both functions.
 */
#include "call/CallState.h"

namespace zorbi {

QString callStateText(CallState state)
{
    switch (state) {
    case CallState::kConnecting:
        return QStringLiteral("Establishing Connection...");
    case CallState::kRequesting:
        return QStringLiteral("Connection Made...Requesting");
    case CallState::kDeclined:
        return QStringLiteral("Connection Response is NO");
    case CallState::kAccepted:
        return QStringLiteral("Connection Response is YES");
    case CallState::kBusy:
        return QStringLiteral("Busy");
    case CallState::kCancelled:
        return QStringLiteral("Connection Canceled");
    case CallState::kTimedOut:
        return QStringLiteral("Connection Timed Out");
    case CallState::kFailed:
        return QStringLiteral("Connection Failed");
    case CallState::kLookingUpEmail:
        return QStringLiteral("Looking up Email Address");
    case CallState::kEmailNotFound:
        return QStringLiteral("Email address not found");
    // kIdle ends up here, and so does a state without a case of its own.
    default:
        return {};
    }
}

bool callStateEndsAttempt(CallState state)
{
    // kAccepted and kCancelled have a text but are not in this list, so they give false just like
    // the states still in progress.
    return state == CallState::kDeclined || state == CallState::kBusy || state == CallState::kTimedOut
           || state == CallState::kFailed || state == CallState::kEmailNotFound;
}

}  // namespace zorbi
