// Where the coded frame's samples sit: the 4 x 4 block, its sample lattice
// and the sections of a coded frame, and the small pieces every coder writes
// them with.
#pragma once

#include "frame_format.h"

#include <cstdint>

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
// Two 8-bit values keep only their top four bits, the first in the high nibble.
inline uint8_t lumaByte(int32_t high, int32_t low)
{
    return static_cast<uint8_t>((high & 0xF0) | (low >> 4));
}

inline void writeHeader(uint8_t* dst, uint8_t type, int16_t sizeCode)
{
    dst[0] = type;
    dst[1] = static_cast<uint8_t>(sizeCode);
}

inline int secondChromaOffset(const FrameSize& s)
{
    return firstChromaOffset(s) + s.chromaPlaneBytes();
}

}  // namespace zorbi::engine::codec
