// The three coders that make coded frames (colour from a 24-bit frame, grey
// from a grey sample frame, colour from a planar YUV9 capture) and the stored
// compression type.
#include "codec.h"
#include "codec_tables.h"
#include "coded_frame_layout.h"
#include "engine_state.h"
#include "zrbeng21.h"

#include <array>
#include <cstddef>
#include <cstring>

namespace zorbi::engine {
namespace {

using namespace codec;

// The luma weight and the first-chroma weight of a byte value, one per 32-bit
// half of an entry, so that a pixel's three look-ups yield both sums at once.
// The chroma half carries a bias larger than any first-chroma weight (at most
// 14383 * 255), which keeps it positive; the luma half never carries into it
// (a pixel's three luma weights add up to less than 2^24).
constexpr int64_t kFirstChromaBias = int64_t{1} << 22;

using PackedWeights = std::array<uint64_t, 256>;

constexpr PackedWeights packWeights(const ColourTable& luma, const ColourTable& firstChroma)
{
    PackedWeights t{};
    for (size_t i = 0; i < 256; ++i)
        t[i] = static_cast<uint64_t>(luma[i]) | static_cast<uint64_t>(firstChroma[i] + kFirstChromaBias) << 32;
    return t;
}

constexpr PackedWeights kWeightsP0 = packWeights(kLumaP0, kFirstChromaP0);
constexpr PackedWeights kWeightsP1 = packWeights(kLumaP1, kFirstChromaP1);
constexpr PackedWeights kWeightsP2 = packWeights(kLumaP2, kFirstChromaP2);

uint64_t weightsOf(const uint8_t* px)
{
    return kWeightsP0[px[0]] + kWeightsP1[px[1]] + kWeightsP2[px[2]];
}

int32_t lumaOf(uint64_t weights)
{
    return static_cast<int32_t>(static_cast<uint32_t>(weights) >> 16);
}  // 0..219
int32_t lumaOf(const uint8_t* px)
{
    return lumaOf(weightsOf(px));
}

// Two 8-bit values keep only their top four bits, the first in the high nibble.
uint8_t lumaByte(int32_t high, int32_t low)
{
    return static_cast<uint8_t>((high & 0xF0) | (low >> 4));
}

// Chroma of a block from the sum of its samples (0, 0) and (1, 1); the shift
// is arithmetic and the result is kept modulo 256.
uint8_t firstChroma(uint64_t weightsP, uint64_t weightsQ)
{
    const auto sum =
        static_cast<int32_t>(static_cast<int64_t>((weightsP >> 32) + (weightsQ >> 32)) - 6 * kFirstChromaBias);
    return static_cast<uint8_t>((sum >> 16) + 128);
}

uint8_t secondChroma(const uint8_t* p, const uint8_t* q)
{
    const int32_t sum = kSecondChromaP0[p[0]] + kSecondChromaP0[q[0]] + kSecondChromaP1[p[1]] + kSecondChromaP1[q[1]]
                        + kSecondChromaP2[p[2]] + kSecondChromaP2[q[2]];
    return static_cast<uint8_t>((sum >> 16) + 128);
}

int32_t writeHeader(uint8_t* dst, uint8_t type, int16_t sizeCode)
{
    dst[0] = type;
    dst[1] = static_cast<uint8_t>(sizeCode);
    return kHeaderBytes;
}

int32_t codeColour(const uint8_t* src, uint8_t* dst, int16_t sizeCode, const FrameSize& size)
{
    writeHeader(dst, kColourFrame, sizeCode);
    const int rowBytes = 3 * size.width;
    uint8_t* luma = dst + kLumaOffset;
    uint8_t* first = dst + firstChromaOffset(size);
    uint8_t* second = dst + secondChromaOffset(size);
    for (int y = 0; y < size.height; y += kBlock) {
        const uint8_t* r0 = src + y * rowBytes;
        const uint8_t* r1 = r0 + rowBytes;
        const uint8_t* r2 = r1 + rowBytes;
        const uint8_t* r3 = r2 + rowBytes;
        for (int x = 0; x < rowBytes; x += 3 * kBlock) {
            const uint8_t* p00 = r0 + x;
            const uint8_t* p11 = r1 + x + 3;
            const uint64_t w00 = weightsOf(p00);
            const uint64_t w11 = weightsOf(p11);
            luma[0] = lumaByte(lumaOf(w00), lumaOf(w11));
            luma[1] = lumaByte(lumaOf(r0 + x + 6), lumaOf(r1 + x + 9));
            luma[2] = lumaByte(lumaOf(r2 + x), lumaOf(r3 + x + 3));
            luma[3] = lumaByte(lumaOf(r2 + x + 6), lumaOf(r3 + x + 9));
            luma += kLumaBytesPerBlock;
            *first++ = firstChroma(w00, w11);
            *second++ = secondChroma(p00, p11);
        }
    }
    return size.colourFrameBytes();
}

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
        return codeColour(src, dst, sizeCode, *size);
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
