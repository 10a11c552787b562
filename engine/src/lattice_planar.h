// The decoder's AVX2 form: a coded frame into its 24-bit picture in one pass,
// with the lattice pixels of each row kept as three byte planes (p0, p1, p2)
// while they are placed and filled, and interleaved into the picture once.
// It gives the very bytes of sample placement followed by the lattice filler.
#pragma once

#include "frame_format.h"

#include <cstdint>

namespace zorbi::engine::codec {

// Whether this processor runs decodePlanar (it has AVX2).
bool planarDecodeAvailable();

// Decodes a colour frame, or with `colour` false a grey one, of `size` into
// `picture` (3 * W * H bytes). Only where planarDecodeAvailable().
void decodePlanar(const uint8_t* frame, const FrameSize& size, uint8_t* picture, bool colour);

}  // namespace zorbi::engine::codec
