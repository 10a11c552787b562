// Drawing bottom-up 24-bit pictures into a program's drawing target.
#pragma once

#include "zrbeng21.h"

#include <cstdint>

namespace zorb {

// Scales the bottom-up 24-bit picture (srcW x srcH, blue first) with good
// filtering into the rectangle (x, y, w, h) of `dc` (top-down RGB32), under
// the target's lock, then bumps its change counter. A null target, an empty
// rectangle or a rectangle outside the buffer's capacity draws nothing.
// Returns true when it drew.
bool drawPicture(ZorbDC* dc, int x, int y, int w, int h, const uint8_t* picture, int srcW, int srcH);

}  // namespace zorb
