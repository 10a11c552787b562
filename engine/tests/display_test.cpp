// Drawing into a target and the frame effects on 24-bit pictures.
#include "draw_target.h"
#include "zrbeng21.h"

#include <gtest/gtest.h>

#include <cstdint>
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

uint8_t red(uint32_t px) { return (px >> 16) & 0xFF; }

TEST(DrawPicture, SameSizeConvertsBottomUpBgrToTopDownRgb32)
{
    Target t(4 * 3);
    const auto src = picture(4, 3, [](int x, int y) { return uint32_t(x * 40) << 16 | uint32_t(y * 50) << 8 | 7u; });
    ASSERT_TRUE(zorb::drawPicture(&t.dc, 0, 0, 4, 3, src.data(), 4, 3));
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
    ASSERT_TRUE(zorb::drawPicture(&t.dc, 0, 0, 2, 2, src.data(), 4, 4));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(t.at(x, y), 0xFF000000u | 25u << 16);
}

TEST(DrawPicture, EnlargingKeepsFlatColoursAndInterpolatesEdges)
{
    Target t(640 * 480);
    const auto flat = picture(160, 120, [](int, int) { return 0x336699u; });
    ASSERT_TRUE(zorb::drawPicture(&t.dc, 0, 0, 640, 480, flat.data(), 160, 120));
    for (int i = 0; i < 640 * 480; ++i)
        ASSERT_EQ(t.dc.pixels[i], 0xFF336699u) << i;

    // Left half black, right half white: the enlargement ramps up monotonically
    // across the edge and keeps both ends.
    const auto edge = picture(4, 1, [](int x, int) { return x < 2 ? 0u : 0xFFFFFFu; });
    ASSERT_TRUE(zorb::drawPicture(&t.dc, 0, 0, 16, 1, edge.data(), 4, 1));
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
    ASSERT_TRUE(zorb::drawPicture(&t.dc, 5, 3, 20, 10, white.data(), 10, 10));
    EXPECT_EQ(t.dc.width, 25);
    EXPECT_EQ(t.dc.height, 13);
    EXPECT_EQ(t.at(0, 0), 0xFF000000u);
    EXPECT_EQ(t.at(4, 3), 0xFF000000u);
    EXPECT_EQ(t.at(5, 3), 0xFFFFFFFFu);
    EXPECT_EQ(t.at(24, 12), 0xFFFFFFFFu);

    t.dc.pixels[0] = 0xFF0000FFu;  // outside the rectangle: kept by a same-size drawing
    ASSERT_TRUE(zorb::drawPicture(&t.dc, 5, 3, 20, 10, grey.data(), 10, 10));
    EXPECT_EQ(t.at(0, 0), 0xFF0000FFu);
    EXPECT_EQ(t.at(5, 3), 0xFF808080u);
    EXPECT_EQ(ZorbDCChanges(&t.dc), 2u);
}

TEST(DrawPicture, RefusesWhatDoesNotFitAndLeavesTheTargetAlone)
{
    Target t(16);
    const auto src = picture(4, 4, [](int, int) { return 0xFFFFFFu; });
    ASSERT_TRUE(zorb::drawPicture(&t.dc, 0, 0, 4, 4, src.data(), 4, 4));
    struct Case { int x, y, w, h, srcW, srcH; const uint8_t* pixels; };
    const Case refused[] = {
        {0, 0, 5, 4, 4, 4, src.data()},   // beyond capacity
        {1, 0, 4, 4, 4, 4, src.data()},   // offset pushes it beyond capacity
        {-1, 0, 2, 2, 4, 4, src.data()},  // negative position
        {0, 0, 0, 4, 4, 4, src.data()},   // empty rectangle
        {0, 0, 4, 4, 0, 4, src.data()},   // empty source
        {0, 0, 4, 4, 4, 4, nullptr},      // no picture
    };
    for (const Case& c : refused)
        EXPECT_FALSE(zorb::drawPicture(&t.dc, c.x, c.y, c.w, c.h, c.pixels, c.srcW, c.srcH));
    EXPECT_FALSE(zorb::drawPicture(nullptr, 0, 0, 4, 4, src.data(), 4, 4));
    EXPECT_EQ(t.dc.width, 4);
    EXPECT_EQ(ZorbDCChanges(&t.dc), 1u);

    Target empty(0);
    EXPECT_FALSE(zorb::drawPicture(&empty.dc, 0, 0, 1, 1, src.data(), 4, 4));
}

}  // namespace
