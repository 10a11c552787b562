// The decoder: a coded frame back into a bottom-up 24-bit picture, lattice
// samples first, then the lattice filler for the pixels in between.
#include "codec_tables.h"
#include "coded_frame_layout.h"
#include "lattice_filler.h"
#include "zrbeng21.h"

#include <array>
#include <cstddef>
#include <span>

namespace zorb::codec {
namespace {

// 0 below 65536, 255 above 16777215, else the integer part of the 16.16 sum.
constexpr uint8_t toByte(int32_t sum)
{
    return sum < 65536 ? 0 : sum > 16777215 ? 255 : static_cast<uint8_t>(sum >> 16);
}

// A luma nibble n stands for the sample n * 16 + 3; a chroma byte c for c | 3,
// so only its top six bits matter. The decoder's sums then take few enough
// values to be looked up whole: p0 by (second chroma, nibble), p2 by (first
// chroma, nibble), p1 by (first chroma, second chroma, nibble).
constexpr int kChromaSteps = 64;
constexpr int kNibbles = 16;

struct LatticeColours {
    std::array<uint8_t, kChromaSteps * kNibbles> p0;
    std::array<uint8_t, kChromaSteps * kChromaSteps * kNibbles> p1;
    std::array<uint8_t, kChromaSteps * kNibbles> p2;
};

constexpr LatticeColours makeLatticeColours()
{
    LatticeColours t{};
    for (int c = 0; c < kChromaSteps; ++c) {
        const int chroma = c << 2 | 3;
        for (int n = 0; n < kNibbles; ++n) {
            const int32_t y = kLumaScale[static_cast<size_t>(n << 4 | 3)];
            t.p0[static_cast<size_t>(c * kNibbles + n)] = toByte(y + kSecondChromaIntoP0[static_cast<size_t>(chroma)]);
            t.p2[static_cast<size_t>(c * kNibbles + n)] = toByte(y + kFirstChromaIntoP2[static_cast<size_t>(chroma)]);
        }
    }
    for (int a = 0; a < kChromaSteps; ++a) {
        for (int b = 0; b < kChromaSteps; ++b) {
            const int32_t chroma = kFirstChromaIntoP1[static_cast<size_t>(a << 2 | 3)] +
                                   kSecondChromaIntoP1[static_cast<size_t>(b << 2 | 3)];
            for (int n = 0; n < kNibbles; ++n) {
                const int32_t y = kLumaScale[static_cast<size_t>(n << 4 | 3)];
                t.p1[static_cast<size_t>((a * kChromaSteps + b) * kNibbles + n)] = toByte(y + chroma);
            }
        }
    }
    return t;
}

// Too many entries for every compiler's constant evaluation: built on first
// use instead (thread-safe), and only read afterwards.
const LatticeColours& latticeColours()
{
    static const LatticeColours colours = makeLatticeColours();
    return colours;
}

// The colours one block's samples can take, by luma nibble.
struct BlockPalette {
    const uint8_t* p0;
    const uint8_t* p1;
    const uint8_t* p2;

    void put(uint8_t* pixel, int nibble) const
    {
        pixel[0] = p0[nibble];
        pixel[1] = p1[nibble];
        pixel[2] = p2[nibble];
    }
};

BlockPalette paletteFor(const LatticeColours& colours, uint8_t firstChroma, uint8_t secondChroma)
{
    const int a = firstChroma >> 2;
    const int b = secondChroma >> 2;
    return {&colours.p0[static_cast<size_t>(b * kNibbles)],
            &colours.p1[static_cast<size_t>((a * kChromaSteps + b) * kNibbles)],
            &colours.p2[static_cast<size_t>(a * kNibbles)]};
}

// Grey samples: the high nibble as x & 0xF0, the low one as (x << 4) & 0xFF.
void putGrey(uint8_t* pixel, uint8_t value)
{
    pixel[0] = value;
    pixel[1] = value;
    pixel[2] = value;
}

// Calls putBlock(block number, the block's first pixel, row length in bytes)
// for every block in body order.
template <typename PutBlock>
void forEachBlock(const FrameSize& size, std::span<uint8_t> picture, PutBlock&& putBlock)
{
    const int rowBytes = 3 * size.width;
    int block = 0;
    for (int y = 0; y < size.height; y += kBlock) {
        uint8_t* rows = &picture[static_cast<size_t>(y * rowBytes)];
        for (int x = 0; x < rowBytes; x += 3 * kBlock, ++block)
            putBlock(block, rows + x, rowBytes);
    }
}

void decodeColourSamples(const uint8_t* frame, const FrameSize& size, std::span<uint8_t> picture)
{
    const uint8_t* luma = frame + kLumaOffset;
    const uint8_t* first = frame + firstChromaOffset(size);
    const uint8_t* second = frame + secondChromaOffset(size);
    const LatticeColours& colours = latticeColours();
    forEachBlock(size, picture, [&](int block, uint8_t* origin, int rowBytes) {
        const BlockPalette palette = paletteFor(colours, first[block], second[block]);
        const uint8_t* bytes = luma + kLumaBytesPerBlock * block;
        for (int b = 0; b < kLumaBytesPerBlock; ++b) {
            uint8_t* high = origin + highSampleRow(b) * rowBytes + 3 * highSampleColumn(b);
            palette.put(high, bytes[b] >> 4);
            palette.put(high + rowBytes + 3, bytes[b] & 0x0F);
        }
    });
}

void decodeGreySamples(const uint8_t* frame, const FrameSize& size, std::span<uint8_t> picture)
{
    const uint8_t* luma = frame + kLumaOffset;
    forEachBlock(size, picture, [&](int block, uint8_t* origin, int rowBytes) {
        const uint8_t* bytes = luma + kLumaBytesPerBlock * block;
        for (int b = 0; b < kLumaBytesPerBlock; ++b) {
            uint8_t* high = origin + highSampleRow(b) * rowBytes + 3 * highSampleColumn(b);
            putGrey(high, static_cast<uint8_t>(bytes[b] & 0xF0));
            putGrey(high + rowBytes + 3, static_cast<uint8_t>(bytes[b] << 4));
        }
    });
}

}  // namespace
}  // namespace zorb::codec

// The frame's length is fixed by its header; the caller holds that many bytes.
// A size code without dimensions (0, 4, above 6) stores 0 x 0, writes nothing
// into the picture and returns 1, the same refusal as an unknown type.
extern "C" ZORB_API int32_t ZORBUnCompressFrame(const uint8_t* frame, int16_t* width, int16_t* height, uint8_t* picture)
{
    using namespace zorb;
    const auto size = frameSizeOf(frame[1]);
    if (!size) {
        *width = 0;
        *height = 0;
        return 1;
    }
    *width = static_cast<int16_t>(size->width);
    *height = static_cast<int16_t>(size->height);

    const std::span<uint8_t> out(picture, static_cast<size_t>(size->pictureBytes()));
    switch (frame[0]) {
    case kColourFrame: codec::decodeColourSamples(frame, *size, out); break;
    case kGreyFrame:
    case kGreyFrameAlias: codec::decodeGreySamples(frame, *size, out); break;
    default: return 1;
    }
    codec::fillLattice(out, size->width, size->height);
    return size->pictureBytes();
}
