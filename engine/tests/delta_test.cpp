// Frame deltas: which bytes count as changed, how they are marked, and
// rebuilding the new frame from the previous one and the delta.
#include "delta_plain.h"
#include "frame_format.h"
#include "zrbeng21.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int32_t kColour160 = 7202;  // colour frame, size code 2: 4800 luma + 2400 chroma bytes
constexpr int32_t kGrey160 = 4802;
constexpr size_t kFirstChroma = 2 + 4800;

Bytes frame(int32_t length, uint8_t type, uint8_t sizeCode, uint8_t fill)
{
    Bytes f(static_cast<size_t>(length), fill);
    f[0] = type;
    f[1] = sizeCode;
    return f;
}

Bytes randomFrame(int32_t length, uint8_t type, uint8_t sizeCode, std::mt19937& rng)
{
    Bytes f = frame(length, type, sizeCode, 0);
    for (size_t i = 2; i < f.size(); ++i)
        f[i] = static_cast<uint8_t>(rng());
    return f;
}

struct FrameKind {
    int32_t length;
    uint8_t type;
    uint8_t sizeCode;
};

// Colour and grey frames at 160x120 and a colour frame at 320x240, then a
// test's own odd lengths.
std::vector<FrameKind> layoutsWith(std::initializer_list<FrameKind> extra)
{
    std::vector<FrameKind> kinds{
        {kColour160, ZORB_COMP_COLOUR, 2}, {kGrey160, ZORB_COMP_GREY, 2}, {2 + 19200 + 9600, ZORB_COMP_COLOUR, 5}};
    kinds.insert(kinds.end(), extra);
    return kinds;
}

struct Delta {
    Bytes bytes;
    int32_t changed;
};

Delta delta(const Bytes& prev, const Bytes& next, int16_t threshold)
{
    Delta d{Bytes(next.size() + 1, 0xA5), 0};
    d.changed = ZORBDeltaFrame(prev.data(), next.data(), static_cast<int32_t>(next.size()), threshold, d.bytes.data());
    EXPECT_EQ(d.bytes.back(), 0xA5) << "wrote past the delta frame";
    d.bytes.pop_back();
    return d;
}

Bytes applied(const Bytes& prev, const Bytes& d)
{
    Bytes out(prev.size());
    EXPECT_EQ(ZORBApplyDelta(prev.data(), d.data(), static_cast<int32_t>(d.size()), out.data()), 0);
    return out;
}

TEST(DeltaFrame, IdenticalFramesGiveTheHeaderAndZeros)
{
    std::mt19937 rng(1);
    const Bytes f = randomFrame(kColour160, 6, 2, rng);
    const Delta d = delta(f, f, 1);
    EXPECT_EQ(d.changed, 0);
    EXPECT_EQ(d.bytes[0], 6);
    EXPECT_EQ(d.bytes[1], 2);
    EXPECT_TRUE(std::all_of(d.bytes.begin() + 2, d.bytes.end(), [](uint8_t b) { return b == 0; }));
}

TEST(DeltaFrame, ThresholdsApplyPerNibbleInLumaAndTimesEightInChroma)
{
    struct Case {
        const char* what;
        uint8_t sizeCode;
        size_t at;
        uint8_t from;
        uint8_t to;
        int16_t threshold;
        bool changed;
    };
    const Case cases[] = {
        {"luma nibble +1 at 2", 2, 100, 0x35, 0x36, 2, false},
        {"luma nibble +2 at 2", 2, 100, 0x35, 0x55, 2, true},
        {"low nibble +2 at 2", 2, 100, 0x35, 0x37, 2, true},
        {"chroma +15 at 2", 2, kFirstChroma, 100, 115, 2, false},
        {"chroma +16 at 2", 2, kFirstChroma, 100, 116, 2, true},
        {"chroma -16 at 2", 2, kColour160 - 1, 116, 100, 2, true},
        {"luma +1 at 1", 2, kFirstChroma - 1, 0x35, 0x36, 1, true},
        // At threshold 1 a chroma byte must still move by 8.
        {"chroma +7 at 1", 2, kFirstChroma, 100, 107, 1, false},
        {"chroma +8 at 1", 2, kFirstChroma, 100, 108, 1, true},
        {"no change at 0", 2, 100, 0x35, 0x35, 0, true},
        // A size code without dimensions compares its whole body as luma.
        {"size code 0, +1 at 1", 0, kFirstChroma + 10, 100, 101, 1, true},
        {"size code 4, nibble +2 at 2", 4, kFirstChroma + 10, 0x10, 0x12, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes prev = frame(kColour160, 6, c.sizeCode, 0x40);
        Bytes next = prev;
        prev[c.at] = c.from;
        next[c.at] = c.to;
        const Delta d = delta(prev, next, c.threshold);
        if (c.threshold == 0) {
            EXPECT_EQ(d.changed, kColour160 - 2);
            continue;
        }
        EXPECT_EQ(d.changed, c.changed ? 1 : 0);
        EXPECT_EQ(d.bytes[c.at], c.changed ? c.to : 0);
    }
}

// Changed bytes (C) at body positions 0, 1 + gap, ... : a gap of one or two
// unchanged bytes between changes is filled with the new values, a longer
// gap and a short gap at the very end stay zero markers.
TEST(DeltaFrame, ShortUnchangedStretchesBetweenChangesCarryNewValues)
{
    struct Case {
        const char* pattern;
        Bytes expected;
        int32_t changed;
    };
    // Body of 8 bytes; new byte at position j is 10 + j, old is 10 + j where
    // unchanged ('.') and 200 where changed ('C').
    const Case cases[] = {
        {"C.C.....", {10, 11, 12, 0, 0, 0, 0, 0}, 2}, {"C..C....", {10, 11, 12, 13, 0, 0, 0, 0}, 2},
        {"C...C...", {10, 0, 0, 0, 14, 0, 0, 0}, 2},  {".C......", {10, 11, 0, 0, 0, 0, 0, 0}, 1},
        {"......C.", {0, 0, 0, 0, 0, 0, 16, 0}, 1},   {"C.C.C..C", {10, 11, 12, 13, 14, 15, 16, 17}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        Bytes next = frame(10, 6, 0, 0);
        for (size_t j = 0; j < 8; ++j)
            next[2 + j] = static_cast<uint8_t>(10 + j);
        Bytes prev = next;
        for (size_t j = 0; j < 8; ++j)
            if (c.pattern[j] == 'C')
                prev[2 + j] = 200;
        const Delta d = delta(prev, next, 1);
        EXPECT_EQ(d.changed, c.changed);
        EXPECT_EQ(Bytes(d.bytes.begin() + 2, d.bytes.end()), c.expected);
        EXPECT_EQ(applied(prev, d.bytes), next);
    }
}

TEST(DeltaFrame, NewZeroIsMarkedAsOneAndNewOneArrivesAsZero)
{
    Bytes prev = frame(12, 6, 0, 0x77);
    Bytes next = prev;
    next[5] = 0;
    next[9] = 1;
    const Delta d = delta(prev, next, 1);
    EXPECT_EQ(d.changed, 2);
    EXPECT_EQ(d.bytes[5], 1);
    EXPECT_EQ(d.bytes[9], 1);
    const Bytes out = applied(prev, d.bytes);
    EXPECT_EQ(out[5], 0);
    EXPECT_EQ(out[9], 0);
}

TEST(DeltaFrame, AtThresholdZeroApplyRebuildsTheNewFrameAlsoInPlace)
{
    std::mt19937 rng(7);
    const std::vector<FrameKind> kinds = layoutsWith({{500, ZORB_COMP_COLOUR, 0}});
    for (const auto& k : kinds) {
        for (int round = 0; round < 5; ++round) {
            SCOPED_TRACE(testing::Message() << "length " << k.length << " round " << round);
            Bytes prev = randomFrame(k.length, k.type, k.sizeCode, rng);
            Bytes next = randomFrame(k.length, k.type, k.sizeCode, rng);
            std::replace(next.begin() + 2, next.end(), uint8_t{1}, uint8_t{2});  // a new 1 arrives as 0
            const Delta d = delta(prev, next, 0);
            EXPECT_EQ(d.changed, k.length - 2);
            EXPECT_EQ(applied(prev, d.bytes), next);
            ZORBApplyDelta(prev.data(), d.bytes.data(), k.length, prev.data());
            EXPECT_EQ(prev, next);
        }
    }
}

// On random small motion at any threshold: zero stretches between marked
// bytes are never shorter than 3, the count matches the changed bytes, and
// applying gives the new frame wherever a byte was marked.
TEST(DeltaFrame, RandomMotionKeepsZeroStretchesPackable)
{
    std::mt19937 rng(11);
    for (int16_t threshold : {1, 2, 3, 5}) {
        SCOPED_TRACE(threshold);
        const Bytes prev = randomFrame(kColour160, 6, 2, rng);
        Bytes next = prev;
        for (size_t i = 2; i < next.size(); ++i)
            if (rng() % 4 == 0)
                next[i] = static_cast<uint8_t>(next[i] + static_cast<int>(rng() % 41) - 20);
        const Delta d = delta(prev, next, threshold);
        const Bytes out = applied(prev, d.bytes);
        int32_t stretch = 0;
        bool seenMark = false;
        for (size_t i = 2; i < d.bytes.size(); ++i) {
            if (d.bytes[i] == 0) {
                ++stretch;
                EXPECT_EQ(out[i], prev[i]);
                continue;
            }
            if (seenMark || stretch > 0) {
                EXPECT_TRUE(stretch == 0 || stretch >= 3) << "stretch of " << stretch << " before " << i;
            }
            seenMark = true;
            stretch = 0;
            EXPECT_EQ(out[i], next[i] == 1 ? 0 : next[i]);
        }
        EXPECT_GT(d.changed, 0);
    }
}

TEST(DeltaFrame, FramesShorterThanTheHeaderTouchNothingBeyond)
{
    const Bytes prev = {6, 2, 9};
    const Bytes next = {7, 5, 9};
    for (int32_t length : {0, 1, 2}) {
        SCOPED_TRACE(length);
        Bytes d(3, 0xA5);
        EXPECT_EQ(ZORBDeltaFrame(prev.data(), next.data(), length, 1, d.data()), 0);
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_EQ(d[static_cast<size_t>(i)], i < length ? next[static_cast<size_t>(i)] : 0xA5);
        Bytes out(3, 0xA5);
        EXPECT_EQ(ZORBApplyDelta(prev.data(), next.data(), length, out.data()), 0);
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_EQ(out[static_cast<size_t>(i)], i < length ? next[static_cast<size_t>(i)] : 0xA5);
    }
}

// The block shortcut of ZORBDeltaFrame must give exactly the bytes of the
// byte-by-byte version, whatever the threshold, motion and frame layout.
TEST(DeltaFrame, BlockShortcutMatchesTheByteByByteDelta)
{
    std::mt19937 rng(99);
    const std::vector<FrameKind> kinds = layoutsWith({{1003, ZORB_COMP_COLOUR, 0}, {7201, ZORB_COMP_COLOUR, 2}});
    const int16_t thresholds[] = {-3, 0, 1, 2, 3, 8, 15, 16, 17, 31, 32, 33, 32767};
    const int motionPercent[] = {0, 1, 5, 30, 100};
    for (const auto& k : kinds)
        for (int16_t threshold : thresholds)
            for (int motion : motionPercent) {
                SCOPED_TRACE(testing::Message()
                             << "length " << k.length << " threshold " << threshold << " motion " << motion);
                const Bytes prev = randomFrame(k.length, k.type, k.sizeCode, rng);
                Bytes next = prev;
                for (size_t i = 2; i < next.size(); ++i)
                    if (static_cast<int>(rng() % 100) < motion)
                        next[i] = static_cast<uint8_t>(rng() % 4 ? next[i] + static_cast<int>(rng() % 9) - 4 : rng());
                Bytes plain(next.size());
                const int32_t plainCount =
                    zorbi::engine::deltaFramePlain(prev.data(), next.data(), k.length, threshold, plain.data());
                const Delta d = delta(prev, next, threshold);
                ASSERT_EQ(d.changed, plainCount);
                ASSERT_EQ(d.bytes, plain);
            }
}

}  // namespace
