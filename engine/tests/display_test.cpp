// Drawing into a target and the frame effects on 24-bit pictures.
#include "caption_font.h"
#include "draw_target.h"
#include "scaler_kernels.h"
#include "zrbeng21.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// A drawing target that releases itself.
struct Target {
    ZorbDC dc;
    explicit Target(int32_t capacity) { ZorbDCInit(&dc, capacity); }
    ~Target() { ZorbDCRelease(&dc); }
    uint32_t at(int x, int y) const { return dc.pixels[y * dc.width + x]; }
};

// A bottom-up BGR picture whose top-down pixel (x, y) is colour(x, y).
template <typename Colour>
std::vector<uint8_t> picture(int w, int h, Colour colour)
{
    std::vector<uint8_t> p(static_cast<size_t>(3) * w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t rgb = colour(x, y);
            uint8_t* px = &p[3 * ((h - 1 - y) * w + x)];
            px[0] = rgb & 0xFF;
            px[1] = (rgb >> 8) & 0xFF;
            px[2] = (rgb >> 16) & 0xFF;
        }
    return p;
}

uint8_t red(uint32_t px)
{
    return (px >> 16) & 0xFF;
}

TEST(DrawPicture, SameSizeConvertsBottomUpBgrToTopDownRgb32)
{
    Target t(4 * 3);
    const auto src = picture(4, 3, [](int x, int y) { return uint32_t(x * 40) << 16 | uint32_t(y * 50) << 8 | 7u; });
    ASSERT_TRUE(zorbi::engine::drawPicture(&t.dc, 0, 0, 4, 3, src.data(), 4, 3));
    EXPECT_EQ(t.dc.width, 4);
    EXPECT_EQ(t.dc.height, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(t.at(x, y), 0xFF000000u | uint32_t(x * 40) << 16 | uint32_t(y * 50) << 8 | 7u) << x << "," << y;
    EXPECT_EQ(ZorbDCChanges(&t.dc), 1u);
}

TEST(DrawPicture, ShrinkingAveragesTheCoveredArea)
{
    Target t(2 * 2);
    // 4x4 picture: each 2x2 block holds red values 10, 20, 30, 40.
    const auto src = picture(4, 4, [](int x, int y) { return uint32_t(10 + 10 * (x % 2) + 20 * (y % 2)) << 16; });
    ASSERT_TRUE(zorbi::engine::drawPicture(&t.dc, 0, 0, 2, 2, src.data(), 4, 4));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(t.at(x, y), 0xFF000000u | 25u << 16);
}

TEST(DrawPicture, EnlargingKeepsFlatColoursAndInterpolatesEdges)
{
    Target t(640 * 480);
    const auto flat = picture(160, 120, [](int, int) { return 0x336699u; });
    ASSERT_TRUE(zorbi::engine::drawPicture(&t.dc, 0, 0, 640, 480, flat.data(), 160, 120));
    for (int i = 0; i < 640 * 480; ++i)
        ASSERT_EQ(t.dc.pixels[i], 0xFF336699u) << i;
    for (auto [w, h] : {std::pair{1, 1}, {2, 2}, {3, 1}, {2, 7}}) {  // sources narrower than the fast path
        const auto tiny = picture(w, h, [](int, int) { return 0x336699u; });
        ASSERT_TRUE(zorbi::engine::drawPicture(&t.dc, 0, 0, 9, 9, tiny.data(), w, h));
        for (int i = 0; i < 81; ++i)
            ASSERT_EQ(t.dc.pixels[i], 0xFF336699u) << w << "x" << h << " at " << i;
    }

    // Left half black, right half white: the enlargement ramps up monotonically
    // across the edge and keeps both ends.
    const auto edge = picture(4, 1, [](int x, int) { return x < 2 ? 0u : 0xFFFFFFu; });
    ASSERT_TRUE(zorbi::engine::drawPicture(&t.dc, 0, 0, 16, 1, edge.data(), 4, 1));
    EXPECT_EQ(red(t.at(0, 0)), 0);
    EXPECT_EQ(red(t.at(15, 0)), 255);
    for (int x = 1; x < 16; ++x)
        EXPECT_LE(red(t.at(x - 1, 0)), red(t.at(x, 0)));
    EXPECT_GT(red(t.at(8, 0)), 0);
    EXPECT_LT(red(t.at(7, 0)), 255);
}

TEST(DrawPicture, RectangleSetsTheExtentAndClearsOnlyWhenTheSizeChanges)
{
    Target t(100 * 100);
    const auto white = picture(10, 10, [](int, int) { return 0xFFFFFFu; });
    const auto grey = picture(10, 10, [](int, int) { return 0x808080u; });
    t.dc.pixels[0] = 0xFF123456u;  // stale content from before
    ASSERT_TRUE(zorbi::engine::drawPicture(&t.dc, 5, 3, 20, 10, white.data(), 10, 10));
    EXPECT_EQ(t.dc.width, 25);
    EXPECT_EQ(t.dc.height, 13);
    EXPECT_EQ(t.at(0, 0), 0xFF000000u);
    EXPECT_EQ(t.at(4, 3), 0xFF000000u);
    EXPECT_EQ(t.at(5, 3), 0xFFFFFFFFu);
    EXPECT_EQ(t.at(24, 12), 0xFFFFFFFFu);

    t.dc.pixels[0] = 0xFF0000FFu;  // outside the rectangle: kept by a same-size drawing
    ASSERT_TRUE(zorbi::engine::drawPicture(&t.dc, 5, 3, 20, 10, grey.data(), 10, 10));
    EXPECT_EQ(t.at(0, 0), 0xFF0000FFu);
    EXPECT_EQ(t.at(5, 3), 0xFF808080u);
    EXPECT_EQ(ZorbDCChanges(&t.dc), 2u);
}

TEST(DrawPicture, RefusesWhatDoesNotFitAndLeavesTheTargetAlone)
{
    Target t(16);
    const auto src = picture(4, 4, [](int, int) { return 0xFFFFFFu; });
    ASSERT_TRUE(zorbi::engine::drawPicture(&t.dc, 0, 0, 4, 4, src.data(), 4, 4));
    struct Case {
        int x, y, w, h, srcW, srcH;
        const uint8_t* pixels;
    };
    const Case refused[] = {
        {0, 0, 5, 4, 4, 4, src.data()},   // beyond capacity
        {1, 0, 4, 4, 4, 4, src.data()},   // offset pushes it beyond capacity
        {-1, 0, 2, 2, 4, 4, src.data()},  // negative position
        {0, 0, 0, 4, 4, 4, src.data()},   // empty rectangle
        {0, 0, 4, 4, 0, 4, src.data()},   // empty source
        {0, 0, 4, 4, 4, 4, nullptr},      // no picture
    };
    for (const Case& c : refused)
        EXPECT_FALSE(zorbi::engine::drawPicture(&t.dc, c.x, c.y, c.w, c.h, c.pixels, c.srcW, c.srcH));
    EXPECT_FALSE(zorbi::engine::drawPicture(nullptr, 0, 0, 4, 4, src.data(), 4, 4));
    EXPECT_EQ(t.dc.width, 4);
    EXPECT_EQ(ZorbDCChanges(&t.dc), 1u);

    Target empty(0);
    EXPECT_FALSE(zorbi::engine::drawPicture(&empty.dc, 0, 0, 1, 1, src.data(), 4, 4));
}

TEST(ScalerKernels, VectorFormsGiveTheBytesOfThePlainLoops)
{
    namespace k = zorbi::engine::scaler;
    std::mt19937 random(11);
    std::uniform_int_distribution<int> lane(0, 255 * k::kWeightOne);
    for (int n : {4, 16, 20, 32, 44, 2560}) {
        std::vector<uint16_t> a(n), b(n);
        for (int i = 0; i < n; ++i)
            a[i] = static_cast<uint16_t>(lane(random)), b[i] = static_cast<uint16_t>(lane(random));
        for (int wa : {0, 1, 37, 64, 96, 127, 128}) {
            std::vector<uint8_t> plain(n), sse2(n), avx2(n);
            k::blendTwoPortable(a.data(), b.data(), wa, k::kWeightOne - wa, plain.data(), n);
            k::blendTwoSse2(a.data(), b.data(), wa, k::kWeightOne - wa, sse2.data(), n);
            EXPECT_EQ(sse2, plain) << "n " << n << " weight " << wa;
            if (k::haveAvx2()) {
                k::blendTwoAvx2(a.data(), b.data(), wa, k::kWeightOne - wa, avx2.data(), n);
                EXPECT_EQ(avx2, plain) << "n " << n << " weight " << wa;
            }
            for (int i = 3; i < n; i += 4)
                ASSERT_EQ(plain[i], 0xFF);  // alpha
        }
    }

    constexpr int srcW = 37;
    std::vector<uint8_t> row(3 * srcW);
    for (auto& v : row)
        v = static_cast<uint8_t>(random());
    std::vector<int> first;
    std::vector<int32_t> weights;
    for (int i = 0; i < 70; ++i) {
        first.push_back(i * (srcW - 2) / 69);
        const int32_t w0 = static_cast<int32_t>(random() % (k::kWeightOne + 1));
        weights.insert(weights.end(), {w0, k::kWeightOne - w0});
    }
    const auto lanes = k::spreadTwoTapWeights(weights);
    std::vector<uint16_t> plain(4 * first.size()), fast(4 * first.size());
    k::resampleRow(row.data(), first, weights, 2, plain.data());
    const int done = k::resampleTwoTapsSse2(row.data(), srcW, first, lanes.data(), fast.data());
#if defined(__SSE2__)
    EXPECT_EQ(done, 69);  // the last pair would need bytes past the row
#endif
    for (int i = 0; i < done; ++i)
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(fast[4 * i + c], plain[4 * i + c]) << i << "," << c;

    // Same-size conversion; each row is exactly its pixels' bytes, so a read
    // past the end shows under the address sanitizer.
    for (int n : {0, 1, 15, 16, 17, 47, 160, 161}) {
        std::vector<uint8_t> bgr(3 * static_cast<size_t>(n));
        for (auto& v : bgr)
            v = static_cast<uint8_t>(random());
        std::vector<uint32_t> portable(n), vector(n);
        k::bgrToRgb32Portable(bgr.data(), portable.data(), n);
        k::bgrToRgb32Ssse3(bgr.data(), vector.data(), n);
        EXPECT_EQ(vector, portable) << "n " << n;
        if (n > 0) {
            EXPECT_EQ(portable[0], 0xFF000000u | uint32_t{bgr[2]} << 16 | uint32_t{bgr[1]} << 8 | bgr[0]);
        }
    }
}

TEST(DrawDib, DrawsInCallingOrderAndFollowsSizeChanges)
{
    Target t(320 * 240);
    const auto src = picture(160, 120, [](int, int) { return 0x204060u; });
    void* h = ZORBDrawDibOpen();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ZORBDrawDibBegin(h, &t.dc, 160, 120, 160, 120, 24), 1);
    EXPECT_EQ(ZORBDrawDibRealize(h, &t.dc), 0);  // no palette entries to map
    EXPECT_EQ(ZORBDrawDibDraw(h, &t.dc, 160, 120, src.data(), 160, 120, 24), 1);
    EXPECT_EQ(t.dc.width, 160);
    EXPECT_EQ(t.at(159, 119), 0xFF204060u);
    // A new destination size without a new begin is prepared by the drawing.
    EXPECT_EQ(ZORBDrawDibDraw(h, &t.dc, 320, 240, src.data(), 160, 120, 24), 1);
    EXPECT_EQ(t.dc.width, 320);
    EXPECT_EQ(t.dc.height, 240);

    EXPECT_EQ(ZORBDrawDibDraw(h, nullptr, 160, 120, src.data(), 160, 120, 24), 0);
    EXPECT_EQ(ZORBDrawDibDraw(h, &t.dc, 160, 120, src.data(), 160, 120, 16), 0);  // only 24-bit sources
    EXPECT_EQ(ZORBDrawDibDraw(h, &t.dc, 0, 0, src.data(), 0, 0, 24), 0);          // an empty still
    EXPECT_EQ(ZorbDCChanges(&t.dc), 2u);
    EXPECT_EQ(ZORBDrawDibEnd(h), 1);
    EXPECT_EQ(ZORBDrawDibClose(h), 1);
    EXPECT_EQ(ZORBDrawDibBegin(nullptr, &t.dc, 160, 120, 160, 120, 24), 0);
}

TEST(InvertFrame, FlipsRowsAndReversesPixelBytes)
{
    uint8_t two[] = {1, 2, 3, 4, 5, 6};  // a 1x2 picture
    EXPECT_EQ(ZORBInvertFrame(two, 1, 2), 0);
    EXPECT_EQ(std::vector<uint8_t>(two, two + 6), (std::vector<uint8_t>{6, 5, 4, 3, 2, 1}));

    std::mt19937 random(7);
    for (int h : {120, 5}) {
        std::vector<uint8_t> p(3 * 17 * h);
        for (auto& b : p)
            b = static_cast<uint8_t>(random());
        const auto original = p;
        ZORBInvertFrame(p.data(), 17, static_cast<int16_t>(h));
        EXPECT_EQ(p[0], original[3 * 17 * (h - 1) + 2]);  // first byte <- last row's third byte
        ZORBInvertFrame(p.data(), 17, static_cast<int16_t>(h));
        EXPECT_EQ(p, original) << "height " << h;
    }

    uint8_t odd[] = {1, 2, 3, 7, 8, 9, 4, 5, 6};  // 1x3: the middle row changes byte order only
    ZORBInvertFrame(odd, 1, 3);
    EXPECT_EQ(std::vector<uint8_t>(odd, odd + 9), (std::vector<uint8_t>{6, 5, 4, 9, 8, 7, 3, 2, 1}));
}

TEST(Enlarge2x, CountsPixelsAndWritesExactlyTheDestination)
{
    const std::vector<uint8_t> src(160 * 120 * 3, 0x42);
    std::vector<uint8_t> dst(230400 + 64, 0xEE);
    EXPECT_EQ(ZORB2xFrame(src.data(), 160, 120, dst.data()), 76800);
    for (size_t i = 0; i < 230400; ++i)
        ASSERT_EQ(dst[i], 0x42) << i;  // an even flat colour stays itself
    for (size_t i = 230400; i < dst.size(); ++i)
        ASSERT_EQ(dst[i], 0xEE) << "written past the destination at " << i;
}

TEST(Enlarge2x, OddValuesLoseOneInHalfSumsOnly)
{
    constexpr int w = 3, h = 2;
    const std::vector<uint8_t> src(3 * w * h, 77);
    std::vector<uint8_t> dst(12 * w * h);
    ASSERT_EQ(ZORB2xFrame(src.data(), w, h, dst.data()), 4 * w * h);
    // Even rows: source pixels, half-sums between them, the copied edge.
    // Odd rows: all half-sums; the last row copies the one before it.
    const std::vector<std::vector<int>> expected = {
        {77, 76, 77, 76, 77, 77},
        {76, 76, 76, 76, 76, 76},
        {77, 76, 77, 76, 77, 77},
        {77, 76, 77, 76, 77, 77},
    };
    for (int row = 0; row < 2 * h; ++row)
        for (int x = 0; x < 2 * w; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(dst[3 * (row * 2 * w + x) + c], expected[row][x]) << row << "," << x;
}

TEST(Enlarge2x, InterpolatesNeighboursAndTheDiagonal)
{
    // 2x2 picture, one value per pixel (all three bytes alike), memory order.
    const uint8_t s[2][2] = {{0, 100}, {40, 200}};
    std::vector<uint8_t> src;
    for (auto& row : s)
        for (uint8_t v : row)
            src.insert(src.end(), {v, v, v});
    std::vector<uint8_t> dst(48);
    ZORB2xFrame(src.data(), 2, 2, dst.data());
    const int expected[4][4] = {
        {0, 50, 100, 100},
        {20, 100, 150, 150},  // down neighbour, diagonal, then edge copies
        {40, 120, 200, 200},
        {40, 120, 200, 200},
    };
    for (int r = 0; r < 4; ++r)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(dst[3 * (r * 4 + x)], expected[r][x]) << r << "," << x;
}

// A picture of one grey level, and a way to read its top-down pixel (x, y).
struct Grey {
    int w, h;
    std::vector<uint8_t> bytes;
    Grey(int w_, int h_, uint8_t level) : w(w_), h(h_), bytes(3 * w_ * h_, level) {}
    uint8_t at(int x, int y) const { return bytes[3 * ((h - 1 - y) * w + x)]; }
};

TEST(SetText, WhiteCellsWithStrokesShowingThePicture)
{
    Grey g(160, 120, 0x40);
    const auto before = g.bytes;
    EXPECT_EQ(ZORBSetText(g.bytes.data(), 160, 120, nullptr, 1, 1, "A", 0), 120);
    EXPECT_EQ(g.bytes, before);  // length 0 changes nothing

    EXPECT_EQ(ZORBSetText(g.bytes.data(), 160, 120, nullptr, 1, 1, "A", 1), 120);
    using zorbi::engine::caption::isStroke;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 20; ++x) {
            using zorbi::engine::caption::kCellWidth, zorbi::engine::caption::kCellHeight;
            const bool inCell = x >= 1 && x < 1 + kCellWidth && y >= 1 && y < 1 + kCellHeight;
            const bool stroke = inCell && isStroke('A', x - 1, y - 1);
            EXPECT_EQ(g.at(x, y), inCell && !stroke ? 0xFF : 0x40) << x << "," << y;
        }
    EXPECT_TRUE(isStroke('A', 2, 2));  // the top of the A: the caption is not blank
}

TEST(SetText, ClipsToTheRasterAndToSmallPictures)
{
    const std::string longText(40, 'M');  // 320 pixels of text: half falls off the raster
    Grey big(320, 240, 0);
    ZORBSetText(big.bytes.data(), 320, 240, nullptr, 0, 44, longText.c_str(), static_cast<int16_t>(longText.size()));
    EXPECT_EQ(big.at(0, 49), 0xFF);    // the cell's lowest row inside the raster
    EXPECT_EQ(big.at(159, 49), 0xFF);  // the raster's right edge
    EXPECT_EQ(big.at(160, 49), 0);     // beyond the raster's 160 columns
    EXPECT_EQ(big.at(0, 50), 0);       // beyond its 50 rows

    Grey small(24, 6, 0x10);  // smaller than the raster: only what covers it
    EXPECT_EQ(ZORBSetText(small.bytes.data(), 24, 6, nullptr, -3, -4, "Hello", 5), 6);
    EXPECT_EQ(small.at(23, 5), 0xFF);
}

TEST(CaptionFont, EveryPrintableCharacterHasItsOwnGlyph)
{
    std::set<std::vector<bool>> seen;
    for (char c = ' '; c <= '~'; ++c) {
        std::vector<bool> cell;
        for (int row = 0; row < zorbi::engine::caption::kCellHeight; ++row)
            for (int column = 0; column < zorbi::engine::caption::kCellWidth; ++column)
                cell.push_back(zorbi::engine::caption::isStroke(c, column, row));
        EXPECT_TRUE(seen.insert(cell).second) << "glyph of '" << c << "' repeats another";
    }
    EXPECT_FALSE(zorbi::engine::caption::isStroke('\t', 3, 5));
}

}  // namespace
