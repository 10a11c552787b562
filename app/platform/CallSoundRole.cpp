#include "platform/CallSoundRole.h"

#include <cstdlib>

namespace zorbi {

void markSoundAsCall()
{
    // The sound server then routes and ducks the streams as a call's; a value
    // the user set stays.
    ::setenv("PIPEWIRE_PROPS", "{ media.role = Communication }", 0);
    ::setenv("PULSE_PROP", "media.role=phone", 0);
}

}  // namespace zorbi
