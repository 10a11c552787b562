// Resampling a bottom-up BGR24 picture into top-down RGB32 rows.
#pragma once

#include <cstdint>

namespace zorbi::engine {

// Scales the srcW x srcH picture (rows of 3 * srcW bytes, bottom row first,
// blue first) to w x h pixels 0xFFRRGGBB written at `dst`, rows `stride`
// pixels apart: area average when shrinking, bilinear between pixel centres
// when enlarging, each axis on its own. All sizes are positive. Throws
// std::bad_alloc when its filter tables cannot be allocated.
void scalePicture(const uint8_t* picture, int srcW, int srcH, uint32_t* dst, int stride, int w, int h);

// The same scaling in two passes, a source row across into 16-bit lanes, then
// the lanes down, at any sizes: what scalePicture runs except at the same size
// and at exactly twice it, and the reference those one-pass forms agree with.
void scalePictureSeparable(const uint8_t* picture, int srcW, int srcH, uint32_t* dst, int stride, int w, int h);

}  // namespace zorbi::engine
