// The scaler is separable: each source row is resampled horizontally into an
// intermediate row of four 16-bit lanes per pixel, then each
// destination row blends the intermediate rows it needs vertically. The
// common two-tap cases run the vector kernels of scaler_kernels.h.
#include "picture_scaler.h"

#include "scaler_kernels.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace zorbi::engine {
namespace {

using namespace scaler;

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

// A source row resampled to the destination width: the two-tap vector
// kernel takes what it can, the plain loop the rest.
void scaleRow(const uint8_t* bgr, int srcW, const AxisFilter& f, std::span<const uint16_t> laneWeights, uint16_t* out)
{
    const std::span<const int> first(f.first);
    size_t done = 0;
    if (f.taps == 2)
        done = static_cast<size_t>(resampleTwoTapsSse2(bgr, srcW, first, laneWeights.data(), out));
    const auto weights = std::span<const int32_t>(f.weights).subspan(done * static_cast<size_t>(f.taps));
    resampleRow(bgr, first.subspan(done), weights, f.taps, out + kChannels * done);
}

// Blends `taps` intermediate rows into the bytes of one RGB32 row.
void blendRows(const uint16_t* const* rows, const int32_t* w, int taps, int n, std::vector<int32_t>& sums, uint8_t* out)
{
    if (taps <= 2) {
        blendTwo(rows[0], rows[taps - 1], w[0], taps == 2 ? w[1] : 0, out, n);
        return;
    }
    sums.assign(static_cast<size_t>(n), kBlendHalf);
    for (int k = 0; k < taps; ++k) {
        const uint16_t* row = rows[k];
        for (int i = 0; i < n; ++i)
            sums[i] += row[i] * w[k];
    }
    for (int i = 0; i < n; ++i)
        out[i] = isAlphaLane(i) ? 0xFF : static_cast<uint8_t>(sums[i] >> kBlendShift);
}

// The filters of one scaling, kept per thread: a target is drawn at the same
// sizes frame after frame, so they are built only when the sizes change.
struct Filters {
    int srcW = 0, srcH = 0, w = 0, h = 0;
    AxisFilter across, down;
    std::vector<uint16_t> laneWeights;  // for the two-tap horizontal kernel
};

const Filters& filtersFor(int srcW, int srcH, int w, int h)
{
    thread_local Filters cached;
    if (cached.srcW != srcW || cached.srcH != srcH || cached.w != w || cached.h != h) {
        Filters made{srcW, srcH, w, h, makeFilter(srcW, w), makeFilter(srcH, h), {}};
        if (made.across.taps == 2)
            made.laneWeights = spreadTwoTapWeights(made.across.weights);
        cached = std::move(made);  // only once complete: a failed build keeps the old one
    }
    return cached;
}

}  // namespace

namespace {

// Same size: each pixel is only converted and the rows turned top-down, which
// is what the self view needs for every captured frame.
void copyPicture(const uint8_t* picture, int w, int h, uint32_t* dst, int stride)
{
    const size_t srcStride = static_cast<size_t>(3) * w;
    for (int y = 0; y < h; ++y)
        bgrToRgb32(picture + srcStride * (h - 1 - y), dst + static_cast<size_t>(y) * stride, w);
}

// Twice the size, the drawing of every 320 x 240 picture in the large view,
// in one pass: each destination row lies between two source rows, a quarter
// of a row from the nearer, so every pair of source rows gives two; the first
// and last destination rows take their source row whole.
void doublePicture(const uint8_t* picture, int srcW, int srcH, uint32_t* dst, int stride)
{
    const size_t srcStride = static_cast<size_t>(3) * srcW;
    auto sourceRow = [&](int top) { return picture + srcStride * (srcH - 1 - top); };
    auto destinationRow = [&](int y) { return dst + static_cast<size_t>(y) * stride; };
    constexpr int32_t kNear = kWeightOne * 3 / 4;
    constexpr RowWeights nearer{kNear, kWeightOne - kNear}, farther{kWeightOne - kNear, kNear};
    doubleRows(sourceRow(0), sourceRow(1), srcW, {kWeightOne, 0}, destinationRow(0), {}, nullptr);
    for (int top = 0; top + 1 < srcH; ++top)
        doubleRows(sourceRow(top), sourceRow(top + 1), srcW, nearer, destinationRow(2 * top + 1), farther,
                   destinationRow(2 * top + 2));
    doubleRows(sourceRow(srcH - 2), sourceRow(srcH - 1), srcW, {0, kWeightOne}, destinationRow(2 * srcH - 1), {},
               nullptr);
}

}  // namespace

void scalePicture(const uint8_t* picture, int srcW, int srcH, uint32_t* dst, int stride, int w, int h)
{
    if (srcW == w && srcH == h) {
        copyPicture(picture, w, h, dst, stride);
        return;
    }
    // Below two pixels an axis has one tap, which the doubling does not handle.
    if (w == 2 * srcW && h == 2 * srcH && srcW >= 2 && srcH >= 2) {
        doublePicture(picture, srcW, srcH, dst, stride);
        return;
    }
    scalePictureSeparable(picture, srcW, srcH, dst, stride, w, h);
}

void scalePictureSeparable(const uint8_t* picture, int srcW, int srcH, uint32_t* dst, int stride, int w, int h)
{
    const Filters& filters = filtersFor(srcW, srcH, w, h);
    const AxisFilter& across = filters.across;
    const AxisFilter& down = filters.down;
    const std::vector<uint16_t>& laneWeights = filters.laneWeights;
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

}  // namespace zorbi::engine
