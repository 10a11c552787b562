// The grey and planar coders, the choice of coder by compression type, and
// the stored compression type.
#include "codec.h"
#include "codec_colour.h"
#include "coded_frame_layout.h"
#include "engine_state.h"
#include "zrbeng21.h"

#include <cstddef>
#include <cstring>

namespace zorbi::engine {
namespace {

using namespace codec;
// Grey samples are 0..15; the low one is ORed in unmasked, as peers expect.
uint8_t greyByte(uint8_t high, uint8_t low)
{
    return static_cast<uint8_t>((high << 4) | low);
}

int32_t codeGrey(const uint8_t* src, uint8_t* dst, int16_t sizeCode, const FrameSize& size)
{
    writeHeader(dst, kGreyFrame, sizeCode);
    const int w = size.width;
    uint8_t* luma = dst + kLumaOffset;
    for (int y = 0; y < size.height; y += kBlock) {
        const uint8_t* r0 = src + y * w;
        const uint8_t* r1 = r0 + w;
        const uint8_t* r2 = r1 + w;
        const uint8_t* r3 = r2 + w;
        for (int x = 0; x < w; x += kBlock) {
            luma[0] = greyByte(r0[x], r1[x + 1]);
            luma[1] = greyByte(r0[x + 2], r1[x + 3]);
            luma[2] = greyByte(r2[x], r3[x + 1]);
            luma[3] = greyByte(r2[x + 2], r3[x + 3]);
            luma += kLumaBytesPerBlock;
        }
    }
    return size.greyFrameBytes();
}

// Copies a top-row-first plane into the coded frame's bottom-up order.
void copyPlaneBottomUp(const uint8_t* plane, int width, int height, uint8_t* dst)
{
    for (int row = height - 1; row >= 0; --row, dst += width)
        std::memcpy(dst, plane + row * width, static_cast<size_t>(width));
}

}  // namespace

int32_t codeFrame(const uint8_t* src, uint8_t* dst, int16_t sizeCode, int16_t type)
{
    const auto size = frameSizeOf(sizeCode);
    if (!size)
        return 0;
    switch (type) {
    case kColourFrame:
        return codeColourFast(src, dst, sizeCode, *size);
    case kGreyFrame:
    case kGreyFrameAlias:
        return codeGrey(src, dst, sizeCode, *size);
    default:
        return 0;  // no coder for this type: nothing written
    }
}

int32_t codePlanarFrame(const uint8_t* yuv9, uint8_t* dst, int16_t sizeCode)
{
    const auto size = frameSizeOf(sizeCode);
    if (!size)
        return 0;
    const int w = size->width;
    const int h = size->height;
    writeHeader(dst, kColourFrame, sizeCode);

    // The luma plane is top row first; block row 0 comes from its last four rows.
    uint8_t* luma = dst + kLumaOffset;
    for (int y = 0; y < h; y += kBlock) {
        const uint8_t* r0 = yuv9 + (h - 1 - y) * w;
        const uint8_t* r1 = r0 - w;
        const uint8_t* r2 = r1 - w;
        const uint8_t* r3 = r2 - w;
        for (int x = 0; x < w; x += kBlock) {
            luma[0] = lumaByte(r0[x], r1[x + 1]);
            luma[1] = lumaByte(r0[x + 2], r1[x + 3]);
            luma[2] = lumaByte(r2[x], r3[x + 1]);
            luma[3] = lumaByte(r2[x + 2], r3[x + 3]);
            luma += kLumaBytesPerBlock;
        }
    }

    const int chromaW = w / kBlock;
    const int chromaH = h / kBlock;
    const uint8_t* firstPlane = yuv9 + size->pixels();
    const uint8_t* secondPlane = firstPlane + size->chromaPlaneBytes();
    copyPlaneBottomUp(firstPlane, chromaW, chromaH, dst + firstChromaOffset(*size));
    copyPlaneBottomUp(secondPlane, chromaW, chromaH, dst + secondChromaOffset(*size));
    return size->colourFrameBytes();
}

}  // namespace zorbi::engine

extern "C" ZORB_API int32_t ZORBSetCompType(int16_t type)
{
    zorbi::engine::engine().compressionType = type;
    return 0;
}
