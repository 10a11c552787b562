// What calls sound like and what they add to the chat, for both halves of
// the call logic (CallSetup and CallAnswering).
#pragma once

#include <QString>

namespace zorbi {

inline constexpr const char* kRingSound = "ringin.wav";
inline constexpr const char* kHangUpSound = "discon.wav";

// "Call: " name ", Time in " location " is " time "." and a line break.
inline QString chatCallLine(const QString& name, const QString& location, const QString& time)
{
    return "Call: " + name + ", Time in " + location + " is " + time + ".\r\n";
}

}  // namespace zorbi
