#include <gtest/gtest.h>
#include <zrbaud20.h>

#include <algorithm>
#include <random>
#include <vector>

#include "mulaw_tables.h"
#include "sound_format.h"
#include "speech_codec.h"
#include "support/audio_test_support.h"

namespace zorbi::audio {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr const char* kSentence =
    "The quick brown fox jumps over the lazy dog, and then it calls a friend on the video phone.";

class SpeechPackets : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!spoken_)
            spoken_ = testing::speech(kSentence);
    }
    void SetUp() override
    {
        if (!spoken_)
            GTEST_SKIP() << testing::kSpeechMissing;
        ASSERT_EQ(ZORBStartGSM(), 0);
    }
    void TearDown() override { ZORBStopGSM(); }

    static const Bytes& speech() { return *spoken_; }
    static Bytes speechPart(std::size_t count, std::size_t from = 0)
    {
        Bytes part(count, kSilence);
        const auto& all = speech();
        for (std::size_t i = 0; i < count && from + i < all.size(); ++i)
            part[i] = all[from + i];
        return part;
    }

    static Bytes compress(Bytes samples, int quality)
    {
        Bytes packet(1 + kGsmFrameBytes * (samples.size() / kGsmFrameSamples + 2));
        const auto length = ZORBCompressAudioGSM(samples.data(), static_cast<int16_t>(samples.size()),
                                                 static_cast<int16_t>(quality), packet.data());
        packet.resize(static_cast<std::size_t>(length));
        return packet;
    }
    static Bytes expand(const Bytes& packet)
    {
        Bytes samples(2 * kGsmFrameSamples * (packet.size() / kGsmFrameBytes + 2));
        const auto count = ZORBUnCompressAudioGSM(packet.data(), static_cast<int16_t>(packet.size()), samples.data());
        samples.resize(static_cast<std::size_t>(count));
        return samples;
    }

private:
    static inline std::optional<Bytes> spoken_;
};

TEST_F(SpeechPackets, LengthsAndQualityBytesFollowTheCounts)
{
    const struct {
        int count;
        int quality;
        std::size_t packet;
        std::size_t expanded;
        std::uint8_t qualityByte;
    } cases[] = {
        {0, 0, 1, 0, 0},         {1, 1, 1, 0, 1},         {100, 0, 34, 160, 0},      {160, 0, 34, 160, 0},
        {161, 0, 67, 320, 0},    {1600, 0, 331, 1600, 0}, {1600, 1, 166, 1600, 1},   {321, 1, 34, 320, 1},
        {8000, 1, 826, 8000, 1}, {1600, 7, 331, 1600, 7}, {1600, 256, 331, 1600, 0}, {1600, -1, 331, 1600, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "count " << c.count << " quality " << c.quality);
        const Bytes packet = compress(speechPart(static_cast<std::size_t>(c.count)), c.quality);
        ASSERT_EQ(packet.size(), c.packet);
        EXPECT_EQ(packet[0], c.qualityByte);
        for (std::size_t f = 1; f < packet.size(); f += kGsmFrameBytes)
            EXPECT_EQ(packet[f] >> 4, 0xD) << "frame signature";
        EXPECT_EQ(expand(packet).size(), c.expanded);
    }
    std::uint8_t sample = 128;
    std::uint8_t packet[1] = {};
    EXPECT_EQ(ZORBCompressAudioGSM(&sample, -5, 0, packet), 1) << "a negative count codes nothing";
}

TEST_F(SpeechPackets, PaddingOfAShortBlockExpandsNearSilence)
{
    const Bytes out = expand(compress(speechPart(100, 4000), ZORB_QUALITY_PHONE));
    ASSERT_EQ(out.size(), 160u);
    // The last 60 samples come from linear zero; the decoder's filters ring a little.
    for (std::size_t i = 130; i < 160; ++i)
        EXPECT_NEAR(out[i], 128, 6) << i;
}

TEST_F(SpeechPackets, RadioQualityThinsTheCallersBufferInPlace)
{
    const Bytes original = speechPart(kBlockBytes, 2000);
    Bytes samples = original;
    Bytes packet(166);
    ASSERT_EQ(ZORBCompressAudioGSM(samples.data(), kBlockBytes, 1, packet.data()), 166);
    for (std::size_t i = 0; i < 800; ++i)
        ASSERT_EQ(samples[i], original[2 * i]) << i;
}

TEST_F(SpeechPackets, RadioPacketsWidenAroundTheDecodedSamples)
{
    const Bytes packet = compress(speechPart(kBlockBytes, 6000), ZORB_QUALITY_RADIO);
    std::vector<std::int16_t> linear(800);
    Bytes out(kBlockBytes);
    SpeechCodec& codec = speechCodec();
    ASSERT_EQ(codec.expand(packet, out, linear), 1600u);
    EXPECT_EQ(out[0], out[1]);
    for (std::size_t i = 0; i < 800; ++i) {
        const std::uint8_t decoded = mulaw::toByte(linear[i]);
        ASSERT_EQ(out[2 * i + 1], decoded) << i;
        if (i > 0) {
            ASSERT_EQ(out[2 * i], mulaw::midpoint(mulaw::toByte(linear[i - 1]), decoded)) << i;
        }
    }
}

TEST_F(SpeechPackets, TheQualityByteAloneDecidesTheWidening)
{
    Bytes phone = compress(speechPart(kBlockBytes), ZORB_QUALITY_PHONE);
    Bytes radio = compress(speechPart(kBlockBytes), ZORB_QUALITY_RADIO);
    phone[0] = 1;
    radio[0] = 0;
    EXPECT_EQ(expand(phone).size(), 3200u) << "a packet marked 1 is widened whatever it holds";
    EXPECT_EQ(expand(radio).size(), 800u) << "any other mark is not";
}

TEST_F(SpeechPackets, EachDirectionKeepsItsOwnCoderState)
{
    const Bytes first = speechPart(8000, 0);
    const Bytes second = speechPart(8000, 8000);
    std::vector<Bytes> incoming;
    for (std::size_t at = 0; at < second.size(); at += kBlockBytes)
        incoming.push_back(compress(Bytes(second.begin() + at, second.begin() + at + kBlockBytes), ZORB_QUALITY_PHONE));

    auto runs = [&](bool interleave) {
        std::pair<std::vector<Bytes>, std::vector<Bytes>> out;
        EXPECT_EQ(ZORBStartGSM(), 0);
        for (std::size_t k = 0; k < incoming.size(); ++k) {
            out.first.push_back(compress(Bytes(first.begin() + kBlockBytes * k, first.begin() + kBlockBytes * (k + 1)),
                                         ZORB_QUALITY_PHONE));
            if (interleave)
                out.second.push_back(expand(incoming[k]));
        }
        if (!interleave) {
            EXPECT_EQ(ZORBStartGSM(), 0);
            for (const auto& packet : incoming)
                out.second.push_back(expand(packet));
        }
        return out;
    };
    const auto alone = runs(false);
    const auto together = runs(true);
    EXPECT_EQ(together.first, alone.first);
    EXPECT_EQ(together.second, alone.second);
}

TEST_F(SpeechPackets, PhoneQualityRoundTripKeepsTheSpeech)
{
    const Bytes& input = speech();
    Bytes output;
    for (std::size_t at = 0; at + kBlockBytes <= input.size(); at += kBlockBytes) {
        const Bytes block =
            expand(compress(Bytes(input.begin() + at, input.begin() + at + kBlockBytes), ZORB_QUALITY_PHONE));
        output.insert(output.end(), block.begin(), block.end());
    }
    ASSERT_GT(output.size(), 8000u);
    EXPECT_GT(testing::bestAlignedCorrelation(input, output, 80), 0.9);
}

TEST_F(SpeechPackets, RadioQualityRoundTripStillFollowsTheSpeech)
{
    const Bytes& input = speech();
    Bytes output;
    for (std::size_t at = 0; at + kBlockBytes <= input.size(); at += kBlockBytes) {
        const Bytes block =
            expand(compress(Bytes(input.begin() + at, input.begin() + at + kBlockBytes), ZORB_QUALITY_RADIO));
        output.insert(output.end(), block.begin(), block.end());
    }
    EXPECT_GT(testing::bestAlignedCorrelation(input, output, 80), 0.5);
}

// Packets from the network: whatever they hold, the expander stays inside the
// packet's length and writes no more samples than it returns.
class HostilePackets : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(ZORBStartGSM(), 0); }
    void TearDown() override { ZORBStopGSM(); }

    // Expands into a buffer with a guard area; checks the guard and returns the samples.
    static Bytes expandGuarded(const Bytes& packet, std::size_t room = 70000)
    {
        Bytes out(room, 0xA5);
        const auto count = ZORBUnCompressAudioGSM(packet.data(), static_cast<int16_t>(packet.size()), out.data());
        EXPECT_GE(count, 0);
        for (std::size_t i = static_cast<std::size_t>(count); i < out.size(); ++i)
            if (out[i] != 0xA5) {
                ADD_FAILURE() << "wrote past the returned count at " << i;
                break;
            }
        out.resize(static_cast<std::size_t>(count));
        return out;
    }
};

TEST_F(HostilePackets, RefusedFramesAndShortPiecesPlayAsSilence)
{
    const struct {
        const char* what;
        std::uint8_t quality;
        std::size_t length;
        std::uint8_t fill;
        std::size_t samples;
    } cases[] = {
        {"frame without the signature", 0, 34, 0x00, 160},
        {"two refused frames", 0, 67, 0x51, 320},
        {"trailing piece of 10 bytes", 0, 11, 0xD0, 160},
        {"radio frame without the signature", 1, 34, 0x00, 320},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes packet(c.length, c.fill);
        packet[0] = c.quality;
        const Bytes out = expandGuarded(packet);
        ASSERT_EQ(out.size(), c.samples);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t s) { return s == kSilence; }));
    }
}

TEST_F(HostilePackets, TinyAndNegativeLengthsGiveNothing)
{
    const Bytes packet(40, 0xD0);
    Bytes out(16, 0xA5);
    for (const int16_t length : {int16_t{-32768}, int16_t{-1}, int16_t{0}, int16_t{1}})
        EXPECT_EQ(ZORBUnCompressAudioGSM(packet.data(), length, out.data()), 0) << length;
    EXPECT_EQ(out, Bytes(16, 0xA5));
}

TEST_F(HostilePackets, RadioPacketsStopAtTwentyFiveFrames)
{
    std::mt19937 random(7);
    Bytes packet(1 + kGsmFrameBytes * 40);
    for (auto& b : packet)
        b = static_cast<std::uint8_t>(random());
    packet[0] = 1;
    for (std::size_t f = 0; f < 40; ++f)
        packet[1 + kGsmFrameBytes * f] = static_cast<std::uint8_t>(0xD0 | (packet[1 + kGsmFrameBytes * f] & 15));
    EXPECT_EQ(expandGuarded(packet, 8000 + 4096).size(), 8000u);
}

TEST_F(HostilePackets, RandomBytesStayWithinTheirBounds)
{
    std::mt19937 random(2024);
    for (int round = 0; round < 300; ++round) {
        Bytes packet(1 + random() % 900);
        for (auto& b : packet)
            b = static_cast<std::uint8_t>(random());
        if (round % 2 == 0) {
            for (std::size_t at = 1; at < packet.size(); at += kGsmFrameBytes)
                packet[at] = static_cast<std::uint8_t>(0xD0 | (packet[at] & 15));
        }
        if (round % 3 == 0)
            packet[0] = 1;
        const std::size_t frames = packet.size() <= 1 ? 0 : (packet.size() - 1 + kGsmFrameBytes - 1) / kGsmFrameBytes;
        const std::size_t expected = packet[0] == kRadioQuality
                                         ? 2 * kGsmFrameSamples * std::min<std::size_t>(frames, kRadioMaxFrames)
                                         : kGsmFrameSamples * frames;
        ASSERT_EQ(expandGuarded(packet).size(), expected) << "length " << packet.size();
    }
}

TEST(SpeechCodecState, CallsBeforeStartUseFreshStates)
{
    Bytes samples(320, 140);
    Bytes packet(67);
    EXPECT_EQ(ZORBCompressAudioGSM(samples.data(), 320, 0, packet.data()), 67);
    Bytes out(320);
    EXPECT_EQ(ZORBUnCompressAudioGSM(packet.data(), 67, out.data()), 320);
    EXPECT_EQ(ZORBStopGSM(), 0);
    EXPECT_EQ(ZORBStopGSM(), 0) << "stopping twice is harmless";
}

}  // namespace
}  // namespace zorbi::audio
