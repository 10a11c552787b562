// Frame deltas: the change map between two coded frames, and applying it.
#include "delta_plain.h"
#include "frame_format.h"
#include "zrbeng21.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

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
};

// Chroma bytes change when they move by eight times the threshold; the
// limit is clamped to 0..256: 0 means always changed, 256 never.
struct ChromaChange {
    int limit;
    explicit ChromaChange(int threshold) : limit(std::clamp(8 * threshold, 0, 256)) {}
    bool operator()(uint8_t a, uint8_t b) const { return absDiff(a, b) >= limit; }
};

// Luma section length of a frame with this size code. A size code without
// dimensions treats the whole body as luma: its bytes are then compared
// sample by sample, the finer of the two tests.
int32_t lumaSectionLength(uint8_t sizeCode, int32_t bodyLength)
{
    const auto size = zorbi::engine::frameSizeOf(sizeCode);
    return std::min(size ? size->lumaBytes() : bodyLength, bodyLength);
}

// The byte-by-byte delta of positions [begin, end) with `changed(a, b)`
// deciding each byte. `run` is the number of unchanged bytes just written
// before `begin`, carried on so that a stretch continues across calls.
// Returns the number of changed bytes.
template <typename Changed>
int32_t deltaBytes(const uint8_t* prev, const uint8_t* next, int32_t begin, int32_t end, Changed changed,
                   uint8_t* delta, int32_t& run)
{
    int32_t count = 0;
    for (int32_t j = begin; j < end; ++j) {
        const uint8_t b = next[j];
        if (!changed(prev[j], b)) {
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

#if defined(__SSE2__)

// Blocks of 16 bytes are compared with SSE2 and turned into a 16-bit mask of
// changed bytes; the delta of a block is then written from the mask in one
// store. Written out in intrinsics rather than left to the compiler: built as
// a generic vector loop, GCC at -O3 peeled the broadcast of the limit into 16
// single-byte inserts through the stack inside every block's test, each a
// failed store forwarding, and the delta ran 30 times slower than at -O2.
constexpr int32_t kBlock = 16;

__m128i absDiff(__m128i a, __m128i b)
{
    return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
}

// 0xFF where d >= limit (unsigned).
__m128i atLeast(__m128i d, __m128i limit)
{
    return _mm_cmpeq_epi8(_mm_max_epu8(d, limit), d);
}

struct LumaBlocks {
    __m128i limit, lowNibble = _mm_set1_epi8(0x0F);
    explicit LumaBlocks(const LumaChange& c) : limit(_mm_set1_epi8(static_cast<char>(c.limit))) {}
    uint32_t changedMask(__m128i a, __m128i b) const
    {
        const __m128i high =
            absDiff(_mm_and_si128(_mm_srli_epi16(a, 4), lowNibble), _mm_and_si128(_mm_srli_epi16(b, 4), lowNibble));
        const __m128i low = absDiff(_mm_and_si128(a, lowNibble), _mm_and_si128(b, lowNibble));
        return static_cast<uint32_t>(_mm_movemask_epi8(atLeast(_mm_max_epu8(high, low), limit)));
    }
};

struct ChromaBlocks {
    __m128i limit;
    bool never;
    explicit ChromaBlocks(const ChromaChange& c)
        : limit(_mm_set1_epi8(static_cast<char>(std::min(c.limit, 255)))),
          never(c.limit > 255)
    {
    }
    uint32_t changedMask(__m128i a, __m128i b) const
    {
        return never ? 0 : static_cast<uint32_t>(_mm_movemask_epi8(atLeast(absDiff(a, b), limit)));
    }
};

// The bytes a block's delta carries as new values: its changed bytes and
// every unchanged stretch of one or two bytes that a change ends. Bit p + 3
// of the masks stands for byte p of the block, bits 0..2 for the three bytes
// before it, of which `run` (the unchanged bytes before the block; 0 at the
// start of the body, which ends a stretch as a change does) sets the one
// that ended the last stretch. A stretch still open at the block's end is
// settled by the next block through `run`. In the result, bits 1 and 2 are
// the two bytes before the block, which may now have to carry new values.
[[gnu::always_inline]] inline uint32_t writtenBytes(uint32_t changed, int32_t run)
{
    const uint32_t before = run == 0 ? 4u : run == 1 ? 2u : run == 2 ? 1u : 0u;
    const uint32_t t = before | changed << 3;
    const uint32_t u = ~t & 0x7FFFFu;
    const uint32_t between = (t << 1) & (t >> 1);                // a stretch of one
    const uint32_t firstOfTwo = (t << 1) & (u >> 1) & (t >> 2);  // a stretch of two
    const uint32_t secondOfTwo = (t << 2) & (u << 1) & (t >> 1);
    return (u & (between | firstOfTwo | secondOfTwo)) | changed << 3;
}

// 0xFF on byte i where bit i of `mask` is set.
__m128i bytesOf(uint32_t mask)
{
    const __m128i bits = _mm_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
    const __m128i spread = _mm_set_epi64x(static_cast<long long>((mask >> 8 & 0xFF) * 0x0101010101010101ull),
                                          static_cast<long long>((mask & 0xFF) * 0x0101010101010101ull));
    return _mm_cmpeq_epi8(_mm_and_si128(spread, bits), bits);
}

// The delta of positions [begin, end) in blocks, the rest byte by byte.
template <typename Changed, typename Blocks>
int32_t deltaSection(const uint8_t* prev, const uint8_t* next, int32_t begin, int32_t end, Changed changed,
                     uint8_t* delta, int32_t& run)
{
    const Blocks blocks(changed);
    const __m128i one = _mm_set1_epi8(1);
    int32_t count = 0;
    int32_t j = begin;
    for (; end - j >= kBlock; j += kBlock) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(next + j));
        const uint32_t c = blocks.changedMask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + j)), b);
        __m128i* out = reinterpret_cast<__m128i*>(delta + j);
        if (c == 0) {
            _mm_storeu_si128(out, _mm_setzero_si128());
            run += kBlock;
            continue;
        }
        const uint32_t written = writtenBytes(c, run);
        if (written & 2u)
            delta[j - 2] = marked(next[j - 2]);
        if (written & 4u)
            delta[j - 1] = marked(next[j - 1]);
        _mm_storeu_si128(out, _mm_and_si128(bytesOf(written >> 3), _mm_max_epu8(b, one)));
        count += __builtin_popcount(c);
        run = __builtin_clz(c) - 16;
    }
    return count + deltaBytes(prev, next, j, end, changed, delta, run);
}

#endif

}  // namespace

namespace zorbi::engine {

int32_t deltaFramePlain(const uint8_t* prev, const uint8_t* next, int32_t length, int16_t threshold, uint8_t* delta)
{
    std::copy_n(next, std::clamp(length, 0, kHeaderBytes), delta);
    if (length <= kHeaderBytes)
        return 0;
    const int32_t lumaEnd = kHeaderBytes + lumaSectionLength(next[1], length - kHeaderBytes);
    int32_t run = 0;
    const int32_t count = deltaBytes(prev, next, kHeaderBytes, lumaEnd, LumaChange(threshold), delta, run);
    return count + deltaBytes(prev, next, lumaEnd, length, ChromaChange(threshold), delta, run);
}

}  // namespace zorbi::engine

extern "C" {

ZORB_API int32_t ZORBDeltaFrame(const uint8_t* prev, const uint8_t* next, int32_t length, int16_t threshold,
                                uint8_t* delta)
{
#if defined(__SSE2__)
    using zorbi::engine::kHeaderBytes;
    std::copy_n(next, std::clamp(length, 0, kHeaderBytes), delta);
    if (length <= kHeaderBytes)
        return 0;
    const int32_t lumaEnd = kHeaderBytes + lumaSectionLength(next[1], length - kHeaderBytes);
    int32_t run = 0;
    const int32_t count =
        deltaSection<LumaChange, LumaBlocks>(prev, next, kHeaderBytes, lumaEnd, LumaChange(threshold), delta, run);
    return count
           + deltaSection<ChromaChange, ChromaBlocks>(prev, next, lumaEnd, length, ChromaChange(threshold), delta, run);
#else
    return zorbi::engine::deltaFramePlain(prev, next, length, threshold, delta);
#endif
}

// A delta byte 0 keeps the previous byte, 1 gives 0, any other is the new
// byte. Each block is read whole before it is written, so the destination may
// be the previous frame's own buffer.
ZORB_API int32_t ZORBApplyDelta(const uint8_t* prev, const uint8_t* delta, int32_t length, uint8_t* dst)
{
    std::copy_n(delta, std::clamp(length, 0, zorbi::engine::kHeaderBytes), dst);
    int32_t j = zorbi::engine::kHeaderBytes;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1);
    for (; length - j >= kBlock; j += kBlock) {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(delta + j));
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + j));
        const __m128i keep = _mm_cmpeq_epi8(d, zero);
        const __m128i marker = _mm_or_si128(keep, _mm_cmpeq_epi8(d, one));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + j),
                         _mm_or_si128(_mm_and_si128(keep, p), _mm_andnot_si128(marker, d)));
    }
#endif
    for (; j < length; ++j)
        dst[j] = delta[j] == 0 ? prev[j] : (delta[j] == 1 ? 0 : delta[j]);
    return 0;
}

}  // extern "C"
