// The two packers with their literals scanned byte by byte, without the
// vector search of ZORBEncodeDeltaFrame and ZORBEncodeFullFrame; each must
// give the very same bytes as its exported form.
#pragma once

#include <cstdint>

namespace zorbi::engine {

int32_t packZeroRunsPlain(int32_t length, const uint8_t* in, int32_t* packedLength, uint8_t* out);
int32_t packByteRunsPlain(int32_t length, const uint8_t* in, int32_t* packedLength, uint8_t* out);

}  // namespace zorbi::engine
