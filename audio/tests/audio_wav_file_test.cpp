#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cmath>
#include <cstdio>
#include <filesystem>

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

Bytes pcm16(std::span<const std::int16_t> values)
{
    Bytes b;
    for (auto v : values)
        put16(b, static_cast<std::uint16_t>(v));
    return b;
}

Bytes pcm16(std::initializer_list<std::int16_t> values)
{
    return pcm16(std::span(values.begin(), values.size()));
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

// Goertzel power of `frequency` in 8000 Hz samples.
double powerAt(const Bytes& samples, double frequency)
{
    const double w = 2 * std::acos(-1.0) * frequency / 8000, coefficient = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (const std::uint8_t u : samples) {
        const double s0 = (u - 128) + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

Bytes tone(std::uint32_t rate, double frequency, double seconds)
{
    std::vector<std::int16_t> values(static_cast<std::size_t>(rate * seconds));
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::int16_t>(
            std::lround(16000 * std::sin(2 * std::acos(-1.0) * frequency * double(i) / rate)));
    return pcm16(values);
}

TEST(WavReading, OtherRatesAreFilteredBefore8000)
{
    // A tone above 4 kHz would fold back into the speech band as an alias:
    // 6 kHz at 22 050 Hz would sound at 2 kHz.
    const auto high = decodeWavAs8k(wavImage(1, 1, 22050, 16, tone(22050, 6000, 1)));
    const auto low = decodeWavAs8k(wavImage(1, 1, 22050, 16, tone(22050, 1000, 1)));
    ASSERT_TRUE(high && low);
    EXPECT_EQ(high->size(), 8000u);
    const double alias = 10 * std::log10(powerAt(*low, 1000) / std::max(powerAt(*high, 2000), 1e-9));
    std::printf("6 kHz at 22050 Hz arrives %.1f dB below 1 kHz\n", alias);
    EXPECT_GE(alias, 40);

    const struct {
        std::uint32_t rate;
        std::size_t samples;
    } rates[] = {{16000, 1600}, {4000, 400}, {44100, 4410}, {11025, 1102}};
    for (const auto& r : rates) {
        SCOPED_TRACE(r.rate);
        // A steady level keeps its value once the filter has filled, and the
        // sound keeps its length at 8000 per second.
        const auto level = decodeWavAs8k(wavImage(1, 1, r.rate, 8, Bytes(r.samples, 160)));
        ASSERT_TRUE(level);
        EXPECT_EQ(level->size(), r.samples * 8000 / r.rate);
        EXPECT_NEAR((*level)[level->size() / 2], 160, 1);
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

TEST(WavReading, OnlyRegularFilesAreRead)
{
    // A FIFO with no writer would hold open() for ever; a folder is no sound.
    const auto fifo = testing::scratchDir() / "microphone.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto folder = testing::scratchDir() / "microphone.d";
    std::filesystem::create_directory(folder);
    const auto regular = testing::scratchDir() / "microphone.wav";
    testing::writeWav8k(regular, Bytes{1, 2, 3});
    EXPECT_FALSE(readWavAs8k(fifo.string()).has_value());
    EXPECT_FALSE(readWavAs8k(folder.string()).has_value());
    EXPECT_FALSE(readWavAs8k((testing::scratchDir() / "missing.wav").string()).has_value());
    EXPECT_EQ(readWavAs8k(regular.string()), (Bytes{1, 2, 3}));
}

}  // namespace
}  // namespace zorbi::audio
