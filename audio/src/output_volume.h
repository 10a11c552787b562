// The library's own output level: a gain around silence applied to every block
// it plays. It starts at full on both channels and never touches the mixer.
#pragma once

#include <cstdint>
#include <span>

namespace zorbi::audio::volume {

// Both channels in one word: left in the low 16 bits, right in the high 16.
std::uint32_t word();
// Clamps the percentage to 0..100 and sets both channels to it; 0.
std::int32_t setPercent(std::int16_t percent);
// The left channel as a percentage, truncated.
std::int32_t percent();

// Copies `in` to `out` scaled around silence by `level` (65535 = unchanged).
void applyGain(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, std::uint16_t level);

}  // namespace zorbi::audio::volume
