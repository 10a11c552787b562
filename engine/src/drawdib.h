// The drawing handle behind the ZORBDrawDib* functions.
#pragma once

#include "zrbeng21.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace zorbi::engine {

// What a handle has been prepared for by ZORBDrawDibBegin. A drawing whose
// sizes differ from the prepared ones prepares itself anew first, as the
// platform's drawing layer does, so a changed display size takes effect on
// the next drawing.
struct DrawDib {
    std::mutex lock;  // the playback timer and the program may share a handle
    ZorbDC* dc = nullptr;
    int dstW = 0, dstH = 0, srcW = 0, srcH = 0;
    bool prepared = false;
    std::atomic<uint32_t> begins{0};  // successful ZORBDrawDibBegin calls; read by tests
};

// Results as the drawing layer reports them: 1 for success, 0 for failure.
int32_t dibBegin(DrawDib* h, ZorbDC* dc, int dstW, int dstH, int srcW, int srcH, int bits);
int32_t dibDraw(DrawDib* h, ZorbDC* dc, int dstW, int dstH, const uint8_t* pixels, int srcW, int srcH, int bits);

}  // namespace zorbi::engine
