// The decoder: a coded frame back into a bottom-up 24-bit picture. With AVX2
// it is the planar decoder (lattice_planar.h); otherwise the lattice samples
// of each block row are looked up whole and placed, then the lattice filler
// fills the rows they complete.
#include "codec.h"
#include "codec_tables.h"
#include "coded_frame_layout.h"
#include "lattice_filler.h"
#include "lattice_planar.h"
#include "zrbeng21.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <span>

namespace zorbi::engine::codec {
namespace {

// 0 below 65536, 255 above 16777215, else the integer part of the 16.16 sum.
constexpr uint8_t toByte(int32_t sum)
{
    return sum < 65536 ? 0 : sum > 16777215 ? 255 : static_cast<uint8_t>(sum >> 16);
}

// A luma nibble n stands for the sample n * 16 + 3; a chroma byte c for c | 3,
// so only its top six bits matter. A lattice pixel's colour thus depends on
// 6 + 6 + 4 bits and is looked up whole: by (first chroma, second chroma,
// nibble), as p0, p1, p2 and a spare byte that makes it one 32-bit load.
constexpr int kChromaSteps = 64;
constexpr int kNibbles = 16;

using Colour = std::array<uint8_t, 4>;
using LatticeColours = std::array<Colour, kChromaSteps * kChromaSteps * kNibbles>;

LatticeColours makeLatticeColours()
{
    LatticeColours t{};
    for (int a = 0; a < kChromaSteps; ++a) {
        const size_t first = static_cast<size_t>(a << 2 | 3);
        for (int b = 0; b < kChromaSteps; ++b) {
            const size_t second = static_cast<size_t>(b << 2 | 3);
            for (int n = 0; n < kNibbles; ++n) {
                const int32_t y = kLumaScale[static_cast<size_t>(n << 4 | 3)];
                t[static_cast<size_t>((a * kChromaSteps + b) * kNibbles + n)] = {
                    toByte(y + kSecondChromaIntoP0[second]),
                    toByte(y + kSecondChromaIntoP1[second] + kFirstChromaIntoP1[first]),
                    toByte(y + kFirstChromaIntoP2[first]), 0};
            }
        }
    }
    return t;
}

// Built on first use (thread-safe) and only read afterwards.
const LatticeColours& latticeColours()
{
    static const LatticeColours colours = makeLatticeColours();
    return colours;
}

// Writes a lattice pixel. The wide form also writes the spare byte over the
// next pixel's first byte: inside a block row that pixel is one the lattice
// leaves out (the filler writes it later), but behind the right column it is
// the next row's lattice pixel or past the picture, so the right-most blocks
// use the narrow form.
template <bool Wide>
[[gnu::always_inline]] inline void put(uint8_t* pixel, const Colour& c)
{
    std::memcpy(pixel, c.data(), Wide ? 4 : 3);
}

// Grey samples: the high nibble stands for x & 0xF0, the low one for
// (x << 4) & 0xFF, so both for nibble * 16.
constexpr std::array<Colour, kNibbles> makeGreyPalette()
{
    std::array<Colour, kNibbles> t{};
    for (int n = 0; n < kNibbles; ++n) {
        const auto v = static_cast<uint8_t>(n << 4);
        t[static_cast<size_t>(n)] = {v, v, v, 0};
    }
    return t;
}
constexpr std::array<Colour, kNibbles> kGreyPalette = makeGreyPalette();

// The eight lattice pixels of a block from its four luma bytes; `palette`
// holds the colour of each nibble.
template <bool Wide>
[[gnu::always_inline]] inline void putBlock(uint8_t* o, int rowBytes, const uint8_t* luma, const Colour* palette)
{
    const int r1 = rowBytes, r2 = 2 * rowBytes, r3 = 3 * rowBytes;
    put<Wide>(o, palette[luma[0] >> 4]);
    put<Wide>(o + r1 + 3, palette[luma[0] & 0x0F]);
    put<Wide>(o + 6, palette[luma[1] >> 4]);
    put<Wide>(o + r1 + 9, palette[luma[1] & 0x0F]);
    put<Wide>(o + r2, palette[luma[2] >> 4]);
    put<Wide>(o + r3 + 3, palette[luma[2] & 0x0F]);
    put<Wide>(o + r2 + 6, palette[luma[3] >> 4]);
    put<Wide>(o + r3 + 9, palette[luma[3] & 0x0F]);
}

// Decodes every block in body order, with the narrow form for the right-most
// block of each block row. `paletteOf(block)` gives the block's palette.
// Where the filler can go row by row, each block row is followed by the rows
// it completes, so that the picture is written in one pass while its rows are
// still in the cache; otherwise the whole picture is filled at the end.
template <typename PaletteOf>
void decode(const uint8_t* frame, const FrameSize& size, std::span<uint8_t> picture, PaletteOf&& paletteOf)
{
    const int rowBytes = 3 * size.width;
    const int blockBytes = 3 * kBlock;
    const bool rowByRow = fillsRowByRow(size.width);
    const uint8_t* luma = frame + kLumaOffset;
    int block = 0;
    int filled = 0;
    for (int y = 0; y < size.height; y += kBlock) {
        uint8_t* rows = &picture[static_cast<size_t>(y * rowBytes)];
        int x = 0;
        for (; x < rowBytes - blockBytes; x += blockBytes, ++block, luma += kLumaBytesPerBlock)
            putBlock<true>(rows + x, rowBytes, luma, paletteOf(block));
        putBlock<false>(rows + x, rowBytes, luma, paletteOf(block));
        ++block;
        luma += kLumaBytesPerBlock;
        // A row is complete once the row after it holds its samples.
        const int complete = y + kBlock < size.height ? y + kBlock - 1 : size.height;
        if (rowByRow) {
            fillLatticeRows(picture, size.width, size.height, filled, complete);
            filled = complete;
        }
    }
    if (!rowByRow)
        fillLattice(picture, size.width, size.height);
}

void decodeColour(const uint8_t* frame, const FrameSize& size, std::span<uint8_t> picture)
{
    const uint8_t* first = frame + firstChromaOffset(size);
    const uint8_t* second = frame + secondChromaOffset(size);
    const Colour* colours = latticeColours().data();
    decode(frame, size, picture,
           [&](int block) { return colours + ((first[block] >> 2) * kChromaSteps + (second[block] >> 2)) * kNibbles; });
}

void decodeGrey(const uint8_t* frame, const FrameSize& size, std::span<uint8_t> picture)
{
    decode(frame, size, picture, [](int) { return kGreyPalette.data(); });
}

}  // namespace
}  // namespace zorbi::engine::codec

namespace zorbi::engine::codec {

int32_t decodeFrame(const uint8_t* frame, int16_t* width, int16_t* height, uint8_t* picture, bool allowPlanar)
{
    const auto size = frameSizeOf(frame[1]);
    if (!size) {
        *width = 0;
        *height = 0;
        return 1;
    }
    *width = static_cast<int16_t>(size->width);
    *height = static_cast<int16_t>(size->height);

    const std::span<uint8_t> out(picture, static_cast<size_t>(size->pictureBytes()));
    const bool planar = allowPlanar && planarDecodeAvailable();
    switch (frame[0]) {
    case kColourFrame:
        if (planar)
            decodePlanar(frame, *size, picture, true);
        else
            decodeColour(frame, *size, out);
        break;
    case kGreyFrame:
    case kGreyFrameAlias:
        if (planar)
            decodePlanar(frame, *size, picture, false);
        else
            decodeGrey(frame, *size, out);
        break;
    default:
        return 1;
    }
    return size->pictureBytes();
}

}  // namespace zorbi::engine::codec

// The frame's length is fixed by its header; the caller holds that many bytes.
// A size code without dimensions (0, 4, above 6) stores 0 x 0, writes nothing
// into the picture and returns 1, the same refusal as an unknown type.
extern "C" ZORB_API int32_t ZORBUnCompressFrame(const uint8_t* frame, int16_t* width, int16_t* height, uint8_t* picture)
{
    return zorbi::engine::codec::decodeFrame(frame, width, height, picture, true);
}
