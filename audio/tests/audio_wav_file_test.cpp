#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "support/audio_test_support.h"
#include "wav_file.h"

namespace zorbi::audio {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& b, std::uint16_t v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& b, std::uint32_t v)
{
    put16(b, static_cast<std::uint16_t>(v));
    put16(b, static_cast<std::uint16_t>(v >> 16));
}
void putTag(Bytes& b, const char* tag)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(tag[i]));
}

// A WAV image with the given format fields, an optional extra chunk before the
// data, and `data` as the data chunk (its size field may claim more).
Bytes wavImage(std::uint16_t format, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, const Bytes& data,
               std::uint32_t claimedData = 0, bool extraChunk = false)
{
    Bytes b;
    putTag(b, "RIFF");
    put32(b, 0);
    putTag(b, "WAVE");
    putTag(b, "fmt ");
    put32(b, 16);
    put16(b, format);
    put16(b, channels);
    put32(b, rate);
    put32(b, rate * channels * bits / 8);
    put16(b, static_cast<std::uint16_t>(channels * bits / 8));
    put16(b, bits);
    if (extraChunk) {
        putTag(b, "LIST");
        put32(b, 3);
        b.insert(b.end(), {1, 2, 3, 0});  // odd size, padded
    }
    putTag(b, "data");
    put32(b, claimedData ? claimedData : static_cast<std::uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Bytes pcm16(std::initializer_list<std::int16_t> values)
{
    Bytes b;
    for (auto v : values)
        put16(b, static_cast<std::uint16_t>(v));
    return b;
}

TEST(WavReading, ConvertsToEightBitAt8000)
{
    const struct {
        const char* what;
        Bytes image;
        Bytes samples;
    } cases[] = {
        {"8-bit at 8000 is taken as is", wavImage(1, 1, 8000, 8, {0, 128, 255, 7}), {0, 128, 255, 7}},
        {"16-bit keeps the high byte",
         wavImage(1, 1, 8000, 16, pcm16({-32768, 0, 32767, 256, -1})),
         {0, 128, 255, 129, 127}},
        {"16 kHz keeps every second sample", wavImage(1, 1, 16000, 8, {10, 99, 20, 99, 30, 99}), {10, 20, 30}},
        {"4 kHz interpolates between samples", wavImage(1, 1, 4000, 8, {100, 140}), {100, 120, 140, 140}},
        {"chunks before the data are skipped", wavImage(1, 1, 8000, 8, {1, 2, 3}, 0, true), {1, 2, 3}},
        {"a data size past the end is cut to the file", wavImage(1, 1, 8000, 8, {5, 6}, 0xFFFFFFFF), {5, 6}},
        {"an empty data chunk gives no samples", wavImage(1, 1, 8000, 8, {}), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto decoded = decodeWavAs8k(c.image);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, c.samples);
    }
}

TEST(WavReading, RefusesWhatIsNotMonoPcm)
{
    const Bytes whole = wavImage(1, 1, 8000, 8, {1});
    const struct {
        const char* what;
        Bytes image;
    } cases[] = {
        {"stereo", wavImage(1, 2, 8000, 8, {1, 2})},
        {"24-bit", wavImage(1, 1, 8000, 24, {1, 2, 3})},
        {"compressed", wavImage(6, 1, 8000, 8, {1, 2})},
        {"rate 0", wavImage(1, 1, 0, 8, {1, 2})},
        {"a rate too low to be sound", wavImage(1, 1, 999, 8, {1, 2})},
        {"not RIFF", Bytes{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}},
        {"cut inside the header", Bytes(whole.begin(), whole.begin() + 30)},
        {"empty", Bytes{}},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(decodeWavAs8k(c.image).has_value()) << c.what;
}

TEST(WavReading, DamagedImagesStayWithinTheirBytes)
{
    std::mt19937 random(99);
    const Bytes valid = wavImage(1, 1, 11025, 16, pcm16({1000, -2000, 3000, -4000, 5000, -6000}), 0, true);
    for (int round = 0; round < 3000; ++round) {
        Bytes image = valid;
        image.resize(random() % (image.size() + 1));
        for (int flips = 0; flips < 3 && !image.empty(); ++flips)
            image[random() % image.size()] = static_cast<std::uint8_t>(random());
        const auto decoded = decodeWavAs8k(image);
        // At most 8 output samples per input byte (rates of at least 1000).
        if (decoded) {
            ASSERT_LE(decoded->size(), std::max<std::size_t>(8 * image.size(), 1)) << "round " << round;
        }
    }
}

TEST(WavWriting, HeaderIsValidAfterEveryAppend)
{
    const auto path = (testing::scratchDir() / "speaker.wav").string();
    auto writer = WavWriter::open(path, false);
    ASSERT_TRUE(writer);
    Bytes written;
    for (const Bytes& block : {Bytes{1, 2, 3}, Bytes(1600, 200), Bytes{9}}) {
        ASSERT_TRUE(writer->append(block));
        written.insert(written.end(), block.begin(), block.end());
        const auto file = testing::readFile(path);
        const auto header = wavHeader(static_cast<std::uint32_t>(written.size()));
        ASSERT_TRUE(std::equal(header.begin(), header.end(), file.begin()));
        EXPECT_EQ(decodeWavAs8k(file), written);
    }
}

TEST(WavWriting, ContinuesItsOwnFileOrStartsAfresh)
{
    const auto path = (testing::scratchDir() / "continued.wav").string();
    WavWriter::open(path, false)->append(Bytes{1, 2});
    WavWriter::open(path, true)->append(Bytes{3});
    EXPECT_EQ(decodeWavAs8k(testing::readFile(path)), (Bytes{1, 2, 3}));
    WavWriter::open(path, false)->append(Bytes{4});
    EXPECT_EQ(decodeWavAs8k(testing::readFile(path)), (Bytes{4}));

    testing::writeWav8k(path, Bytes{});  // a header of ours with no data yet
    const auto foreign = wavImage(1, 1, 16000, 16, pcm16({1, 2}));
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(foreign.data(), 1, foreign.size(), file);
    std::fclose(file);
    WavWriter::open(path, true)->append(Bytes{5});
    EXPECT_EQ(decodeWavAs8k(testing::readFile(path)), (Bytes{5})) << "a file in another format is replaced";
}

}  // namespace
}  // namespace zorbi::audio
