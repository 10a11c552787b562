// Where the coded frame's samples sit: the 4 x 4 block, its sample lattice
// and the sections of a coded frame.
#pragma once

#include "frame_format.h"

namespace zorbi::engine::codec {

inline constexpr int kBlock = 4;

// Luma byte b (0..3) of a block holds the sample at (row, column) =
// (2 * (b / 2), 2 * (b % 2)) in its high nibble and the one diagonally after
// it, (+1, +1), in its low nibble: even rows carry even columns, odd rows odd
// columns.
inline constexpr int kLumaBytesPerBlock = 4;

inline constexpr int kLumaOffset = kHeaderBytes;
inline int firstChromaOffset(const FrameSize& s)
{
    return kHeaderBytes + s.lumaBytes();
}
inline int secondChromaOffset(const FrameSize& s)
{
    return firstChromaOffset(s) + s.chromaPlaneBytes();
}

}  // namespace zorbi::engine::codec
