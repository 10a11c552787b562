#include <cstdlib>
#include <string_view>

#include "sound_backend.h"

namespace zorbi::audio {

std::unique_ptr<SoundBackend> selectBackend()
{
    const char* name = std::getenv("ZORBI_AUDIO");
    const std::string_view chosen = name ? name : "";
    if (chosen == "virtual")
        return makeVirtualBackend();
    if (chosen == "none")
        return makeNoBackend();
    return makeAlsaBackend();
}

}  // namespace zorbi::audio
