// Recording through the virtual microphone, which plays a WAV file at the pace
// of a real device: one 1600-byte block each 200 ms, then silence.
#include <gtest/gtest.h>
#include <zrbaud20.h>

#include <cstdlib>
#include <thread>

#include "capture_queue.h"
#include "support/audio_test_support.h"

namespace zorbi::audio {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// Each sample differs from its neighbours, so any reordering shows.
Bytes recording(std::size_t blocks)
{
    // The i / 1600 term tells whole blocks apart. Block 1 starts at 11200 mod 256 = 192, plus 1,
    // so 193, while block 0 starts at 0. Without that term the start values would repeat every
    // fourth block, as 44800 is a multiple of 256, and swapping blocks 0 and 4 would go unseen.
    Bytes samples(blocks * kBlockBytes);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::uint8_t>((i * 7 + i / 1600) & 0xFF);
    return samples;
}

class WaveCapture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The environment outlives a test, so the file that useRecording named for an earlier one
        // must be cleared here.
        setenv("ZORBI_AUDIO", "virtual", 1);
        unsetenv("ZORBI_AUDIO_IN");
    }
    void TearDown() override
    {
        // Zero means nothing is open. A test that closes the device itself sets handle_ back to 0,
        // and one that opens a second device stores the new handle here.
        if (handle_)
            ZORBCloseAudioIn(handle_);
    }
    // Call this before ZORBInitAudioIn, as the tests here do.
    void useRecording(const Bytes& samples)
    {
        const auto path = testing::scratchDir() / "microphone.wav";
        testing::writeWav8k(path, samples);
        setenv("ZORBI_AUDIO_IN", path.c_str(), 1);
    }
    static bool waiting(int atLeast)
    {
        // Succeeds at atLeast or more, since another block can arrive between two polls. Ten
        // blocks at 200 ms take about 2 s, well within the limit.
        return testing::waitFor([&] { return ZORBStatusAudioIn(0) >= atLeast; }, 5s);
    }
    static Bytes collect()
    {
        Bytes block(kBlockBytes);
        // The block is cut to the length returned, so a part-filled buffer gives a short block and
        // an empty queue an empty one.
        block.resize(static_cast<std::size_t>(ZORBGetAudioIn(block.data())));
        return block;
    }
    intptr_t handle_ = 0;
};

TEST_F(WaveCapture, BlocksComeOutInRecordingOrder)
{
    const Bytes samples = recording(8);
    useRecording(samples);
    ASSERT_EQ(ZORBInitAudioIn(0, 0, &handle_), 0);
    Bytes heard;
    // Collect a few, let more arrive, collect some of those, and so on.
    for (int collectNow : {1, 2, 1, 3, 1}) {
        // Asking for one block more than is collected leaves at least one in the queue, so later
        // blocks arrive behind older ones. The rounds add up to 1 + 2 + 1 + 3 + 1 = 8, the length
        // of the file.
        ASSERT_TRUE(waiting(collectNow + 1));
        for (int i = 0; i < collectNow; ++i) {
            const Bytes block = collect();
            ASSERT_EQ(block.size(), kBlockBytes);
            heard.insert(heard.end(), block.begin(), block.end());
        }
    }
    EXPECT_EQ(heard, samples);
    // The last round waited for two blocks and took one, so a ninth is ready without another wait.
    const Bytes after = collect();
    EXPECT_EQ(after, Bytes(kBlockBytes, kSilence)) << "after the file the microphone records silence";
}

TEST_F(WaveCapture, TenBuffersCirculate)
{
    ASSERT_EQ(ZORBInitAudioIn(0, 0, &handle_), 0);
    ASSERT_TRUE(waiting(10));
    // Long enough for two more blocks, had there been buffers to hold them.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(ZORBStatusAudioIn(0), 10) << "without collecting, recording stops when the buffers run out";
    ASSERT_EQ(collect().size(), kBlockBytes);
    // Refilling the returned buffer takes about 200 ms, so the count is still 9 right after the
    // collect.
    EXPECT_EQ(ZORBStatusAudioIn(0), 9);
    EXPECT_TRUE(waiting(10)) << "each collected block hands one buffer back";
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(ZORBStatusAudioIn(0), 10);
}

TEST_F(WaveCapture, BlocksOutliveTheClose)
{
    useRecording(recording(3));
    ASSERT_EQ(ZORBInitAudioIn(0, 0, &handle_), 0);
    ASSERT_TRUE(waiting(2));
    ASSERT_EQ(ZORBCloseAudioIn(handle_), 0);
    EXPECT_EQ(ZORBCloseAudioIn(handle_), 5) << "the handle is closed";
    EXPECT_EQ(ZORBStopAudioIn(handle_), 5);
    EXPECT_EQ(ZORBStartAudioIn(handle_), 5);
    handle_ = 0;
    // Two blocks were full at the close; the buffer then being recorded into may add a shorter
    // one.
    const int kept = ZORBStatusAudioIn(0);
    ASSERT_GE(kept, 2);
    const Bytes expected = recording(3);
    for (int i = 0; i < kept; ++i) {
        const Bytes block = collect();
        ASSERT_FALSE(block.empty());
        // Compared over the block's own length, as the last may be part-filled. The offset i *
        // 1600 holds because the blocks before it are full.
        EXPECT_TRUE(std::equal(block.begin(), block.end(), expected.begin() + i * 1600)) << "block " << i;
    }
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(ZORBStatusAudioIn(0), 0) << "collecting after the close records nothing new";
}

TEST_F(WaveCapture, NothingWaitingCopiesNothing)
{
    ASSERT_EQ(ZORBInitAudioIn(0, 0, &handle_), 0);
    Bytes buffer(kBlockBytes, 0xAA);
    EXPECT_EQ(ZORBGetAudioIn(buffer.data()), 0);
    EXPECT_EQ(buffer, Bytes(kBlockBytes, 0xAA));
}

TEST_F(WaveCapture, PauseResumeAndResetKeepOnlyRecordedSound)
{
    useRecording(recording(10));
    ASSERT_EQ(ZORBInitAudioIn(0, 0, &handle_), 0);
    ASSERT_TRUE(waiting(1));
    ASSERT_EQ(ZORBStopAudioIn(handle_), 0);
    // Read after the stop, since stopping can itself add a block. The later checks compare with
    // this count, not with a fixed number.
    const int paused = ZORBStatusAudioIn(0);  // maybe with the part-filled buffer
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(ZORBStatusAudioIn(0), paused) << "a paused device records nothing";

    ASSERT_EQ(ZORBResetAudioIn(handle_), 0);
    EXPECT_EQ(ZORBStatusAudioIn(0), paused) << "buffers reset out empty never enter the queue";
    ASSERT_EQ(ZORBStartAudioIn(handle_), 0);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(ZORBStatusAudioIn(0), paused) << "after a reset the device holds no buffers";

    // Collecting hands a buffer back, and recording resumes on it.
    Bytes heard;
    // These blocks join up without gaps even when the last is short, so heard stays a plain prefix
    // of the file.
    for (int i = 0; i < paused; ++i) {
        const Bytes block = collect();
        ASSERT_FALSE(block.empty());
        ASSERT_LE(block.size(), kBlockBytes);
        heard.insert(heard.end(), block.begin(), block.end());
    }
    ASSERT_TRUE(waiting(1));
    const Bytes resumed = collect();
    heard.insert(heard.end(), resumed.begin(), resumed.end());
    const Bytes expected = recording(10);
    // std::equal reads as many bytes from expected as heard holds, so the length is checked first.
    ASSERT_LE(heard.size(), expected.size());
    EXPECT_TRUE(std::equal(heard.begin(), heard.end(), expected.begin())) << "the file continues where it paused";
}

TEST_F(WaveCapture, ReopeningStartsAnEmptyQueue)
{
    ASSERT_EQ(ZORBInitAudioIn(0, 0, &handle_), 0);
    ASSERT_TRUE(waiting(1));
    intptr_t second = 0;
    // Opened on purpose without closing the first device.
    ASSERT_EQ(ZORBInitAudioIn(0, 0, &second), 0);
    EXPECT_NE(second, handle_);
    EXPECT_EQ(ZORBStatusAudioIn(0), 0);
    EXPECT_EQ(ZORBCloseAudioIn(handle_), 5) << "the first device was closed by the second open";
    // TearDown then closes the device that is still open.
    handle_ = second;
}

TEST(CaptureQueue, KeepsAtMostTwentyFiveBlocksInOrder)
{
    CaptureQueue queue;
    std::array<std::uint8_t, kBlockBytes> out{};
    EXPECT_FALSE(queue.push({})) << "an empty block is not kept";
    // Block i holds i + 1 bytes of value i, so the length that pop returns tells which block came
    // out.
    for (int i = 0; i < 25; ++i)
        ASSERT_TRUE(queue.push(Bytes(static_cast<std::size_t>(i + 1), static_cast<std::uint8_t>(i))));
    EXPECT_FALSE(queue.push(Bytes(5, 99))) << "the 26th is discarded";
    EXPECT_EQ(queue.waiting(), 25);
    // Take some and add more, so the queue wraps around its slots.
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(queue.pop(out), i + 1);
    // Five blocks are left, and fifteen more make twenty, below the limit of 25, so each push must
    // succeed.
    for (int i = 25; i < 40; ++i)
        ASSERT_TRUE(queue.push(Bytes(static_cast<std::size_t>(i + 1), static_cast<std::uint8_t>(i))));
    for (int i = 20; i < 40; ++i) {
        ASSERT_EQ(queue.pop(out), i + 1);
        // Index i is the last byte of a block of i + 1 bytes, so this also shows that the block
        // was copied to its end.
        EXPECT_EQ(out[static_cast<std::size_t>(i)], i);
    }
    out.fill(0xAA);
    EXPECT_EQ(queue.pop(out), 0);
    EXPECT_EQ(out[0], 0xAA);
    // The push takes the oversized block; the cut to 1600 shows in what pop returns.
    EXPECT_TRUE(queue.push(Bytes(3000, 1)));
    EXPECT_EQ(queue.pop(out), 1600) << "a block holds at most 1600 bytes";
}

}  // namespace
}  // namespace zorbi::audio
