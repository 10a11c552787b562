// The vector kernels of the lattice filler: one interior row at a time, in
// groups of 16 pixels (48 bytes). Every average the filler takes reads lattice
// pixels only, so a whole row can be computed at once: each byte gets the
// horizontal, vertical and four-way average of its neighbours, the choice
// between them is made with masks from the middle byte (p1) of each pixel,
// spread to the pixel's other two bytes, and a fixed mask keeps the lattice
// pixels as they were. The caller does the edge copies afterwards.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zorbi::engine::codec {

inline constexpr int kGroupPixels = 16;
inline constexpr int kGroupBytes = 3 * kGroupPixels;

using GroupPattern = std::array<uint8_t, kGroupBytes>;

// 0xFF on the p1 byte of every pixel of a group.
constexpr GroupPattern middleBytePattern()
{
    GroupPattern p{};
    for (int i = 0; i < kGroupBytes; ++i)
        p[static_cast<std::size_t>(i)] = (i % 3 == 1) ? 0xFF : 0x00;
    return p;
}

// 0xFF on the bytes of the pixels a row's lattice leaves out: odd rows miss
// their even pixels, even rows their odd ones.
constexpr GroupPattern missingPattern(bool oddRow)
{
    GroupPattern p{};
    for (int i = 0; i < kGroupBytes; ++i)
        p[static_cast<std::size_t>(i)] = (((i / 3) % 2 == 0) == oddRow) ? 0xFF : 0x00;
    return p;
}

inline constexpr GroupPattern kMiddleBytes = middleBytePattern();
inline constexpr GroupPattern kMissingInOddRow = missingPattern(true);
inline constexpr GroupPattern kMissingInEvenRow = missingPattern(false);

// A row kernel fills the missing pixels of an interior row in place, from
// `up` and `down` (the rows before and after in memory), for the groups from
// byte `from` to `rowBytes`, as far as it can; it returns where it stopped. An
// odd row takes the four-way average when both gradients exceed 128, an even
// row when they differ by less than 128; otherwise the vertical average when
// the vertical gradient is the smaller, else the horizontal one. It reads 16
// bytes either side of the row, which for an interior row lie in the picture;
// what it computes from them lands only in pixels the caller overwrites (the
// left column of an odd row) or keeps (lattice pixels).
//
// Each group is loaded whole, with a vector either side, and the left and
// right neighbours are cut from those vectors: a load of the bytes 3 to the
// left would straddle the previous group's store and wait for it, while the
// vector just before the group is exactly that store.
using RowKernel = int (*)(uint8_t* row, const uint8_t* up, const uint8_t* down, int from, int rowBytes);

// Group by group; reaches rowBytes.
int fillOddRowSse2(uint8_t* row, const uint8_t* up, const uint8_t* down, int from, int rowBytes);
int fillEvenRowSse2(uint8_t* row, const uint8_t* up, const uint8_t* down, int from, int rowBytes);

// Two groups at a time; may leave one group over.
int fillOddRowAvx2(uint8_t* row, const uint8_t* up, const uint8_t* down, int from, int rowBytes);
int fillEvenRowAvx2(uint8_t* row, const uint8_t* up, const uint8_t* down, int from, int rowBytes);

}  // namespace zorbi::engine::codec
