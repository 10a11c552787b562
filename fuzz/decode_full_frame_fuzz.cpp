// Unpacking a byte-run packed full frame from a peer.
#include "unpacker_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::unpackOnce(data, size, ZORBEncodeFullFrame, ZORBDecodeFullFrame);
    return 0;
}
