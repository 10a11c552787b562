#include <gtest/gtest.h>

#include "mulaw_tables.h"

namespace zorbi::audio::mulaw {
namespace {

TEST(ExpansionTable, HoldsTheReferenceLevels)
{
    const struct {
        int code;
        int level;
    } cases[] = {
        {0, -32256}, {1, -31228},  {2, -30200},  {3, -29172}, {4, -28143}, {15, -16833}, {16, -16062},
        {32, -7964}, {48, -3916},  {64, -1891},  {80, -879},  {96, -373},  {112, -120},  {126, -8},
        {127, 0},    {128, 32256}, {144, 16062}, {240, 120},  {254, 8},    {255, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kExpansion[c.code], c.level) << "code " << c.code;
}

TEST(ExpansionTable, MirrorsAndRisesWithinEachHalf)
{
    for (int i = 0; i < 128; ++i)
        EXPECT_EQ(kExpansion[128 + i], -kExpansion[i]) << i;
    for (int i = 0; i < 127; ++i)
        EXPECT_LT(kExpansion[i], kExpansion[i + 1]) << i;
    // The innermost segment steps by exactly 8: 120, 112, ..., 8, 0.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(kExpansion[240 + i], 120 - 8 * i);
}

TEST(CompressionTable, HoldsTheReferenceCodes)
{
    const struct {
        int index;
        int code;
    } cases[] = {{0, 255}, {1, 254}, {15, 240}, {16, 239}, {17, 239}, {18, 238}, {4095, 128}, {4096, 0}, {8191, 126}};
    for (const auto& c : cases)
        EXPECT_EQ(kCompression[c.index], c.code) << "index " << c.index;
}

TEST(CompressionTable, IsMonotoneWithinEachSign)
{
    for (int i = 0; i < 4095; ++i)
        EXPECT_LE(kExpansion[kCompression[i]], kExpansion[kCompression[i + 1]]) << i;
    for (int i = 4096; i < 8191; ++i)
        EXPECT_LE(kExpansion[kCompression[i]], kExpansion[kCompression[i + 1]]) << i;
}

TEST(CompressionTable, GivesBackEveryExpandedCodeButNegativeZero)
{
    for (int code = 0; code < 256; ++code) {
        const auto back = kCompression[compressionIndex(kExpansion[code])];
        EXPECT_EQ(back, code == 127 ? 255 : code) << "code " << code;
    }
}

TEST(SampleConversions, MatchTheirDefinitionsAndExamples)
{
    EXPECT_EQ(toLinear(128), 120);  // silence enters the coder as +120
    EXPECT_EQ(toLinear(0), -32256);
    EXPECT_EQ(toLinear(255), 32256);
    EXPECT_EQ(toByte(0), 128);
    EXPECT_EQ(toByte(-1), 127);
    for (int u = 0; u < 256; ++u) {
        const int value = (u - 128) * 256 + 120;
        EXPECT_EQ(toLinear(static_cast<std::uint8_t>(u)),
                  kExpansion[kCompression[compressionIndex(static_cast<std::int16_t>(value))]]);
    }
    for (int v = -32768; v <= 32767; ++v) {
        const auto linear = static_cast<std::int16_t>(v);
        const std::uint8_t byte = toByte(linear);
        ASSERT_EQ(byte, toByteSlow(linear)) << v;
        ASSERT_GE(byte, 2) << v;
        ASSERT_LE(byte, 254) << v;
    }
}

TEST(SampleConversions, MidpointTruncatesTowardZero)
{
    EXPECT_EQ(midpoint(128, 128), 128);
    EXPECT_EQ(midpoint(0, 255), toByte(0));
    EXPECT_EQ(midpoint(0, 0), toByte(-32256));
    // (L(127) + L(128)) / 2 = (-132 + 120) / 2 = -6, which plays as 127.
    EXPECT_EQ(toLinear(127), -132);
    EXPECT_EQ(midpoint(127, 128), 127);
}

}  // namespace
}  // namespace zorbi::audio::mulaw
