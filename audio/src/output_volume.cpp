/*
 * Holds the volume as one atomic word that any thread can read or set without a lock, and scales
 * samples by a level the caller takes from it.
 */
#include "output_volume.h"

#include <algorithm>
#include <atomic>

#include "sound_format.h"

namespace zorbi::audio::volume {

namespace {

std::atomic<std::uint32_t> g_word{0xFFFFFFFFu};

}  // namespace

std::uint32_t word()
{
    return g_word.load();
}

std::int32_t setPercent(std::int16_t percent)
{
    const double clamped = std::clamp<int>(percent, 0, 100);
    const auto level = static_cast<std::uint32_t>(clamped * 0.01 * 65535.0);
    // One store sets both halves, so a reader never sees the channels differ midway.
    g_word.store(level | (level << 16));
    return 0;
}

std::int32_t percent()
{
    const double left = word() & 0xFFFFu;
    return static_cast<std::int32_t>(left * (1.0 / 65535.0) * 100.0);
}

void applyGain(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, std::uint16_t level)
{
    if (level == 0xFFFF) {
        std::copy(in.begin(), in.end(), out.begin());
        return;
    }
    // Dividing truncates towards zero, so both sides of silence shrink alike: at level 32767 a
    // swing of 100 becomes 49 and -100 becomes -49.
    std::transform(in.begin(), in.end(), out.begin(), [level](std::uint8_t sample) {
        const int swing = sample - kSilence;
        return static_cast<std::uint8_t>(kSilence + swing * static_cast<int>(level) / 65535);
    });
}

}  // namespace zorbi::audio::volume
