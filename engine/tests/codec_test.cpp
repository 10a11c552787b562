// The frame codec: coded frame layout, the three coders, the decoder and the
// lattice filler.
#include "codec.h"
#include "engine_state.h"
#include "frame_format.h"
#include "lattice_filler.h"
#include "zrbeng21.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Size code 4 has no dimensions, which is why the list skips it. The refusal tests below use 0, 4,
// 7 and larger codes instead.
constexpr int kSizeCodes[] = {1, 2, 3, 5, 6};

// The result of frameSizeOf is dereferenced unchecked, so callers may pass only codes that have
// dimensions.
zorbi::engine::FrameSize sizeOf(int code)
{
    return *zorbi::engine::frameSizeOf(code);
}

// Codes `src` and returns just the bytes the coder reported. A coder that refuses reports 0, which
// makes the result empty and requires the whole buffer to be untouched.
Bytes codeWith(int16_t type, const Bytes& src, int16_t sizeCode)
{
    // The 64 spare bytes leave room to notice an overrun even after the largest frame. The fill
    // value marks bytes nobody has written.
    Bytes out(static_cast<size_t>(zorbi::engine::kLargestCodedFrame) + 64, 0xEE);
    const int32_t n = zorbi::engine::codeFrame(src.data(), out.data(), sizeCode, type);
    EXPECT_TRUE(std::all_of(out.begin() + n, out.end(), [](uint8_t b) { return b == 0xEE; }))
        << "coder wrote past the frame it reported";
    out.resize(static_cast<size_t>(n));
    return out;
}

// Everything one decoder call hands back: its return value, the stored dimensions and the whole
// picture buffer, including any part beyond the decoded picture.
struct Decoded {
    int32_t result;
    int16_t width;
    int16_t height;
    Bytes picture;
};

// The decoder gets no length, so `frame` must be as long as its type and size code require unless
// those two bytes make the decoder refuse it. The default picture buffer fits the largest size,
// 640 x 480. For smaller sizes the rest of it stays as a guard that callers can inspect.
Decoded decode(const Bytes& frame, size_t pictureBytes = 640 * 480 * 3)
{
    // The dimensions start at -7 so that a stored 0 can be told from a value the decoder never
    // wrote.
    Decoded d{0, -7, -7, Bytes(pictureBytes, 0xA5)};
    d.result = ZORBUnCompressFrame(frame.data(), &d.width, &d.height, d.picture.data());
    return d;
}

Bytes uniformPicture(const zorbi::engine::FrameSize& s, uint8_t p0, uint8_t p1, uint8_t p2)
{
    Bytes pic(static_cast<size_t>(s.pictureBytes()));
    // Three bytes make a pixel and rows have no padding, so the loop ends exactly at the end of
    // the buffer.
    for (size_t i = 0; i < pic.size(); i += 3) {
        pic[i] = p0;
        pic[i + 1] = p1;
        pic[i + 2] = p2;
    }
    return pic;
}

Bytes randomBytes(size_t n, std::mt19937& rng)
{
    Bytes b(n);
    // The distribution works on int because the standard does not allow a byte type there. The
    // values are narrowed afterwards.
    std::uniform_int_distribution<int> byte(0, 255);
    for (auto& v : b)
        v = static_cast<uint8_t>(byte(rng));
    return b;
}

// A colourful smooth picture: gradients in every channel, a soft diagonal
// edge and light noise.
Bytes smoothPicture(const zorbi::engine::FrameSize& s, uint32_t seed)
{
    // The noise comes from the seed alone, so the same size and seed give the same picture in
    // every test that asks for it.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-3, 3);
    Bytes pic(static_cast<size_t>(s.pictureBytes()));
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            const double fx = double(x) / s.width, fy = double(y) / s.height;
            // A logistic step along the diagonal: nearly 0 in the top left corner, 30 where fx +
            // fy is 1, and nearly 60 in the opposite corner.
            const double edge = 60.0 / (1.0 + std::exp(-(fx + fy - 1.0) * 12.0));
            const double v[3] = {40 + 150 * fx + edge, 60 + 120 * fy, 200 - 140 * fx * fy + edge / 2};
            // The first channel peaks near 40 + 150 + 60 = 250 before noise, so the gradients keep
            // their shape and are not flattened by the clamp.
            for (int k = 0; k < 3; ++k)
                pic[static_cast<size_t>((y * s.width + x) * 3 + k)] =
                    static_cast<uint8_t>(std::clamp(int(v[k]) + noise(rng), 0, 255));
        }
    }
    return pic;
}

// Pixels that keep their decoded sample after filling: the lattice, less the
// right column of the odd rows below the last row (the filler copies over it).
bool keepsDecodedSample(int row, int column, const zorbi::engine::FrameSize& s)
{
    // The lattice is a chessboard: a pixel is coded only when its row and column are both even or
    // both odd.
    if ((row & 1) != (column & 1))
        return false;
    // At 160 x 120, row 1 column 159 is overwritten, while row 119 column 159 keeps its sample
    // because the last row is exempt.
    return !(row % 2 == 1 && row < s.height - 1 && column == s.width - 1);
}

// The pointer leads into `pic` itself, so it holds only while that vector lives and is not
// resized.
const uint8_t* pixel(const Bytes& pic, const zorbi::engine::FrameSize& s, int row, int column)
{
    return &pic[static_cast<size_t>((row * s.width + column) * 3)];
}

// --- Frame lengths ------------------------------------------------------

TEST(CodedFrame, LengthsPerSizeCode)
{
    struct Case {
        int16_t code;
        int colour, grey, picture;
    };
    // Size code 2 shows the sums: 19200 pixels give 4800 luma bytes (a quarter) and two chroma
    // planes of 1200 (a sixteenth each). With the two header bytes that is 7202 for colour and
    // 4802 for grey. The decoded picture takes 3 x 19200 = 57600.
    const Case cases[] = {{1, 1802, 1202, 14400},
                          {2, 7202, 4802, 57600},
                          {3, 14402, 9602, 115200},
                          {5, 28802, 19202, 230400},
                          {6, 115202, 76802, 921600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const auto s = sizeOf(c.code);
        const Bytes colour = codeWith(ZORB_COMP_COLOUR, uniformPicture(s, 1, 2, 3), c.code);
        EXPECT_EQ(colour.size(), size_t(c.colour));
        // Grey input has one byte per pixel, not three, although only the lattice samples reach
        // the frame.
        EXPECT_EQ(codeWith(ZORB_COMP_GREY, Bytes(size_t(s.pixels()), 5), c.code).size(), size_t(c.grey));
        // Planar input is a full luma plane followed by two chroma planes that are already
        // reduced: 19200 + 2 x 1200 bytes for size code 2.
        Bytes planar(size_t(s.pixels() + 2 * s.chromaPlaneBytes()), 9);
        Bytes out(size_t(c.colour));
        EXPECT_EQ(zorbi::engine::codePlanarFrame(planar.data(), out.data(), c.code), c.colour);
        EXPECT_EQ(decode(colour).result, c.picture);
    }
}

TEST(CodedFrame, CodersWriteNothingForSizeCodesWithoutDimensions)
{
    Bytes src(230400, 7);
    // Both coders run on the same small buffer, so one comparison at the end shows that neither of
    // them wrote even a header.
    for (int16_t code : {0, 4, 7, 255}) {
        for (int16_t type : {ZORB_COMP_COLOUR, ZORB_COMP_GREY}) {
            Bytes out(64, 0xEE);
            EXPECT_EQ(zorbi::engine::codeFrame(src.data(), out.data(), code, type), 0);
            EXPECT_EQ(zorbi::engine::codePlanarFrame(src.data(), out.data(), code), 0);
            EXPECT_EQ(out, Bytes(64, 0xEE));
        }
    }
}

// --- Colour coding of single colours -------------------------------------

TEST(ColourCoder, UniformColoursCodeAndDecodeToKnownValues)
{
    // `lumaByte` holds the same nibble twice, since both samples packed into a byte are equal in a
    // uniform picture. `first` and `second` are the values filling the two chroma planes, in frame
    // order.
    struct Case {
        const char* name;
        uint8_t in[3];
        uint8_t lumaByte, first, second;
        uint8_t out[3];
    };
    // White has luma 56284 x 255 >> 16 = 219, or 0xDB, whose high nibble gives 0xDD. Black does
    // not come back as 0 because the decoder sets the two low bits of each value: luma 3 and
    // chroma 131 give 228930 + 3 x 104635 = 542835, and shifting that right by 16 leaves 8 for p0.
    const Case cases[] = {
        {"black", {0, 0, 0}, 0x00, 0x80, 0x80, {8, 0, 9}},
        {"white", {255, 255, 255}, 0xDD, 0x80, 0x80, {250, 242, 251}},
        {"full p2", {0, 0, 255}, 0x11, 239, 109, {0, 0, 246}},
        // p0 carries the 16829 luma weight and comes back in p0.
        {"full p0", {255, 0, 0}, 0x44, 90, 239, {255, 2, 3}},
    };
    const auto s = sizeOf(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes frame = codeWith(ZORB_COMP_COLOUR, uniformPicture(s, c.in[0], c.in[1], c.in[2]), 2);
        ASSERT_EQ(frame.size(), 7202u);
        EXPECT_EQ(frame[0], ZORB_COMP_COLOUR);
        EXPECT_EQ(frame[1], 2);
        // The three parts follow the header without gaps: luma at 2 to 4801, the first chroma
        // plane at 4802 to 6001 and the second from 6002 to the end.
        EXPECT_EQ(std::count(frame.begin() + 2, frame.begin() + 4802, c.lumaByte), 4800);
        EXPECT_EQ(std::count(frame.begin() + 4802, frame.begin() + 6002, c.first), 1200);
        EXPECT_EQ(std::count(frame.begin() + 6002, frame.end(), c.second), 1200);

        const Decoded d = decode(frame);
        ASSERT_EQ(d.result, 57600);
        int checked = 0;
        for (int row = 0; row < s.height; ++row) {
            for (int column = 0; column < s.width; ++column) {
                // Filled pixels may differ slightly even in a uniform picture, because both halves
                // are rounded down before adding: 251 becomes 125 + 125 = 250. Only pixels that
                // keep a decoded sample can be held to the exact value.
                if (!keepsDecodedSample(row, column, s))
                    continue;
                const uint8_t* p = pixel(d.picture, s, row, column);
                ASSERT_EQ((std::vector<int>{p[0], p[1], p[2]}), (std::vector<int>{c.out[0], c.out[1], c.out[2]}))
                    << "row " << row << " column " << column;
                ++checked;
            }
        }
        // Half the pixels lie on the lattice, and one is lost in each odd row except the last. For
        // 160 x 120 that is 9600 - 59 = 9541. The count also proves that the loop did not skip
        // everything.
        EXPECT_EQ(checked, s.pixels() / 2 - (s.height / 2 - 1));
    }
}

// The coder's formulas with plain multiplications, for comparison.
uint8_t referenceLuma(const uint8_t* p)
{
    // The weights add up to 56284, not 65536, so luma never exceeds 219 and the cast loses
    // nothing.
    return uint8_t((16829 * p[0] + 33039 * p[1] + 6416 * p[2]) >> 16);
}

TEST(ColourCoder, MatchesTheFormulasOnRandomPictures)
{
    std::mt19937 rng(11);
    for (int16_t code : {2, 5}) {
        const auto s = sizeOf(code);
        const Bytes pic = randomBytes(size_t(s.pictureBytes()), rng);
        const Bytes frame = codeWith(ZORB_COMP_COLOUR, pic, code);
        const int blocksPerRow = s.width / 4;
        for (int block = 0; block < s.pixels() / 16; ++block) {
            // Blocks cover 4 x 4 pixels and run row by row. At width 160 there are 40 in a row, so
            // block 41 starts at row 4, column 4.
            const int y = block / blocksPerRow * 4, x = block % blocksPerRow * 4;
            const uint8_t* q00 = pixel(pic, s, y, x);
            const uint8_t* q11 = pixel(pic, s, y + 1, x + 1);
            // Each luma byte joins two diagonal neighbours: the upper left pixel gives the high
            // nibble and the one below and to its right the low nibble. The low four bits of both
            // lumas are dropped.
            const uint8_t expectLuma[4] = {uint8_t((referenceLuma(q00) & 0xF0) | referenceLuma(q11) >> 4),
                                           uint8_t((referenceLuma(pixel(pic, s, y, x + 2)) & 0xF0)
                                                   | referenceLuma(pixel(pic, s, y + 1, x + 3)) >> 4),
                                           uint8_t((referenceLuma(pixel(pic, s, y + 2, x)) & 0xF0)
                                                   | referenceLuma(pixel(pic, s, y + 3, x + 1)) >> 4),
                                           uint8_t((referenceLuma(pixel(pic, s, y + 2, x + 2)) & 0xF0)
                                                   | referenceLuma(pixel(pic, s, y + 3, x + 3)) >> 4)};
            for (int b = 0; b < 4; ++b)
                ASSERT_EQ(frame[size_t(2 + 4 * block + b)], expectLuma[b]) << "block " << block << " byte " << b;
            // Chroma comes from only the first diagonal pair of the block, not from all sixteen
            // pixels. The sums are not halved, since the weights below already allow for two
            // pixels.
            const int s0 = q00[0] + q11[0], s1 = q00[1] + q11[1], s2 = q00[2] + q11[2];
            // The weights of each chroma formula add up to 0, so any grey pair gives exactly 128.
            // Negative sums are shifted, which rounds down: for full p2 the second value is
            // -1193400 >> 16 = -19, giving 109, where a division would give 110.
            const uint8_t first = uint8_t(((-4853 * s0 - 9530 * s1 + 14383 * s2) >> 16) + 128);
            const uint8_t second = uint8_t(((14386 * s0 - 12046 * s1 - 2340 * s2) >> 16) + 128);
            ASSERT_EQ(frame[size_t(2 + s.lumaBytes() + block)], first) << "block " << block;
            ASSERT_EQ(frame[size_t(2 + s.lumaBytes() + s.chromaPlaneBytes() + block)], second) << "block " << block;
        }
    }
}

// --- Grey coding ---------------------------------------------------------

TEST(GreyCoder, PacksLatticeSamplesAndAlwaysWritesTheGreyType)
{
    const auto s = sizeOf(2);
    Bytes grey(size_t(s.pixels()));
    // Samples stay within 0 to 15. The row number is added because 160 x 7 is a multiple of 16:
    // without it all rows would be alike and a sample taken from a wrong row would go unnoticed.
    for (int i = 0; i < s.pixels(); ++i)
        grey[size_t(i)] = uint8_t((i * 7 + i / s.width) % 16);
    // The alias is accepted as a request, but the frame must carry the plain grey type either way.
    for (int16_t type : {ZORB_COMP_GREY, ZORB_COMP_GREY_ALIAS}) {
        const Bytes frame = codeWith(type, grey, 2);
        ASSERT_EQ(frame.size(), 4802u);
        EXPECT_EQ(frame[0], ZORB_COMP_GREY);
        EXPECT_EQ(frame[1], 2);
        // Block 41 (block row 1, block column 1): samples (4,4)/(5,5), (4,6)/(5,7), ...
        auto g = [&](int row, int column) { return grey[size_t(row * s.width + column)]; };
        // Each block has four luma bytes after the two header bytes, so block 41 starts at byte
        // 166. It is the first block away from both the top and the left edge.
        const uint8_t* b = &frame[2 + 4 * 41];
        EXPECT_EQ(b[0], g(4, 4) << 4 | g(5, 5));
        EXPECT_EQ(b[1], g(4, 6) << 4 | g(5, 7));
        EXPECT_EQ(b[2], g(6, 4) << 4 | g(7, 5));
        EXPECT_EQ(b[3], g(6, 6) << 4 | g(7, 7));
    }
}

TEST(GreyCoder, LowSampleIsNotMasked)
{
    // A raw byte taken as a grey sample is ORed in whole, as peers expect.
    Bytes grey(160 * 120, 0);
    grey[0] = 0x01;
    grey[160 + 1] = 0x3C;
    const Bytes frame = codeWith(ZORB_COMP_GREY, grey, 2);
    // The expected byte is 0x3C. Masking the low sample to its nibble would give 0x1C instead.
    EXPECT_EQ(frame[2], 0x10 | 0x3C);
}

TEST(Decoder, UniformGreyDecodesToSixteenTimesTheSampleEverywhere)
{
    for (int code : kSizeCodes) {
        const auto s = sizeOf(code);
        // Multiples of 16 survive the filler's halving without loss: 144 becomes 72 + 72, and the
        // four-way average is exact too. Filled pixels can therefore be counted along with the
        // decoded ones.
        for (int sample : {0, 1, 9, 15}) {
            SCOPED_TRACE(testing::Message() << "size " << code << " sample " << sample);
            const Bytes frame = codeWith(ZORB_COMP_GREY, Bytes(size_t(s.pixels()), uint8_t(sample)), int16_t(code));
            const Decoded d = decode(frame);
            ASSERT_EQ(d.result, s.pictureBytes());
            EXPECT_EQ(d.width, s.width);
            EXPECT_EQ(d.height, s.height);
            // Only the first `pictureBytes` belong to the picture. What follows in the larger
            // buffer must keep its fill value.
            const auto end = d.picture.begin() + s.pictureBytes();
            EXPECT_EQ(std::count(d.picture.begin(), end, uint8_t(16 * sample)), s.pictureBytes());
            EXPECT_TRUE(std::all_of(end, d.picture.end(), [](uint8_t b) { return b == 0xA5; }));
        }
    }
}

// --- Planar coding -------------------------------------------------------

TEST(PlanarCoder, ReadsPlanesFromTheirLastRowUpward)
{
    for (int16_t code : {2, 5}) {
        SCOPED_TRACE(code);
        const auto s = sizeOf(code);
        const int w = s.width, h = s.height, cw = w / 4, ch = h / 4;
        Bytes yuv(size_t(s.pixels() + 2 * s.chromaPlaneBytes()));
        for (int i = 0; i < s.pixels(); ++i)
            yuv[size_t(i)] = uint8_t(i * 13 + i / w * 5);
        // The pattern runs on through both chroma planes. At size code 2 the second plane starts
        // 1200 x 3 = 3600 later, which is 16 more modulo 256, so exchanged planes would show up.
        for (int i = 0; i < 2 * s.chromaPlaneBytes(); ++i)
            yuv[size_t(s.pixels() + i)] = uint8_t(i * 3 + 1);

        Bytes frame(size_t(s.colourFrameBytes()));
        ASSERT_EQ(zorbi::engine::codePlanarFrame(yuv.data(), frame.data(), code), s.colourFrameBytes());
        EXPECT_EQ(frame[0], ZORB_COMP_COLOUR);
        EXPECT_EQ(frame[1], code);
        // Coded row r is plane row h-1-r.
        auto y = [&](int row, int column) { return yuv[size_t((h - 1 - row) * w + column)]; };
        for (int block = 0; block < s.pixels() / 16; ++block) {
            const int by = block / cw * 4, bx = block % cw * 4;
            // These are the upper left pixels of the block's four diagonal pairs, in the order of
            // the coded bytes.
            const int rows[4] = {by, by, by + 2, by + 2}, columns[4] = {bx, bx + 2, bx, bx + 2};
            for (int b = 0; b < 4; ++b) {
                // The second sample is one coded row further down, which is one plane row further
                // up. With height 120, the very first byte joins plane row 119, column 0 with
                // plane row 118, column 1.
                const uint8_t want = uint8_t((y(rows[b], columns[b]) & 0xF0) | y(rows[b] + 1, columns[b] + 1) >> 4);
                ASSERT_EQ(frame[size_t(2 + 4 * block + b)], want) << "block " << block << " byte " << b;
            }
        }
        const uint8_t* first = &frame[size_t(2 + s.lumaBytes())];
        const uint8_t* second = first + s.chromaPlaneBytes();
        // Chroma bytes are copied whole and the planes keep their order. Only the rows are
        // reversed, as for luma.
        const uint8_t* planeAfterLuma = &yuv[size_t(s.pixels())];
        const uint8_t* lastPlane = planeAfterLuma + s.chromaPlaneBytes();
        for (int row = 0; row < ch; ++row) {
            for (int column = 0; column < cw; ++column) {
                ASSERT_EQ(first[row * cw + column], planeAfterLuma[(ch - 1 - row) * cw + column]);
                ASSERT_EQ(second[row * cw + column], lastPlane[(ch - 1 - row) * cw + column]);
            }
        }
    }
}

// --- Decoder refusals ----------------------------------------------------

TEST(Decoder, UnknownTypeStoresSizeReturnsOneAndLeavesPictureAlone)
{
    // The size code is valid here, so the dimensions are stored even though the type is refused.
    // This differs from the next test, where both dimensions become 0.
    for (uint8_t type : {0, 5, 8, 10, 255}) {
        Bytes frame(7202, 0x5A);
        frame[0] = type;
        frame[1] = 2;
        const Decoded d = decode(frame);
        EXPECT_EQ(d.result, 1);
        EXPECT_EQ(d.width, 160);
        EXPECT_EQ(d.height, 120);
        EXPECT_TRUE(std::all_of(d.picture.begin(), d.picture.end(), [](uint8_t b) { return b == 0xA5; }));
    }
}

TEST(Decoder, SizeCodeWithoutDimensionsWritesNothingAndFails)
{
    for (uint8_t type : {ZORB_COMP_COLOUR, ZORB_COMP_GREY, ZORB_COMP_GREY_ALIAS}) {
        for (uint8_t code : {0, 4, 7, 8, 128, 255}) {
            // The frame and the picture are far too short for any real size, so the decoder must
            // refuse on the two header bytes before it touches anything else.
            Bytes frame(16, 0x33);
            frame[0] = type;
            frame[1] = code;
            const Decoded d = decode(frame, 64);
            EXPECT_EQ(d.result, 1);
            EXPECT_EQ(d.width, 0);
            EXPECT_EQ(d.height, 0);
            EXPECT_EQ(d.picture, Bytes(64, 0xA5));
        }
    }
}

TEST(Decoder, GreyAliasDecodesLikeGrey)
{
    std::mt19937 rng(9);
    for (int code : kSizeCodes) {
        const auto s = sizeOf(code);
        // Random bytes give both decodes varied samples, and only the type byte changes between
        // them.
        Bytes frame = randomBytes(size_t(s.greyFrameBytes()), rng);
        frame[0] = ZORB_COMP_GREY;
        frame[1] = uint8_t(code);
        const Decoded grey = decode(frame);
        frame[0] = ZORB_COMP_GREY_ALIAS;
        const Decoded alias = decode(frame);
        EXPECT_EQ(grey.result, s.pictureBytes());
        EXPECT_EQ(alias.result, grey.result);
        EXPECT_EQ(alias.picture, grey.picture);
    }
}

// --- Decoder against the written rules -------------------------------------

uint8_t referenceClamp(int32_t sum)
{
    // The sum has 16 fraction bits. Values below 65536, including negative ones, must be caught
    // before the shift: -8022 >> 16 is -1, which the cast would turn into 255 rather than 0.
    return sum < 65536 ? 0 : sum > 16777215 ? 255 : uint8_t(sum >> 16);
}

// Lattice samples by the formulas, then the plain filler.
Bytes referenceDecode(const Bytes& frame, const zorbi::engine::FrameSize& s)
{
    Bytes pic(size_t(s.pictureBytes()), 0);
    const bool colour = frame[0] == ZORB_COMP_COLOUR;
    const int cw = s.width / 4;
    for (int block = 0; block < s.pixels() / 16; ++block) {
        const int by = block / cw * 4, bx = block % cw * 4;
        // Setting the two low bits makes four neighbouring chroma bytes decode alike: 0x80 to 0x83
        // all count as 131.
        const int a = frame[size_t(2 + s.lumaBytes() + block)] | 3;
        const int b = frame[size_t(2 + s.lumaBytes() + s.chromaPlaneBytes() + block)] | 3;
        for (int i = 0; i < 4; ++i) {
            const uint8_t x = frame[size_t(2 + 4 * block + i)];
            const int row = by + 2 * (i / 2), column = bx + 2 * (i % 2);
            // The high nibble is the upper left sample of the pair and the low nibble, moved up,
            // the lower right one.
            const int samples[2] = {x & 0xF0, (x << 4) & 0xF0};
            for (int half = 0; half < 2; ++half) {
                // `half` moves one row down and one column right together, which keeps both
                // samples on the lattice.
                uint8_t* p = &pic[size_t(((row + half) * s.width + column + half) * 3)];
                if (colour) {
                    const int32_t y = 76310 * (samples[half] | 3);
                    p[0] = referenceClamp(y + 104635 * (b - 128));
                    p[1] = referenceClamp(y + 53294 * (128 - b) + 25690 * (128 - a));
                    p[2] = referenceClamp(y + 132278 * (a - 128));
                } else {
                    // Grey samples are stored as they are, without the low bits set for colour, so
                    // sample 9 gives exactly 144.
                    p[0] = p[1] = p[2] = uint8_t(samples[half]);
                }
            }
        }
    }
    // Filling must wait until all blocks are done, because a missing pixel at a block's edge takes
    // its neighbours from the blocks beside it.
    zorbi::engine::codec::fillLatticePlain(pic, s.width, s.height);
    return pic;
}

TEST(Decoder, MatchesTheWrittenRulesOnRandomFrames)
{
    std::mt19937 rng(2024);
    for (int code : kSizeCodes) {
        const auto s = sizeOf(code);
        for (uint8_t type : {ZORB_COMP_COLOUR, ZORB_COMP_GREY}) {
            for (int round = 0; round < 3; ++round) {
                SCOPED_TRACE(testing::Message() << "size " << code << " type " << int(type) << " round " << round);
                // Grey frames get the colour length as well, since the reference decoder reads the
                // chroma positions for both types.
                Bytes frame = randomBytes(size_t(s.colourFrameBytes()), rng);
                frame[0] = type;
                frame[1] = uint8_t(code);
                const Decoded d = decode(frame);
                ASSERT_EQ(d.result, s.pictureBytes());
                const Bytes want = referenceDecode(frame, s);
                // The decoded buffer is longer than the reference for most sizes, so only the
                // picture's own bytes are compared here and the rest is checked separately.
                ASSERT_TRUE(std::equal(want.begin(), want.end(), d.picture.begin()));
                EXPECT_TRUE(std::all_of(d.picture.begin() + s.pictureBytes(), d.picture.end(),
                                        [](uint8_t v) { return v == 0xA5; }));
            }
        }
    }
}

// Coded camera-like pictures take the usual gradients and choices, which
// random frames seldom reach.
TEST(Decoder, MatchesTheWrittenRulesOnCodedSmoothPictures)
{
    for (int code : kSizeCodes) {
        const auto s = sizeOf(code);
        for (uint32_t seed : {1u, 2u}) {
            SCOPED_TRACE(testing::Message() << "size " << code << " seed " << seed);
            const Bytes frame = codeWith(ZORB_COMP_COLOUR, smoothPicture(s, seed), int16_t(code));
            const Decoded d = decode(frame);
            ASSERT_EQ(d.result, s.pictureBytes());
            const Bytes want = referenceDecode(frame, s);
            ASSERT_TRUE(std::equal(want.begin(), want.end(), d.picture.begin()));
        }
    }
}

TEST(Decoder, EveryChromaPairAndNibbleDecodesByTheFormulas)
{
    // 640 x 480 has 19200 blocks: two per pair of chroma steps (the two low
    // bits of a chroma byte do not matter) carry all sixteen nibbles.
    const auto s = sizeOf(6);
    Bytes frame(size_t(s.colourFrameBytes()), 0);
    frame[0] = ZORB_COMP_COLOUR;
    frame[1] = 6;
    // 64 steps for each chroma byte make 4096 pairs, which fill the first 8192 blocks. The
    // remaining blocks keep their zeros and are compared as well.
    for (int pair = 0; pair < 64 * 64; ++pair) {
        for (int half = 0; half < 2; ++half) {
            const int block = 2 * pair + half;
            // The two low bits vary from block to block on purpose, so a decoder that let them
            // count would differ from the reference.
            frame[size_t(2 + s.lumaBytes() + block)] = uint8_t((pair / 64) << 2 | (block & 3));
            frame[size_t(2 + s.lumaBytes() + s.chromaPlaneBytes() + block)] = uint8_t((pair % 64) << 2 | (pair & 3));
            for (int b = 0; b < 4; ++b) {
                // The two blocks of a pair share out the nibbles: the first holds 0x01, 0x23,
                // 0x45, 0x67 and the second 0x89, 0xAB, 0xCD, 0xEF.
                const int n = 8 * half + 2 * b;
                frame[size_t(2 + 4 * block + b)] = uint8_t(n << 4 | (n + 1));
            }
        }
    }
    const Decoded d = decode(frame);
    ASSERT_EQ(d.result, s.pictureBytes());
    EXPECT_TRUE(std::equal(d.picture.begin(), d.picture.end(), referenceDecode(frame, s).begin()));
}

// --- Lattice filler --------------------------------------------------------

std::vector<zorbi::engine::codec::FillKernel> availableKernels()
{
    using zorbi::engine::codec::FillKernel;
    // A kernel this machine cannot run is left out rather than reported, so the tests pass there
    // without having exercised it.
    std::vector<FillKernel> kernels;
    for (FillKernel k : {FillKernel::plain, FillKernel::sse2, FillKernel::avx2})
        if (zorbi::engine::codec::fillKernelAvailable(k))
            kernels.push_back(k);
    return kernels;
}

TEST(LatticeFiller, EveryKernelGivesThePlainFillersBytes)
{
    std::mt19937 rng(77);
    for (int code : kSizeCodes) {
        const auto s = sizeOf(code);
        for (int round = 0; round < 4; ++round) {
            // Random bytes reach every choice; smooth pictures the usual ones.
            const Bytes input =
                round % 2 ? randomBytes(size_t(s.pictureBytes()), rng) : smoothPicture(s, uint32_t(round));
            // Each filler works in place, so every run starts from its own copy of the input.
            Bytes plain = input;
            zorbi::engine::codec::fillLatticePlain(plain, s.width, s.height);
            for (auto kernel : availableKernels()) {
                Bytes out = input;
                zorbi::engine::codec::fillLatticeWith(kernel, out, s.width, s.height);
                ASSERT_EQ(out, plain) << "size " << code << " round " << round << " kernel " << int(kernel);
            }
            // The entry point that takes no kernel must give the same bytes as those called by
            // name.
            Bytes chosen = input;
            zorbi::engine::codec::fillLattice(chosen, s.width, s.height);
            ASSERT_EQ(chosen, plain);
        }
    }
}

// A small picture with one interesting missing pixel and its neighbours.
struct Neighbourhood {
    uint8_t left, right, up, down;  // p1 of each; p0 and p2 follow from them
};

// One choice holds for all three bytes of a pixel. It follows from the gradients of p1: dh between
// left and right, dv between up and down.
enum class Choice { FourWay, Vertical, Horizontal };

TEST(LatticeFiller, ChoosesAverageByGradients)
{
    struct Case {
        bool oddRow;
        Neighbourhood n;
        Choice want;
    };
    // The cases sit on both sides of each limit, such as 129 against 128 on odd rows and 127
    // against 128 on even rows. A kernel that compares with the wrong strictness fails in just one
    // of them.
    const Case cases[] = {
        // Odd rows: four-way only when both gradients exceed 128.
        {true, {0, 200, 10, 250}, Choice::FourWay},    // dh 200, dv 240
        {true, {0, 129, 0, 129}, Choice::FourWay},     // 129, 129
        {true, {0, 128, 0, 200}, Choice::Horizontal},  // dh 128 is not above: dv < dh fails
        {true, {0, 200, 0, 128}, Choice::Vertical},    // dv 128 < dh 200
        {true, {50, 60, 70, 72}, Choice::Vertical},    // dv 2 < dh 10
        {true, {50, 52, 70, 80}, Choice::Horizontal},  // dv 10 >= dh 2
        {true, {50, 55, 90, 95}, Choice::Horizontal},  // equal gradients
        // Even rows: four-way when the gradients differ by less than 128.
        {false, {0, 10, 0, 20}, Choice::FourWay},     // |10 - 20| < 128
        {false, {0, 200, 0, 73}, Choice::FourWay},    // difference 127
        {false, {0, 200, 0, 72}, Choice::Vertical},   // difference 128, dv < dh
        {false, {0, 5, 0, 250}, Choice::Horizontal},  // difference 245, dv > dh
    };
    const zorbi::engine::FrameSize s{32, 6};  // two 16-pixel groups a row: every kernel runs
    for (const Case& c : cases) {
        // In both positions row and column differ in parity, so the pixel is missing and its four
        // neighbours are lattice pixels.
        Bytes pic(size_t(s.pictureBytes()), 100);
        // Missing pixel: odd row 1 column 4, or even row 2 column 5.
        const int row = c.oddRow ? 1 : 2, column = c.oddRow ? 4 : 5;
        auto set = [&](int r, int col, uint8_t v) {
            uint8_t* p = &pic[size_t((r * s.width + col) * 3)];
            // p0 has only about half the gradient of p1. With 0 and 129 it changes by 64, so a
            // kernel that judged by p0 would miss the four-way choice.
            p[0] = uint8_t(v / 2 + 7);
            p[1] = v;
            p[2] = uint8_t(255 - v);
        };
        set(row, column - 1, c.n.left);
        set(row, column + 1, c.n.right);
        set(row - 1, column, c.n.up);
        set(row + 1, column, c.n.down);
        // Expected values come from this copy, because filling overwrites pixels in the picture it
        // is given.
        const Bytes before = pic;
        for (auto kernel : availableKernels()) {
            Bytes out = before;
            zorbi::engine::codec::fillLatticeWith(kernel, out, s.width, s.height);
            const uint8_t* l = pixel(before, s, row, column - 1);
            const uint8_t* r = pixel(before, s, row, column + 1);
            const uint8_t* u = pixel(before, s, row - 1, column);
            const uint8_t* d = pixel(before, s, row + 1, column);
            const uint8_t* p = pixel(out, s, row, column);
            for (int k = 0; k < 3; ++k) {
                // Each value is halved before adding, so the sum fits in a byte but may come out
                // one low. The first case gives h = 0 + 100 and v = 5 + 125, and so a four-way
                // result of 65 + 50 = 115.
                const int h = (l[k] >> 1) + (r[k] >> 1), v = (u[k] >> 1) + (d[k] >> 1);
                const int want = c.want == Choice::FourWay ? (v >> 1) + (h >> 1) : c.want == Choice::Vertical ? v : h;
                EXPECT_EQ(p[k], want) << "case " << (&c - cases) << " byte " << k << " kernel " << int(kernel);
            }
        }
    }
}

TEST(LatticeFiller, EdgesAreCopiesOrHorizontalAverages)
{
    std::mt19937 rng(5);
    const auto s = sizeOf(1);
    const Bytes before = randomBytes(size_t(s.pictureBytes()), rng);
    Bytes after = before;
    zorbi::engine::codec::fillLattice(after, s.width, s.height);
    // `top` is the index of the last row in the buffer, not of row 0.
    const int last = s.width - 1, top = s.height - 1;
    auto same = [&](const uint8_t* a, const uint8_t* b) { return std::equal(a, a + 3, b); };
    auto horizontal = [&](int row, int column) {
        const uint8_t* l = pixel(before, s, row, column - 1);
        const uint8_t* r = pixel(before, s, row, column + 1);
        const uint8_t* p = pixel(after, s, row, column);
        for (int k = 0; k < 3; ++k)
            if (p[k] != (l[k] >> 1) + (r[k] >> 1))
                return false;
        return true;
    };
    // Row 0 has no row above it, so its missing pixels, the odd columns, take the horizontal
    // average whatever the gradients. The last of them is in the right column and is copied
    // instead.
    for (int c = 1; c <= s.width - 3; c += 2)
        EXPECT_TRUE(horizontal(0, c)) << "row 0 column " << c;
    // The last row is odd, so its missing pixels are in the even columns. Column 0 has no left
    // neighbour and is checked below.
    for (int c = 2; c <= s.width - 2; c += 2)
        EXPECT_TRUE(horizontal(top, c)) << "last row column " << c;
    // Both sides are read after filling: on odd rows the left neighbour is itself a filled pixel,
    // so the copy must come after the fill.
    for (int row = 0; row < top; ++row)
        EXPECT_TRUE(same(pixel(after, s, row, last), pixel(after, s, row, last - 1))) << "row " << row;
    // On odd rows column 0 is missing and takes the lattice pixel from the row below. The last row
    // has none below and takes the one above.
    for (int o = 1; o < top; o += 2)
        EXPECT_TRUE(same(pixel(after, s, o, 0), pixel(before, s, o + 1, 0))) << "row " << o;
    EXPECT_TRUE(same(pixel(after, s, top, last), pixel(before, s, top, last)));
    EXPECT_TRUE(same(pixel(after, s, top, 0), pixel(before, s, top - 1, 0)));
    // Lattice pixels away from the right column are left as they were.
    for (int row = 0; row < s.height; ++row) {
        // The right column is left out because its lattice pixels are overwritten on every odd row
        // but the last.
        for (int column = 0; column < last; ++column) {
            if ((row & 1) == (column & 1)) {
                ASSERT_TRUE(same(pixel(after, s, row, column), pixel(before, s, row, column)));
            }
        }
    }
}

// --- Round trips -----------------------------------------------------------

TEST(RoundTrip, SmoothColourPicturesComeBackClose)
{
    for (int code : kSizeCodes) {
        const auto s = sizeOf(code);
        for (uint32_t seed : {1u, 2u}) {
            SCOPED_TRACE(testing::Message() << "size " << code << " seed " << seed);
            const Bytes pic = smoothPicture(s, seed);
            const Decoded d = decode(codeWith(ZORB_COMP_COLOUR, pic, int16_t(code)));
            ASSERT_EQ(d.result, s.pictureBytes());
            double total[3] = {0, 0, 0};
            for (size_t i = 0; i < pic.size(); ++i)
                total[i % 3] += std::abs(int(pic[i]) - int(d.picture[i]));
            // The limit applies to the mean error of each channel. Single pixels may be further
            // off, since luma keeps only four bits and a whole block shares its chroma.
            for (int k = 0; k < 3; ++k)
                EXPECT_LT(total[k] / s.pixels(), 10.0) << "byte " << k;
        }
    }
}

TEST(RoundTrip, GreySamplesComeBackAsSixteenTimesAtTheLattice)
{
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> sample(0, 15);
    const auto s = sizeOf(5);
    Bytes grey(size_t(s.pixels()));
    for (auto& g : grey)
        g = uint8_t(sample(rng));
    const Decoded d = decode(codeWith(ZORB_COMP_GREY, grey, 5));
    for (int row = 0; row < s.height; ++row) {
        for (int column = 0; column < s.width; ++column) {
            // Samples off the lattice are never coded, so their input values cannot come back and
            // are skipped.
            if (keepsDecodedSample(row, column, s)) {
                ASSERT_EQ(d.picture[size_t((row * s.width + column) * 3)], 16 * grey[size_t(row * s.width + column)]);
            }
        }
    }
}

TEST(CompressionType, SetCompTypeStoresTheType)
{
    EXPECT_EQ(ZORBSetCompType(ZORB_COMP_GREY), 0);
    EXPECT_EQ(zorbi::engine::engine().compressionType, ZORB_COMP_GREY);
    // The setter takes a type no coder handles and still returns 0. The refusal comes only when a
    // frame is coded.
    EXPECT_EQ(ZORBSetCompType(-3), 0);
    // The engine state is shared by the whole process, so the type set here stays in force after
    // this test. The other tests here pass their type explicitly and do not depend on it.
    EXPECT_EQ(zorbi::engine::engine().compressionType, -3);
    Bytes out(16, 0xEE);
    const Bytes src(230400, 1);
    EXPECT_EQ(zorbi::engine::codeFrame(src.data(), out.data(), 2, zorbi::engine::engine().compressionType), 0)
        << "no coder for type -3";
    EXPECT_EQ(out, Bytes(16, 0xEE));
}

}  // namespace
