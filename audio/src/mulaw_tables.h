// The μ-law conversion tables between the 8-bit samples of the sound device
// and the 16-bit linear samples of the speech coder.
//
// Both follow the G.711 segment law (8 segments of 16 steps per sign, the step
// doubling from segment to segment). The expansion levels are the G.711 levels
// scaled by 1.004135 and truncated, which puts the extremes at ±32256 and keeps
// the innermost segment at exact steps of 8.
#pragma once

#include <array>
#include <cstdint>

namespace zorbi::audio::mulaw {

namespace detail {

// G.711 magnitude of level q (0 = zero .. 127 = loudest): segment q/16, step q%16.
constexpr int g711Magnitude(int q)
{
    const int segment = q >> 4;
    const int step = q & 15;
    return (((step << 3) + 132) << segment) - 132;
}

constexpr std::array<std::int16_t, 256> makeExpansion()
{
    std::array<std::int16_t, 256> table{};
    for (int i = 0; i < 128; ++i) {
        const auto level = static_cast<std::int16_t>(static_cast<int>(g711Magnitude(127 - i) * 1.004135));
        table[i] = static_cast<std::int16_t>(-level);  // codes 0..127: negative, loudest first
        table[128 + i] = level;                        // codes 128..255: the mirror image
    }
    return table;
}

// G.711 μ-law encoder (bias 132, clipped at 32635) for one linear value.
constexpr std::uint8_t g711Encode(int value)
{
    const bool negative = value < 0;
    int magnitude = negative ? -value : value;
    if (magnitude > 32635)
        magnitude = 32635;
    magnitude += 132;
    int segment = 0;
    while (segment < 7 && magnitude >= (256 << segment))
        ++segment;
    const int step = (magnitude >> (segment + 3)) & 15;
    const int q = (segment << 4) | step;
    return static_cast<std::uint8_t>(negative ? 127 - q : 255 - q);
}

// Indexed by a 16-bit linear value taken as unsigned and shifted right by 3;
// each index quantises the lowest value it stands for.
constexpr std::array<std::uint8_t, 8192> makeCompression()
{
    std::array<std::uint8_t, 8192> table{};
    for (int index = 0; index < 8192; ++index) {
        const int lowest = index << 3;
        table[index] = g711Encode(lowest >= 32768 ? lowest - 65536 : lowest);
    }
    return table;
}

}  // namespace detail

inline constexpr std::array<std::int16_t, 256> kExpansion = detail::makeExpansion();
inline constexpr std::array<std::uint8_t, 8192> kCompression = detail::makeCompression();

constexpr unsigned compressionIndex(std::int16_t linear)
{
    return static_cast<std::uint16_t>(linear) >> 3;
}

// The to-linear conversion L(u): the value (u - 128)·256 + 120 quantised and expanded.
constexpr std::int16_t toLinearSlow(std::uint8_t sample)
{
    return kExpansion[kCompression[32 * (sample ^ 128u) + 15]];
}

// The to-byte conversion B(v): quantise, expand, high byte of the result plus 128.
constexpr std::uint8_t toByteSlow(std::int16_t linear)
{
    return static_cast<std::uint8_t>((kExpansion[kCompression[compressionIndex(linear)]] >> 8) + 128);
}

namespace detail {
constexpr std::array<std::int16_t, 256> makeToLinear()
{
    std::array<std::int16_t, 256> table{};
    for (int u = 0; u < 256; ++u)
        table[u] = toLinearSlow(static_cast<std::uint8_t>(u));
    return table;
}
constexpr std::array<std::uint8_t, 8192> makeToByte()
{
    std::array<std::uint8_t, 8192> table{};
    for (int index = 0; index < 8192; ++index)
        table[index] = toByteSlow(static_cast<std::int16_t>(static_cast<std::uint16_t>(index << 3)));
    return table;
}
}  // namespace detail

// Both conversions folded into one look-up each, as used per sample.
inline constexpr std::array<std::int16_t, 256> kToLinear = detail::makeToLinear();
inline constexpr std::array<std::uint8_t, 8192> kToByte = detail::makeToByte();

constexpr std::int16_t toLinear(std::uint8_t sample)
{
    return kToLinear[sample];
}
constexpr std::uint8_t toByte(std::int16_t linear)
{
    return kToByte[compressionIndex(linear)];
}

// M(a, b): the sample halfway between two samples, in the linear domain.
constexpr std::uint8_t midpoint(std::uint8_t a, std::uint8_t b)
{
    return toByte(static_cast<std::int16_t>((toLinear(a) + toLinear(b)) / 2));
}

}  // namespace zorbi::audio::mulaw
