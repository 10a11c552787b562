// The ALSA backend without a sound card: a missing device counts as none, and
// ALSA's own null and file devices prove that it opens, records and plays.
#include <gtest/gtest.h>
#include <zrbaud20.h>

#include <cstdlib>

#include "sound_format.h"
#include "support/audio_test_support.h"

namespace zorbi::audio {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

void useAlsaDevice(const std::string& name)
{
    setenv("ZORBI_AUDIO", "alsa", 1);
    setenv("ZORBI_ALSA_DEVICE", name.c_str(), 1);
}

TEST(AlsaBackend, AMissingDeviceCountsAsNone)
{
    useAlsaDevice("zorbi_no_such_device");
    intptr_t handle = 0;
    EXPECT_EQ(ZORBHasAudio(), 0);
    EXPECT_EQ(ZORBInitAudioOut(0, 0, &handle), -10);
    EXPECT_EQ(ZORBInitAudioIn(0, 0, &handle), -10);
    EXPECT_EQ(ZORBSetAudioOut(0, Bytes(10).data(), 10), 5);
}

TEST(AlsaBackend, PlaysThroughTheFileDevice)
{
    const auto raw = testing::scratchDir() / "alsa-out.raw";
    useAlsaDevice("file:'" + raw.string() + "',raw");
    EXPECT_EQ(ZORBHasAudio(), 1);
    intptr_t handle = 0;
    ASSERT_EQ(ZORBInitAudioOut(0, 0, &handle), 0);
    Bytes sound(2400);
    for (std::size_t i = 0; i < sound.size(); ++i)
        sound[i] = static_cast<std::uint8_t>(i * 13);
    // One block: ALSA's file device drains at once, so a second block queued
    // after the first could find the device already closed by its draining.
    ASSERT_EQ(ZORBSetAudioOut(0, sound.data(), int16_t(sound.size())), 0);
    ASSERT_TRUE(testing::waitFor([] { return ZORBStatusAudioOut(0) == 0; }, 3s));
    EXPECT_EQ(ZORBSetAudioOut(0, sound.data(), 10), 5) << "the drained device closed itself";
    const Bytes written = testing::readFile(raw);
    ASSERT_GE(written.size(), sound.size());
    EXPECT_TRUE(std::equal(sound.begin(), sound.end(), written.begin())) << "the device got every byte in order";
}

TEST(AlsaBackend, RecordsFromTheNullDevice)
{
    useAlsaDevice("null");
    intptr_t handle = 0;
    ASSERT_EQ(ZORBInitAudioIn(0, 0, &handle), 0);
    ASSERT_TRUE(testing::waitFor([] { return ZORBStatusAudioIn(0) >= 10; }, 3s));
    Bytes block(kBlockBytes);
    EXPECT_EQ(ZORBGetAudioIn(block.data()), ZORB_AUDIO_BLOCK_BYTES);
    EXPECT_EQ(ZORBStopAudioIn(handle), 0);
    EXPECT_EQ(ZORBStartAudioIn(handle), 0);
    EXPECT_EQ(ZORBCloseAudioIn(handle), 0);
}

}  // namespace
}  // namespace zorbi::audio
