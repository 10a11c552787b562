// The frame delta computed byte by byte, without the block shortcut of
// ZORBDeltaFrame; the two must give identical bytes.
#pragma once

#include <cstdint>

namespace zorbi::engine {

int32_t deltaFramePlain(const uint8_t* prev, const uint8_t* next, int32_t length, int16_t threshold, uint8_t* delta);

}  // namespace zorbi::engine
