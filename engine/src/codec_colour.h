// The colour coder: a bottom-up 24-bit picture into a colour frame, as an
// SSE2 kernel and as the plain reference it must match byte for byte.
#pragma once

#include "frame_format.h"

#include <cstdint>

namespace zorbi::engine::codec {

// Both write the whole colour frame (header included) and return its length.
int32_t codeColourPlain(const uint8_t* src, uint8_t* dst, int16_t sizeCode, const FrameSize& size);
int32_t codeColourFast(const uint8_t* src, uint8_t* dst, int16_t sizeCode, const FrameSize& size);

}  // namespace zorbi::engine::codec
