// One program per settings folder: the start-up step that takes the folder's
// lock, or tells the user that another program already uses the folder.
#pragma once

#include "platform/HomeLock.h"
#include "platform/ProgramHome.h"

#include <optional>

namespace zorbi {

// The lock to hold while the program runs. Without it (nullopt) the program
// must end: the reason is on standard error and, when there is a display, in
// a message box, and a program already using the folder has been asked to
// come to the front.
std::optional<HomeLock> claimHome(const ProgramHome& home);

}  // namespace zorbi
