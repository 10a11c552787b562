// Drawing and timed playback beside their baselines in the same run.
//
// Drawing: a 320 x 240 picture scaled into a 640 x 480 target, against a
// memcpy of the target's 640 x 480 x 4 bytes (goal: at most 4 times); and a
// picture drawn at its own size (every self-view frame), against a memcpy of
// its target's bytes.
// Playback: the message sorter taking a DEN message of a moving 320 x 240
// (and 160 x 120) picture (unpack, apply, decode, queue) as a call uses it, the queue holding
// up to a dozen pictures before they fall due, against libjpeg-turbo
// decompressing the same picture from memory (goal: at most 0.25). The ratios
// and their verdicts are printed last.
#include "codec.h"
#include "draw_target.h"
#include "frame_format.h"
#include "support/jpeg_memory.h"
#include "support/moving_picture.h"
#include "support/ratio_summary.h"
#include "zrbeng21.h"

#include <benchmark/benchmark.h>

#include <cstdio>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kW = 320, kH = 240;
constexpr int kTargetW = 640, kTargetH = 480;
constexpr int kChangeThreshold = 2;
// About the pictures a call has queued: one second of them at 12 a second.
constexpr int kQueuedPictures = 12;

Bytes message(const char* tag, const Bytes& payload)
{
    char length[6];
    std::snprintf(length, sizeof length, "%05d", static_cast<int>(payload.size()));
    const std::string header = std::string(tag) + length;
    Bytes m(header.begin(), header.end());
    m.insert(m.end(), payload.begin(), payload.end());
    m.insert(m.end(), {'<', 'E', '>'});
    return m;
}

// Two moving pictures of one size, coded as a call sends them: a key frame,
// then the delta to the next.
struct Stream {
    int width, height;
    Bytes previousPicture, nextPicture;
    Bytes keyMessage, deltaMessage;

    Stream(int w, int h, int16_t sizeCode)
        : width(w),
          height(h),
          previousPicture(bench::movingPicture(w, h, 0)),
          nextPicture(bench::movingPicture(w, h, 1))
    {
        ZORBInitialize(0);
        const size_t frameBytes = static_cast<size_t>(zorbi::engine::frameSizeOf(sizeCode)->colourFrameBytes());
        Bytes previous(frameBytes), next(frameBytes), delta(frameBytes), packed(frameBytes);
        const int32_t n = zorbi::engine::codeFrame(previousPicture.data(), previous.data(), sizeCode, ZORB_COMP_COLOUR);
        zorbi::engine::codeFrame(nextPicture.data(), next.data(), sizeCode, ZORB_COMP_COLOUR);
        int32_t packedLength = 0;
        ZORBEncodeFullFrame(n, previous.data(), &packedLength, packed.data());
        keyMessage = message(ZORB_TAG_PACKED_FULL, Bytes(packed.begin(), packed.begin() + packedLength));
        ZORBDeltaFrame(previous.data(), next.data(), n, kChangeThreshold, delta.data());
        ZORBEncodeDeltaFrame(n, delta.data(), &packedLength, packed.data());
        deltaMessage = message(ZORB_TAG_PACKED_DELTA, Bytes(packed.begin(), packed.begin() + packedLength));
    }
};

const Stream& stream()
{
    static const Stream s(kW, kH, 5);
    return s;
}
const Stream& smallStream()
{
    static const Stream s(160, 120, 2);
    return s;
}

// The 320 x 240 picture drawn into a width x height target.
void drawInto(benchmark::State& state, int width, int height)
{
    const Bytes& picture = stream().nextPicture;
    ZorbDC dc;
    ZorbDCInit(&dc, width * height);
    for (auto _ : state) {
        benchmark::DoNotOptimize(zorbi::engine::drawPicture(&dc, 0, 0, width, height, picture.data(), kW, kH));
        benchmark::ClobberMemory();
    }
    ZorbDCRelease(&dc);
}

void DrawInto640x480(benchmark::State& state)
{
    drawInto(state, kTargetW, kTargetH);
}
void DrawAtOwnSize320x240(benchmark::State& state)
{
    drawInto(state, kW, kH);
}

void copyTarget(benchmark::State& state, int width, int height)
{
    std::vector<uint32_t> from(static_cast<size_t>(width) * height, 0xFF102030u), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), to.size() * sizeof(uint32_t));
        benchmark::ClobberMemory();
    }
}

void CopyTarget640x480(benchmark::State& state)
{
    copyTarget(state, kTargetW, kTargetH);
}
void CopyTarget320x240(benchmark::State& state)
{
    copyTarget(state, kW, kH);
}

void processDeltaMessage(benchmark::State& state, const Stream& s)
{
    ZORBInitialize(0);  // each run ends with ZORBTerminate
    ZORBInitPlaybackEngine(nullptr, nullptr);
    Bytes payload(29000);
    int16_t kind = 0;
    ZORBProcessData(s.keyMessage.data(), static_cast<int32_t>(s.keyMessage.size()), payload.data(), 29000, &kind);
    ZORBFlushEvents();
    int queued = 0;
    for (auto _ : state) {
        const int32_t width = ZORBProcessData(s.deltaMessage.data(), static_cast<int32_t>(s.deltaMessage.size()),
                                              payload.data(), 29000, &kind);
        if (width != s.width) {
            state.SkipWithError("the DEN message was not taken");
            break;
        }
        // In a call the timer draws and releases them a second later, on its own thread.
        if (++queued == kQueuedPictures) {
            state.PauseTiming();
            ZORBFlushEvents();
            queued = 0;
            state.ResumeTiming();
        }
    }
    state.counters["den_bytes"] = static_cast<double>(s.deltaMessage.size());
    ZORBTerminate();
}

void ProcessDeltaMessage(benchmark::State& state)
{
    processDeltaMessage(state, stream());
}
void ProcessDeltaMessage160x120(benchmark::State& state)
{
    processDeltaMessage(state, smallStream());
}

void jpegDecompress(benchmark::State& state, const Stream& s)
{
    bench::JpegDecompressor jpeg(s.nextPicture, s.width, s.height);
    for (auto _ : state) {
        jpeg.decompress();
        benchmark::ClobberMemory();
    }
    state.counters["jpeg_bytes"] = static_cast<double>(jpeg.jpegBytes());
}
void JpegDecompress320x240(benchmark::State& state)
{
    jpegDecompress(state, stream());
}
void JpegDecompress160x120(benchmark::State& state)
{
    jpegDecompress(state, smallStream());
}

// Several repetitions each: the ratios take the median, which one run
// disturbed by a busy machine does not move.
constexpr int kRepetitions = 5;
BENCHMARK(DrawInto640x480)->Repetitions(kRepetitions);
BENCHMARK(CopyTarget640x480)->Repetitions(kRepetitions);
BENCHMARK(DrawAtOwnSize320x240)->Repetitions(kRepetitions);
BENCHMARK(CopyTarget320x240)->Repetitions(kRepetitions);
BENCHMARK(ProcessDeltaMessage)->Repetitions(kRepetitions);
BENCHMARK(JpegDecompress320x240)->Repetitions(kRepetitions);
BENCHMARK(ProcessDeltaMessage160x120)->Repetitions(kRepetitions);
BENCHMARK(JpegDecompress160x120)->Repetitions(kRepetitions);

void printRatios(const bench::RunResults& r, std::ostream& out)
{
    struct Pair {
        const char *what, *baseline;
        double goal;  // 0: no goal, shown for comparison
    };
    for (const Pair& p :
         {Pair{"DrawInto640x480", "CopyTarget640x480", 4.0}, Pair{"DrawAtOwnSize320x240", "CopyTarget320x240", 0},
          Pair{"ProcessDeltaMessage", "JpegDecompress320x240", 0.25},
          Pair{"ProcessDeltaMessage160x120", "JpegDecompress160x120", 0.25}}) {
        const bench::Ratio ratio = bench::timeRatio(r, p.what, p.baseline);
        out << bench::ratioLine(std::string(p.what) + " / " + p.baseline, ratio,
                                p.goal > 0 ? bench::goalVerdict(ratio, p.goal) : "");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // The repetitions of all benchmarks run in an alternating (shuffled)
    // order, so that a busy spell of the machine falls on both sides of a
    // ratio; a flag given on the command line still decides.
    std::string alternate = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> args(argv, argv + argc);
    args.insert(args.begin() + 1, alternate.data());
    int count = static_cast<int>(args.size());
    return bench::runWithRatioSummary(count, args.data(),
                                      "Time ratios, medians of repetitions (lower is better):", printRatios);
}
