// Speech packets against raw libgsm: one minute of real speech at phone
// quality, compressed and expanded block by block, beside gsm_encode and
// gsm_decode of the very same coder input frames. Prints the cost ratio.
// Beside them, the microphone processing of the same minute: the echo's
// delay estimate and the reference's alignment, echo cancellation and
// preprocessing per 1600-sample block, with the speech's own echo 80 ms later
// at -6 dB, against what coding the block costs.
#include <benchmark/benchmark.h>
#include <gsm.h>
#include <zrbaud20.h>

#include <time.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "echo_delay_estimator.h"
#include "linear_sample.h"
#include "microphone_processing.h"
#include "mulaw_tables.h"
#include "support/ratio_summary.h"
#include "wav_file.h"

namespace {

// The loops below step through the minute in whole blocks and the raw path through each block in
// whole codec frames, so both divisions must come out even. With 1600 samples in a block and 160
// in a frame, a block is 10 frames.
constexpr std::size_t kBlock = ZORB_AUDIO_BLOCK_BYTES;
constexpr std::size_t kFrame = ZORB_GSM_FRAME_SAMPLES;
// At 8000 samples a second this is 480000 samples, or 300 blocks with none left over.
constexpr std::size_t kMinute = 60 * ZORB_AUDIO_SAMPLE_RATE;

// espeak-ng speech resampled to 8-bit 8 kHz by sox, repeated to one minute.
std::optional<std::vector<std::uint8_t>> makeMinuteOfSpeech()
{
    const std::string folder = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
    const std::string spoken = folder + "/zorbi-speech-bench-spoken.wav";
    const std::string phone = folder + "/zorbi-speech-bench-phone.wav";
    const std::string text =
        "Good morning. This is a call on the video phone, placed to a friend across the network. "
        "The speech is recorded in blocks of two hundred milliseconds, compressed into packets, "
        "sent over the data connection and played on the other side.";
    // The && keeps sox from running when espeak-ng fails, so a status of 0 means that both tools
    // succeeded.
    const std::string make = "espeak-ng -w '" + spoken + "' \"" + text + "\" && sox '" + spoken
                             + "' -r 8000 -c 1 -b 8 -e unsigned-integer '" + phone + "'";
    const bool made = std::system(make.c_str()) == 0;
    auto samples = made ? zorbi::audio::readWavAs8k(phone) : std::nullopt;
    std::remove(spoken.c_str());
    std::remove(phone.c_str());
    // An empty recording has to leave here, because the loop below takes the index modulo its
    // length.
    if (!samples || samples->empty())
        return std::nullopt;
    std::vector<std::uint8_t> minute(kMinute);
    // Wraps round to the start of the recording as often as needed: with 100000 samples,
    // minute[100000] is sample 0 again. A recording longer than a minute is cut off.
    for (std::size_t i = 0; i < minute.size(); ++i)
        minute[i] = (*samples)[i % samples->size()];
    return minute;
}

// The static local runs the tools once, on the first call, and later calls get the same result. A
// failure is kept too, so both benchmarks then skip without trying again.
const std::optional<std::vector<std::uint8_t>>& minuteOfSpeech()
{
    static const auto speech = makeMinuteOfSpeech();
    return speech;
}

struct GsmDestroy {
    void operator()(gsm_state* state) const { gsm_destroy(state); }
};
using GsmState = std::unique_ptr<gsm_state, GsmDestroy>;

// CPU time leaves out the spans in which the thread waits or is not scheduled. Only differences
// between two readings mean anything here.
double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// Both paths take turns block by block, so a busy machine slows them alike;
// each is timed in this thread's CPU time.
void SpeechPacketsVersusRawGsm(benchmark::State& state)
{
    if (!minuteOfSpeech())
        return state.SkipWithError("espeak-ng and sox are needed to make the speech");
    std::vector<std::uint8_t> samples = *minuteOfSpeech();
    std::vector<gsm_signal> linear(kMinute);
    // The linear samples are made before the timed loop, so the raw path's time holds no mu-law
    // conversion.
    for (std::size_t i = 0; i < kMinute; ++i)
        linear[i] = zorbi::audio::mulaw::toLinear(samples[i]);
    std::vector<std::uint8_t> packet(331), out(kBlock);
    std::vector<gsm_signal> decoded(kFrame);
    gsm_frame frame;
    // The codec carries its history from frame to frame, so each direction needs a state of its
    // own. Both live through the whole run and see the blocks in order.
    const GsmState encoder(gsm_create()), decoder(gsm_create());
    ZORBStartGSM();

    // One round trip of a block: the length returned by the compression goes straight into the
    // expansion. DoNotOptimize and ClobberMemory keep the compiler from dropping work whose
    // results are not read.
    auto packets = [&](std::size_t at) {
        const auto length = ZORBCompressAudioGSM(&samples[at], kBlock, ZORB_QUALITY_PHONE, packet.data());
        benchmark::DoNotOptimize(ZORBUnCompressAudioGSM(packet.data(), static_cast<int16_t>(length), out.data()));
        benchmark::ClobberMemory();
    };
    auto raw = [&](std::size_t at) {
        for (std::size_t f = at; f < at + kBlock; f += kFrame) {
            gsm_encode(encoder.get(), &linear[f], frame);
            gsm_decode(decoder.get(), frame, decoded.data());
            benchmark::ClobberMemory();
        }
    };
    double packetSeconds = 0, rawSeconds = 0;
    for (auto _ : state) {
        // The path that goes first changes with each block, so over 300 blocks each goes first 150
        // times and neither keeps the advantage of caches the other has warmed.
        for (std::size_t at = 0, turn = 0; at < kMinute; at += kBlock, ++turn) {
            const double t0 = threadSeconds();
            if (turn % 2)
                raw(at);
            else
                packets(at);
            const double t1 = threadSeconds();
            if (turn % 2)
                packets(at);
            else
                raw(at);
            const double t2 = threadSeconds();
            // On odd turns the raw path ran first, so the packets' time is the second span. With
            // readings of 0, 2 and 5 ms on turn 1, raw gets 2 ms and packets get 3 ms.
            packetSeconds += turn % 2 ? t2 - t1 : t1 - t0;
            rawSeconds += turn % 2 ? t1 - t0 : t2 - t1;
        }
    }
    ZORBStopGSM();
    // kAvgIterations divides the sum by the number of iterations, which leaves milliseconds per
    // minute of speech.
    state.counters["packets_ms"] = benchmark::Counter(1e3 * packetSeconds, benchmark::Counter::kAvgIterations);
    state.counters["raw_gsm_ms"] = benchmark::Counter(1e3 * rawSeconds, benchmark::Counter::kAvgIterations);
    // A ratio of the two sums, so long blocks weigh more than short ones. It stays 0 when no raw
    // time was measured.
    state.counters["ratio"] = rawSeconds > 0 ? packetSeconds / rawSeconds : 0;
}

BENCHMARK(SpeechPacketsVersusRawGsm)->Unit(benchmark::kMillisecond);

// Milliseconds of this thread's CPU per 1600-sample block: the delay's
// estimate, cancellation and preprocessing with both flags on, and the
// block's speech packet beside it.
void MicrophoneProcessingPerBlock(benchmark::State& state)
{
    using zorbi::audio::MicrophoneProcessor;
    if (!minuteOfSpeech())
        return state.SkipWithError("espeak-ng and sox are needed to make the speech");
    const std::vector<std::uint8_t>& speech = *minuteOfSpeech();
    // In samples: 640 / 8000 is 80 ms.
    constexpr std::size_t kDelay = 640;
    std::vector<std::int16_t> farEnd(kMinute), microphone(kMinute);
    for (std::size_t i = 0; i < kMinute; ++i) {
        farEnd[i] = zorbi::audio::toLinear(speech[i]);
        // Halving the amplitude gives the -6 dB. The first 640 samples are silent, since no
        // far-end sound came before them.
        microphone[i] = static_cast<std::int16_t>(i >= kDelay ? farEnd[i - kDelay] / 2 : 0);
    }
    constexpr std::size_t kFrameSize = MicrophoneProcessor::kFrame;
    std::array<std::int16_t, kFrameSize> frame{}, reference{};
    std::vector<std::uint8_t> samples = speech, packet(331);
    ZORBStartGSM();
    double processSeconds = 0, codeSeconds = 0;
    std::size_t blocks = 0;
    for (auto _ : state) {
        // Each iteration starts with a fresh processor and alignment, so the delay has to be found
        // anew every time. They are built before the first clock reading and stay out of the
        // figures.
        MicrophoneProcessor processor(ZORB_AUDIO_ECHO_CANCEL | ZORB_AUDIO_NOISE_SUPPRESS);
        zorbi::audio::EchoAlignment alignment;
        for (std::size_t at = 0; at < kMinute; at += kBlock, ++blocks) {
            const double t0 = threadSeconds();
            for (std::size_t f = at; f < at + kBlock; f += kFrameSize) {
                // Works on a copy, so the microphone minute is the same input in the next
                // iteration.
                std::copy_n(&microphone[f], kFrameSize, frame.begin());
                // The restart comes before the reference is built from alignment.shift(), because
                // what a canceller has learned at one shift does not fit another.
                if (alignment.track(frame, std::span(&farEnd[f], kFrameSize)))
                    processor.restartCanceller();
                // With a shift of 640, position 700 takes far-end sample 60 and position 639 takes
                // silence. The comparison also keeps the unsigned subtraction from wrapping below
                // zero.
                for (std::size_t i = 0; i < kFrameSize; ++i)
                    reference[i] = f + i >= alignment.shift() ? farEnd[f + i - alignment.shift()] : std::int16_t{0};
                processor.process(frame, reference);
                benchmark::ClobberMemory();
            }
            const double t1 = threadSeconds();
            benchmark::DoNotOptimize(ZORBCompressAudioGSM(&samples[at], kBlock, ZORB_QUALITY_PHONE, packet.data()));
            benchmark::ClobberMemory();
            const double t2 = threadSeconds();
            processSeconds += t1 - t0;
            codeSeconds += t2 - t1;
        }
    }
    ZORBStopGSM();
    // Turns summed seconds into milliseconds per block: 0.06 s over 300 blocks gives 0.2. The
    // blocks are counted over all iterations, and a count of 0 gives 0 instead of a division by
    // zero.
    const double perBlock = blocks ? 1e3 / double(blocks) : 0;
    state.counters["process_ms_per_block"] = processSeconds * perBlock;
    state.counters["gsm_ms_per_block"] = codeSeconds * perBlock;
}

BENCHMARK(MicrophoneProcessingPerBlock)->Unit(benchmark::kMillisecond);

// counterRatio fetches any named counter, so the two per-block times pass through the same line
// format although they are not ratios. A benchmark that was skipped gets a line saying so.
void printRatio(const bench::RunResults& r, std::ostream& out)
{
    out << bench::ratioLine("speech packets / raw gsm_encode+gsm_decode (60 s phone quality)",
                            bench::counterRatio(r, "SpeechPacketsVersusRawGsm", "ratio"), "(target at most 1.05)")
        << bench::ratioLine("echo delay + cancellation + preprocessing, ms per 1600-sample block",
                            bench::counterRatio(r, "MicrophoneProcessingPerBlock", "process_ms_per_block"),
                            "(target at most 0.5)")
        << bench::ratioLine("GSM coding, ms per 1600-sample block",
                            bench::counterRatio(r, "MicrophoneProcessingPerBlock", "gsm_ms_per_block"));
}

}  // namespace

int main(int argc, char** argv)
{
    return bench::runWithRatioSummary(argc, argv, "Cost ratio, median where repeated (lower is better):", printRatio);
}
