/*
 * Holds the device name chosen for each direction and picks the backend from the environment. The
 * names are shared by the whole process and reached only under their mutex.
 */
#include <array>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "sound_backend.h"

namespace zorbi::audio {

namespace {

struct DeviceChoice {
    std::mutex mutex;
    std::array<std::string, 2> names;  // by Direction
};

DeviceChoice& deviceChoice()
{
    static DeviceChoice choice;
    return choice;
}

}  // namespace

void chooseDevice(Direction direction, std::string name)
{
    auto& choice = deviceChoice();
    const std::lock_guard lock(choice.mutex);
    choice.names[static_cast<std::size_t>(direction)] = std::move(name);
}

// Returns a copy made under the lock, so a later chooseDevice cannot change it; empty until a name
// is chosen.
std::string chosenDevice(Direction direction)
{
    auto& choice = deviceChoice();
    const std::lock_guard lock(choice.mutex);
    return choice.names[static_cast<std::size_t>(direction)];
}

std::unique_ptr<SoundBackend> selectBackend()
{
    const char* name = std::getenv("ZORBI_AUDIO");
    // A string_view must not be built from null. Unset and unknown values both end at ALSA.
    const std::string_view chosen = name ? name : "";
    if (chosen == "virtual")
        return makeVirtualBackend();
    if (chosen == "none")
        return makeNoBackend();
    return makeAlsaBackend();
}

}  // namespace zorbi::audio
