#include "core/DrawTarget.h"

#include <algorithm>
#include <cstdint>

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

QImage DrawTarget::snapshot()
{
    pthread_mutex_lock(&dc_.lock);
    QImage copy;
    const int64_t area = int64_t(dc_.width) * dc_.height;
    if (dc_.pixels && dc_.width > 0 && dc_.height > 0 && area <= dc_.capacity) {
        const QImage view(reinterpret_cast<const uchar*>(dc_.pixels), dc_.width, dc_.height,
                          qsizetype(dc_.width) * 4, QImage::Format_RGB32);
        copy = view.copy();
    }
    pthread_mutex_unlock(&dc_.lock);
    return copy;
}

}  // namespace zorbi
