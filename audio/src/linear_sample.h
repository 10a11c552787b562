// Conversions between the library's unsigned 8-bit samples and the 16-bit
// linear samples that the echo canceller and the resampler work on.
#pragma once

#include <algorithm>
#include <cstdint>

#include "sound_format.h"

namespace zorbi::audio {

inline std::int16_t toLinear(std::uint8_t sample)
{
    return static_cast<std::int16_t>((sample - kSilence) * 256);
}

// Rounds to the nearest 8-bit step, so that toByte(toLinear(u)) == u.
inline std::uint8_t toByte(int linear)
{
    return static_cast<std::uint8_t>(std::clamp((linear + 128) >> 8, -128, 127) + kSilence);
}

}  // namespace zorbi::audio
