// Zoom and pan of captured pictures: a crop of the picture, scaled back to
// the capture size, applied by the drivers to every picture they make.
#pragma once

#include "capture_driver.h"

#include <cstdint>

namespace zorbi::engine {

// Zoom 0 shows the whole picture, 255 a quarter of its width and height.
// Pan places the crop: 0 at the left (bottom) edge, 128 in the centre, 255
// at the right (top) edge. Each value 0..255.
struct ZoomPan {
    int zoom = 0;
    int panX = 128;
    int panY = 128;
};

// The part of a width x height picture that `settings` shows; left and top
// are counted from the picture's top-left corner.
struct CropRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

CropRect zoomCrop(int width, int height, const ZoomPan& settings);

// The settings the drivers apply, shared by every thread.
ZoomPan currentZoomPan();
void resetZoomPan();              // zoom 0, pan 128, 128
void setZoom(int zoom);           // clamped to 0..255
void setPan(int panX, int panY);  // each clamped to 0..255

// Replaces `picture` with its crop for `settings`, scaled back to its size
// (bilinear). The whole-picture crop leaves it untouched, as does a lack of
// memory for the scaling.
void zoomPicture(Picture24& picture, const ZoomPan& settings);

// zoomPicture with the current settings: what a driver calls on every
// finished picture before handing it on.
inline void applyZoomPan(Picture24& picture)
{
    zoomPicture(picture, currentZoomPan());
}

}  // namespace zorbi::engine
