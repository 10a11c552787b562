// The echo canceller and what it stands on: the timeline of sounded samples,
// the virtual device's echo path, and the microphone processing itself on real
// speech, with the canceller's echo loss and the near end's survival measured.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "echo_delay_estimator.h"
#include "linear_sample.h"
#include "microphone_processing.h"
#include "processed_streams.h"
#include "sound_timeline.h"
#include "support/audio_test_support.h"
#include "virtual_echo_path.h"

namespace zorbi::audio {
namespace {

using Linear = std::vector<std::int16_t>;

TEST(SoundTimeline, ReadsWhatSoundedAndSilenceElsewhere)
{
    SoundTimeline timeline(8);
    const Linear first{1, 2, 3};
    const Linear later{7, 8};
    timeline.write(100, first);
    timeline.write(105, later);  // two instants skipped
    const struct {
        const char* what;
        SamplePosition from;
        Linear expected;
    } cases[] = {
        {"what was written, then the gap as silence", 100, {1, 2, 3, 0, 0, 7, 8}},
        {"before the first write", 97, {0, 0, 0, 1}},
        {"past the newest", 106, {8, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Linear out(c.expected.size(), -1);
        timeline.read(c.from, out);
        EXPECT_EQ(out, c.expected);
    }
    // Only the last eight instants are held.
    timeline.write(110, Linear{5, 5, 5});
    Linear out(4, -1);
    timeline.read(104, out);
    EXPECT_EQ(out, (Linear{0, 7, 8, 0})) << "104 fell out of the ring";
    timeline.clear();
    timeline.read(110, out);
    EXPECT_EQ(out, (Linear{0, 0, 0, 0}));
}

// The timeline sample by sample, as plainly as it can be said: the reference
// the stretch-wise copies are checked against.
class PlainTimeline {
public:
    explicit PlainTimeline(std::size_t capacity) : ring_(capacity, 0) {}

    void write(SamplePosition position, std::span<const std::int16_t> samples)
    {
        const auto size = static_cast<SamplePosition>(ring_.size());
        const auto count = static_cast<SamplePosition>(samples.size());
        if (end_ - begin_ == 0 || position + count <= begin_ || position > end_ + size)
            begin_ = end_ = position;
        for (SamplePosition p = end_; p < position && p < end_ + size; ++p)
            ring_[slot(p)] = 0;
        for (SamplePosition i = 0; i < count; ++i)
            ring_[slot(position + i)] = samples[static_cast<std::size_t>(i)];
        end_ = std::max(end_, position + count);
        begin_ = std::max(std::min(begin_, position), end_ - size);
    }
    void read(SamplePosition position, std::span<std::int16_t> out) const
    {
        for (std::size_t i = 0; i < out.size(); ++i) {
            const SamplePosition p = position + static_cast<SamplePosition>(i);
            out[i] = p >= begin_ && p < end_ ? ring_[slot(p)] : std::int16_t{0};
        }
    }

private:
    std::size_t slot(SamplePosition p) const
    {
        const auto size = static_cast<SamplePosition>(ring_.size());
        return static_cast<std::size_t>(((p % size) + size) % size);
    }
    std::vector<std::int16_t> ring_;
    SamplePosition begin_ = 0, end_ = 0;
};

TEST(SoundTimeline, AgreesWithThePlainFormAcrossTheRingsEdge)
{
    // Runs that go on, overlap, leave gaps, jump, start before zero and are
    // longer than the ring, at ring sizes that wrap at every offset.
    std::mt19937 random(7);
    for (const std::size_t capacity : {1u, 7u, 64u, 333u}) {
        SCOPED_TRACE(capacity);
        SoundTimeline fast(capacity);
        PlainTimeline plain(capacity);
        SamplePosition at = -500;
        for (int step = 0; step < 400; ++step) {
            const int kind = int(random() % 8);
            at += kind == 0 ? -int(random() % 50) : kind == 1 ? int(random() % 900) : int(random() % 20);
            Linear samples(random() % (2 * capacity + 3));
            for (auto& v : samples)
                v = static_cast<std::int16_t>(random());
            fast.write(at, samples);
            plain.write(at, samples);
            at += static_cast<SamplePosition>(samples.size());
            const SamplePosition from = at - static_cast<SamplePosition>(random() % (3 * capacity + 5));
            Linear fastOut(random() % (3 * capacity + 4), -1), plainOut(fastOut.size(), -2);
            fast.read(from, fastOut);
            plain.read(from, plainOut);
            ASSERT_EQ(fastOut, plainOut) << "step " << step << ", read from " << from;
        }
    }
}

TEST(RunPosition, JitterDoesNotShiftARunButAGapStartsAfresh)
{
    RunPosition run;
    EXPECT_EQ(run.place(1000, 160), 1000);
    EXPECT_EQ(run.place(1165, 160), 1160) << "a wake-up 5 samples late continues the run";
    EXPECT_EQ(run.place(1300, 160), 1320) << "and so does one 20 early";
    EXPECT_EQ(run.place(5000, 160), 5000) << "a pause starts a new run";
    EXPECT_EQ(run.place(4000, 160), 4000) << "and so does a step back";
    run.forget();
    EXPECT_EQ(run.place(4170, 160), 4170);
}

TEST(EchoPathSetting, ReadsDelayAndGain)
{
    const auto setting = parseEchoPath("80:-6");
    ASSERT_TRUE(setting.has_value());
    EXPECT_EQ(setting->delaySamples, 640);
    EXPECT_NEAR(setting->gain, 0.501, 0.001);
    EXPECT_TRUE(parseEchoPath("0:0").has_value());
    for (const char* bad : {"", "80", "80:", ":-6", "x:-6", "80:-6dB", "-1:0", "1001:0", "80:21", "80:nan"})
        EXPECT_FALSE(parseEchoPath(bad).has_value()) << bad;
}

TEST(LinearSample, BytesSurviveTheRoundTrip)
{
    for (int u = 0; u < 256; ++u)
        EXPECT_EQ(toByte(toLinear(static_cast<std::uint8_t>(u))), u);
    EXPECT_EQ(toByte(40000), 255);
    EXPECT_EQ(toByte(-40000), 0);
}

// Microphone processing on 8-bit speech: the far end's speech comes back
// into the microphone `delayMs` later at -6 dB, over the near end's own. The
// reference is aligned as the program aligns it, by the delay's estimate.
struct Room {
    std::vector<std::uint8_t> farEnd;
    std::vector<std::uint8_t> nearEnd;
    int delayMs = 80;
    std::int32_t flags = ZORB_AUDIO_ECHO_CANCEL;
    // The echo's delay from this sample on, as when the sound system's
    // latency changes during a call.
    std::size_t movesAt = SIZE_MAX;
    int laterDelayMs = 0;

    // What leaves the processor, as linear samples.
    Linear run() const
    {
        MicrophoneProcessor processor(flags);
        EchoAlignment alignment;
        const std::size_t frame = MicrophoneProcessor::kFrame;
        const std::size_t length = std::max(farEnd.size(), nearEnd.size()) / frame * frame;
        Linear out(length);
        std::array<std::int16_t, MicrophoneProcessor::kFrame> microphone{}, reference{};
        for (std::size_t at = 0; at < length; at += frame) {
            for (std::size_t i = 0; i < frame; ++i) {
                const std::size_t t = at + i;
                const auto delay = static_cast<std::size_t>(t < movesAt ? delayMs : laterDelayMs) * 8;
                const int echo = t >= delay && t - delay < farEnd.size() ? toLinear(farEnd[t - delay]) / 2 : 0;
                const int near = t < nearEnd.size() ? toLinear(nearEnd[t]) : 0;
                microphone[i] = toLinear(toByte(echo + near));  // the microphone is 8-bit too
                reference[i] = sounded(t);
            }
            if (alignment.track(microphone, reference))
                processor.restartCanceller();
            for (std::size_t i = 0; i < frame; ++i)
                reference[i] = at + i >= alignment.shift() ? sounded(at + i - alignment.shift()) : std::int16_t{0};
            processor.process(microphone, reference);
            std::copy(microphone.begin(), microphone.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
        }
        return out;
    }
    std::int16_t sounded(std::size_t t) const { return t < farEnd.size() ? toLinear(farEnd[t]) : std::int16_t{0}; }
};

double energy(const Linear& samples, std::size_t from)
{
    double sum = 0;
    for (std::size_t i = from; i < samples.size(); ++i)
        sum += double(samples[i]) * samples[i];
    return sum;
}

std::vector<std::uint8_t> bytes(const Linear& linear)
{
    std::vector<std::uint8_t> out(linear.size());
    std::transform(linear.begin(), linear.end(), out.begin(), [](std::int16_t v) { return toByte(v); });
    return out;
}

const std::vector<std::uint8_t>& farSpeech()
{
    static const auto spoken = testing::speech(
        "The echo canceller listens to what the loudspeaker plays and takes it out of what the microphone hears, "
        "so the other side does not hear itself a moment later.");
    static const std::vector<std::uint8_t> none;
    return spoken ? *spoken : none;
}

TEST(MicrophoneProcessing, RemovesTheEchoOfRealSpeech)
{
    if (farSpeech().empty())
        GTEST_SKIP() << testing::kSpeechMissing;
    const std::size_t converged = 2 * 8000;
    for (int delayMs : {40, 80, 160}) {
        Room room{farSpeech(), {}, delayMs};
        room.flags = 0;
        const double echo = energy(room.run(), converged);
        room.flags = ZORB_AUDIO_ECHO_CANCEL;
        const double left = energy(room.run(), converged);
        const double erle = 10 * std::log10(echo / std::max(left, 1.0));
        std::printf("echo return loss enhancement at %d ms: %.1f dB\n", delayMs, erle);
        EXPECT_GE(erle, 20) << delayMs << " ms";
    }
}

TEST(MicrophoneProcessing, FollowsTheEchoWhenItsDelayMoves)
{
    if (farSpeech().empty())
        GTEST_SKIP() << testing::kSpeechMissing;
    std::vector<std::uint8_t> far;
    while (far.size() < 16 * 8000)
        far.insert(far.end(), farSpeech().begin(), farSpeech().end());
    const std::size_t moves = 6 * 8000, settled = moves + 6 * 8000;
    // Much later, much earlier, a step later, earlier by more than the margin
    // kept before the echo's onset but by less than a step, a step earlier.
    for (const auto& [before, after] :
         {std::pair{40, 160}, std::pair{160, 40}, std::pair{80, 100}, std::pair{80, 66}, std::pair{80, 60}}) {
        Room room{far, {}, before};
        room.movesAt = moves;
        room.laterDelayMs = after;
        room.flags = 0;
        const double echo = energy(room.run(), settled);
        room.flags = ZORB_AUDIO_ECHO_CANCEL;
        const double left = energy(room.run(), settled);
        const double erle = 10 * std::log10(echo / std::max(left, 1.0));
        std::printf("echo moved from %d to %d ms: %.1f dB\n", before, after, erle);
        EXPECT_GE(erle, 20) << before << " to " << after << " ms";
    }
}

TEST(MicrophoneProcessing, KeepsTheNearEndsSpeech)
{
    // The preprocessor's delay and the run's cut to whole frames.
    constexpr std::size_t kMaxLag = 3 * MicrophoneProcessor::kFrame;
    const auto near = testing::speech("Meanwhile the near end keeps talking and must still be understood.");
    if (farSpeech().empty() || !near)
        GTEST_SKIP() << testing::kSpeechMissing;
    for (const std::int32_t flags :
         {ZORB_AUDIO_ECHO_CANCEL, ZORB_AUDIO_NOISE_SUPPRESS, ZORB_AUDIO_ECHO_CANCEL | ZORB_AUDIO_NOISE_SUPPRESS}) {
        SCOPED_TRACE(flags);
        // The far end silent: nothing to cancel, and the speech passes.
        Room alone{{}, *near};
        alone.flags = flags;
        const auto heard = bytes(alone.run());
        const double kept = testing::bestAlignedCorrelation(*near, heard, kMaxLag);
        std::printf("near-end speech alone, flags %d: correlation %.3f\n", flags, kept);
        EXPECT_GE(kept, 0.9);
    }
    // The canceller converged on the far end's speech, then the near end talks
    // over silence from the far end.
    std::vector<std::uint8_t> afterwards(farSpeech().size(), 128);
    afterwards.insert(afterwards.end(), near->begin(), near->end());
    Room room{farSpeech(), afterwards};
    const Linear out = room.run();
    const auto tail = bytes(Linear(out.end() - static_cast<std::ptrdiff_t>(near->size()), out.end()));
    const double kept = testing::bestAlignedCorrelation(*near, tail, kMaxLag);
    std::printf("near-end speech after the canceller converged: correlation %.3f\n", kept);
    EXPECT_GE(kept, 0.8);
    // Both talk at once once it has converged: the echo's residue is
    // suppressed, the near end's speech is not (it is heard at about 0.8,
    // the far end's echo left under it).
    std::vector<std::uint8_t> farTwice = farSpeech();
    farTwice.insert(farTwice.end(), farSpeech().begin(), farSpeech().end());
    Room both{farTwice, afterwards};
    const Linear over = both.run();
    const auto from = over.begin() + static_cast<std::ptrdiff_t>(farSpeech().size());
    const auto overFar = bytes(Linear(from, from + static_cast<std::ptrdiff_t>(near->size())));
    const double keptOver = testing::bestAlignedCorrelation(*near, overFar, kMaxLag);
    std::printf("near-end speech over the far end's: correlation %.3f\n", keptOver);
    EXPECT_GE(keptOver, 0.7);
}

TEST(EchoDelayEstimator, FindsTheEchosDelayInSpeech)
{
    if (farSpeech().empty())
        GTEST_SKIP() << testing::kSpeechMissing;
    const std::size_t frame = MicrophoneProcessor::kFrame;
    for (const std::size_t delay : {0u, 320u, 644u, 1283u, 1900u}) {
        SCOPED_TRACE(delay);
        EchoDelayEstimator estimator(EchoAlignment::kLongest, 2400);
        std::vector<std::size_t> found;
        std::uint32_t noise = 1;
        for (std::size_t at = 0; at + frame <= farSpeech().size(); at += frame) {
            std::array<std::int16_t, MicrophoneProcessor::kFrame> microphone{}, reference{};
            for (std::size_t i = 0; i < frame; ++i) {
                const std::size_t t = at + i;
                noise = noise * 1664525u + 1013904223u;
                const int hiss = static_cast<int>(noise >> 24) - 128;  // a room's noise
                const int echo = t >= delay ? toLinear(farSpeech()[t - delay]) / 2 : 0;
                microphone[i] = static_cast<std::int16_t>(echo + hiss);
                reference[i] = toLinear(farSpeech()[t]);
            }
            if (const auto lag = estimator.add(microphone, reference))
                found.push_back(*lag);
        }
        // The first estimate is the one the canceller is aligned on; a later
        // one may stray, as it is followed only when it stays.
        ASSERT_FALSE(found.empty());
        const auto near = [delay](std::size_t lag) {
            return (lag > delay ? lag - delay : delay - lag) <= EchoDelayEstimator::kStep;
        };
        EXPECT_TRUE(near(found.front())) << found.front();
        EXPECT_GE(std::count_if(found.begin(), found.end(), near) * 4, std::ssize(found) * 3);
    }
}

TEST(MicrophoneProcessing, FlagsAreTheLibrarysOwn)
{
    setProcessingFlags(ZORB_AUDIO_ECHO_CANCEL | ZORB_AUDIO_NOISE_SUPPRESS | 64);
    EXPECT_EQ(processingFlags(), ZORB_AUDIO_ECHO_CANCEL | ZORB_AUDIO_NOISE_SUPPRESS) << "unknown bits are dropped";
    setProcessingFlags(0);
    EXPECT_EQ(processingFlags(), 0);
}

// A microphone that hands over at most `chunk` samples a call, counting up.
class CountingMicrophone final : public SoundStream {
public:
    explicit CountingMicrophone(std::size_t chunk) : chunk_(chunk) {}
    std::size_t record(std::span<std::uint8_t> out) override
    {
        const std::size_t count = std::min(out.size(), chunk_);
        for (std::size_t i = 0; i < count; ++i)
            out[i] = static_cast<std::uint8_t>(next_++);
        return count;
    }
    std::size_t play(std::span<const std::uint8_t>) override { return 0; }
    void halt() override {}

private:
    std::size_t chunk_;
    std::uint32_t next_ = 0;
};

TEST(MicrophoneProcessing, EverySampleComesOutOnceAndSwitchingOffTakesEffectWithinAFrame)
{
    // Devices hand over whole blocks, 20 ms chunks, or sizes that end inside
    // a frame; the stream asks for a block at most.
    for (const std::size_t chunk : {std::size_t{1600}, std::size_t{160}, std::size_t{100}, std::size_t{1000}}) {
        SCOPED_TRACE(chunk);
        setProcessingFlags(ZORB_AUDIO_ECHO_CANCEL);
        const auto stream = withMicrophoneProcessing(std::make_unique<CountingMicrophone>(chunk));
        std::vector<std::uint8_t> block(kLargestStreamCall);
        std::size_t processed = 0;
        for (int call = 0; call < 40; ++call)
            processed += stream->record(block);
        EXPECT_GT(processed, 0u);
        // Off: what follows the frames already cleaned is the microphone's own
        // count again, no sample dropped or repeated, within one frame.
        setProcessingFlags(0);
        std::vector<std::uint8_t> after;
        for (int call = 0; call < 40; ++call) {
            const std::size_t got = stream->record(block);
            after.insert(after.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got));
        }
        ASSERT_GT(after.size(), MicrophoneProcessor::kFrame + 2 * chunk);
        // The raw count runs unbroken from where switching off took effect.
        std::size_t raw = after.size() - 1;
        while (raw > 0 && static_cast<std::uint8_t>(after[raw - 1] + 1) == after[raw])
            --raw;
        EXPECT_LE(raw, MicrophoneProcessor::kFrame) << "switching off waited past a frame";
        EXPECT_EQ(static_cast<std::uint8_t>(after.back() + 1), static_cast<std::uint8_t>(processed + after.size()))
            << "samples lost or repeated across the switch";
    }
    setProcessingFlags(0);
}

}  // namespace
}  // namespace zorbi::audio
