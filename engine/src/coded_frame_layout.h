// Where the coded frame's samples sit: the 4 x 4 block, its sample lattice
// and the sections of a coded frame.
#pragma once

#include "frame_format.h"

namespace zorb::codec {

inline constexpr int kBlock = 4;
inline constexpr int kLumaBytesPerBlock = 4;

// Luma byte b of a block holds the sample at (row, column) = (2*(b/2), 2*(b%2))
// in its high nibble and the one diagonally below-right, (+1, +1), in its low
// nibble: even rows carry even columns, odd rows odd columns.
constexpr int highSampleRow(int lumaByte) { return 2 * (lumaByte >> 1); }
constexpr int highSampleColumn(int lumaByte) { return 2 * (lumaByte & 1); }

inline constexpr int kLumaOffset = kHeaderBytes;
inline int firstChromaOffset(const FrameSize& s) { return kHeaderBytes + s.lumaBytes(); }
inline int secondChromaOffset(const FrameSize& s) { return firstChromaOffset(s) + s.chromaPlaneBytes(); }

}  // namespace zorb::codec
