// What the call-status window says about each state of the call being
// placed, and which states end the attempt.
#pragma once

#include "settings/ProgramStates.h"

#include <QString>

namespace zorbi {

// "Establishing Connection..." and so on; empty for kIdle and unknown values.
QString callStateText(CallState state);
// Declined, busy, timed out, failed, e-mail not found: the attempt is over and
// the status window offers "OK".
bool callStateEndsAttempt(CallState state);

}  // namespace zorbi
