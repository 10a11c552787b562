// The zero-run packing of delta frames and the byte-run packing of full
// frames: worked examples, failures, capacity limits and round trips.
#include "zrbeng21.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
// Every packer and unpacker gets a buffer longer than it may use, the surplus filled with this
// byte, and the helpers check that surplus after the call. A case names its packing through a pair
// of function pointers, so the same code tests both formats. Expected values come from token
// streams written by hand, from streams built by the token rules, and from random input that must
// survive packing and unpacking.
constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 64;

using Packer = int32_t (*)(int32_t, const uint8_t*, int32_t*, uint8_t*);
using Unpacker = int32_t (*)(int32_t, const uint8_t*, int32_t, uint8_t*);

// The two formats differ in their run token, so a stream must go back through the unpacker of its
// own pair. A zero-run token is one byte, a byte-run token is the count and then the value: ten
// zeros are 0x0A in one and 0x0A 0x00 in the other. In both, 0x80 + n announces n literal bytes.
struct Packing {
    const char* name;
    Packer pack;
    Unpacker unpack;
};
const Packing kZeroRun{"zero-run", ZORBEncodeDeltaFrame, ZORBDecodeDeltaFrame};
const Packing kByteRun{"byte-run", ZORBEncodeFullFrame, ZORBDecodeFullFrame};

// The index must not exceed the buffer's size; at exactly the size there is nothing to check and
// the result is true.
bool guardIntact(const Bytes& b, size_t from)
{
    return std::all_of(b.begin() + static_cast<long>(from), b.end(), [](uint8_t v) { return v == kGuard; });
}

// Packs into a buffer of exactly the input's length followed by a guard;
// returns the packed bytes, or nothing when the packer refused.
std::optional<Bytes> pack(const Packing& p, const Bytes& in)
{
    Bytes out(in.size() + kGuardBytes, kGuard);
    // A packer that refuses must store 0 here. Starting at -1 exposes one that returns without
    // storing anything.
    int32_t packed = -1;
    const int32_t result = p.pack(static_cast<int32_t>(in.size()), in.data(), &packed, out.data());
    EXPECT_TRUE(guardIntact(out, in.size())) << p.name << " wrote past its input's length";
    if (result == 0) {
        EXPECT_EQ(packed, 0);
        return std::nullopt;
    }
    // On success the return value is the unpacked length; the packed size comes back only through
    // the pointer. It may equal the input's length but not exceed it.
    EXPECT_EQ(result, static_cast<int32_t>(in.size()));
    EXPECT_LE(packed, result);
    return Bytes(out.begin(), out.begin() + packed);
}

// After a refusal only the result is meaningful, as the bytes may still hold guard values.
struct Unpacked {
    int32_t result;
    Bytes bytes;  // the first `capacity` bytes of the destination
};

Unpacked unpack(const Packing& p, const Bytes& packed, int32_t capacity)
{
    // A negative capacity reaches the unpacker unchanged, but the room is held at 0, so the guard
    // starts at the first byte and a single write is caught.
    const size_t room = static_cast<size_t>(std::max(capacity, 0));
    Bytes out(room + kGuardBytes, kGuard);
    // An exactly sized copy, so a read past the packed length is caught by the sanitizers.
    const Bytes exact(packed);
    const int32_t result = p.unpack(static_cast<int32_t>(exact.size()), exact.data(), capacity, out.data());
    EXPECT_TRUE(guardIntact(out, room)) << p.name << " wrote past its capacity";
    out.resize(room);
    return {result, out};
}

Bytes repeat(size_t n, uint8_t v)
{
    return Bytes(n, v);
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Each pair is a repeat count and a token. With values, every token is followed by 0x55, so the
// result fits only input filled with that byte: {56, 127} and {1, 88} make 57 tokens in 114 bytes,
// which stand for 56 * 127 + 88 = 7200 bytes.
Bytes runTokens(std::initializer_list<std::pair<size_t, uint8_t>> runs, bool withValue)
{
    Bytes t;
    for (auto [count, n] : runs)
        for (size_t i = 0; i < count; ++i) {
            t.push_back(n);
            if (withValue)
                t.push_back(0x55);
        }
    return t;
}

TEST(Packing, WorkedExamples)
{
    struct Case {
        const char* what;
        const Packing* packing;
        Bytes in;
        Bytes packed;
    };
    // The token counts follow from dividing the run by 127: 4800 = 37 * 127 + 101 and 1000 = 7 *
    // 127 + 111. The two leading bytes of the larger frames differ from the body, so they become a
    // literal of two, 0x82.
    const Case cases[] = {
        {"4802-byte delta, body all zeros", &kZeroRun, concat({{7, 2}, repeat(4800, 0)}),
         concat({{0x82, 7, 2}, runTokens({{37, 127}, {1, 101}}, false)})},
        {"1000 zero bytes", &kZeroRun, repeat(1000, 0), runTokens({{7, 127}, {1, 111}}, false)},
        {"7202-byte frame, body all 0x55", &kByteRun, concat({{6, 2}, repeat(7200, 0x55)}),
         concat({{0x82, 6, 2}, runTokens({{56, 127}, {1, 88}}, true)})},
        {"ten zeros then 5 6", &kZeroRun, concat({repeat(10, 0), {5, 6}}), {0x0A, 0x82, 5, 6}},
        {"ten zeros then 5 6", &kByteRun, concat({repeat(10, 0), {5, 6}}), {0x0A, 0x00, 0x82, 5, 6}},
        // Equal non-zero bytes are a run only for the byte-run packing.
        {"runs of 7", &kByteRun, concat({{1, 2}, repeat(20, 7)}), {0x82, 1, 2, 20, 7}},
        {"two zeros stay literal", &kZeroRun, concat({{9}, repeat(2, 0), {9}, repeat(40, 0)}), {0x84, 9, 0, 0, 9, 40}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.packing->name << ": " << c.what);
        const auto packed = pack(*c.packing, c.in);
        ASSERT_TRUE(packed);
        EXPECT_EQ(*packed, c.packed);
        // Unpacking the handwritten stream, not the packer's output, tests the unpacker on its
        // own: a mistake shared by both sides would not cancel out.
        const Unpacked u = unpack(*c.packing, c.packed, static_cast<int32_t>(c.in.size()));
        EXPECT_EQ(u.result, static_cast<int32_t>(c.in.size()));
        EXPECT_EQ(u.bytes, c.in);
    }
}

TEST(Packing, LiteralsHoldAtMost126Bytes)
{
    // Alternating 2 and 1 leaves no run for either packing, so 300 bytes split into literals of
    // 126, 126 and 48. Those need 303 bytes, more than the 300 they hold; the 100 zeros shrink to
    // one or two bytes and bring the whole well under 400.
    Bytes in(300);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<uint8_t>(i % 2 ? 1 : 2);
    in.insert(in.end(), 100, 0);  // a run at the end pays for the literals' token bytes
    for (const Packing* p : {&kZeroRun, &kByteRun}) {
        SCOPED_TRACE(p->name);
        const auto packed = pack(*p, in);
        ASSERT_TRUE(packed);
        EXPECT_EQ((*packed)[0], 0x80 + 126);
        // A full literal takes 127 bytes, its token and 126 values, so the next tokens stand at
        // 127 and 254.
        EXPECT_EQ((*packed)[127], 0x80 + 126);
        EXPECT_EQ((*packed)[254], 0x80 + 48);
    }
}

TEST(Packing, PackersRefuseWhatDoesNotFitInTheInputsLength)
{
    Bytes counting(200);
    for (size_t i = 0; i < counting.size(); ++i)
        counting[i] = static_cast<uint8_t>(i);
    struct Case {
        const char* what;
        const Packing* packing;
        Bytes in;
    };
    // Each input would grow by its token bytes. The counting bytes need literals of 126 and 74,
    // 202 bytes for 200; one byte would take two; two zeros are too short for a run and would take
    // three.
    const Case cases[] = {
        {"200 counting bytes", &kByteRun, counting},
        {"200 counting bytes", &kZeroRun, counting},
        {"equal non-zero bytes", &kZeroRun, repeat(500, 9)},
        {"a single byte", &kByteRun, {0}},
        {"a single byte", &kZeroRun, {0}},
        {"two zeros", &kZeroRun, repeat(2, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.packing->name << ": " << c.what);
        EXPECT_FALSE(pack(*c.packing, c.in));
    }
    for (const Packing* p : {&kZeroRun, &kByteRun}) {
        for (int32_t length : {0, -5}) {
            int32_t packed = 77;
            // The destination is a single guard byte, so a packer that writes anything for an
            // empty or negative length is noticed. The 77 likewise shows that the size is set to
            // 0.
            uint8_t dst = kGuard;
            EXPECT_EQ(p->pack(length, counting.data(), &packed, &dst), 0);
            EXPECT_EQ(packed, 0);
            EXPECT_EQ(dst, kGuard);
        }
    }
}

TEST(Unpacking, RefusesOutputBeyondCapacity)
{
    struct Case {
        const Packing* packing;
        Bytes packed;
        int32_t size;
    };
    // The sizes are what the tokens add up to: 10 + 2 = 12 and 3 * 127 = 381.
    const Case cases[] = {
        {&kZeroRun, {0x0A, 0x82, 5, 6}, 12},
        {&kByteRun, {0x0A, 0x00, 0x82, 5, 6}, 12},
        {&kZeroRun, {127, 127, 127}, 381},
        {&kByteRun, {0x83, 1, 2, 3}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.packing->name);
        EXPECT_EQ(unpack(*c.packing, c.packed, c.size).result, c.size);
        // One byte too little voids the whole frame: the result is 0, not the number of bytes that
        // did fit.
        EXPECT_EQ(unpack(*c.packing, c.packed, c.size - 1).result, 0);
        EXPECT_EQ(unpack(*c.packing, c.packed, 0).result, 0);
        EXPECT_EQ(unpack(*c.packing, c.packed, -1).result, 0);
    }
}

// A token whose bytes run past the packed length makes the whole frame void.
TEST(Unpacking, RefusesATokenCutShortByThePackedLength)
{
    struct Case {
        const char* what;
        const Packing* packing;
        Bytes packed;
    };
    const Case cases[] = {
        {"literal of 3 with 2 bytes", &kZeroRun, {0x0A, 0x83, 1, 2}},
        {"literal of 127 with none", &kByteRun, {0xFF}},
        {"literal of 3 with 2 bytes", &kByteRun, {0x83, 1, 2}},
        {"run without its value", &kByteRun, {0x82, 1, 2, 0x10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.packing->name << ": " << c.what);
        // The capacity of 1000 is ample, so the refusal comes from the cut token alone. Complete
        // tokens before it, such as the run of ten zeros in the first case, do not rescue the
        // frame.
        EXPECT_EQ(unpack(*c.packing, c.packed, 1000).result, 0);
    }
}

TEST(Unpacking, AcceptsTokensThePackerNeverWrites)
{
    struct Case {
        const Packing* packing;
        Bytes packed;
        Bytes out;
    };
    // The unpackers take a wider range than the packers produce: runs shorter than 3 and literals
    // of 127, where the packers stop at 126.
    const Case cases[] = {
        {&kZeroRun, {1, 0x80, 2}, {0, 0, 0}},                           // runs of 1 and 2, an empty literal
        {&kByteRun, {0, 9, 1, 8, 0x81, 7}, {8, 7}},                     // runs of 0 and 1
        {&kZeroRun, concat({{0xFF}, repeat(127, 3)}), repeat(127, 3)},  // literal of 127
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.packing->name);
        const Unpacked u = unpack(*c.packing, c.packed, static_cast<int32_t>(c.out.size()));
        EXPECT_EQ(u.result, static_cast<int32_t>(c.out.size()));
        EXPECT_EQ(u.bytes, c.out);
    }
    // An empty stream gives 0, the same value as a refusal.
    EXPECT_EQ(unpack(kZeroRun, {}, 10).result, 0);
}

// Input made of stretches that a packing sees as runs and as literals, of
// lengths around the token limits.
Bytes randomFrameLike(std::mt19937& rng, size_t length, bool zeroRuns)
{
    Bytes b;
    // Chosen around the places where tokens change: 3 is the shortest run, 126 the longest
    // literal, 127 the longest run and 254 two full runs.
    const size_t lengths[] = {1, 2, 3, 4, 125, 126, 127, 128, 129, 254, 300};
    while (b.size() < length) {
        // Cutting the last stretch to what is left makes the result exactly the requested length.
        const size_t n = std::min(lengths[rng() % std::size(lengths)], length - b.size());
        // About one stretch in three is random bytes and the rest repeat one value, which is 0 for
        // the zero-run packing because other repeats would not count as runs there.
        const int kind = static_cast<int>(rng() % 3);
        const uint8_t v = zeroRuns ? 0 : static_cast<uint8_t>(rng());
        for (size_t i = 0; i < n; ++i)
            b.push_back(kind == 0 ? static_cast<uint8_t>(rng()) : v);
    }
    return b;
}

TEST(Packing, RandomRoundTripsGiveTheInputBack)
{
    // The fixed seed makes each run of the test see the same inputs, so a failing round can be
    // repeated.
    std::mt19937 rng(2024);
    int packedCount = 0;
    for (int round = 0; round < 300; ++round) {
        // Even rounds use the zero-run packing and odd rounds the byte-run packing.
        const Packing& p = round % 2 ? kByteRun : kZeroRun;
        const size_t length = 1 + rng() % 9000;
        const Bytes in = randomFrameLike(rng, length, &p == &kZeroRun);
        SCOPED_TRACE(testing::Message() << p.name << " round " << round << " length " << length);
        const auto packed = pack(p, in);
        if (!packed)
            continue;
        ++packedCount;
        const Unpacked u = unpack(p, *packed, static_cast<int32_t>(length));
        ASSERT_EQ(u.result, static_cast<int32_t>(length));
        ASSERT_EQ(u.bytes, in);
        ASSERT_EQ(unpack(p, *packed, static_cast<int32_t>(length) - 1).result, 0);
    }
    EXPECT_GT(packedCount, 200);  // the corpus mostly packs, so the round trip is exercised
}

// Runs are counted several bytes at a time: every run length, at every
// alignment, must still split into tokens of 127 and a remainder, with a
// remainder below 3 joining the literal that follows.
TEST(Packing, RunsOfEveryLengthAndAlignmentSplitAt127)
{
    for (const Packing* p : {&kZeroRun, &kByteRun}) {
        const bool zeroRun = p == &kZeroRun;
        const uint8_t v = zeroRun ? 0 : 0x55;
        // Prefixes of 0 to 7 bytes start the run at every offset within eight bytes. Runs begin at
        // 8 so that the saving covers the token bytes: prefix 7 with a run of 8 takes 13 bytes of
        // the 17 available in the byte-run packing.
        for (size_t prefix = 0; prefix < 8; ++prefix)
            for (size_t k = 8; k <= 400; ++k) {
                SCOPED_TRACE(testing::Message() << p->name << " prefix " << prefix << " run " << k);
                Bytes in;
                // The prefix counts up from 1, so it holds no zeros and no repeats and stays one
                // literal.
                for (size_t i = 0; i < prefix; ++i)
                    in.push_back(static_cast<uint8_t>(i + 1));
                in.insert(in.end(), k, v);
                in.push_back(9);
                in.push_back(8);

                Bytes expected;
                if (prefix > 0) {
                    expected.push_back(static_cast<uint8_t>(0x80 + prefix));
                    expected.insert(expected.end(), in.begin(), in.begin() + static_cast<long>(prefix));
                }
                const auto runToken = [&](size_t n) {
                    expected.push_back(static_cast<uint8_t>(n));
                    if (!zeroRun)
                        expected.push_back(v);
                };
                for (size_t i = 0; i < k / 127; ++i)
                    runToken(127);
                // A run of 130 becomes 127 and a run of 3. A run of 256 becomes two of 127 with 2
                // left over, which join the closing 9 and 8 in a literal of four, 0x84. A run of
                // 127 leaves nothing, so the closing literal is 0x82.
                const size_t rest = k % 127;
                if (rest >= 3)
                    runToken(rest);
                const size_t leftover = rest >= 3 ? 0 : rest;
                expected.push_back(static_cast<uint8_t>(0x80 + leftover + 2));
                expected.insert(expected.end(), leftover, v);
                expected.push_back(9);
                expected.push_back(8);

                const auto packed = pack(*p, in);
                ASSERT_TRUE(packed);
                ASSERT_EQ(*packed, expected);
            }
    }
}

}  // namespace
