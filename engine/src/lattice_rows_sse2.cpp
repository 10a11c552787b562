// The lattice filler's row kernel with SSE2: one group of 16 pixels in three
// 16-byte vectors.
#include "lattice_rows.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace zorbi::engine::codec {
namespace {

using Vec = __m128i;

[[gnu::always_inline]] inline Vec load(const uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const Vec*>(p));
}
[[gnu::always_inline]] inline void store(uint8_t* p, Vec v)
{
    _mm_storeu_si128(reinterpret_cast<Vec*>(p), v);
}

// (a >> 1) + (b >> 1) in every byte: the rounded-up average less the carry
// that the two low bits make, (a | b) & 1.
[[gnu::always_inline]] inline Vec halfSum(Vec a, Vec b)
{
    return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_or_si128(a, b), _mm_set1_epi8(1)));
}

[[gnu::always_inline]] inline Vec absDiff(Vec a, Vec b)
{
    return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
}

[[gnu::always_inline]] inline Vec select(Vec mask, Vec yes, Vec no)
{
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// Unsigned byte comparisons through the signed one.
[[gnu::always_inline]] inline Vec flipSign(Vec v)
{
    return _mm_xor_si128(v, _mm_set1_epi8(static_cast<char>(0x80)));
}
[[gnu::always_inline]] inline Vec greaterUnsigned(Vec a, Vec b)
{
    return _mm_cmpgt_epi8(flipSign(a), flipSign(b));
}
[[gnu::always_inline]] inline Vec above128(Vec v)
{
    return _mm_cmpgt_epi8(flipSign(v), _mm_setzero_si128());
}
[[gnu::always_inline]] inline Vec below128(Vec v)
{
    return _mm_cmpgt_epi8(v, _mm_set1_epi8(-1));
}

// Spreads a mask set on p1 bytes only to the p0 before and the p2 after it.
// Pixels 5 and 10 of a group straddle the vector boundaries.
[[gnu::always_inline]] inline void spreadToPixel(Vec m[3])
{
    const Vec m0 = m[0], m1 = m[1], m2 = m[2];
    m[0] = _mm_or_si128(_mm_or_si128(m0, _mm_slli_si128(m0, 1)),
                        _mm_or_si128(_mm_srli_si128(m0, 1), _mm_slli_si128(m1, 15)));
    m[1] = _mm_or_si128(m1, _mm_or_si128(_mm_slli_si128(m1, 1), _mm_srli_si128(m1, 1)));
    m[2] = _mm_or_si128(_mm_or_si128(m2, _mm_slli_si128(m2, 1)),
                        _mm_or_si128(_mm_srli_si128(m2, 1), _mm_srli_si128(m1, 15)));
}

// Both choices travel in one mask (four-way in the high nibble, vertical in
// the low one of each p1 byte), so only one mask needs spreading.
template <bool OddRow>
int fillRow(uint8_t* row, const uint8_t* up, const uint8_t* down, int from, int rowBytes)
{
    const Vec highNibble = _mm_set1_epi8(static_cast<char>(0xF0));
    const Vec lowNibble = _mm_set1_epi8(0x0F);
    const GroupPattern& missingBytes = OddRow ? kMissingInOddRow : kMissingInEvenRow;
    Vec middle[3], missing[3];
    for (int k = 0; k < 3; ++k) {
        middle[k] = load(kMiddleBytes.data() + 16 * k);
        missing[k] = load(missingBytes.data() + 16 * k);
    }
    int g = from;
    for (; g < rowBytes; g += kGroupBytes) {
        // The group's three vectors and one either side, of which the
        // neighbours 3 bytes to the left and right are cut.
        Vec choice[3], horizontal[3], vertical[3], original[5];
#pragma GCC unroll 5
        for (int k = 0; k < 5; ++k)
            original[k] = load(row + g + 16 * (k - 1));
#pragma GCC unroll 3
        for (int k = 0; k < 3; ++k) {
            const int at = g + 16 * k;
            const Vec l = _mm_or_si128(_mm_slli_si128(original[k + 1], 3), _mm_srli_si128(original[k], 13));
            const Vec r = _mm_or_si128(_mm_srli_si128(original[k + 1], 3), _mm_slli_si128(original[k + 2], 13));
            const Vec u = load(up + at);
            const Vec d = load(down + at);
            horizontal[k] = halfSum(l, r);
            vertical[k] = halfSum(u, d);
            const Vec dh = absDiff(l, r);
            const Vec dv = absDiff(d, u);
            const Vec four = OddRow ? _mm_and_si128(above128(dh), above128(dv)) : below128(absDiff(dh, dv));
            const Vec both =
                _mm_or_si128(_mm_and_si128(four, highNibble), _mm_and_si128(greaterUnsigned(dh, dv), lowNibble));
            choice[k] = _mm_and_si128(both, middle[k]);
        }
        spreadToPixel(choice);
#pragma GCC unroll 3
        for (int k = 0; k < 3; ++k) {
            const Vec useFourWay = _mm_cmpeq_epi8(_mm_and_si128(choice[k], highNibble), highNibble);
            const Vec useVertical = _mm_cmpeq_epi8(_mm_and_si128(choice[k], lowNibble), lowNibble);
            const Vec fourWay = halfSum(vertical[k], horizontal[k]);
            const Vec filled = select(useFourWay, fourWay, select(useVertical, vertical[k], horizontal[k]));
            store(row + g + 16 * k, select(missing[k], filled, original[k + 1]));
        }
    }
    return g;
}

}  // namespace

int fillOddRowSse2(uint8_t* row, const uint8_t* up, const uint8_t* down, int from, int rowBytes)
{
    return fillRow<true>(row, up, down, from, rowBytes);
}

int fillEvenRowSse2(uint8_t* row, const uint8_t* up, const uint8_t* down, int from, int rowBytes)
{
    return fillRow<false>(row, up, down, from, rowBytes);
}

}  // namespace zorbi::engine::codec
#endif
