// The lattice filler's row kernel with AVX2, for processors that have it:
// the SSE2 kernel's steps on two groups at once, one in each 128-bit lane
// (every AVX2 byte shift works within a lane, as the mask spreading needs).
// Built for AVX2 function by function, so the library still loads anywhere;
// the filler only calls it after asking the processor.
#include "lattice_rows.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#define ZORB_AVX2 [[gnu::always_inline, gnu::target("avx2")]] inline

namespace zorb::codec {
namespace {

using Vec = __m256i;

// The groups at p and at p + kGroupBytes, one per lane.
ZORB_AVX2 Vec loadPair(const uint8_t* p)
{
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + kGroupBytes));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

ZORB_AVX2 void storePair(uint8_t* p, Vec v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + kGroupBytes), _mm256_extracti128_si256(v, 1));
}

ZORB_AVX2 Vec bothLanes(const uint8_t* p)
{
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// (a >> 1) + (b >> 1) in every byte: the rounded-up average less the carry
// that the two low bits make, (a | b) & 1.
ZORB_AVX2 Vec halfSum(Vec a, Vec b)
{
    return _mm256_sub_epi8(_mm256_avg_epu8(a, b), _mm256_and_si256(_mm256_or_si256(a, b), _mm256_set1_epi8(1)));
}

ZORB_AVX2 Vec absDiff(Vec a, Vec b) { return _mm256_or_si256(_mm256_subs_epu8(a, b), _mm256_subs_epu8(b, a)); }

// Per byte: `yes` where bit 7 of the mask is set, else `no`.
ZORB_AVX2 Vec select(Vec mask, Vec yes, Vec no) { return _mm256_blendv_epi8(no, yes, mask); }

// Unsigned byte comparisons through the signed one.
ZORB_AVX2 Vec flipSign(Vec v) { return _mm256_xor_si256(v, _mm256_set1_epi8(static_cast<char>(0x80))); }
ZORB_AVX2 Vec greaterUnsigned(Vec a, Vec b) { return _mm256_cmpgt_epi8(flipSign(a), flipSign(b)); }
ZORB_AVX2 Vec above128(Vec v) { return _mm256_cmpgt_epi8(flipSign(v), _mm256_setzero_si256()); }
ZORB_AVX2 Vec below128(Vec v) { return _mm256_cmpgt_epi8(v, _mm256_set1_epi8(-1)); }

// Spreads a mask set on p1 bytes only to the p0 before and the p2 after it.
// Pixels 5 and 10 of a group straddle the vector boundaries.
ZORB_AVX2 void spreadToPixel(Vec m[3])
{
    const Vec m0 = m[0], m1 = m[1], m2 = m[2];
    m[0] = _mm256_or_si256(_mm256_or_si256(m0, _mm256_slli_si256(m0, 1)),
                           _mm256_or_si256(_mm256_srli_si256(m0, 1), _mm256_slli_si256(m1, 15)));
    m[1] = _mm256_or_si256(m1, _mm256_or_si256(_mm256_slli_si256(m1, 1), _mm256_srli_si256(m1, 1)));
    m[2] = _mm256_or_si256(_mm256_or_si256(m2, _mm256_slli_si256(m2, 1)),
                           _mm256_or_si256(_mm256_srli_si256(m2, 1), _mm256_srli_si256(m1, 15)));
}

// Both choices travel in one mask: four-way in bit 7 and vertical in bit 6
// of each p1 byte, so only one mask needs spreading, and doubling it brings
// bit 6 to where the blend looks.
template <bool OddRow>
[[gnu::target("avx2")]] int fillRow(uint8_t* row, const uint8_t* up, const uint8_t* down, int from, int rowBytes)
{
    const GroupPattern& missingBytes = OddRow ? kMissingInOddRow : kMissingInEvenRow;
    Vec fourWayBit[3], verticalBit[3], missing[3];
    for (int k = 0; k < 3; ++k) {
        const Vec middle = bothLanes(kMiddleBytes.data() + 16 * k);
        fourWayBit[k] = _mm256_and_si256(middle, _mm256_set1_epi8(static_cast<char>(0x80)));
        verticalBit[k] = _mm256_and_si256(middle, _mm256_set1_epi8(0x40));
        missing[k] = bothLanes(missingBytes.data() + 16 * k);
    }
    int g = from;
    for (; g + 2 * kGroupBytes <= rowBytes; g += 2 * kGroupBytes) {
        // Each group's three vectors and one either side, of which the
        // neighbours 3 bytes to the left and right are cut.
        Vec choice[3], horizontal[3], vertical[3], original[5];
#pragma GCC unroll 5
        for (int k = 0; k < 5; ++k)
            original[k] = loadPair(row + g + 16 * (k - 1));
#pragma GCC unroll 3
        for (int k = 0; k < 3; ++k) {
            const int at = g + 16 * k;
            const Vec l = _mm256_alignr_epi8(original[k + 1], original[k], 13);
            const Vec r = _mm256_alignr_epi8(original[k + 2], original[k + 1], 3);
            const Vec u = loadPair(up + at);
            const Vec d = loadPair(down + at);
            horizontal[k] = halfSum(l, r);
            vertical[k] = halfSum(u, d);
            const Vec dh = absDiff(l, r);
            const Vec dv = absDiff(d, u);
            const Vec four = OddRow ? _mm256_and_si256(above128(dh), above128(dv)) : below128(absDiff(dh, dv));
            choice[k] = _mm256_or_si256(_mm256_and_si256(four, fourWayBit[k]),
                                        _mm256_and_si256(greaterUnsigned(dh, dv), verticalBit[k]));
        }
        spreadToPixel(choice);
#pragma GCC unroll 3
        for (int k = 0; k < 3; ++k) {
            const Vec fourWay = halfSum(vertical[k], horizontal[k]);
            const Vec useVertical = _mm256_add_epi8(choice[k], choice[k]);
            const Vec filled = select(choice[k], fourWay, select(useVertical, vertical[k], horizontal[k]));
            storePair(row + g + 16 * k, select(missing[k], filled, original[k + 1]));
        }
    }
    return g;
}

}  // namespace

int fillOddRowAvx2(uint8_t* row, const uint8_t* up, const uint8_t* down, int from, int rowBytes)
{
    return fillRow<true>(row, up, down, from, rowBytes);
}

int fillEvenRowAvx2(uint8_t* row, const uint8_t* up, const uint8_t* down, int from, int rowBytes)
{
    return fillRow<false>(row, up, down, from, rowBytes);
}

}  // namespace zorb::codec
#endif
