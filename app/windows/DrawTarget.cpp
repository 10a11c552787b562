#include "windows/DrawTarget.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace zorbi {

DrawTarget::DrawTarget(int maxWidth, int maxHeight)
{
    // A failed allocation leaves a target of capacity 0, which the engine
    // refuses to draw into: the view then simply stays black.
    ZorbDCInit(&dc_, std::max(0, maxWidth) * std::max(0, maxHeight));
}

DrawTarget::~DrawTarget()
{
    ZorbDCRelease(&dc_);
}

void DrawTarget::clear()
{
    {
        const ZorbDCLock guard(dc_);
        if (dc_.pixels)
            std::fill_n(dc_.pixels, dc_.capacity, 0u);
        dc_.width = 0;
        dc_.height = 0;
    }
    __atomic_add_fetch(&dc_.changes, 1u, __ATOMIC_RELEASE);
}

QImage DrawTarget::snapshot()
{
    QImage copy;
    snapshotInto(copy);
    return copy;
}

void DrawTarget::snapshotInto(QImage& image)
{
    const ZorbDCLock guard(dc_);
    const int64_t area = int64_t(dc_.width) * dc_.height;
    if (!dc_.pixels || dc_.width <= 0 || dc_.height <= 0 || area > dc_.capacity) {
        image = QImage();
    } else {
        if (image.size() != QSize(dc_.width, dc_.height) || image.format() != QImage::Format_RGB32
            || !image.isDetached())
            image = QImage(dc_.width, dc_.height, QImage::Format_RGB32);
        // Rows of the target are width pixels apart, as in the image when
        // its rows need no padding (32-bit pixels never do).
        std::memcpy(image.bits(), dc_.pixels, size_t(area) * 4);
    }
}

}  // namespace zorbi
