// SIGINT and SIGTERM turned into an orderly stop.
#pragma once

#include <functional>

namespace zorbi::directory {

// Turns SIGINT and SIGTERM into a call of `onStop` on the event loop's thread,
// so that the server can end its event loop and close down in order. Needs a
// running QCoreApplication; returns false when the signals cannot be caught.
bool catchStopSignals(std::function<void(int signal)> onStop);

}  // namespace zorbi::directory
