// The scaler is separable: each source row is resampled horizontally into an
// intermediate row of four 16-bit lanes per pixel, then each
// destination row blends the intermediate rows it needs vertically. The two
// common cases (one or two taps) have SSE2 kernels; everything else, and
// machines without SSE2, take the plain loops.
#include "picture_scaler.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <span>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ZORB_SCALER_AVX2 1
#endif

namespace zorb {
namespace {

// Weights are 7-bit fractions: a lane holding value * weight stays below
// 2^15 (255 * 128), so 16-bit arithmetic never overflows.
constexpr int kWeightBits = 7;
constexpr int32_t kWeightOne = 1 << kWeightBits;
constexpr int kChannels = 4;  // intermediate pixel: blue, green, red, and the alpha byte's place
constexpr int kBlendShift = 2 * kWeightBits;
constexpr int32_t kBlendHalf = 1 << (kBlendShift - 1);
// The lanes, lowest first, are the bytes of an RGB32 pixel in memory order,
// which holds on little-endian machines.
static_assert(std::endian::native == std::endian::little);

// For every destination index along one axis: the first source index and
// `taps` weights (summing to kWeightOne) for consecutive source indices.
struct AxisFilter {
    int taps = 1;
    std::vector<int> first;
    std::vector<int32_t> weights;  // destination-major, `taps` per index
};

// Makes one destination index's weights sum exactly to kWeightOne by giving
// the rounding remainder to the largest weight.
void normalise(std::span<int32_t> w)
{
    int32_t sum = 0;
    for (int32_t v : w)
        sum += v;
    *std::max_element(w.begin(), w.end()) += kWeightOne - sum;
}

AxisFilter areaFilter(int src, int dst)
{
    // Destination pixel i covers [i*src, (i+1)*src) and source pixel j covers
    // [j*dst, (j+1)*dst), both in units of 1/(src*dst) of the whole axis.
    AxisFilter f;
    f.taps = std::min(src, (src + dst - 1) / dst + 1);
    f.first.resize(dst);
    f.weights.assign(static_cast<size_t>(dst) * f.taps, 0);
    for (int i = 0; i < dst; ++i) {
        const int64_t lo = int64_t{i} * src;
        const int64_t hi = lo + src;
        const int start = std::min(static_cast<int>(lo / dst), src - f.taps);
        f.first[i] = start;
        std::span<int32_t> w(&f.weights[static_cast<size_t>(i) * f.taps], f.taps);
        for (int k = 0; k < f.taps; ++k) {
            const int64_t jLo = int64_t{start + k} * dst;
            const int64_t overlap = std::max<int64_t>(0, std::min(hi, jLo + dst) - std::max(lo, jLo));
            w[k] = static_cast<int32_t>(overlap * kWeightOne / src);
        }
        normalise(w);
    }
    return f;
}

AxisFilter bilinearFilter(int src, int dst)
{
    AxisFilter f;
    f.taps = std::min(src, 2);
    f.first.resize(dst);
    f.weights.assign(static_cast<size_t>(dst) * f.taps, 0);
    for (int i = 0; i < dst; ++i) {
        std::span<int32_t> w(&f.weights[static_cast<size_t>(i) * f.taps], f.taps);
        if (f.taps == 1) {
            f.first[i] = 0;
            w[0] = kWeightOne;
            continue;
        }
        // Centre of destination pixel i in source coordinates, fixed point.
        const int64_t centre = ((2 * int64_t{i} + 1) * src - dst) * kWeightOne / (2 * int64_t{dst});
        const int64_t pos = std::clamp<int64_t>(centre, 0, int64_t{src - 1} * kWeightOne);
        int j = static_cast<int>(pos >> kWeightBits);
        int32_t frac = static_cast<int32_t>(pos & (kWeightOne - 1));
        if (j == src - 1) {  // the last pixel: take it whole
            j = src - 2;
            frac = kWeightOne;
        }
        f.first[i] = j;
        w[0] = kWeightOne - frac;
        w[1] = frac;
    }
    return f;
}

AxisFilter makeFilter(int src, int dst)
{
    if (src == dst) {
        AxisFilter f;
        f.first.resize(dst);
        for (int i = 0; i < dst; ++i)
            f.first[i] = i;
        f.weights.assign(dst, kWeightOne);
        return f;
    }
    return src > dst ? areaFilter(src, dst) : bilinearFilter(src, dst);
}

// One pixel of the intermediate row from `taps` neighbouring BGR pixels.
void scalePixel(const uint8_t* bgr, const int32_t* w, int taps, uint16_t* out)
{
    int32_t b = 0, g = 0, r = 0;
    for (int k = 0; k < taps; ++k, bgr += 3) {
        b += bgr[0] * w[k];
        g += bgr[1] * w[k];
        r += bgr[2] * w[k];
    }
    out[0] = static_cast<uint16_t>(b);
    out[1] = static_cast<uint16_t>(g);
    out[2] = static_cast<uint16_t>(r);
    out[3] = 0;  // made opaque when the rows are blended
}

// A source row (BGR bytes) resampled to the destination width as four
// 16-bit lanes per pixel (blue, green, red, unused), each value * kWeightOne.
// `laneWeights` holds, for two-tap filters, each index's weights as
// {w0, w0, w0, w1, w1, w1, 0, 0}.
void scaleRow(const uint8_t* bgr, int srcW, const AxisFilter& f, std::span<const uint16_t> laneWeights,
              uint16_t* out)
{
    const int count = static_cast<int>(f.first.size());
    const int taps = f.taps;
    int i = 0;
#if defined(__SSE2__)
    if (taps == 2) {
        const __m128i zero = _mm_setzero_si128();
        // Eight bytes are loaded for the six of a pixel pair, so the pairs
        // that end within two bytes of the row take the plain path.
        const int lastFast = 3 * srcW >= 8 ? (3 * srcW - 8) / 3 : -1;
        const int fastCount =
            static_cast<int>(std::upper_bound(f.first.begin(), f.first.end(), lastFast) - f.first.begin());
        for (; i < fastCount; ++i) {
            uint64_t bytes;
            std::memcpy(&bytes, bgr + 3 * f.first[i], sizeof bytes);
            const __m128i pair = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<int64_t>(bytes)), zero);
            const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(laneWeights.data() + 8 * i));
            const __m128i product = _mm_mullo_epi16(pair, w);
            // Lanes 0..2 are the weighted sums; the alpha lane is left as it
            // comes and made opaque when the rows are blended.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + kChannels * i),
                             _mm_add_epi16(product, _mm_srli_si128(product, 6)));
        }
    }
#else
    (void)srcW;
    (void)laneWeights;
#endif
    for (; i < count; ++i)
        scalePixel(bgr + 3 * f.first[i], &f.weights[static_cast<size_t>(i) * taps], taps, out + kChannels * i);
}

// The fourth byte of every RGB32 pixel is always opaque.
constexpr bool isAlpha(int lane)
{
    return lane % kChannels == kChannels - 1;
}

// Weights as 16-bit fractions of 65536 (a whole weight as 65535): the high
// half of each lane's product is the weighted lane, still value * 128, and
// the truncation costs less than one step of the final rounding.
constexpr uint16_t highFraction(int32_t w)
{
    return static_cast<uint16_t>(std::min(w << (16 - kWeightBits), 0xFFFF));
}

// The lanes from `i` on, after a vector kernel did the ones before.
void blendTwoTail(const uint16_t* a, const uint16_t* b, int32_t wa, int32_t wb, uint8_t* out, int i, int n)
{
    for (; i < n; ++i)
        out[i] = isAlpha(i) ? 0xFF : static_cast<uint8_t>((a[i] * wa + b[i] * wb + kBlendHalf) >> kBlendShift);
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
    blendTwoTail(a, b, wa, wb, out, i, n);
}
#endif

// out = (a * wa + b * wb) scaled back to bytes, for n lanes.
void blendTwoSse2(const uint16_t* a, const uint16_t* b, int32_t wa, int32_t wb, uint8_t* out, int n)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128i fa = _mm_set1_epi16(static_cast<int16_t>(highFraction(wa)));
    const __m128i fb = _mm_set1_epi16(static_cast<int16_t>(highFraction(wb)));
    const __m128i half = _mm_set1_epi16(kWeightOne / 2);
    const __m128i opaque = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
    auto eight = [&](int at) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + at));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at));
        const __m128i sum = _mm_add_epi16(_mm_mulhi_epu16(va, fa), _mm_mulhi_epu16(vb, fb));
        return _mm_srli_epi16(_mm_add_epi16(sum, half), kWeightBits);
    };
    for (; i + 16 <= n; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_or_si128(_mm_packus_epi16(eight(i), eight(i + 8)), opaque));
#endif
    blendTwoTail(a, b, wa, wb, out, i, n);
}

using BlendTwo = void (*)(const uint16_t*, const uint16_t*, int32_t, int32_t, uint8_t*, int);

// The widest kernel this processor runs, chosen once.
BlendTwo blendTwoKernel()
{
#if defined(ZORB_SCALER_AVX2)
    if (__builtin_cpu_supports("avx2"))
        return blendTwoAvx2;
#endif
    return blendTwoSse2;
}

void blendTwo(const uint16_t* a, const uint16_t* b, int32_t wa, int32_t wb, uint8_t* out, int n)
{
    static const BlendTwo kernel = blendTwoKernel();
    kernel(a, b, wa, wb, out, n);
}

// Blends `taps` intermediate rows into the bytes of one RGB32 row.
void blendRows(const uint16_t* const* rows, const int32_t* w, int taps, int n, std::vector<int32_t>& sums,
               uint8_t* out)
{
    if (taps <= 2) {
        blendTwo(rows[0], rows[taps - 1], taps == 2 ? w[0] : kWeightOne, taps == 2 ? w[1] : 0, out, n);
        return;
    }
    sums.assign(static_cast<size_t>(n), kBlendHalf);
    for (int k = 0; k < taps; ++k) {
        const uint16_t* row = rows[k];
        for (int i = 0; i < n; ++i)
            sums[i] += row[i] * w[k];
    }
    for (int i = 0; i < n; ++i)
        out[i] = isAlpha(i) ? 0xFF : static_cast<uint8_t>(sums[i] >> kBlendShift);
}

// Both weights of each two-tap index, three lanes each, for the SSE2 kernel.
std::vector<uint16_t> spreadWeights(const AxisFilter& f)
{
    std::vector<uint16_t> lanes;
    if (f.taps != 2)
        return lanes;
    lanes.resize(f.first.size() * 8);
    for (size_t i = 0; i < f.first.size(); ++i)
        for (int k = 0; k < 2; ++k)
            std::fill_n(&lanes[8 * i + 3 * k], 3, static_cast<uint16_t>(f.weights[2 * i + k]));
    return lanes;
}

}  // namespace

void scalePicture(const uint8_t* picture, int srcW, int srcH, uint32_t* dst, int stride, int w, int h)
{
    const AxisFilter across = makeFilter(srcW, w);
    const AxisFilter down = makeFilter(srcH, h);
    const std::vector<uint16_t> laneWeights = spreadWeights(across);
    const int taps = down.taps;
    const int rowValues = kChannels * w;

    // A ring of `taps` intermediate rows: the rows one destination row needs
    // are consecutive, so they fall into distinct slots.
    std::vector<uint16_t> ring(static_cast<size_t>(rowValues) * taps);
    std::vector<int> slotRow(taps, -1);
    std::vector<const uint16_t*> rows(taps);
    std::vector<int32_t> sums;
    const size_t srcStride = static_cast<size_t>(3) * srcW;

    for (int y = 0; y < h; ++y) {
        for (int k = 0; k < taps; ++k) {
            const int row = down.first[y] + k;  // top-down index into the source
            const int slot = row % taps;
            uint16_t* values = &ring[static_cast<size_t>(rowValues) * slot];
            if (slotRow[slot] != row) {
                scaleRow(picture + srcStride * (srcH - 1 - row), srcW, across, laneWeights, values);
                slotRow[slot] = row;
            }
            rows[k] = values;
        }
        // RGB32 pixels are written through their bytes, blue first.
        auto* out = reinterpret_cast<uint8_t*>(dst + static_cast<size_t>(y) * stride);
        blendRows(rows.data(), &down.weights[static_cast<size_t>(y) * taps], taps, rowValues, sums, out);
    }
}

}  // namespace zorb
