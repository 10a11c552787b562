// Frame deltas: the change map between two coded frames, and applying it.
#include "frame_format.h"
#include "zrbeng21.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The delta frame's marker for a new byte: 0 is reserved for "unchanged",
// so a new 0 travels as 1.
constexpr uint8_t marked(uint8_t b) { return b == 0 ? 1 : b; }

// Luma section length of a frame with this size code. A size code without
// dimensions treats the whole body as luma: its bytes are then compared
// sample by sample, the finer of the two tests.
int32_t lumaSectionLength(uint8_t sizeCode, int32_t bodyLength)
{
    const auto size = zorb::frameSizeOf(sizeCode);
    return size ? size->lumaBytes() : bodyLength;
}

// Writes the delta body for positions [begin, end) with `changed(a, b)`
// deciding each byte. `run` is the number of unchanged bytes just written
// before `begin`; the updated count is returned so that the next section
// continues the same stretch.
template <typename Changed>
int32_t deltaSection(const uint8_t* prev, const uint8_t* next, int32_t begin, int32_t end, Changed changed,
                     uint8_t* delta, int32_t& run)
{
    int32_t count = 0;
    for (int32_t j = begin; j < end; ++j) {
        const uint8_t a = prev[j];
        const uint8_t b = next[j];
        if (!changed(a, b)) {
            delta[j] = 0;
            ++run;
            continue;
        }
        // A stretch of one or two unchanged bytes between changes is sent as
        // new values, so every zero stretch in the delta is long enough for a
        // zero run of the packing.
        if (run == 1 || run == 2)
            for (int32_t i = j - run; i < j; ++i)
                delta[i] = marked(next[i]);
        delta[j] = marked(b);
        ++count;
        run = 0;
    }
    return count;
}

}  // namespace

extern "C" {

ZORB_API int32_t ZORBDeltaFrame(const uint8_t* prev, const uint8_t* next, int32_t length, int16_t threshold,
                                uint8_t* delta)
{
    std::copy_n(next, std::clamp(length, 0, zorb::kHeaderBytes), delta);
    if (length <= zorb::kHeaderBytes)
        return 0;

    const int32_t body = length - zorb::kHeaderBytes;
    const int32_t luma = std::min(lumaSectionLength(next[1], body), body);
    const int lumaThreshold = threshold;
    const int chromaThreshold = 8 * threshold;

    const auto lumaChanged = [lumaThreshold](uint8_t a, uint8_t b) {
        return std::abs((a >> 4) - (b >> 4)) >= lumaThreshold || std::abs((a & 15) - (b & 15)) >= lumaThreshold;
    };
    const auto chromaChanged = [chromaThreshold](uint8_t a, uint8_t b) { return std::abs(a - b) >= chromaThreshold; };

    // Body position j sits at byte j + 2 of each frame.
    const uint8_t* prevBody = prev + zorb::kHeaderBytes;
    const uint8_t* nextBody = next + zorb::kHeaderBytes;
    uint8_t* deltaBody = delta + zorb::kHeaderBytes;
    int32_t run = 0;
    int32_t count = deltaSection(prevBody, nextBody, 0, luma, lumaChanged, deltaBody, run);
    count += deltaSection(prevBody, nextBody, luma, body, chromaChanged, deltaBody, run);
    return count;
}

ZORB_API int32_t ZORBApplyDelta(const uint8_t* prev, const uint8_t* delta, int32_t length, uint8_t* dst)
{
    std::copy_n(delta, std::clamp(length, 0, zorb::kHeaderBytes), dst);
    // Element by element, so the destination may be the previous frame itself.
    for (int32_t j = zorb::kHeaderBytes; j < length; ++j) {
        const uint8_t d = delta[j];
        dst[j] = d == 0 ? prev[j] : (d == 1 ? 0 : d);
    }
    return 0;
}

}  // extern "C"
