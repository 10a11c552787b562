// Frame deltas: the change map between two coded frames, and applying it.
#include "delta_plain.h"
#include "frame_format.h"
#include "zrbeng21.h"

#include <algorithm>
#include <cstring>

namespace {

// Bytes examined together: a stretch with no change at all is written as
// zeros in one go, which is the usual case between two video frames.
constexpr int32_t kBlock = 16;

// One block as a vector of bytes (the compiler's portable vector extension).
using Lanes = uint8_t __attribute__((vector_size(kBlock)));

Lanes load(const uint8_t* p)
{
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

Lanes broadcast(uint8_t value)
{
    Lanes v;
    for (int i = 0; i < kBlock; ++i)
        v[i] = value;
    return v;
}

bool anyLaneSet(Lanes v)
{
    uint64_t words[kBlock / 8];
    std::memcpy(words, &v, sizeof words);
    uint64_t any = 0;
    for (uint64_t w : words)
        any |= w;
    return any != 0;
}

// |a - b| lane by lane: the larger minus the smaller.
Lanes absDiff(Lanes a, Lanes b)
{
    const Lanes swap = (a ^ b) & reinterpret_cast<Lanes>(a < b);
    return (a ^ swap) - (b ^ swap);
}

// The delta frame's marker for a new byte: 0 is reserved for "unchanged",
// so a new 0 travels as 1.
constexpr uint8_t marked(uint8_t b)
{
    return b == 0 ? 1 : b;
}

constexpr uint8_t absDiff(uint8_t a, uint8_t b)
{
    return a > b ? a - b : b - a;
}

// Luma bytes hold two 4-bit samples; either one moving by the threshold
// changes the byte. The limit is clamped to 0..16: 0 means always changed,
// 16 never.
struct LumaChange {
    uint8_t limit;
    explicit LumaChange(int threshold) : limit(static_cast<uint8_t>(std::clamp(threshold, 0, 16))) {}
    bool operator()(uint8_t a, uint8_t b) const
    {
        return absDiff(a >> 4, b >> 4) >= limit || absDiff(a & 15, b & 15) >= limit;
    }
    bool anyIn(const uint8_t* prev, const uint8_t* next) const
    {
        const Lanes a = load(prev);
        const Lanes b = load(next);
        const Lanes low = broadcast(15);
        const Lanes l = broadcast(limit);
        return anyLaneSet(reinterpret_cast<Lanes>(absDiff(a >> 4, b >> 4) >= l)
                          | reinterpret_cast<Lanes>(absDiff(a & low, b & low) >= l));
    }
};

// Chroma bytes change when they move by eight times the threshold; the
// limit is clamped to 0..256: 0 means always changed, 256 never.
struct ChromaChange {
    int limit;
    explicit ChromaChange(int threshold) : limit(std::clamp(8 * threshold, 0, 256)) {}
    bool operator()(uint8_t a, uint8_t b) const { return absDiff(a, b) >= limit; }
    bool anyIn(const uint8_t* prev, const uint8_t* next) const
    {
        if (limit > 255)
            return false;
        return anyLaneSet(
            reinterpret_cast<Lanes>(absDiff(load(prev), load(next)) >= broadcast(static_cast<uint8_t>(limit))));
    }
};

// Luma section length of a frame with this size code. A size code without
// dimensions treats the whole body as luma: its bytes are then compared
// sample by sample, the finer of the two tests.
int32_t lumaSectionLength(uint8_t sizeCode, int32_t bodyLength)
{
    const auto size = zorbi::engine::frameSizeOf(sizeCode);
    return std::min(size ? size->lumaBytes() : bodyLength, bodyLength);
}

// Writes the delta body for positions [begin, end) with `changed(a, b)`
// deciding each byte. `run` is the number of unchanged bytes just written
// before `begin`; it is carried on so the next section continues the same
// stretch. Returns the number of changed bytes.
template <typename Changed>
int32_t deltaSection(const uint8_t* prev, const uint8_t* next, int32_t begin, int32_t end, Changed changed,
                     uint8_t* delta, int32_t& run)
{
    int32_t count = 0;
    int32_t j = begin;
    while (j < end) {
        if (end - j >= kBlock && !changed.anyIn(prev + j, next + j)) {
            std::memset(delta + j, 0, kBlock);
            run += kBlock;
            j += kBlock;
            continue;
        }
        for (const int32_t stop = std::min(end, j + kBlock); j < stop; ++j) {
            const uint8_t b = next[j];
            if (!changed(prev[j], b)) {
                delta[j] = 0;
                ++run;
                continue;
            }
            // A stretch of one or two unchanged bytes between changes is sent
            // as new values, so every zero stretch in the delta is long
            // enough for a zero run of the packing.
            if (run == 1 || run == 2)
                for (int32_t i = j - run; i < j; ++i)
                    delta[i] = marked(next[i]);
            delta[j] = marked(b);
            ++count;
            run = 0;
        }
    }
    return count;
}

}  // namespace

namespace zorbi::engine {

int32_t deltaFramePlain(const uint8_t* prev, const uint8_t* next, int32_t length, int16_t threshold, uint8_t* delta)
{
    std::copy_n(next, std::clamp(length, 0, kHeaderBytes), delta);
    if (length <= kHeaderBytes)
        return 0;
    const int32_t body = length - kHeaderBytes;
    const int32_t luma = lumaSectionLength(next[1], body);
    const LumaChange lumaChanged(threshold);
    const ChromaChange chromaChanged(threshold);
    int32_t count = 0;
    int32_t run = 0;
    for (int32_t j = kHeaderBytes; j < length; ++j) {
        const uint8_t b = next[j];
        const bool changed = j - kHeaderBytes < luma ? lumaChanged(prev[j], b) : chromaChanged(prev[j], b);
        if (!changed) {
            delta[j] = 0;
            ++run;
            continue;
        }
        if (run == 1 || run == 2)
            for (int32_t i = j - run; i < j; ++i)
                delta[i] = marked(next[i]);
        delta[j] = marked(b);
        ++count;
        run = 0;
    }
    return count;
}

}  // namespace zorbi::engine

extern "C" {

ZORB_API int32_t ZORBDeltaFrame(const uint8_t* prev, const uint8_t* next, int32_t length, int16_t threshold,
                                uint8_t* delta)
{
    std::copy_n(next, std::clamp(length, 0, zorbi::engine::kHeaderBytes), delta);
    if (length <= zorbi::engine::kHeaderBytes)
        return 0;
    const int32_t lumaEnd =
        zorbi::engine::kHeaderBytes + lumaSectionLength(next[1], length - zorbi::engine::kHeaderBytes);
    int32_t run = 0;
    int32_t count = deltaSection(prev, next, zorbi::engine::kHeaderBytes, lumaEnd, LumaChange(threshold), delta, run);
    count += deltaSection(prev, next, lumaEnd, length, ChromaChange(threshold), delta, run);
    return count;
}

ZORB_API int32_t ZORBApplyDelta(const uint8_t* prev, const uint8_t* delta, int32_t length, uint8_t* dst)
{
    std::copy_n(delta, std::clamp(length, 0, zorbi::engine::kHeaderBytes), dst);
    const auto take = [](uint8_t d, uint8_t p) -> uint8_t { return d == 0 ? p : (d == 1 ? 0 : d); };
    int32_t j = zorbi::engine::kHeaderBytes;
    // Each block is read whole before it is written, so the destination may
    // be the previous frame's own buffer.
    for (; j + kBlock <= length; j += kBlock) {
        uint8_t block[kBlock];
        for (int32_t i = 0; i < kBlock; ++i)
            block[i] = take(delta[j + i], prev[j + i]);
        std::memcpy(dst + j, block, kBlock);
    }
    for (; j < length; ++j)
        dst[j] = take(delta[j], prev[j]);
    return 0;
}

}  // extern "C"
