// Fills the pixels that a coded frame's sample lattice does not carry, in a
// decoded bottom-up 24-bit picture of W x H pixels (W and H even, at least 4).
#pragma once

#include <cstdint>
#include <span>

namespace zorb::codec {

// The filler the decoder uses.
void fillLattice(std::span<uint8_t> picture, int width, int height);

// The same rules one pixel at a time with plain branches; the fast filler
// must give the very same bytes.
void fillLatticePlain(std::span<uint8_t> picture, int width, int height);

}  // namespace zorb::codec
