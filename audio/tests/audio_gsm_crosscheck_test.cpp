// libgsm's own command-line decoder reads the frames of our packets: its
// samples must be the ones our expander decodes before the 8-bit conversion.
#include <gtest/gtest.h>
#include <zrbaud20.h>

#include <cstring>
#include <fstream>

#include "speech_codec.h"
#include "support/audio_test_support.h"

namespace zorbi::audio {
namespace {

TEST(GsmCrossCheck, UntoastDecodesOurFramesToTheSameSamples)
{
    if (!testing::haveProgram("untoast"))
        GTEST_SKIP() << "untoast (libgsm-tools) is needed for this test";
    const auto spoken = testing::speech("Cross checking the speech frames with an independent decoder.");
    if (!spoken)
        GTEST_SKIP() << testing::kSpeechMissing;

    std::vector<std::uint8_t> samples = *spoken;
    samples.resize(samples.size() / ZORB_AUDIO_BLOCK_BYTES * ZORB_AUDIO_BLOCK_BYTES);
    ASSERT_FALSE(samples.empty());
    ASSERT_EQ(ZORBStartGSM(), 0);
    std::vector<std::uint8_t> frames;
    std::vector<std::int16_t> ours;
    for (std::size_t at = 0; at < samples.size(); at += ZORB_AUDIO_BLOCK_BYTES) {
        std::vector<std::uint8_t> block(samples.begin() + at, samples.begin() + at + ZORB_AUDIO_BLOCK_BYTES);
        std::vector<std::uint8_t> packet(ZORB_GSM_PACKET_BYTES(ZORB_AUDIO_BLOCK_BYTES));
        ASSERT_EQ(ZORBCompressAudioGSM(block.data(), ZORB_AUDIO_BLOCK_BYTES, ZORB_QUALITY_PHONE, packet.data()), 331);
        frames.insert(frames.end(), packet.begin() + 1, packet.end());
        std::vector<std::uint8_t> out(ZORB_AUDIO_BLOCK_BYTES);
        std::vector<std::int16_t> linear(ZORB_AUDIO_BLOCK_BYTES);
        ASSERT_EQ(speechCodec().expand(packet, out, linear), 1600u);
        ours.insert(ours.end(), linear.begin(), linear.end());
    }
    ZORBStopGSM();

    const auto gsmFile = testing::scratchDir() / "frames.gsm";
    const auto linearFile = testing::scratchDir() / "frames.l";
    std::ofstream(gsmFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(frames.data()), static_cast<std::streamsize>(frames.size()));
    ASSERT_TRUE(testing::run("untoast -l -c '" + gsmFile.string() + "' > '" + linearFile.string() + "'"));
    const auto bytes = testing::readFile(linearFile);
    ASSERT_EQ(bytes.size(), 2 * ours.size());
    std::vector<std::int16_t> theirs(ours.size());
    std::memcpy(theirs.data(), bytes.data(), bytes.size());  // host byte order, as untoast writes it
    EXPECT_EQ(theirs, ours);
}

}  // namespace
}  // namespace zorbi::audio
