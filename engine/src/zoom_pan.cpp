// Zoom and pan state, the crop it selects, and the scaling of the crop back
// to the capture size; the exported remote-device-control functions.
#include "zoom_pan.h"

#include "picture_scaler.h"
#include "zrbeng21.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <span>
#include <vector>

namespace zorbi::engine {

namespace {

constexpr int kCentre = 128;
constexpr int kLargest = 255;
// At the strongest zoom the crop is this many times smaller on each side.
constexpr double kStrongestMagnification = 4.0;

// The three values travel in one word so that a driver never sees a zoom
// from one call with a pan from another.
constexpr uint32_t pack(const ZoomPan& z)
{
    return static_cast<uint32_t>(z.zoom) | static_cast<uint32_t>(z.panX) << 8 | static_cast<uint32_t>(z.panY) << 16;
}

constexpr ZoomPan unpack(uint32_t word)
{
    return {static_cast<int>(word & 0xFF), static_cast<int>(word >> 8 & 0xFF), static_cast<int>(word >> 16 & 0xFF)};
}

std::atomic<uint32_t> g_settings{pack(ZoomPan{})};

int clampValue(int value)
{
    return std::clamp(value, 0, kLargest);
}

template <typename Change>
void updateSettings(Change change)
{
    uint32_t word = g_settings.load();
    ZoomPan next;
    do {
        next = unpack(word);
        change(next);
    } while (!g_settings.compare_exchange_weak(word, pack(next)));
}

// Where a crop with `slack` pixels to spare starts for pan value `pan`: the
// range splits at the centre so that 0, 128 and 255 land exactly on the
// first edge, the middle and the second edge.
int panOffset(int slack, int pan)
{
    const double half = slack / 2.0;
    const double offset =
        pan <= kCentre ? half * pan / kCentre : half + (slack - half) * (pan - kCentre) / (kLargest - kCentre);
    return std::clamp(static_cast<int>(std::lround(offset)), 0, slack);
}

// Scratch of one thread's zooming, reused from frame to frame.
struct Scratch {
    std::vector<uint8_t> crop;     // bottom-up BGR24, the crop's size
    std::vector<uint32_t> scaled;  // top-down RGB32, the picture's size
};

}  // namespace

CropRect zoomCrop(int width, int height, const ZoomPan& settings)
{
    // Equal zoom steps enlarge by equal factors: the magnification grows
    // geometrically from 1 at zoom 0 to the strongest at 255.
    const double magnification = std::pow(kStrongestMagnification, clampValue(settings.zoom) / double{kLargest});
    const int wide = std::max(width, 1), high = std::max(height, 1);
    const int cropWidth = std::clamp(static_cast<int>(std::lround(wide / magnification)), 1, wide);
    // The crop keeps the picture's shape.
    const int cropHeight = std::clamp(static_cast<int>(std::lround(double(cropWidth) * high / wide)), 1, high);
    const int left = panOffset(width - cropWidth, clampValue(settings.panX));
    // Vertical pan counts upwards: 0 is the bottom edge, 255 the top.
    const int fromBottom = panOffset(height - cropHeight, clampValue(settings.panY));
    return {left, height - cropHeight - fromBottom, cropWidth, cropHeight};
}

ZoomPan currentZoomPan()
{
    return unpack(g_settings.load());
}

void resetZoomPan()
{
    g_settings.store(pack(ZoomPan{}));
}

void setZoom(int zoom)
{
    updateSettings([zoom](ZoomPan& z) { z.zoom = clampValue(zoom); });
}

void setPan(int panX, int panY)
{
    updateSettings([panX, panY](ZoomPan& z) {
        z.panX = clampValue(panX);
        z.panY = clampValue(panY);
    });
}

void zoomPicture(Picture24& picture, const ZoomPan& settings)
{
    const int w = picture.width, h = picture.height;
    if (w <= 0 || h <= 0)
        return;
    const CropRect crop = zoomCrop(w, h, settings);
    if (crop.width == w && crop.height == h)
        return;
    try {
        thread_local Scratch scratch;
        const auto rowBytes = static_cast<size_t>(3 * w);
        const auto cropRowBytes = static_cast<size_t>(3 * crop.width);
        scratch.crop.resize(cropRowBytes * static_cast<size_t>(crop.height));
        scratch.scaled.resize(static_cast<size_t>(w) * static_cast<size_t>(h));

        // Bottom-up rows: the crop's lowest row is memory row h - top - height.
        const std::span<const uint8_t> bytes(picture.bytes);
        const auto firstRow = static_cast<size_t>(h - crop.top - crop.height);
        const auto leftByte = 3 * static_cast<size_t>(crop.left);
        auto out = scratch.crop.begin();
        for (size_t r = 0; r < static_cast<size_t>(crop.height); ++r) {
            const auto row = bytes.subspan(rowBytes * (firstRow + r) + leftByte, cropRowBytes);
            out = std::copy(row.begin(), row.end(), out);
        }
        scalePicture(scratch.crop.data(), crop.width, crop.height, scratch.scaled.data(), w, w, h);

        // Back to bottom-up BGR24: 0xFFRRGGBB gives blue, green, red.
        for (int y = 0; y < h; ++y) {
            const std::span<const uint32_t> in(&scratch.scaled[static_cast<size_t>(y) * static_cast<size_t>(w)],
                                               static_cast<size_t>(w));
            uint8_t* out = &picture.bytes[rowBytes * static_cast<size_t>(h - 1 - y)];
            for (const uint32_t pixel : in) {
                *out++ = static_cast<uint8_t>(pixel);
                *out++ = static_cast<uint8_t>(pixel >> 8);
                *out++ = static_cast<uint8_t>(pixel >> 16);
            }
        }
    } catch (const std::bad_alloc&) {
        // No memory to scale with: the picture goes on as captured.
    }
}

}  // namespace zorbi::engine

extern "C" {

ZORB_API int32_t ZORBInitVideum(void)
{
    zorbi::engine::resetZoomPan();
    return 0;
}

ZORB_API int32_t ZORBDoLocalZoom(int16_t zoom)
{
    zorbi::engine::setZoom(zoom);
    return 0;
}

ZORB_API int32_t ZORBDoLocalPan(int16_t x, int16_t y)
{
    zorbi::engine::setPan(x, y);
    return 0;
}

}  // extern "C"
