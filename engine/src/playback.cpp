// Timed playback of received pictures.
#include "engine_state.h"

namespace zorb {

void shutdownPlayback() {}

}  // namespace zorb
