// Unpacking a zero-run packed delta frame from a peer.
#include "unpacker_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::unpackOnce(data, size, ZORBEncodeDeltaFrame, ZORBDecodeDeltaFrame);
    return 0;
}
