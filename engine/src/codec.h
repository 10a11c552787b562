// The engine's coders (called by the capture frame converter) and decoder.
#pragma once

#include <cstdint>

namespace zorbi::engine {

// Codes `src` into `dst` by the compression type `type`: colour reads a
// bottom-up 24-bit frame, grey (or its alias) a grey sample frame (one byte
// 0..15 per pixel). `sizeCode` is 2 or 5. Returns the coded length, 0 (and
// nothing written) for a type without a coder.
int32_t codeFrame(const uint8_t* src, uint8_t* dst, int16_t sizeCode, int16_t type);

// Codes a planar YUV9 capture (luma plane, then V and U planes, each top row
// first) into a colour frame. Returns the coded length.
int32_t codePlanarFrame(const uint8_t* yuv9, uint8_t* dst, int16_t sizeCode);

namespace codec {

// ZORBUnCompressFrame, with its planar AVX2 form allowed or not: both must
// give the same bytes, which the tests compare.
int32_t decodeFrame(const uint8_t* frame, int16_t* width, int16_t* height, uint8_t* picture, bool allowPlanar);

}  // namespace codec

}  // namespace zorbi::engine
