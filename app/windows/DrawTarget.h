// A drawing target the engine draws into (see ZorbDC in zrbeng21.h), owned
// for the lifetime of the widget that shows it.
#pragma once

#include "zrbeng21.h"

#include <QImage>

namespace zorbi {

class DrawTarget {
public:
    explicit DrawTarget(int maxWidth, int maxHeight);
    ~DrawTarget();
    DrawTarget(const DrawTarget&) = delete;
    DrawTarget& operator=(const DrawTarget&) = delete;

    // What the engine is handed as a window or device context.
    ZorbDC* dc() { return &dc_; }

    uint32_t changes() const { return ZorbDCChanges(&dc_); }

    // Forgets what was drawn, pixels and size, and counts it as a change, so
    // a view shows nothing and the next drawing starts on an empty target.
    void clear();

    // A copy of what was drawn last (null when nothing has been drawn), taken
    // under the target's lock so a drawing in progress is never half seen.
    QImage snapshot();
    // The same into `image`, reusing its pixels when it already has the size
    // and nobody else shares them (no allocation per picture).
    void snapshotInto(QImage& image);

private:
    ZorbDC dc_{};
};

}  // namespace zorbi
