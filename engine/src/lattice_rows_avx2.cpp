// The lattice filler's row kernel with AVX2, for processors that have it:
// the SSE2 kernel's steps on two groups at once, one in each 128-bit lane
// (AVX2 byte shifts and shuffles work within a lane).
// Built for AVX2 function by function, so the library still loads anywhere;
// the filler only calls it after asking the processor.
#include "lattice_rows.h"

#include <array>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#define ZORB_AVX2 [[gnu::always_inline, gnu::target("avx2")]] inline

namespace zorbi::engine::codec {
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

ZORB_AVX2 Vec absDiff(Vec a, Vec b)
{
    return _mm256_or_si256(_mm256_subs_epu8(a, b), _mm256_subs_epu8(b, a));
}

// Per byte: `yes` where bit 7 of the mask is set, else `no`.
ZORB_AVX2 Vec select(Vec mask, Vec yes, Vec no)
{
    return _mm256_blendv_epi8(no, yes, mask);
}

// Unsigned byte comparisons through the signed one.
ZORB_AVX2 Vec flipSign(Vec v)
{
    return _mm256_xor_si256(v, _mm256_set1_epi8(static_cast<char>(0x80)));
}
ZORB_AVX2 Vec greaterUnsigned(Vec a, Vec b)
{
    return _mm256_cmpgt_epi8(flipSign(a), flipSign(b));
}
ZORB_AVX2 Vec above128(Vec v)
{
    return _mm256_cmpgt_epi8(flipSign(v), _mm256_setzero_si256());
}
ZORB_AVX2 Vec below128(Vec v)
{
    return _mm256_cmpgt_epi8(v, _mm256_set1_epi8(-1));
}

// The gradients need only the p1 byte of each pixel, so they are taken on
// the sixteen p1 bytes of a group gathered into one vector, and the choice is
// spread back to all 48 bytes. Byte shuffles work within a 128-bit lane,
// which holds one whole group.
using ShuffleBytes = std::array<uint8_t, 16>;

// Picks pixel j's p1 (group byte 3j + 1) from vector k, zero for the others.
constexpr ShuffleBytes gatherMiddleBytes(int k)
{
    ShuffleBytes t{};
    for (int j = 0; j < 16; ++j) {
        const int at = 3 * j + 1 - 16 * k;
        t[static_cast<size_t>(j)] = (at >= 0 && at < 16) ? static_cast<uint8_t>(at) : 0x80;
    }
    return t;
}

// Byte b of vector k belongs to pixel (16k + b) / 3.
constexpr ShuffleBytes spreadToPixels(int k)
{
    ShuffleBytes t{};
    for (int b = 0; b < 16; ++b)
        t[static_cast<size_t>(b)] = static_cast<uint8_t>((16 * k + b) / 3);
    return t;
}

constexpr std::array<ShuffleBytes, 3> kGather = {gatherMiddleBytes(0), gatherMiddleBytes(1), gatherMiddleBytes(2)};
constexpr std::array<ShuffleBytes, 3> kSpread = {spreadToPixels(0), spreadToPixels(1), spreadToPixels(2)};

struct Shuffles {
    Vec gather[3];
    Vec spread[3];
};

ZORB_AVX2 Vec middleBytes(const Vec v[3], const Shuffles& sh)
{
    return _mm256_or_si256(
        _mm256_or_si256(_mm256_shuffle_epi8(v[0], sh.gather[0]), _mm256_shuffle_epi8(v[1], sh.gather[1])),
        _mm256_shuffle_epi8(v[2], sh.gather[2]));
}

// Both choices travel in one mask: four-way in bit 7 and vertical in bit 6,
// and doubling it brings bit 6 to where the blend looks.
template <bool OddRow>
[[gnu::target("avx2")]] int fillRow(uint8_t* row, const uint8_t* up, const uint8_t* down, int from, int rowBytes)
{
    const GroupPattern& missingBytes = OddRow ? kMissingInOddRow : kMissingInEvenRow;
    Vec missing[3];
    Shuffles sh;
    for (int k = 0; k < 3; ++k) {
        missing[k] = bothLanes(missingBytes.data() + 16 * k);
        sh.gather[k] = bothLanes(kGather[static_cast<size_t>(k)].data());
        sh.spread[k] = bothLanes(kSpread[static_cast<size_t>(k)].data());
    }
    const Vec fourWayBit = _mm256_set1_epi8(static_cast<char>(0x80));
    const Vec verticalBit = _mm256_set1_epi8(0x40);
    int g = from;
    for (; g + 2 * kGroupBytes <= rowBytes; g += 2 * kGroupBytes) {
        // Each group's three vectors and one either side, of which the
        // neighbours 3 bytes to the left and right are cut.
        Vec original[5], l[3], r[3], u[3], d[3];
#pragma GCC unroll 5
        for (int k = 0; k < 5; ++k)
            original[k] = loadPair(row + g + 16 * (k - 1));
#pragma GCC unroll 3
        for (int k = 0; k < 3; ++k) {
            l[k] = _mm256_alignr_epi8(original[k + 1], original[k], 13);
            r[k] = _mm256_alignr_epi8(original[k + 2], original[k + 1], 3);
            u[k] = loadPair(up + g + 16 * k);
            d[k] = loadPair(down + g + 16 * k);
        }
        const Vec dh = absDiff(middleBytes(l, sh), middleBytes(r, sh));
        const Vec dv = absDiff(middleBytes(d, sh), middleBytes(u, sh));
        const Vec four = OddRow ? _mm256_and_si256(above128(dh), above128(dv)) : below128(absDiff(dh, dv));
        const Vec choice =
            _mm256_or_si256(_mm256_and_si256(four, fourWayBit), _mm256_and_si256(greaterUnsigned(dh, dv), verticalBit));
#pragma GCC unroll 3
        for (int k = 0; k < 3; ++k) {
            const Vec horizontal = halfSum(l[k], r[k]);
            const Vec vertical = halfSum(u[k], d[k]);
            const Vec fourWay = halfSum(vertical, horizontal);
            const Vec useFourWay = _mm256_shuffle_epi8(choice, sh.spread[k]);
            const Vec useVertical = _mm256_add_epi8(useFourWay, useFourWay);
            const Vec filled = select(useFourWay, fourWay, select(useVertical, vertical, horizontal));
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

}  // namespace zorbi::engine::codec
#endif
