// The colour coder. Each block gives four luma bytes from its eight lattice
// pixels and two chroma bytes from its pixels (0, 0) and (1, 1); see
// codec_tables.h for the weights.
#include "codec_colour.h"
#include "codec_tables.h"
#include "coded_frame_layout.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zorbi::engine::codec {
namespace {

int32_t lumaOf(const uint8_t* px)
{
    return (kLumaP0[px[0]] + kLumaP1[px[1]] + kLumaP2[px[2]]) >> 16;  // 0..219
}

// Chroma from the sum of two pixels; the shift is arithmetic and the result
// is kept modulo 256.
uint8_t chromaOf(const ColourTable& w0, const ColourTable& w1, const ColourTable& w2, const uint8_t* p,
                 const uint8_t* q)
{
    const int32_t sum = w0[p[0]] + w0[q[0]] + w1[p[1]] + w1[q[1]] + w2[p[2]] + w2[q[2]];
    return static_cast<uint8_t>((sum >> 16) + 128);
}

// The four rows of a block row and the block's first byte in each.
struct BlockRows {
    const uint8_t* r0;
    const uint8_t* r1;
    const uint8_t* r2;
    const uint8_t* r3;
};

struct Outputs {
    uint8_t* luma;
    uint8_t* first;
    uint8_t* second;
};

// One block at byte x of its rows.
void codeBlock(const BlockRows& r, int x, Outputs& out)
{
    out.luma[0] = lumaByte(lumaOf(r.r0 + x), lumaOf(r.r1 + x + 3));
    out.luma[1] = lumaByte(lumaOf(r.r0 + x + 6), lumaOf(r.r1 + x + 9));
    out.luma[2] = lumaByte(lumaOf(r.r2 + x), lumaOf(r.r3 + x + 3));
    out.luma[3] = lumaByte(lumaOf(r.r2 + x + 6), lumaOf(r.r3 + x + 9));
    *out.first++ = chromaOf(kFirstChromaP0, kFirstChromaP1, kFirstChromaP2, r.r0 + x, r.r1 + x + 3);
    *out.second++ = chromaOf(kSecondChromaP0, kSecondChromaP1, kSecondChromaP2, r.r0 + x, r.r1 + x + 3);
    out.luma += kLumaBytesPerBlock;
}

// Codes every block in body order: the blocks of a row `step` at a time
// with codeStep(rows, x) while whole steps remain, the rest with codeOne.
template <typename Step, typename One>
void forEachBlock(const uint8_t* src, const FrameSize& size, int step, Step&& codeStep, One&& codeOne)
{
    const int rowBytes = 3 * size.width;
    const int blockBytes = 3 * kBlock;
    for (int y = 0; y < size.height; y += kBlock) {
        const uint8_t* r0 = src + y * rowBytes;
        const BlockRows rows{r0, r0 + rowBytes, r0 + 2 * rowBytes, r0 + 3 * rowBytes};
        // The step reads a byte past each lattice pixel: in the picture's
        // last block that byte lies past the picture, so that block goes alone.
        const int stepEnd = y + kBlock < size.height ? rowBytes : rowBytes - blockBytes;
        int x = 0;
        for (; stepEnd - x >= step * blockBytes; x += step * blockBytes)
            codeStep(rows, x);
        for (; x < rowBytes; x += blockBytes)
            codeOne(rows, x);
    }
}

Outputs outputsOf(uint8_t* dst, const FrameSize& size)
{
    return {dst + kLumaOffset, dst + firstChromaOffset(size), dst + secondChromaOffset(size)};
}

#if defined(__SSE2__)

// Four pixels of a row pair, one per 32-bit lane (p0, p1, p2 and the next
// pixel's p0, which is weighted 0).
__m128i onePixel(const uint8_t* p)
{
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return _mm_cvtsi32_si128(v);
}

// Built in registers: going through memory, the wide load would wait for
// the four narrow stores to retire.
__m128i fourPixels(const uint8_t* a, const uint8_t* b, const uint8_t* c, const uint8_t* d)
{
    return _mm_unpacklo_epi64(_mm_unpacklo_epi32(onePixel(a), onePixel(b)),
                              _mm_unpacklo_epi32(onePixel(c), onePixel(d)));
}

// Adds each pair of neighbouring 32-bit lanes of a and b:
// (a0 + a1, a2 + a3, b0 + b1, b2 + b3).
__m128i addPairs(__m128i a, __m128i b)
{
    const __m128 fa = _mm_castsi128_ps(a), fb = _mm_castsi128_ps(b);
    return _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0))),
                         _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1))));
}

struct Sse2Coder {
    // Luma weights for (p0, p1, p2, next) in 16-bit lanes. The weight of p1,
    // 33039, does not fit a signed 16-bit lane: it is taken as 33039 - 65536
    // and p1 * 65536 added back, which is p1 where the lanes are read as 32-bit.
    const __m128i lumaWeights = _mm_setr_epi16(16829, 33039 - 65536, 6416, 0, 16829, 33039 - 65536, 6416, 0);
    const __m128i p1High = _mm_setr_epi32(static_cast<int>(0xFFFF0000u), 0, static_cast<int>(0xFFFF0000u), 0);
    const __m128i firstWeights = _mm_setr_epi16(-4853, -9530, 14383, 0, -4853, -9530, 14383, 0);
    const __m128i secondWeights = _mm_setr_epi16(14386, -12046, -2340, 0, 14386, -12046, -2340, 0);
    const __m128i zero = _mm_setzero_si128();
    const __m128i topNibble = _mm_set1_epi32(0xF0);
    const __m128i byteMask = _mm_set1_epi32(0xFF);
    const __m128i chromaOffset = _mm_set1_epi32(128);

    // Two pixels in 16-bit lanes: the two halves of the luma sums of each.
    __m128i lumaHalves(__m128i pixels) const
    {
        return _mm_add_epi32(_mm_madd_epi16(pixels, lumaWeights), _mm_and_si128(pixels, p1High));
    }

    // The luma of four pixels (one per lane) as 32-bit values.
    __m128i luma(__m128i four) const
    {
        const __m128i sums =
            addPairs(lumaHalves(_mm_unpacklo_epi8(four, zero)), lumaHalves(_mm_unpackhi_epi8(four, zero)));
        return _mm_srli_epi32(sums, 16);
    }

    // A block's four luma bytes in the low byte of each 32-bit lane, from
    // the luma of its pixels in lattice order (high, low, high, low, ...).
    __m128i lumaBytes(__m128i evenRows, __m128i oddRows) const
    {
        const __m128i pairs = _mm_packs_epi32(luma(evenRows), luma(oddRows));  // high | low << 16
        return _mm_or_si128(_mm_and_si128(pairs, topNibble), _mm_srli_epi32(pairs, 20));
    }

    // p + q of a block's pixels (0, 0) and (1, 1), the first two lanes.
    __m128i chromaSum(__m128i four) const
    {
        const __m128i pq = _mm_unpacklo_epi8(four, zero);
        return _mm_add_epi16(pq, _mm_srli_si128(pq, 8));
    }

    // Two neighbouring blocks at x and x + 12.
    void codeTwo(const BlockRows& r, int x, Outputs& out) const
    {
        const int y = x + 3 * kBlock;
        const __m128i a0 = fourPixels(r.r0 + x, r.r1 + x + 3, r.r0 + x + 6, r.r1 + x + 9);
        const __m128i a1 = fourPixels(r.r2 + x, r.r3 + x + 3, r.r2 + x + 6, r.r3 + x + 9);
        const __m128i b0 = fourPixels(r.r0 + y, r.r1 + y + 3, r.r0 + y + 6, r.r1 + y + 9);
        const __m128i b1 = fourPixels(r.r2 + y, r.r3 + y + 3, r.r2 + y + 6, r.r3 + y + 9);
        const __m128i luma16 = _mm_packs_epi32(lumaBytes(a0, a1), lumaBytes(b0, b1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out.luma), _mm_packus_epi16(luma16, luma16));
        out.luma += 2 * kLumaBytesPerBlock;

        const __m128i sums = _mm_unpacklo_epi64(chromaSum(a0), chromaSum(b0));
        const __m128i chroma = addPairs(_mm_madd_epi16(sums, firstWeights), _mm_madd_epi16(sums, secondWeights));
        const __m128i bytes = _mm_and_si128(_mm_add_epi32(_mm_srai_epi32(chroma, 16), chromaOffset), byteMask);
        const __m128i packed = _mm_packs_epi32(bytes, bytes);
        const auto four = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(packed, packed)));
        out.first[0] = static_cast<uint8_t>(four);
        out.first[1] = static_cast<uint8_t>(four >> 8);
        out.second[0] = static_cast<uint8_t>(four >> 16);
        out.second[1] = static_cast<uint8_t>(four >> 24);
        out.first += 2;
        out.second += 2;
    }
};

#endif

}  // namespace

int32_t codeColourPlain(const uint8_t* src, uint8_t* dst, int16_t sizeCode, const FrameSize& size)
{
    writeHeader(dst, kColourFrame, sizeCode);
    Outputs out = outputsOf(dst, size);
    const auto one = [&](const BlockRows& r, int x) { codeBlock(r, x, out); };
    forEachBlock(src, size, 1, one, one);
    return size.colourFrameBytes();
}

int32_t codeColourFast(const uint8_t* src, uint8_t* dst, int16_t sizeCode, const FrameSize& size)
{
#if defined(__SSE2__)
    writeHeader(dst, kColourFrame, sizeCode);
    Outputs out = outputsOf(dst, size);
    const Sse2Coder coder;
    forEachBlock(
        src, size, 2, [&](const BlockRows& r, int x) { coder.codeTwo(r, x, out); },
        [&](const BlockRows& r, int x) { codeBlock(r, x, out); });
    return size.colourFrameBytes();
#else
    return codeColourPlain(src, dst, sizeCode, size);
#endif
}

}  // namespace zorbi::engine::codec
