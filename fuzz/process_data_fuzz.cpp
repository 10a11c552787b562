// Feeds whatever a peer might send to the message sorter, with the playback
// engine running and no drawing target. The input is the whole message; the
// payload buffer is exactly as large as its capacity, so a copy beyond it, a
// read beyond the message, or a decode beyond a picture block is caught by
// the address sanitizer.
#include "zrbeng21.h"

#include <cstdlib>
#include <vector>

namespace {

bool started()
{
    ZORBInitialize(0);
    return ZORBInitPlaybackEngine(nullptr, nullptr) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool running = started();
    if (!running)
        std::abort();
    // Both the program's capacity and a small one, so that limiting is fuzzed too.
    const int32_t capacity = size % 2 ? 29000 : 64;
    std::vector<uint8_t> payload(static_cast<size_t>(capacity));
    int16_t kind = -1;
    const int32_t result = ZORBProcessData(data, static_cast<int32_t>(size), payload.data(), capacity, &kind);
    if (kind < 0 || kind > 7)
        std::abort();
    const size_t present = size > 8 ? size - 8 : 0;  // payload bytes behind tag and length
    if (kind >= 2 && (result < 0 || result > capacity || static_cast<size_t>(result) > present))
        std::abort();  // more copied than the buffer or the message holds
    if (kind == 1
        && !(result == -1 || result == -2 || result == -3 || result == 80 || result == 160 || result == 320
             || result == 640))
        std::abort();
    ZORBFlushEvents();  // keep room in the queue so every picture is decoded
    return 0;
}
