// The decoder's lattice filler, 16 pixels (48 bytes) at a time with SSE2.
//
// Every average the filler takes reads lattice pixels only, so a whole row
// can be computed at once: each byte gets the horizontal, vertical and
// four-way average of its neighbours, the choice between them is made with
// masks from the middle byte (p1) of each pixel, spread to the pixel's other
// two bytes, and a fixed mask keeps the lattice pixels as they were. The edge
// copies then run in the order the rules give them. Rules and order are those
// of fillLatticePlain, which gives the same bytes.
#include "lattice_filler.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zorb::codec {

#if defined(__SSE2__)
namespace {

using Vec = __m128i;
constexpr int kGroupPixels = 16;
constexpr int kGroupBytes = 3 * kGroupPixels;  // three vectors
constexpr int kMaxWidth = 640;

[[gnu::always_inline]] inline Vec load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const Vec*>(p)); }
[[gnu::always_inline]] inline void store(uint8_t* p, Vec v) { _mm_storeu_si128(reinterpret_cast<Vec*>(p), v); }

// (a >> 1) + (b >> 1) in every byte: the rounded-up average less the carry
// that the two low bits make, (a | b) & 1.
[[gnu::always_inline]] inline Vec halfSum(Vec a, Vec b)
{
    return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_or_si128(a, b), _mm_set1_epi8(1)));
}

[[gnu::always_inline]] inline Vec absDiff(Vec a, Vec b) { return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a)); }
[[gnu::always_inline]] inline Vec select(Vec mask, Vec yes, Vec no) { return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no)); }

// Unsigned byte comparisons through the signed one.
[[gnu::always_inline]] inline Vec flipSign(Vec v) { return _mm_xor_si128(v, _mm_set1_epi8(static_cast<char>(0x80))); }
[[gnu::always_inline]] inline Vec greaterUnsigned(Vec a, Vec b) { return _mm_cmpgt_epi8(flipSign(a), flipSign(b)); }
[[gnu::always_inline]] inline Vec above128(Vec v) { return _mm_cmpgt_epi8(flipSign(v), _mm_setzero_si128()); }
[[gnu::always_inline]] inline Vec below128(Vec v) { return _mm_cmpgt_epi8(v, _mm_set1_epi8(-1)); }

// Byte patterns of a 48-byte group: the p1 bytes, and the bytes of the pixels
// the lattice leaves out in a row whose even (or odd) pixels are missing.
struct GroupPatterns {
    Vec middleByte[3];
    Vec missing[3];
};

GroupPatterns makePatterns(bool evenPixelsMissing)
{
    alignas(16) uint8_t middle[kGroupBytes];
    alignas(16) uint8_t missing[kGroupBytes];
    for (int i = 0; i < kGroupBytes; ++i) {
        middle[i] = (i % 3 == 1) ? 0xFF : 0x00;
        const bool evenPixel = (i / 3) % 2 == 0;
        missing[i] = (evenPixel == evenPixelsMissing) ? 0xFF : 0x00;
    }
    GroupPatterns p{};
    for (int k = 0; k < 3; ++k) {
        p.middleByte[k] = load(middle + 16 * k);
        p.missing[k] = load(missing + 16 * k);
    }
    return p;
}

// Spreads a mask set on p1 bytes only to the p0 before and the p2 after it.
// Pixels 5 and 10 of a group straddle the vector boundaries.
[[gnu::always_inline]] inline void spreadToPixel(Vec m[3])
{
    const Vec m0 = m[0], m1 = m[1], m2 = m[2];
    m[0] = _mm_or_si128(_mm_or_si128(m0, _mm_slli_si128(m0, 1)), _mm_or_si128(_mm_srli_si128(m0, 1), _mm_slli_si128(m1, 15)));
    m[1] = _mm_or_si128(m1, _mm_or_si128(_mm_slli_si128(m1, 1), _mm_srli_si128(m1, 1)));
    m[2] = _mm_or_si128(_mm_or_si128(m2, _mm_slli_si128(m2, 1)), _mm_or_si128(_mm_srli_si128(m2, 1), _mm_srli_si128(m1, 15)));
}

// Fills the missing pixels of one interior row from its neighbours. An odd
// row takes the four-way average when both gradients exceed 128, an even row
// when they differ by less than 128; otherwise the vertical average when the
// vertical gradient is the smaller, else the horizontal one. Reads 3 bytes
// either side of the row, which for an interior row lie in the picture.
//
// Both choices travel in one mask (four-way in the high nibble, vertical in
// the low one of each p1 byte), so only one mask needs spreading.
//
// The results go to `out`, not back into the row: a load that overlaps a
// store just made would wait for it.
template <bool OddRow>
void fillInteriorRow(const uint8_t* row, const uint8_t* up, const uint8_t* down, int rowBytes, const GroupPatterns& pat,
                     uint8_t* out)
{
    const Vec highNibble = _mm_set1_epi8(static_cast<char>(0xF0));
    const Vec lowNibble = _mm_set1_epi8(0x0F);
    for (int g = 0; g < rowBytes; g += kGroupBytes) {
        Vec choice[3], horizontal[3], vertical[3], original[3];
#pragma GCC unroll 3
        for (int k = 0; k < 3; ++k) {
            const int at = g + 16 * k;
            const Vec l = load(row + at - 3);
            const Vec r = load(row + at + 3);
            const Vec u = load(up + at);
            const Vec d = load(down + at);
            original[k] = load(row + at);
            horizontal[k] = halfSum(l, r);
            vertical[k] = halfSum(u, d);
            const Vec dh = absDiff(l, r);
            const Vec dv = absDiff(d, u);
            const Vec four = OddRow ? _mm_and_si128(above128(dh), above128(dv)) : below128(absDiff(dh, dv));
            const Vec both = _mm_or_si128(_mm_and_si128(four, highNibble), _mm_and_si128(greaterUnsigned(dh, dv), lowNibble));
            choice[k] = _mm_and_si128(both, pat.middleByte[k]);
        }
        spreadToPixel(choice);
#pragma GCC unroll 3
        for (int k = 0; k < 3; ++k) {
            const Vec useFourWay = _mm_cmpeq_epi8(_mm_and_si128(choice[k], highNibble), highNibble);
            const Vec useVertical = _mm_cmpeq_epi8(_mm_and_si128(choice[k], lowNibble), lowNibble);
            const Vec fourWay = halfSum(vertical[k], horizontal[k]);
            const Vec filled = select(useFourWay, fourWay, select(useVertical, vertical[k], horizontal[k]));
            store(out + g + 16 * k, select(pat.missing[k], filled, original[k]));
        }
    }
}

}  // namespace
#endif

namespace {

uint8_t* pixelAt(std::span<uint8_t> bytes, int width, int row, int column)
{
    return &bytes[static_cast<size_t>((row * width + column) * 3)];
}

void copyPixel(uint8_t* to, const uint8_t* from) { std::memcpy(to, from, 3); }

// Row 0 and the last row: horizontal averages of the lattice pixels beside.
void fillEdgeRow(uint8_t* row, int firstColumn, int lastColumn)
{
    for (int c = firstColumn; c <= lastColumn; c += 2) {
        uint8_t* p = row + 3 * c;
        for (int k = 0; k < 3; ++k)
            p[k] = static_cast<uint8_t>((p[k - 3] >> 1) + (p[k + 3] >> 1));
    }
}

}  // namespace

void fillLattice(std::span<uint8_t> bytes, int width, int height)
{
#if defined(__SSE2__)
    if (width % kGroupPixels != 0 || width > kMaxWidth) {
        fillLatticePlain(bytes, width, height);
        return;
    }
    const int rowBytes = 3 * width;
    const int last = width - 1;
    static const GroupPatterns oddRowPatterns = makePatterns(true);    // odd rows miss even columns
    static const GroupPatterns evenRowPatterns = makePatterns(false);  // even rows miss odd columns
    alignas(16) uint8_t filled[3 * kMaxWidth];

    fillEdgeRow(pixelAt(bytes, width, 0, 0), 1, width - 3);
    copyPixel(pixelAt(bytes, width, 0, last), pixelAt(bytes, width, 0, last - 1));

    for (int o = 1; o <= height - 3; o += 2) {
        uint8_t* odd = pixelAt(bytes, width, o, 0);
        uint8_t* even = odd + rowBytes;
        fillInteriorRow<true>(odd, odd - rowBytes, even, rowBytes, oddRowPatterns, filled);
        std::memcpy(odd, filled, static_cast<size_t>(rowBytes));
        copyPixel(odd, even);                             // column 0 from the next row
        copyPixel(odd + 3 * last, odd + 3 * (last - 1));  // replaces a decoded sample
        fillInteriorRow<false>(even, odd, even + rowBytes, rowBytes, evenRowPatterns, filled);
        std::memcpy(even, filled, static_cast<size_t>(rowBytes));
        copyPixel(even + 3 * last, even + 3 * (last - 1));
    }

    // Last row; column 0 takes the pixel above it, column W-1 keeps its sample.
    uint8_t* top = pixelAt(bytes, width, height - 1, 0);
    fillEdgeRow(top, 2, width - 2);
    copyPixel(top, top - rowBytes);
#else
    fillLatticePlain(bytes, width, height);
#endif
}

}  // namespace zorb::codec
