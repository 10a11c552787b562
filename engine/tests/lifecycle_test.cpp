// Creating and releasing the engine state, and the reserved entry points.
#include "engine_state.h"
#include "zrbeng21.h"

#include <gtest/gtest.h>

namespace {

// Exported calls act on one shared engine object, and the tests read its fields afterwards to see
// what changed. Planted values tell a reset field from one left alone: displayWidth goes from 320
// to 160 while compressionType keeps its 7. The object outlives each test, so every test starts
// with its own Initialize or plants what it needs.
TEST(Lifecycle, InitializeSetsItsFieldsAndLeavesTheOthers)
{
    auto& s = zorbi::engine::engine();
    s.frameCounter = 9;
    s.captureStatus = 4;
    s.displayWidth = 320;
    s.displayHeight = 240;
    s.preparedWidth = 320;
    s.codeOnCapture = 0;
    s.compressionType = 7;
    s.quickDriver = 1;
    s.latestFrameLength = 1234;
    // An open slot gives the loop over the peers something to find if Initialize failed to free
    // it.
    ASSERT_EQ(ZORBInitUser(42, 500), 0);

    EXPECT_EQ(ZORBInitialize(12345), 0);
    EXPECT_TRUE(s.latestFrame);
    EXPECT_TRUE(s.staging);
    EXPECT_EQ(s.frameCounter, 0);
    EXPECT_EQ(s.captureStatus, 0);
    EXPECT_EQ(s.displayWidth, 160);
    EXPECT_EQ(s.displayHeight, 120);
    EXPECT_EQ(s.preparedWidth, 160);
    EXPECT_EQ(s.codeOnCapture, 1);
    EXPECT_EQ(s.compressionType, 7);
    EXPECT_EQ(s.quickDriver, 1);
    EXPECT_EQ(s.latestFrameLength, 1234);
    for (const auto& slot : s.peers) {
        EXPECT_EQ(slot.state, 0);
        EXPECT_EQ(slot.capacity, 0);
        EXPECT_EQ(slot.length, 0);
        EXPECT_FALSE(slot.reference);
    }
    EXPECT_EQ(ZORBTerminate(), 0);
}

TEST(Lifecycle, TerminateReleasesTheFramesAndFreesEveryOpenSlot)
{
    auto& s = zorbi::engine::engine();
    ASSERT_EQ(ZORBInitialize(0), 0);
    ASSERT_EQ(ZORBInitUser(0, 100), 0);
    ASSERT_EQ(ZORBInitUser(99, 100), 0);
    EXPECT_EQ(ZORBTerminate(), 0);
    EXPECT_FALSE(s.latestFrame);
    EXPECT_FALSE(s.staging);
    for (int16_t n : {0, 99}) {
        EXPECT_EQ(s.peers[static_cast<size_t>(n)].state, 0);
        EXPECT_FALSE(s.peers[static_cast<size_t>(n)].pending);
        // Four bytes fit the capacity of 100 both slots had, so the -1 can only mean that the slot
        // is no longer open.
        const uint8_t frame[4] = {6, 2, 0, 0};
        EXPECT_EQ(ZORBSetUserKey(n, frame, 4), -1);
    }
}

TEST(Lifecycle, ReservedEntryPointsDoNothing)
{
    EXPECT_EQ(ZORB_H263Man(), 0);
    EXPECT_EQ(ZORB_G723Man(), 0);
    EXPECT_EQ(ZORB_H323SessionMan(), 0);
}

}  // namespace
