// Per-peer decoder state: the slot table's state machine and what
// ZORBGetUserData produces from a slot's reference frame and pending delta.
#include "engine_state.h"
#include "zrbeng21.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
// Tests open a slot, feed it key frames and deltas through the exported calls, then look at the
// outcome in two ways: through get, which unpacks what the slot gives, or straight in the engine's
// slot table. A slot is in state 0 when free, 1 once opened, 2 after its first key frame and 3
// after a delta. The fixture initializes the engine before each test and terminates it afterwards,
// so no slot carries over to the next.
constexpr int32_t kCapacity = 7202;
// Stored in the kind before a call to show whether the call wrote it: a slot number outside the
// table leaves it alone, while a free slot sets it to the nothing kind.
constexpr int16_t kKindUntouched = 99;

class PeerSlots : public testing::Test {
protected:
    void SetUp() override { ZORBInitialize(0); }
    void TearDown() override { ZORBTerminate(); }

    // The number must lie within the table, because the cast turns a negative one into a huge
    // index.
    static const zorbi::engine::PeerSlot& slot(int16_t n)
    {
        return zorbi::engine::engine().peers[static_cast<size_t>(n)];
    }

    // A colour frame whose body is smooth enough to pack.
    static Bytes keyFrame(uint8_t base)
    {
        Bytes f(kCapacity);
        f[0] = ZORB_COMP_COLOUR;
        f[1] = 2;
        // The value steps up once every 200 bytes, which gives the byte-run packing long runs.
        // With base 40 the body goes from 40 to 76, so it neither wraps nor holds a 0.
        for (size_t i = 2; i < f.size(); ++i)
            f[i] = static_cast<uint8_t>(base + i / 200);
        return f;
    }

    // A 0 in the body means that the byte is unchanged, so this delta changes nothing until a test
    // sets some bytes. The two header bytes are filled in as in a key frame.
    static Bytes zeroDelta()
    {
        Bytes d(kCapacity, 0);
        d[0] = ZORB_COMP_COLOUR;
        d[1] = 2;
        return d;
    }

    struct Output {
        int32_t result;
        int16_t kind;
        Bytes bytes;  // the packed bytes, unpacked by the packing `kind` names
    };

    static Output get(int16_t n, int16_t mode)
    {
        // The slot's length is the most a call may write, and 16 guard bytes follow it. A free or
        // fresh slot has length 0; the buffer then still has one byte of room, which the guard
        // check below skips.
        Bytes dst(static_cast<size_t>(std::max(slot(n).length, 1)) + 16, 0xA5);
        Output o{0, kKindUntouched, {}};
        o.result = ZORBGetUserData(n, mode, dst.data(), 0, &o.kind);
        const size_t room = static_cast<size_t>(slot(n).length);
        EXPECT_TRUE(std::all_of(dst.begin() + static_cast<long>(std::max<size_t>(room, 1)), dst.end(), [](uint8_t b) {
            return b == 0xA5;
        })) << "wrote past the slot's length";
        // Only a positive result is a packed size. With 0 (the frame did not pack) or -1 (nothing
        // to give) the bytes stay empty.
        if (o.result > 0) {
            o.bytes.resize(room);
            const auto unpack = o.kind == ZORB_USER_KIND_PACKED_DELTA ? ZORBDecodeDeltaFrame : ZORBDecodeFullFrame;
            EXPECT_EQ(unpack(o.result, dst.data(), static_cast<int32_t>(room), o.bytes.data()),
                      static_cast<int32_t>(room));
        }
        return o;
    }
};

TEST_F(PeerSlots, SlotNumbersOutsideTheTableAreRefusedByEveryFunction)
{
    Bytes frame = keyFrame(10);
    // The nearest numbers outside the table at each end, and the extremes of the type.
    for (int16_t n : {int16_t{-1}, int16_t{100}, int16_t{-32768}, int16_t{32767}}) {
        SCOPED_TRACE(n);
        int16_t kind = kKindUntouched;
        EXPECT_EQ(ZORBInitUser(n, kCapacity), -1);
        EXPECT_EQ(ZORBSetUserKey(n, frame.data(), kCapacity), -1);
        EXPECT_EQ(ZORBSetUserDelta(n, frame.data(), kCapacity), -1);
        // Length 0 asks to clear the pending delta, which succeeds even on a free slot, but the
        // slot number is still checked first.
        EXPECT_EQ(ZORBSetUserDelta(n, frame.data(), 0), -1);
        EXPECT_EQ(ZORBGetUserData(n, ZORB_USER_MODE_DELTA, frame.data(), 0, &kind), -1);
        EXPECT_EQ(kind, kKindUntouched);
        EXPECT_EQ(ZORBDestroyUser(n), -1);
    }
    EXPECT_EQ(ZORBInitUser(99, kCapacity), 0);
    EXPECT_EQ(slot(99).state, 1);
    EXPECT_EQ(ZORBInitUser(0, kCapacity), 0);
    EXPECT_EQ(slot(0).state, 1);
}

TEST_F(PeerSlots, FreeAndFreshlyOpenedSlotsHaveNothingToGive)
{
    Bytes frame = keyFrame(10);
    EXPECT_EQ(ZORBSetUserKey(5, frame.data(), kCapacity), -1);
    EXPECT_EQ(ZORBSetUserDelta(5, frame.data(), kCapacity), -1);
    // Clearing a slot that holds nothing is not an error, unlike giving it a frame.
    EXPECT_EQ(ZORBSetUserDelta(5, frame.data(), 0), 0);
    for (int16_t mode : {ZORB_USER_MODE_DELTA, ZORB_USER_MODE_FULL}) {
        EXPECT_EQ(get(5, mode).result, -1);
        EXPECT_EQ(get(5, mode).kind, ZORB_USER_KIND_NOTHING);
    }
    ASSERT_EQ(ZORBInitUser(5, kCapacity), 0);
    EXPECT_EQ(slot(5).capacity, kCapacity);
    // Opening sets the capacity only. The length stays 0 until a frame arrives, so the slot still
    // has nothing to give.
    EXPECT_EQ(slot(5).length, 0);
    const Output o = get(5, ZORB_USER_MODE_DELTA);
    EXPECT_EQ(o.result, -1);
    EXPECT_EQ(o.kind, ZORB_USER_KIND_NOTHING);
}

TEST_F(PeerSlots, LengthsBeyondCapacityOr32767AreRefusedAndTheSlotKeepsItsState)
{
    // Slot 1 has room for 40000 bytes, so 32768 is refused by the length limit alone; slot 2
    // refuses 101 because of its capacity.
    ASSERT_EQ(ZORBInitUser(1, 40000), 0);
    ASSERT_EQ(ZORBInitUser(2, 100), 0);
    Bytes frame(40000, 3);
    ASSERT_EQ(ZORBSetUserKey(1, frame.data(), 100), 100);
    ASSERT_EQ(ZORBSetUserKey(2, frame.data(), 100), 100);
    struct Case {
        int16_t slot;
        int32_t length;
        bool key;
    };
    // Length 0 is listed for key frames only, since for a delta it is a valid request to clear.
    const Case cases[] = {{2, 0, true},   {2, -1, true},   {2, 101, true},   {1, 32768, true},
                          {2, -1, false}, {2, 101, false}, {1, 32768, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "slot " << c.slot << " length " << c.length << (c.key ? " key" : " delta"));
        const int32_t r =
            c.key ? ZORBSetUserKey(c.slot, frame.data(), c.length) : ZORBSetUserDelta(c.slot, frame.data(), c.length);
        EXPECT_EQ(r, -1);
        EXPECT_EQ(slot(c.slot).state, 2);
        EXPECT_EQ(slot(c.slot).length, 100);
    }
    EXPECT_EQ(ZORBSetUserKey(1, frame.data(), 32767), 32767);
    EXPECT_EQ(ZORBSetUserKey(2, frame.data(), 100), 100);
}

TEST_F(PeerSlots, AfterAKeyFrameEveryModeGivesThePackedKeyFrame)
{
    ASSERT_EQ(ZORBInitUser(3, kCapacity), 0);
    const Bytes key = keyFrame(40);
    ASSERT_EQ(ZORBSetUserKey(3, key.data(), kCapacity), kCapacity);
    EXPECT_EQ(slot(3).state, 2);
    // With no delta pending even the delta mode falls back to the full frame, and an unknown mode
    // such as 7 is treated as full.
    for (int16_t mode : {int16_t{ZORB_USER_MODE_DELTA}, int16_t{ZORB_USER_MODE_FULL}, int16_t{7}}) {
        SCOPED_TRACE(mode);
        const Output o = get(3, mode);
        EXPECT_EQ(o.kind, ZORB_USER_KIND_PACKED_FULL);
        EXPECT_GT(o.result, 0);
        EXPECT_EQ(o.bytes, key);
    }
}

TEST_F(PeerSlots, AKeyFrameThatDoesNotPackGivesLengthZeroOfKindTwo)
{
    ASSERT_EQ(ZORBInitUser(3, 300), 0);
    Bytes noise(300);
    std::mt19937 rng(3);
    std::generate(noise.begin(), noise.end(), [&] { return static_cast<uint8_t>(rng()); });
    ASSERT_EQ(ZORBSetUserKey(3, noise.data(), 300), 300);
    // Random bytes have too few runs to shrink. The result is then 0 with the full kind, which a
    // caller can tell from the -1 and nothing kind of an empty slot.
    const Output o = get(3, ZORB_USER_MODE_DELTA);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.kind, ZORB_USER_KIND_PACKED_FULL);
}

TEST_F(PeerSlots, DeltasAccumulateNonzeroBytesUntilTheNextKeyFrame)
{
    ASSERT_EQ(ZORBInitUser(4, kCapacity), 0);
    const Bytes key = keyFrame(40);
    ASSERT_EQ(ZORBSetUserKey(4, key.data(), kCapacity), kCapacity);

    Bytes first = zeroDelta();
    first[10] = 0x11;
    first[11] = 0x12;
    Bytes second = zeroDelta();
    second[11] = 0x22;
    second[500] = 1;
    // The result counts the nonzero body bytes of the delta just given. The header bytes are
    // nonzero too but not counted, and the second delta also gives 2 although its byte 11 was
    // already pending.
    EXPECT_EQ(ZORBSetUserDelta(4, first.data(), kCapacity), 2);
    EXPECT_EQ(ZORBSetUserDelta(4, second.data(), kCapacity), 2);
    EXPECT_EQ(slot(4).state, 3);

    Bytes merged = zeroDelta();
    merged[10] = 0x11;  // the second delta's 0 keeps the first one's byte
    merged[11] = 0x22;  // its nonzero byte replaces it
    merged[500] = 1;
    const Output asDelta = get(4, ZORB_USER_MODE_DELTA);
    EXPECT_EQ(asDelta.kind, ZORB_USER_KIND_PACKED_DELTA);
    EXPECT_GT(asDelta.result, 0);
    EXPECT_EQ(asDelta.bytes, merged);

    // Length 0 clears the pending delta and keeps state and length.
    EXPECT_EQ(ZORBSetUserDelta(4, nullptr, 0), 0);
    EXPECT_EQ(slot(4).state, 3);
    EXPECT_EQ(slot(4).length, kCapacity);
    // The header bytes of the pending delta are zeroed along with the body.
    EXPECT_TRUE(
        std::all_of(slot(4).pending.get(), slot(4).pending.get() + kCapacity, [](uint8_t b) { return b == 0; }));

    // A key frame clears it too.
    ASSERT_EQ(ZORBSetUserDelta(4, first.data(), kCapacity), 2);
    ASSERT_EQ(ZORBSetUserKey(4, key.data(), kCapacity), kCapacity);
    EXPECT_TRUE(
        std::all_of(slot(4).pending.get(), slot(4).pending.get() + kCapacity, [](uint8_t b) { return b == 0; }));
}

// The full mode, any mode but the delta one, and the delta mode with a delta too busy to pack all bring
// the reference frame forward and give it packed whole, staying in state 3.
TEST_F(PeerSlots, FullFramesOfTheNewestPictureWhenADeltaIsPending)
{
    struct Case {
        const char* what;
        int16_t mode;
        bool busyDelta;
    };
    const Case cases[] = {{"full mode", ZORB_USER_MODE_FULL, false},
                          {"mode 0", 0, false},
                          {"mode 3", 3, false},
                          {"delta mode, busy delta", ZORB_USER_MODE_DELTA, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(ZORBInitUser(6, kCapacity), 0);
        const Bytes key = keyFrame(40);
        ASSERT_EQ(ZORBSetUserKey(6, key.data(), kCapacity), kCapacity);
        Bytes d = zeroDelta();
        Bytes expected = key;
        // A busy delta sets every body byte, which leaves no zeros to pack and forces the fallback
        // to a full frame; the others set one byte in 50.
        for (size_t i = 2; i < d.size(); i += (c.busyDelta ? 1 : 50)) {
            d[i] = static_cast<uint8_t>(key[i] + 1);
            // As 0 means unchanged, a delta byte of 1 stands for the value 0 and other values
            // stand for themselves. Here the delta bytes are 41 to 77, so they carry over as they
            // are.
            expected[i] = d[i] == 1 ? 0 : d[i];
        }
        ASSERT_GT(ZORBSetUserDelta(6, d.data(), kCapacity), 0);
        // Asking twice must give the same picture. Delta bytes replace values instead of adding to
        // them, so bringing the reference forward again changes nothing.
        for (int repeat = 0; repeat < 2; ++repeat) {
            const Output o = get(6, c.mode);
            EXPECT_EQ(o.kind, ZORB_USER_KIND_PACKED_FULL);
            EXPECT_GT(o.result, 0);
            EXPECT_EQ(o.bytes, expected);
            EXPECT_EQ(slot(6).state, 3);
        }
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), slot(6).reference.get()));
        ZORBDestroyUser(6);
    }
}

TEST_F(PeerSlots, DeltasBeforeAnyKeyFrameApplyToABlankFrame)
{
    ASSERT_EQ(ZORBInitUser(7, kCapacity), 0);
    Bytes d = zeroDelta();
    d[100] = 0x33;
    ASSERT_EQ(ZORBSetUserDelta(7, d.data(), kCapacity), 1);
    Bytes expected(kCapacity, 0);
    // The blank frame is all zeros, so the header in the output comes from the delta.
    expected[0] = ZORB_COMP_COLOUR;
    expected[1] = 2;
    expected[100] = 0x33;
    const Output o = get(7, ZORB_USER_MODE_FULL);
    EXPECT_EQ(o.kind, ZORB_USER_KIND_PACKED_FULL);
    EXPECT_EQ(o.bytes, expected);
}

TEST_F(PeerSlots, ReopeningDestroyingAndTerminatingReleaseTheBuffers)
{
    const Bytes key = keyFrame(40);
    ASSERT_EQ(ZORBInitUser(8, kCapacity), 0);
    ASSERT_EQ(ZORBSetUserKey(8, key.data(), kCapacity), kCapacity);
    // Opening an open slot starts it afresh (the sanitizer build checks that nothing leaks).
    ASSERT_EQ(ZORBInitUser(8, 100), 0);
    EXPECT_EQ(slot(8).state, 1);
    EXPECT_EQ(slot(8).capacity, 100);
    EXPECT_EQ(slot(8).length, 0);
    // One byte over the new capacity is refused although the earlier opening allowed 7202.
    EXPECT_EQ(ZORBSetUserKey(8, key.data(), 101), -1);

    EXPECT_EQ(ZORBDestroyUser(8), 0);
    EXPECT_EQ(slot(8).state, 0);
    EXPECT_EQ(slot(8).capacity, 0);
    EXPECT_FALSE(slot(8).reference);
    EXPECT_EQ(ZORBSetUserKey(8, key.data(), 10), -1);
    EXPECT_EQ(ZORBDestroyUser(8), 0);

    // A negative capacity opens nothing.
    EXPECT_EQ(ZORBInitUser(9, -1), 0);
    // The call returned 0 all the same, so only the state shows that the slot was not opened.
    EXPECT_EQ(slot(9).state, 0);

    ASSERT_EQ(ZORBInitUser(10, kCapacity), 0);
    // TearDown terminates the engine again, so a second call in a row has to be harmless.
    ZORBTerminate();
    EXPECT_EQ(slot(10).state, 0);
    EXPECT_FALSE(slot(10).reference);
    EXPECT_EQ(ZORBSetUserKey(10, key.data(), 10), -1);
}

TEST_F(PeerSlots, TinyFramesStayWithinTheirLength)
{
    ASSERT_EQ(ZORBInitUser(11, 1), 0);
    const uint8_t one[] = {6};
    // A frame of one byte ends inside the header and has no body bytes to count, yet it is
    // accepted and moves the slot to state 3.
    EXPECT_EQ(ZORBSetUserDelta(11, one, 1), 0);
    EXPECT_EQ(slot(11).state, 3);
    for (int16_t mode : {ZORB_USER_MODE_DELTA, ZORB_USER_MODE_FULL}) {
        const Output o = get(11, mode);
        EXPECT_EQ(o.kind, ZORB_USER_KIND_PACKED_FULL);
        // One byte would need a token and a value, so neither packing fits. The delta mode
        // therefore falls back to the full kind, which does not pack either.
        EXPECT_EQ(o.result, 0);
    }
    EXPECT_EQ(ZORBSetUserKey(11, one, 1), 1);
    EXPECT_EQ(get(11, ZORB_USER_MODE_DELTA).result, 0);
}

}  // namespace
