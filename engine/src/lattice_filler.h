// Fills the pixels that a coded frame's sample lattice does not carry, in a
// decoded bottom-up 24-bit picture of W x H pixels (W and H even, at least 4).
#pragma once

#include <cstdint>
#include <span>

namespace zorbi::engine::codec {

// The filler the decoder uses: the fastest kernel this processor runs.
void fillLattice(std::span<uint8_t> picture, int width, int height);

// The decoder's filler as rows become ready, for a width fillsRowByRow
// accepts: fills rows [from, to) in order, given that every row up to and
// including row `to` (where it exists) holds its lattice samples. Called
// for consecutive ranges up to the height, it gives fillLattice's bytes.
bool fillsRowByRow(int width);
void fillLatticeRows(std::span<uint8_t> picture, int width, int height, int from, int to);

// The same rules one pixel at a time with plain branches; every kernel must
// give the very same bytes.
void fillLatticePlain(std::span<uint8_t> picture, int width, int height);

enum class FillKernel { plain, sse2, avx2 };
bool fillKernelAvailable(FillKernel kernel);
// Fills with the given kernel, which must be available.
void fillLatticeWith(FillKernel kernel, std::span<uint8_t> picture, int width, int height);

}  // namespace zorbi::engine::codec
