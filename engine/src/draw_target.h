// Drawing bottom-up 24-bit pictures into a program's drawing target.
#pragma once

#include "zrbeng21.h"

#include <cstdint>

namespace zorbi::engine {

// Scales the bottom-up 24-bit picture (srcW x srcH, rows of 3 * srcW bytes,
// blue first) with good filtering (area average when shrinking, bilinear when
// enlarging) into the rectangle (x, y, w, h) of `dc` (top-down RGB32), under
// the target's lock, then bumps its change counter.
//
// The target's size becomes the extent of the drawing, (x + w) x (y + h),
// rows (x + w) pixels apart. When that differs from the size drawn before,
// the whole target is first cleared to black; otherwise the pixels outside
// the rectangle keep what was drawn there before. So a target that is always
// drawn at the same rectangle keeps its size, and one that is drawn at a new
// size shows nothing stale.
//
// A null target or picture, an empty rectangle or source, a negative x or y,
// or an extent larger than the target's capacity draws nothing and leaves the
// target as it was. Returns true when it drew.
bool drawPicture(ZorbDC* dc, int x, int y, int w, int h, const uint8_t* picture, int srcW, int srcH);

}  // namespace zorbi::engine
