// The program-wide states that several folders read and set: the call being
// placed, the data connection and the microphone.
#pragma once

#include <QtGlobal>

namespace zorbi {

// The call this program is placing: looking up an e-mail address,
// connecting, requesting, then how the attempt ended, which it keeps until
// the next call is placed. call/CallState.h gives each its status text.
enum class CallState : qint16 {
    kIdle = 0,  // before the first call
    kConnecting = 1,
    kRequesting = 2,
    kDeclined = 3,
    kAccepted = 4,
    kBusy = 5,
    kCancelled = 6,
    kTimedOut = 7,
    kFailed = 8,
    kLookingUpEmail = 9,
    kEmailNotFound = 10,
};

// The data connection of a call.
enum class MediaState : qint16 {
    kDown = 0,
    kCallUp = 2,  // the data connection is up: the media loop sends and plays
};

// The sound input device.
enum class MicrophoneState : qint16 {
    kClosed = 1,
    kOpen = 2,
};

}  // namespace zorbi
