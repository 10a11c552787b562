// The sound devices ALSA's device hints offer a user: the names a sound
// server or the system defines, and one name per sound card.
#pragma once

#include "sound_backend.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zorbi::audio {

// One PCM hint as ALSA gives it: NAME, DESC and IOID ("Input", "Output", or
// none for both directions).
struct SoundHint {
    std::string name;
    std::string description;
    std::optional<std::string> direction;
};

// The hints worth choosing for `direction`, in hint order: every name
// without a card in it except "null" (default, pipewire, pulse, ...), and for
// each card the one name that converts any format (sysdefault, else plughw,
// else the card's hw made plughw). Descriptions are on one line.
std::vector<SoundDevice> pickSoundDevices(std::span<const SoundHint> hints, Direction direction);

// The PCM hints of every card (snd_device_name_hint), picked.
std::vector<SoundDevice> alsaDeviceHints(Direction direction);

}  // namespace zorbi::audio
