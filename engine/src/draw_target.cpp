// Drawing bottom-up BGR24 pictures into a program's RGB32 drawing target.
#include "draw_target.h"

#include "picture_scaler.h"

#include <algorithm>
#include <cstddef>
#include <new>

namespace zorbi::engine {
namespace {

// Checks the request, scales the picture straight into the target's pixels while holding its lock,
// and raises the change counter after the lock is released; a refused or failed drawing leaves the
// counter alone.
constexpr uint32_t kOpaque = 0xFF000000u;

}  // namespace

bool drawPicture(ZorbDC* dc, int x, int y, int w, int h, const uint8_t* picture, int srcW, int srcH)
{
    if (!dc || !picture || x < 0 || y < 0 || w <= 0 || h <= 0 || srcW <= 0 || srcH <= 0)
        return false;
    // Summed in 64 bits, because x + w can exceed an int.
    const int64_t extentW = int64_t{x} + w;
    const int64_t extentH = int64_t{y} + h;
    {
        ZorbDCLock guard(*dc);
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
            // With x = 10, y = 2 and w = 90 the rows are 100 pixels wide, so writing starts at
            // pixel 210.
            scalePicture(picture, srcW, srcH, dc->pixels + static_cast<size_t>(y) * width + x, width, w, h);
        } catch (const std::bad_alloc&) {
            return false;  // no room for the filter tables: nothing more is drawn
        }
    }
    __atomic_add_fetch(&dc->changes, 1u, __ATOMIC_RELEASE);
    return true;
}

}  // namespace zorbi::engine
