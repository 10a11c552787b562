// Scaler inner loops: plain C++, SSE2 (every x86-64) and AVX2 (chosen at run
// time). The vector forms round exactly as the plain ones do.
#include "scaler_kernels.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ZORB_SCALER_AVX2 1
#endif

namespace zorbi::engine::scaler {
namespace {

// Each lane's weight as a 16-bit fraction of 65536 (a whole weight as
// 65535): the high half of a lane's product is the weighted lane, still
// value * kWeightOne, and the truncation costs less than one rounding step.
constexpr uint16_t highFraction(int32_t w)
{
    return static_cast<uint16_t>(std::min(w << (16 - kWeightBits), 0xFFFF));
}

// One lane of two blended, with the lanes' 16-bit fractions fa and fb.
uint8_t blendLane(uint32_t a, uint32_t b, uint32_t fa, uint32_t fb)
{
    const uint32_t sum = ((a * fa) >> 16) + ((b * fb) >> 16);
    return static_cast<uint8_t>((sum + kWeightOne / 2) >> kWeightBits);
}

// The lanes from `i` on, rounded as the vector forms round.
void blendTail(const uint16_t* a, const uint16_t* b, int32_t wa, int32_t wb, uint8_t* out, int i, int n)
{
    const uint32_t fa = highFraction(wa), fb = highFraction(wb);
    for (; i < n; ++i)
        out[i] = isAlphaLane(i) ? 0xFF : blendLane(a[i], b[i], fa, fb);
}

// At twice the width, destination pixel x lies a quarter of a source pixel
// from the nearer source centre: it takes 3/4 of that pixel and 1/4 of the
// other. The two edge pixels lie outside every pair and take their pixel whole.
constexpr int32_t kNearWeight = kWeightOne * 3 / 4;
constexpr int32_t kFarWeight = kWeightOne - kNearWeight;

// The blue, green and red lanes of destination pixel x, as resampleRow gives them.
void doubledLanes(const uint8_t* bgr, int srcW, int x, uint32_t lanes[3])
{
    int left = 0;
    int32_t leftWeight = kWeightOne;
    if (x == 2 * srcW - 1) {
        left = srcW - 2;
        leftWeight = 0;
    } else if (x > 0) {
        left = (x - 1) / 2;
        leftWeight = x % 2 == 1 ? kNearWeight : kFarWeight;
    }
    const uint8_t* px = bgr + 3 * left;
    for (int c = 0; c < 3; ++c)
        lanes[c] = static_cast<uint32_t>(px[c] * leftWeight + px[c + 3] * (kWeightOne - leftWeight));
}

// Destination pixels [from, to) of the rows doubleRows makes.
void doubleColumns(const uint8_t* a, const uint8_t* b, int srcW, RowWeights w0, uint32_t* out0, RowWeights w1,
                   uint32_t* out1, int from, int to)
{
    const uint32_t fa0 = highFraction(w0.a), fb0 = highFraction(w0.b);
    const uint32_t fa1 = highFraction(w1.a), fb1 = highFraction(w1.b);
    auto pixel = [](const uint32_t* la, const uint32_t* lb, uint32_t fa, uint32_t fb) {
        return 0xFF000000u | uint32_t{blendLane(la[2], lb[2], fa, fb)} << 16
               | uint32_t{blendLane(la[1], lb[1], fa, fb)} << 8 | blendLane(la[0], lb[0], fa, fb);
    };
    for (int x = from; x < to; ++x) {
        uint32_t la[3], lb[3];
        doubledLanes(a, srcW, x, la);
        doubledLanes(b, srcW, x, lb);
        out0[x] = pixel(la, lb, fa0, fb0);
        if (out1)
            out1[x] = pixel(la, lb, fa1, fb1);
    }
}

}  // namespace

void resampleRow(const uint8_t* bgr, std::span<const int> first, std::span<const int32_t> weights, int taps,
                 uint16_t* out)
{
    for (size_t i = 0; i < first.size(); ++i, out += kChannels) {
        const uint8_t* px = bgr + 3 * first[i];
        const int32_t* w = &weights[i * static_cast<size_t>(taps)];
        int32_t b = 0, g = 0, r = 0;
        for (int k = 0; k < taps; ++k, px += 3) {
            b += px[0] * w[k];
            g += px[1] * w[k];
            r += px[2] * w[k];
        }
        out[0] = static_cast<uint16_t>(b);
        out[1] = static_cast<uint16_t>(g);
        out[2] = static_cast<uint16_t>(r);
        out[3] = 0;  // made opaque when the rows are blended
    }
}

std::vector<uint16_t> spreadTwoTapWeights(std::span<const int32_t> weights)
{
    std::vector<uint16_t> lanes(weights.size() / 2 * 8, 0);
    for (size_t i = 0; i < weights.size() / 2; ++i)
        for (size_t k = 0; k < 2; ++k)
            std::fill_n(&lanes[8 * i + 3 * k], 3, static_cast<uint16_t>(weights[2 * i + k]));
    return lanes;
}

int resampleTwoTapsSse2(const uint8_t* bgr, int srcW, std::span<const int> first, const uint16_t* laneWeights,
                        uint16_t* out)
{
#if defined(__SSE2__)
    // Eight bytes are loaded for the six of a pixel pair.
    const int lastFast = 3 * srcW >= 8 ? (3 * srcW - 8) / 3 : -1;
    const int count = static_cast<int>(std::upper_bound(first.begin(), first.end(), lastFast) - first.begin());
    const __m128i zero = _mm_setzero_si128();
    auto pixel = [&](int i) {
        uint64_t bytes;
        std::memcpy(&bytes, bgr + 3 * first[static_cast<size_t>(i)], sizeof bytes);
        const __m128i pair = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<int64_t>(bytes)), zero);
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(laneWeights + 8 * i));
        const __m128i product = _mm_mullo_epi16(pair, w);
        return _mm_add_epi16(product, _mm_srli_si128(product, 6));
    };
    int i = 0;
    for (; i + 2 <= count; i += 2)  // two pixels per store
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + kChannels * i), _mm_unpacklo_epi64(pixel(i), pixel(i + 1)));
    if (i < count)
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + kChannels * i), pixel(i));
    return count;
#else
    (void)bgr, (void)srcW, (void)first, (void)laneWeights, (void)out;
    return 0;
#endif
}

void blendTwoPortable(const uint16_t* a, const uint16_t* b, int32_t wa, int32_t wb, uint8_t* out, int n)
{
    blendTail(a, b, wa, wb, out, 0, n);
}

void blendTwoSse2(const uint16_t* a, const uint16_t* b, int32_t wa, int32_t wb, uint8_t* out, int n)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128i fa = _mm_set1_epi16(static_cast<int16_t>(highFraction(wa)));
    const __m128i fb = _mm_set1_epi16(static_cast<int16_t>(highFraction(wb)));
    const __m128i half = _mm_set1_epi16(kWeightOne / 2);
    const __m128i opaque = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
    for (; i + 16 <= n; i += 16) {
        __m128i part[2];
        for (int k = 0; k < 2; ++k) {
            const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i + 8 * k));
            const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i + 8 * k));
            const __m128i sum = _mm_add_epi16(_mm_mulhi_epu16(va, fa), _mm_mulhi_epu16(vb, fb));
            part[k] = _mm_srli_epi16(_mm_add_epi16(sum, half), kWeightBits);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_or_si128(_mm_packus_epi16(part[0], part[1]), opaque));
    }
#endif
    blendTail(a, b, wa, wb, out, i, n);
}

#if defined(ZORB_SCALER_AVX2)
__attribute__((target("avx2"))) void blendTwoAvx2(const uint16_t* a, const uint16_t* b, int32_t wa, int32_t wb,
                                                  uint8_t* out, int n)
{
    const __m256i fa = _mm256_set1_epi16(static_cast<int16_t>(highFraction(wa)));
    const __m256i fb = _mm256_set1_epi16(static_cast<int16_t>(highFraction(wb)));
    const __m256i half = _mm256_set1_epi16(kWeightOne / 2);
    const __m256i opaque = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i part[2];
        for (int k = 0; k < 2; ++k) {
            const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i + 16 * k));
            const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i + 16 * k));
            const __m256i sum = _mm256_add_epi16(_mm256_mulhi_epu16(va, fa), _mm256_mulhi_epu16(vb, fb));
            part[k] = _mm256_srli_epi16(_mm256_add_epi16(sum, half), kWeightBits);
        }
        // The pack works within 128-bit halves; the permute puts the lanes back in order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(part[0], part[1]), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_or_si256(packed, opaque));
    }
    // Leaving the upper halves dirty would slow every SSE instruction after it.
    _mm256_zeroupper();
    blendTail(a, b, wa, wb, out, i, n);
}

bool haveAvx2()
{
    return __builtin_cpu_supports("avx2");
}
#else
void blendTwoAvx2(const uint16_t* a, const uint16_t* b, int32_t wa, int32_t wb, uint8_t* out, int n)
{
    blendTwoSse2(a, b, wa, wb, out, n);
}

bool haveAvx2()
{
    return false;
}
#endif

void blendTwo(const uint16_t* a, const uint16_t* b, int32_t wa, int32_t wb, uint8_t* out, int n)
{
    static const auto kernel = haveAvx2() ? blendTwoAvx2 : blendTwoSse2;
    kernel(a, b, wa, wb, out, n);
}

void doubleRowsPortable(const uint8_t* a, const uint8_t* b, int srcW, RowWeights w0, uint32_t* out0, RowWeights w1,
                        uint32_t* out1)
{
    doubleColumns(a, b, srcW, w0, out0, w1, out1, 0, 2 * srcW);
}

#if defined(ZORB_SCALER_AVX2)
namespace {

// At the ratio 2 both weights across are multiples of kFarWeight, so the
// lanes resampleRow gives are kFarWeight times a 3:1 sum of two bytes. The
// vector form works on those sums, which a multiply-add of byte pairs gives
// directly, and no product of the blend is ever truncated.
static_assert(kNearWeight == 3 * kFarWeight);

// The 3:1 sums of destination pixels 2m + 2j + 1 and 2m + 2j + 2 (the alpha
// lanes zero) from the 16 bytes loaded at source pixel m: the first takes
// source pixels m + j and m + j + 1 at 3:1, the second at 1:3.
template <int j>
__attribute__((target("ssse3"))) inline __m128i doubledSumsSsse3(__m128i bytes)
{
    constexpr char b = 3 * j;
    const __m128i pairs =
        _mm_setr_epi8(b, b + 3, b + 1, b + 4, b + 2, b + 5, -1, -1, b, b + 3, b + 1, b + 4, b + 2, b + 5, -1, -1);
    const __m128i weights = _mm_setr_epi8(3, 1, 3, 1, 3, 1, 0, 0, 1, 3, 1, 3, 1, 3, 0, 0);
    return _mm_maddubs_epi16(_mm_shuffle_epi8(bytes, pairs), weights);
}

// Two registers of 16-bit lanes as four opaque RGB32 pixels.
__attribute__((target("ssse3"))) inline void storePixelsSsse3(__m128i low, __m128i high, uint32_t* out)
{
    const __m128i opaque = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(_mm_packus_epi16(low, high), opaque));
}

// Between two source rows: blendTwo at 3/4 and 1/4 of lanes kFarWeight * s
// is exactly (3 * near + far + 8) >> 4 of the sums; the multiply by 2^11
// with rounding gives the shift and its rounding in one.
__attribute__((target("ssse3"))) inline __m128i betweenRowsSsse3(__m128i near, __m128i far)
{
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(near, far), _mm_slli_epi16(near, 1));
    return _mm_mulhrs_epi16(sum, _mm_set1_epi16(1 << 11));
}

// One source row whole: blendTwo's whole weight is 65535/65536, which makes
// it (s + 1) >> 2 of the sums.
__attribute__((target("ssse3"))) inline __m128i wholeRowSsse3(__m128i sums)
{
    return _mm_srli_epi16(_mm_add_epi16(sums, _mm_set1_epi16(1)), 2);
}

// Destination pixels 2m + 4j + 1 .. 2m + 4j + 4 of both rows between two source rows.
template <int j>
__attribute__((target("ssse3"))) inline void betweenStepSsse3(__m128i a, __m128i b, uint32_t* out0, uint32_t* out1)
{
    const __m128i a0 = doubledSumsSsse3<2 * j>(a), a1 = doubledSumsSsse3<2 * j + 1>(a);
    const __m128i b0 = doubledSumsSsse3<2 * j>(b), b1 = doubledSumsSsse3<2 * j + 1>(b);
    storePixelsSsse3(betweenRowsSsse3(a0, b0), betweenRowsSsse3(a1, b1), out0 + 4 * j);
    storePixelsSsse3(betweenRowsSsse3(b0, a0), betweenRowsSsse3(b1, a1), out1 + 4 * j);
}

template <int j>
__attribute__((target("ssse3"))) inline void wholeStepSsse3(__m128i row, uint32_t* out)
{
    storePixelsSsse3(wholeRowSsse3(doubledSumsSsse3<2 * j>(row)), wholeRowSsse3(doubledSumsSsse3<2 * j + 1>(row)),
                     out + 4 * j);
}

// 3:1 sums and blends at twice the width of the AVX2 step: two SSSE3 steps
// side by side, source pixels m and m + 4 in the two 128-bit halves.
template <int j>
__attribute__((target("avx2"))) inline __m256i doubledSumsAvx2(__m256i bytes)
{
    constexpr char b = 3 * j;
    const __m256i pairs = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(b, b + 3, b + 1, b + 4, b + 2, b + 5, -1, -1, b, b + 3, b + 1, b + 4, b + 2, b + 5, -1, -1));
    const __m256i weights = _mm256_broadcastsi128_si256(_mm_setr_epi8(3, 1, 3, 1, 3, 1, 0, 0, 1, 3, 1, 3, 1, 3, 0, 0));
    return _mm256_maddubs_epi16(_mm256_shuffle_epi8(bytes, pairs), weights);
}

__attribute__((target("avx2"))) inline __m256i betweenRowsAvx2(__m256i near, __m256i far)
{
    const __m256i sum = _mm256_add_epi16(_mm256_add_epi16(near, far), _mm256_slli_epi16(near, 1));
    return _mm256_mulhrs_epi16(sum, _mm256_set1_epi16(1 << 11));
}

__attribute__((target("avx2"))) inline __m256i wholeRowAvx2(__m256i sums)
{
    return _mm256_srli_epi16(_mm256_add_epi16(sums, _mm256_set1_epi16(1)), 2);
}

// Sixteen pixels from the lanes of the two steps: the halves hold pixels
// 0..3 and 8..11 (first), 4..7 and 12..15 (second).
__attribute__((target("avx2"))) inline void storePixelsAvx2(__m256i first0, __m256i first1, __m256i second0,
                                                            __m256i second1, uint32_t* out)
{
    const __m256i opaque = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
    const __m256i first = _mm256_packus_epi16(first0, first1), second = _mm256_packus_epi16(second0, second1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_or_si256(_mm256_permute2x128_si256(first, second, 0x20), opaque));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8),
                        _mm256_or_si256(_mm256_permute2x128_si256(first, second, 0x31), opaque));
}

__attribute__((target("avx2"))) inline __m256i loadTwoSteps(const uint8_t* row, int m)
{
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 3 * m));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 3 * (m + 4)));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

enum class Doubling { between, wholeA, wholeB, other };

Doubling doublingOf(RowWeights w0, RowWeights w1, const uint32_t* out1)
{
    if (w0 == RowWeights{kNearWeight, kFarWeight} && w1 == RowWeights{kFarWeight, kNearWeight} && out1)
        return Doubling::between;
    if (!out1 && w0 == RowWeights{kWeightOne, 0})
        return Doubling::wholeA;
    if (!out1 && w0 == RowWeights{0, kWeightOne})
        return Doubling::wholeB;
    return Doubling::other;
}

// The SSSE3 steps from source pixel m on (m <= srcW - 6), then the edge
// columns that no step reaches.
__attribute__((target("ssse3"))) void finishDoubledSsse3(const uint8_t* a, const uint8_t* b, int srcW, Doubling mode,
                                                         RowWeights w0, uint32_t* out0, RowWeights w1, uint32_t* out1,
                                                         int m)
{
    // A step reads 16 bytes from source pixel m on and writes destination
    // pixels 2m + 1 .. 2m + 8, so the last one starts six pixels before the
    // end; it may overlap the one before it.
    const int lastStep = srcW - 6;
    const uint8_t* whole = mode == Doubling::wholeA ? a : b;
    for (;; m = std::min(m + 4, lastStep)) {
        const size_t x = 2 * static_cast<size_t>(m) + 1;
        if (mode == Doubling::between) {
            const __m128i ba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 3 * m));
            const __m128i bb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 3 * m));
            betweenStepSsse3<0>(ba, bb, out0 + x, out1 + x);
            betweenStepSsse3<1>(ba, bb, out0 + x, out1 + x);
        } else {
            const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(whole + 3 * m));
            wholeStepSsse3<0>(row, out0 + x);
            wholeStepSsse3<1>(row, out0 + x);
        }
        if (m == lastStep)
            break;
    }
    doubleColumns(a, b, srcW, w0, out0, w1, out1, 0, 1);
    doubleColumns(a, b, srcW, w0, out0, w1, out1, 2 * lastStep + 9, 2 * srcW);
}

}  // namespace

void doubleRowsSsse3(const uint8_t* a, const uint8_t* b, int srcW, RowWeights w0, uint32_t* out0, RowWeights w1,
                     uint32_t* out1)
{
    const Doubling mode = doublingOf(w0, w1, out1);
    if (mode == Doubling::other || srcW < 6) {
        doubleRowsPortable(a, b, srcW, w0, out0, w1, out1);
        return;
    }
    finishDoubledSsse3(a, b, srcW, mode, w0, out0, w1, out1, 0);
}

__attribute__((target("avx2"))) void doubleRowsAvx2(const uint8_t* a, const uint8_t* b, int srcW, RowWeights w0,
                                                    uint32_t* out0, RowWeights w1, uint32_t* out1)
{
    const Doubling mode = doublingOf(w0, w1, out1);
    if (mode == Doubling::other || srcW < 6) {
        doubleRowsPortable(a, b, srcW, w0, out0, w1, out1);
        return;
    }
    const uint8_t* whole = mode == Doubling::wholeA ? a : b;
    int m = 0;
    // Two steps at once read 16 bytes from source pixel m + 4 on.
    for (; m + 10 <= srcW; m += 8) {
        uint32_t* x0 = out0 + 2 * static_cast<size_t>(m) + 1;
        if (mode == Doubling::between) {
            uint32_t* x1 = out1 + 2 * static_cast<size_t>(m) + 1;
            const __m256i ba = loadTwoSteps(a, m), bb = loadTwoSteps(b, m);
            const __m256i a0 = doubledSumsAvx2<0>(ba), a1 = doubledSumsAvx2<1>(ba);
            const __m256i a2 = doubledSumsAvx2<2>(ba), a3 = doubledSumsAvx2<3>(ba);
            const __m256i b0 = doubledSumsAvx2<0>(bb), b1 = doubledSumsAvx2<1>(bb);
            const __m256i b2 = doubledSumsAvx2<2>(bb), b3 = doubledSumsAvx2<3>(bb);
            storePixelsAvx2(betweenRowsAvx2(a0, b0), betweenRowsAvx2(a1, b1), betweenRowsAvx2(a2, b2),
                            betweenRowsAvx2(a3, b3), x0);
            storePixelsAvx2(betweenRowsAvx2(b0, a0), betweenRowsAvx2(b1, a1), betweenRowsAvx2(b2, a2),
                            betweenRowsAvx2(b3, a3), x1);
        } else {
            const __m256i row = loadTwoSteps(whole, m);
            storePixelsAvx2(wholeRowAvx2(doubledSumsAvx2<0>(row)), wholeRowAvx2(doubledSumsAvx2<1>(row)),
                            wholeRowAvx2(doubledSumsAvx2<2>(row)), wholeRowAvx2(doubledSumsAvx2<3>(row)), x0);
        }
    }
    _mm256_zeroupper();
    finishDoubledSsse3(a, b, srcW, mode, w0, out0, w1, out1, std::min(m, srcW - 6));
}
#else
void doubleRowsSsse3(const uint8_t* a, const uint8_t* b, int srcW, RowWeights w0, uint32_t* out0, RowWeights w1,
                     uint32_t* out1)
{
    doubleRowsPortable(a, b, srcW, w0, out0, w1, out1);
}

void doubleRowsAvx2(const uint8_t* a, const uint8_t* b, int srcW, RowWeights w0, uint32_t* out0, RowWeights w1,
                    uint32_t* out1)
{
    doubleRowsPortable(a, b, srcW, w0, out0, w1, out1);
}
#endif

void doubleRows(const uint8_t* a, const uint8_t* b, int srcW, RowWeights w0, uint32_t* out0, RowWeights w1,
                uint32_t* out1)
{
    static const auto kernel = haveAvx2() ? doubleRowsAvx2 : haveSsse3() ? doubleRowsSsse3 : doubleRowsPortable;
    kernel(a, b, srcW, w0, out0, w1, out1);
}

void bgrToRgb32Portable(const uint8_t* bgr, uint32_t* out, int n)
{
    for (int x = 0; x < n; ++x, bgr += 3)
        out[x] = 0xFF000000u | uint32_t{bgr[2]} << 16 | uint32_t{bgr[1]} << 8 | bgr[0];
}

#if defined(ZORB_SCALER_AVX2)
__attribute__((target("ssse3"))) void bgrToRgb32Ssse3(const uint8_t* bgr, uint32_t* out, int n)
{
    // Four pixels' twelve bytes spread to sixteen, the alpha places zero.
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i opaque = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
    int x = 0;
    // Sixteen pixels are exactly three loads.
    for (; x + 16 <= n; x += 16, bgr += 48) {
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + 16));
        const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + 32));
        const __m128i quads[4] = {v0, _mm_alignr_epi8(v1, v0, 12), _mm_alignr_epi8(v2, v1, 8), _mm_srli_si128(v2, 4)};
        for (int q = 0; q < 4; ++q)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4 * q),
                             _mm_or_si128(_mm_shuffle_epi8(quads[q], spread), opaque));
    }
    bgrToRgb32Portable(bgr, out + x, n - x);
}

bool haveSsse3()
{
    return __builtin_cpu_supports("ssse3");
}
#else
void bgrToRgb32Ssse3(const uint8_t* bgr, uint32_t* out, int n)
{
    bgrToRgb32Portable(bgr, out, n);
}

bool haveSsse3()
{
    return false;
}
#endif

void bgrToRgb32(const uint8_t* bgr, uint32_t* out, int n)
{
    static const auto kernel = haveSsse3() ? bgrToRgb32Ssse3 : bgrToRgb32Portable;
    kernel(bgr, out, n);
}

}  // namespace zorbi::engine::scaler
