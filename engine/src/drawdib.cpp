// The drawing handle: open, prepare (begin), realize, draw, end, close.
#include "drawdib.h"

#include "draw_target.h"
#include "export_guard.h"

#include <memory>
#include <new>

namespace zorbi::engine {
namespace {

// The only source depth the engine draws: bottom-up 24-bit, blue first.
constexpr int kSourceBits = 24;

// Tested before the handle's lock is taken, so a rejected call leaves the earlier preparation as
// it was.
bool validSizes(int dstW, int dstH, int srcW, int srcH, int bits)
{
    return bits == kSourceBits && dstW > 0 && dstH > 0 && srcW > 0 && srcH > 0;
}

// The caller must hold h.lock, since these fields are compared as one set in dibDraw.
void prepare(DrawDib& h, ZorbDC* dc, int dstW, int dstH, int srcW, int srcH)
{
    h.dc = dc;
    h.dstW = dstW;
    h.dstH = dstH;
    h.srcW = srcW;
    h.srcH = srcH;
    h.prepared = true;
}

}  // namespace

// A null dc is accepted and stored here; it is the later drawing that fails, when drawPicture
// refuses it.
int32_t dibBegin(DrawDib* h, ZorbDC* dc, int dstW, int dstH, int srcW, int srcH, int bits)
{
    if (!h || !validSizes(dstW, dstH, srcW, srcH, bits))
        return 0;
    std::lock_guard guard(h->lock);
    prepare(*h, dc, dstW, dstH, srcW, srcH);
    ++h->begins;
    return 1;
}

int32_t dibDraw(DrawDib* h, ZorbDC* dc, int dstW, int dstH, const uint8_t* pixels, int srcW, int srcH, int bits)
{
    if (!h || !validSizes(dstW, dstH, srcW, srcH, bits))
        return 0;
    std::lock_guard guard(h->lock);
    // A handle prepared for 160 x 120 and drawn at 320 x 240 takes the new sizes here, and the
    // next drawing with the same arguments skips this step. This path does not raise `begins`.
    if (!h->prepared || h->dc != dc || h->dstW != dstW || h->dstH != dstH || h->srcW != srcW || h->srcH != srcH)
        prepare(*h, dc, dstW, dstH, srcW, srcH);
    // The handle's lock stays held while drawPicture takes the target's, so the order is handle
    // first, then target. Drawing at (0, 0) makes the target's size exactly dstW x dstH.
    return drawPicture(dc, 0, 0, dstW, dstH, pixels, srcW, srcH) ? 1 : 0;
}

}  // namespace zorbi::engine

using zorbi::engine::DrawDib;

extern "C" {

// The caller owns the handle until ZORBDrawDibClose; null when memory is short.
ZORB_API void* ZORBDrawDibOpen(void)
{
    return new (std::nothrow) DrawDib;
}

ZORB_API int32_t ZORBDrawDibClose(void* h)
{
    if (!h)
        return 0;
    // Deletes the handle on leaving the function. The handle's lock is not taken, so no other call
    // may still be using it.
    std::unique_ptr<DrawDib> owned(static_cast<DrawDib*>(h));
    return 1;
}

ZORB_API int32_t ZORBDrawDibBegin(void* h, ZorbDC* dc, int16_t dstW, int16_t dstH, int16_t srcW, int16_t srcH,
                                  int16_t bits)
{
    return zorbi::engine::guarded(
        0, [&] { return zorbi::engine::dibBegin(static_cast<DrawDib*>(h), dc, dstW, dstH, srcW, srcH, bits); });
}

// True-colour targets have no palette: nothing to map, so no entries change.
ZORB_API int32_t ZORBDrawDibRealize(void*, ZorbDC*)
{
    return 0;
}

ZORB_API int32_t ZORBDrawDibDraw(void* h, ZorbDC* dc, int16_t dstW, int16_t dstH, const uint8_t* pixels, int16_t srcW,
                                 int16_t srcH, int16_t bits)
{
    return zorbi::engine::guarded(
        0, [&] { return zorbi::engine::dibDraw(static_cast<DrawDib*>(h), dc, dstW, dstH, pixels, srcW, srcH, bits); });
}

ZORB_API int32_t ZORBDrawDibEnd(void* h)
{
    if (!h)
        return 0;
    return zorbi::engine::guarded(0, [h] {
        auto* dib = static_cast<DrawDib*>(h);
        std::lock_guard guard(dib->lock);
        // The handle stays usable: the sizes remain, but with this flag off the next dibDraw
        // prepares again even for identical arguments.
        dib->prepared = false;
        dib->dc = nullptr;
        return 1;
    });
}

}  // extern "C"
