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

// The lanes from `i` on, rounded as the vector forms round.
void blendTail(const uint16_t* a, const uint16_t* b, int32_t wa, int32_t wb, uint8_t* out, int i, int n)
{
    const uint32_t fa = highFraction(wa), fb = highFraction(wb);
    for (; i < n; ++i) {
        const uint32_t sum = ((a[i] * fa) >> 16) + ((b[i] * fb) >> 16);
        out[i] = isAlphaLane(i) ? 0xFF : static_cast<uint8_t>((sum + kWeightOne / 2) >> kWeightBits);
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
