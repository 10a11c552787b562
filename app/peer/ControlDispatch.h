// Which handler a control message goes to, on the listening side and on the
// calling side. Pure: the caller acts on the answer.
#pragma once

#include "peer/ControlMessage.h"

#include <QString>

namespace zorbi {

enum class ControlAction {
    Ignore,
    OldVersionRequest,  // "RQC;" name ";" location ";" from a version-1 peer
    CallRequest,        // "RQC;" name ";" location ";" time ";"
    WrongCallRequest,   // "RQC" with any other number of fields
    CallAnswer,         // "RRS;" answer ";" ...
    Busy,               // "BSY"
    KeyFrame,           // "KEY"
    RemoteControl,      // "RMC;" ...
    FileNotice,         // "FST;" ... (nothing is done with it)
};

// The fields of a call request, the keyword counted: "RQC", name, location
// and time of day; a version-1 peer sends no time.
inline constexpr int kCallRequestFields = 4;
inline constexpr int kOldCallRequestFields = 3;

// The whole of the answer to a caller who cannot be taken.
inline constexpr char kBusyAnswer[] = "BSY";

// Messages arriving on a connection accepted by the control listener.
ControlAction listenerControlAction(const ControlMessage& message);
// Messages arriving on our own control connection to a callee.
ControlAction clientControlAction(const ControlMessage& message);

}  // namespace zorbi
