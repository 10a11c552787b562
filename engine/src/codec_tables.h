// The frame codec's colour tables: BT.601 coefficients in 16.16 fixed point,
// one entry per byte value, so the coders add look-ups instead of multiplying.
// The chroma weights are halved because each chroma value comes from the sum
// of two pixels. They are built by the compiler, so they exist (and are
// correct) before anything can read them.
//
// The weights belong to the byte positions p0, p1, p2 exactly as listed; the
// decoder's tables mirror that assignment, so a picture coded and decoded
// keeps its colours.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zorbi::engine::codec {

using ColourTable = std::array<int32_t, 256>;

// Entry i is factor * (i - offset).
constexpr ColourTable makeColourTable(int32_t factor, int32_t offset)
{
    ColourTable t{};
    for (int32_t i = 0; i < 256; ++i)
        t[static_cast<std::size_t>(i)] = factor * (i - offset);
    return t;
}

// Coder: luma and the two chroma values from p0, p1, p2.
inline constexpr ColourTable kLumaP0 = makeColourTable(16829, 0);
inline constexpr ColourTable kLumaP1 = makeColourTable(33039, 0);
inline constexpr ColourTable kLumaP2 = makeColourTable(6416, 0);
inline constexpr ColourTable kFirstChromaP0 = makeColourTable(-4853, 0);
inline constexpr ColourTable kFirstChromaP1 = makeColourTable(-9530, 0);
inline constexpr ColourTable kFirstChromaP2 = makeColourTable(14383, 0);
inline constexpr ColourTable kSecondChromaP0 = makeColourTable(14386, 0);
inline constexpr ColourTable kSecondChromaP1 = makeColourTable(-12046, 0);
inline constexpr ColourTable kSecondChromaP2 = makeColourTable(-2340, 0);

// Decoder: p0, p1, p2 from a luma sample and the block's two chroma bytes.
inline constexpr ColourTable kLumaScale = makeColourTable(76310, 0);
inline constexpr ColourTable kFirstChromaIntoP2 = makeColourTable(132278, 128);
inline constexpr ColourTable kSecondChromaIntoP0 = makeColourTable(104635, 128);
inline constexpr ColourTable kFirstChromaIntoP1 = makeColourTable(-25690, 128);   // 25690 * (128 - i)
inline constexpr ColourTable kSecondChromaIntoP1 = makeColourTable(-53294, 128);  // 53294 * (128 - i)

}  // namespace zorbi::engine::codec
