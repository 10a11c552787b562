// Scaling a bottom-up BGR24 picture into a top-down RGB32 drawing target.
//
// The scaler is separable: each source row is first resampled horizontally
// into a 16-bit intermediate row, then destination rows blend the
// intermediate rows vertically. Shrinking averages the covered source area,
// enlarging interpolates bilinearly between pixel centres.
#include "draw_target.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <span>
#include <vector>

namespace zorb {
namespace {

constexpr int kWeightBits = 12;
constexpr int32_t kWeightOne = 1 << kWeightBits;
constexpr int kChannels = 4;  // intermediate pixel: blue, green, red, unused
constexpr uint32_t kOpaque = 0xFF000000u;

// Holds a target's lock for a scope.
class TargetLock {
public:
    explicit TargetLock(ZorbDC& dc) : lock_(dc.lock) { pthread_mutex_lock(&lock_); }
    ~TargetLock() { pthread_mutex_unlock(&lock_); }
    TargetLock(const TargetLock&) = delete;
    TargetLock& operator=(const TargetLock&) = delete;

private:
    pthread_mutex_t& lock_;
};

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

// One source row (BGR bytes) resampled to the destination width, each channel
// scaled to 0..65280 (value * 256) so the vertical pass keeps precision.
void scaleRow(const uint8_t* bgr, const AxisFilter& f, uint16_t* out)
{
    const int taps = f.taps;
    const int count = static_cast<int>(f.first.size());
    const int32_t* w = f.weights.data();
    for (int i = 0; i < count; ++i, w += taps) {
        const uint8_t* px = bgr + 3 * f.first[i];
        int32_t b = 0, g = 0, r = 0;
        for (int k = 0; k < taps; ++k, px += 3) {
            b += w[k] * px[0];
            g += w[k] * px[1];
            r += w[k] * px[2];
        }
        constexpr int shift = kWeightBits - 8;
        constexpr int32_t half = 1 << (shift - 1);
        out[kChannels * i + 0] = static_cast<uint16_t>((b + half) >> shift);
        out[kChannels * i + 1] = static_cast<uint16_t>((g + half) >> shift);
        out[kChannels * i + 2] = static_cast<uint16_t>((r + half) >> shift);
        out[kChannels * i + 3] = 0;
    }
}

// Blends `taps` intermediate rows into one RGB32 destination row.
void blendRows(const uint16_t* const* rows, const int32_t* w, int taps, int width, uint32_t* out)
{
    constexpr int shift = kWeightBits + 8;
    constexpr int32_t half = 1 << (shift - 1);
    for (int i = 0; i < width; ++i) {
        int32_t b = half, g = half, r = half;
        for (int k = 0; k < taps; ++k) {
            const uint16_t* p = rows[k] + kChannels * i;
            b += w[k] * p[0];
            g += w[k] * p[1];
            r += w[k] * p[2];
        }
        out[i] = kOpaque | (static_cast<uint32_t>(r >> shift) << 16) | (static_cast<uint32_t>(g >> shift) << 8) |
                 static_cast<uint32_t>(b >> shift);
    }
}

// Scales the whole picture into the destination rows starting at `dst`,
// `stride` pixels apart.
void scalePicture(const uint8_t* picture, int srcW, int srcH, uint32_t* dst, int stride, int w, int h)
{
    const AxisFilter across = makeFilter(srcW, w);
    const AxisFilter down = makeFilter(srcH, h);
    const int taps = down.taps;
    const size_t rowValues = static_cast<size_t>(kChannels) * w;

    // A ring of `taps` intermediate rows: the rows one destination row needs
    // are consecutive, so they fall into distinct slots.
    std::vector<uint16_t> ring(rowValues * taps);
    std::vector<int> slotRow(taps, -1);
    std::vector<const uint16_t*> rows(taps);
    const size_t srcStride = static_cast<size_t>(3) * srcW;

    for (int y = 0; y < h; ++y) {
        for (int k = 0; k < taps; ++k) {
            const int row = down.first[y] + k;  // top-down index into the source
            const int slot = row % taps;
            uint16_t* values = &ring[rowValues * slot];
            if (slotRow[slot] != row) {
                scaleRow(picture + srcStride * (srcH - 1 - row), across, values);
                slotRow[slot] = row;
            }
            rows[k] = values;
        }
        blendRows(rows.data(), &down.weights[static_cast<size_t>(y) * taps], taps, w,
                  dst + static_cast<size_t>(y) * stride);
    }
}

}  // namespace

bool drawPicture(ZorbDC* dc, int x, int y, int w, int h, const uint8_t* picture, int srcW, int srcH)
{
    if (!dc || !picture || x < 0 || y < 0 || w <= 0 || h <= 0 || srcW <= 0 || srcH <= 0)
        return false;
    const int64_t extentW = int64_t{x} + w;
    const int64_t extentH = int64_t{y} + h;
    {
        TargetLock guard(*dc);
        if (!dc->pixels || dc->capacity <= 0 || extentW * extentH > dc->capacity)
            return false;
        const int width = static_cast<int>(extentW);
        const int height = static_cast<int>(extentH);
        if (dc->width != width || dc->height != height) {
            std::fill_n(dc->pixels, static_cast<size_t>(width) * height, kOpaque);
            dc->width = width;
            dc->height = height;
        }
        try {
            scalePicture(picture, srcW, srcH, dc->pixels + static_cast<size_t>(y) * width + x, width, w, h);
        } catch (const std::bad_alloc&) {
            return false;  // no room for the filter tables: nothing more is drawn
        }
    }
    __atomic_add_fetch(&dc->changes, 1u, __ATOMIC_RELEASE);
    return true;
}

}  // namespace zorb
