// Playback through the virtual speaker, which appends what it plays to a WAV
// file at the pace of a real device.
#include <gtest/gtest.h>
#include <zrbaud20.h>

#include <cstdlib>

#include "output_volume.h"
#include "sound_format.h"
#include "support/audio_test_support.h"
#include "wav_file.h"

namespace zorbi::audio {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

class WavePlayback : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("ZORBI_AUDIO", "virtual", 1);
        setenv("ZORBI_AUDIO_OUT", speakerFile().c_str(), 1);
    }
    void TearDown() override
    {
        if (ZORBStatusAudioOut(0))
            ZORBCloseAudioOut(handle_);
    }
    // One speaker file per test: a process keeps appending to a file it began.
    static std::string speakerFile()
    {
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        return (testing::scratchDir() / (test + ".wav")).string();
    }
    static Bytes played() { return decodeWavAs8k(testing::readFile(speakerFile())).value_or(Bytes{}); }
    static int32_t play(const Bytes& block)
    {
        return ZORBSetAudioOut(0, block.data(), static_cast<int16_t>(block.size()));
    }
    static bool drained()
    {
        return testing::waitFor([] { return ZORBStatusAudioOut(0) == 0; }, 5s);
    }
    intptr_t handle_ = 0;
};

TEST_F(WavePlayback, APlayedBlockClosesTheDeviceUntilItIsOpenedAgain)
{
    EXPECT_EQ(play(Bytes(10, 1)), 5) << "nothing is open yet";
    ASSERT_EQ(ZORBInitAudioOut(0, 0, &handle_), 0);
    EXPECT_EQ(ZORBStatusAudioOut(0), 1);
    const Bytes first(1600, 30), second(800, 220);
    ASSERT_EQ(play(first), 0);
    EXPECT_EQ(ZORBStatusAudioOut(0), 1) << "playing 200 ms takes its time";
    ASSERT_TRUE(drained());
    EXPECT_EQ(play(second), 5) << "the device closed itself after its last block";

    ASSERT_EQ(ZORBInitAudioOut(0, 0, &handle_), 0);
    ASSERT_EQ(play(second), 0);
    ASSERT_TRUE(drained());
    Bytes both = first;
    both.insert(both.end(), second.begin(), second.end());
    EXPECT_EQ(played(), both) << "the speaker file gathers what every open played";
}

TEST_F(WavePlayback, BlocksPlayInOrderAtTheDevicesPace)
{
    ASSERT_EQ(ZORBInitAudioOut(0, 0, &handle_), 0);
    Bytes all;
    for (int i = 0; i < 3; ++i) {
        const Bytes block(1600, static_cast<std::uint8_t>(60 + 40 * i));
        ASSERT_EQ(play(block), 0);
        all.insert(all.end(), block.begin(), block.end());
    }
    EXPECT_TRUE(testing::waitFor([] { return !played().empty(); }, 1s));
    EXPECT_LT(played().size(), all.size()) << "600 ms of sound is not played at once";
    ASSERT_TRUE(drained());
    EXPECT_EQ(played(), all);
}

TEST_F(WavePlayback, StopReturnsEveryQueuedBlock)
{
    ASSERT_EQ(ZORBInitAudioOut(0, 0, &handle_), 0);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(play(Bytes(1600, 200)), 0);
    ASSERT_EQ(ZORBStopAudioOut(handle_), 0);
    EXPECT_EQ(ZORBStatusAudioOut(0), 0) << "the returned blocks count as finished";
    EXPECT_EQ(play(Bytes(1600, 200)), 5);
    EXPECT_LT(played().size(), 4800u);
    EXPECT_EQ(ZORBStopAudioOut(handle_), 5);
    EXPECT_EQ(ZORBCloseAudioOut(handle_), 5);
}

TEST_F(WavePlayback, CloseNeedsTheHandleOfTheOpenDevice)
{
    ASSERT_EQ(ZORBInitAudioOut(0, 0, &handle_), 0);
    ASSERT_EQ(play(Bytes(1600, 90)), 0);
    EXPECT_EQ(ZORBCloseAudioOut(handle_ + 1000), 5);
    EXPECT_EQ(ZORBStatusAudioOut(0), 1);
    EXPECT_EQ(ZORBCloseAudioOut(handle_), 0);
    EXPECT_EQ(ZORBStatusAudioOut(0), 0);
    EXPECT_EQ(ZORBCloseAudioOut(handle_), 5);
}

TEST_F(WavePlayback, VolumeScalesAroundSilence)
{
    ASSERT_EQ(ZORBSetVolumeOut(50), 0);
    ASSERT_EQ(ZORBInitAudioOut(0, 0, &handle_), 0);
    ASSERT_EQ(play(Bytes{0, 64, 128, 200, 255}), 0);
    ASSERT_TRUE(drained());
    // 128 + (s - 128) * 32767 / 65535, truncated toward silence.
    EXPECT_EQ(played(), (Bytes{65, 97, 128, 163, 191}));
    ZORBSetVolumeOut(100);
}

TEST(OutputVolume, FollowsThePercentArithmetic)
{
    EXPECT_EQ(ZORBGetVolumeOut(), 100) << "full when the library loads";
    EXPECT_EQ(volume::word(), 0xFFFFFFFFu);
    const struct {
        int16_t set;
        std::uint32_t channel;
        int32_t reads;
    } cases[] = {
        {150, 65535, 100}, {-5, 0, 0},      {50, 32767, 49}, {0, 0, 0},         {20, 13107, 20},
        {40, 26214, 40},   {60, 39321, 60}, {80, 52428, 80}, {100, 65535, 100}, {1, 655, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZORBSetVolumeOut(c.set), 0);
        EXPECT_EQ(volume::word(), c.channel | (c.channel << 16)) << c.set;
        EXPECT_EQ(ZORBGetVolumeOut(), c.reads) << c.set;
    }
}

TEST(NoSoundSystem, HasNoDevices)
{
    setenv("ZORBI_AUDIO", "none", 1);
    intptr_t handle = 77;
    EXPECT_EQ(ZORBHasAudio(), 0);
    EXPECT_EQ(ZORBInitAudioOut(0, 0, &handle), -10);
    EXPECT_EQ(ZORBInitAudioIn(0, 0, &handle), -10);
    EXPECT_EQ(handle, 77) << "a failed open hands out no handle";
    EXPECT_EQ(ZORBStatusAudioOut(0), 0);
    EXPECT_EQ(ZORBStatusAudioIn(0), 0);
    setenv("ZORBI_AUDIO", "virtual", 1);
    EXPECT_EQ(ZORBHasAudio(), 1) << "the choice is read again at each call";
}

TEST(VirtualMicrophone, RefusesARecordingItCannotRead)
{
    setenv("ZORBI_AUDIO", "virtual", 1);
    const auto path = testing::scratchDir() / "not-a-recording.wav";
    testing::run("echo hello > '" + path.string() + "'");
    setenv("ZORBI_AUDIO_IN", path.c_str(), 1);
    intptr_t handle = 0;
    EXPECT_EQ(ZORBInitAudioIn(0, 0, &handle), 32);
    unsetenv("ZORBI_AUDIO_IN");
}

}  // namespace
}  // namespace zorbi::audio
