// Drawing and timed playback beside their baselines in the same run.
//
// Drawing: a 320 x 240 picture scaled into a 640 x 480 target, against a
// memcpy of the target's 640 x 480 x 4 bytes (target: at most 8 times).
// Playback: the message sorter taking a DEN message of a moving 320 x 240
// picture (unpack, apply, decode, queue), against libjpeg-turbo decompressing
// the same picture from memory (target: at most 1.0). The ratios are printed last.
#include "codec.h"
#include "draw_target.h"
#include "engine_state.h"
#include "frame_format.h"
#include "zrbeng21.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kW = 320, kH = 240;
constexpr int kTargetW = 640, kTargetH = 480;
constexpr int16_t kSizeCode = 5;
constexpr int kChangeThreshold = 2;
constexpr int kJpegQuality = 75;

// A camera-like bottom-up BGR picture: smooth shading, a bright square that
// moves with `frame`, and a little sensor noise.
Bytes movingPicture(int frame)
{
    std::mt19937 rng(static_cast<uint32_t>(17 + frame));
    std::uniform_int_distribution<int> noise(-2, 2);
    Bytes p(static_cast<size_t>(3) * kW * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const bool square = x >= 60 + 3 * frame && x < 140 + 3 * frame && y >= 80 && y < 160;
            const int base[3] = {square ? 40 : 60 + x / 3, square ? 200 : 50 + y / 2,
                                 square ? 220 : 120 + static_cast<int>(50 * std::sin(x / 20.0))};
            for (int c = 0; c < 3; ++c)
                p[static_cast<size_t>(3) * (y * kW + x) + c] =
                    static_cast<uint8_t>(std::clamp(base[c] + noise(rng), 0, 255));
        }
    return p;
}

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

struct Stream {
    Bytes previousPicture = movingPicture(0);
    Bytes nextPicture = movingPicture(1);
    Bytes keyMessage, deltaMessage;

    Stream()
    {
        ZORBInitialize(0);
        zorb::engine().compressionType = zorb::kColourFrame;
        const size_t frameBytes = static_cast<size_t>(zorb::frameSizeOf(kSizeCode)->colourFrameBytes());
        Bytes previous(frameBytes), next(frameBytes), delta(frameBytes), packed(frameBytes);
        const int32_t n = zorb::codeFrame(previousPicture.data(), previous.data(), kSizeCode);
        zorb::codeFrame(nextPicture.data(), next.data(), kSizeCode);
        int32_t packedLength = 0;
        ZORBEncodeFullFrame(n, previous.data(), &packedLength, packed.data());
        keyMessage = message("KEN", Bytes(packed.begin(), packed.begin() + packedLength));
        ZORBDeltaFrame(previous.data(), next.data(), n, kChangeThreshold, delta.data());
        ZORBEncodeDeltaFrame(n, delta.data(), &packedLength, packed.data());
        deltaMessage = message("DEN", Bytes(packed.begin(), packed.begin() + packedLength));
    }
};

const Stream& stream()
{
    static const Stream s;
    return s;
}

void DrawInto640x480(benchmark::State& state)
{
    const Bytes& picture = stream().nextPicture;
    ZorbDC dc;
    ZorbDCInit(&dc, kTargetW * kTargetH);
    for (auto _ : state) {
        benchmark::DoNotOptimize(zorb::drawPicture(&dc, 0, 0, kTargetW, kTargetH, picture.data(), kW, kH));
        benchmark::ClobberMemory();
    }
    ZorbDCRelease(&dc);
}

void CopyTarget640x480(benchmark::State& state)
{
    std::vector<uint32_t> from(kTargetW * kTargetH, 0xFF102030u), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), to.size() * sizeof(uint32_t));
        benchmark::ClobberMemory();
    }
}

void ProcessDeltaMessage(benchmark::State& state)
{
    const Stream& s = stream();
    ZORBInitialize(0);  // each run ends with ZORBTerminate
    ZORBInitPlaybackEngine(nullptr, nullptr);
    Bytes payload(29000);
    int16_t kind = 0;
    ZORBProcessData(s.keyMessage.data(), static_cast<int32_t>(s.keyMessage.size()), payload.data(), 29000, &kind);
    for (auto _ : state) {
        const int32_t width = ZORBProcessData(s.deltaMessage.data(), static_cast<int32_t>(s.deltaMessage.size()),
                                              payload.data(), 29000, &kind);
        if (width != kW) {
            state.SkipWithError("the DEN message was not taken");
            break;
        }
        ZORBFlushEvents();  // every queued picture is released once, as when it is drawn
    }
    state.counters["den_bytes"] = static_cast<double>(s.deltaMessage.size());
    ZORBTerminate();
}

void JpegDecompress320x240(benchmark::State& state)
{
    const Bytes& picture = stream().nextPicture;
    jpeg_compress_struct c{};
    jpeg_error_mgr cerr{};
    c.err = jpeg_std_error(&cerr);
    jpeg_create_compress(&c);
    unsigned char* jpeg = nullptr;
    unsigned long jpegBytes = 0;
    jpeg_mem_dest(&c, &jpeg, &jpegBytes);
    c.image_width = kW;
    c.image_height = kH;
    c.input_components = 3;
    c.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, kJpegQuality, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&picture[static_cast<size_t>(3) * kW * (kH - 1 - c.next_scanline)]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);

    jpeg_decompress_struct d{};
    jpeg_error_mgr derr{};
    d.err = jpeg_std_error(&derr);
    jpeg_create_decompress(&d);
    Bytes out(picture.size());
    for (auto _ : state) {
        jpeg_mem_src(&d, jpeg, jpegBytes);
        jpeg_read_header(&d, TRUE);
        d.out_color_space = JCS_EXT_BGR;
        jpeg_start_decompress(&d);
        while (d.output_scanline < d.output_height) {
            JSAMPROW row = &out[static_cast<size_t>(3) * kW * d.output_scanline];
            jpeg_read_scanlines(&d, &row, 1);
        }
        jpeg_finish_decompress(&d);
        benchmark::ClobberMemory();
    }
    jpeg_destroy_decompress(&d);
    std::free(jpeg);
    state.counters["jpeg_bytes"] = static_cast<double>(jpegBytes);
}

// Several repetitions each: the ratios take the fastest, which a busy
// machine disturbs least.
constexpr int kRepetitions = 5;
BENCHMARK(DrawInto640x480)->Repetitions(kRepetitions);
BENCHMARK(CopyTarget640x480)->Repetitions(kRepetitions);
BENCHMARK(ProcessDeltaMessage)->Repetitions(kRepetitions);
BENCHMARK(JpegDecompress320x240)->Repetitions(kRepetitions);

// Keeps each benchmark's fastest time per iteration for the ratios.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            const double perIteration = run.real_accumulated_time / static_cast<double>(run.iterations);
            const auto [it, added] = seconds_.emplace(run.run_name.function_name, perIteration);
            if (!added)
                it->second = std::min(it->second, perIteration);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double seconds(const std::string& name) const
    {
        const auto it = seconds_.find(name);
        return it == seconds_.end() ? 0.0 : it->second;
    }

private:
    std::map<std::string, double> seconds_;
};

void printRatio(const RecordingReporter& r, const char* what, const char* baseline, double target)
{
    const double a = r.seconds(what), b = r.seconds(baseline);
    if (a > 0 && b > 0)
        std::printf("  %s / %s = %.3f (target at most %.1f)\n", what, baseline, a / b, target);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nTime ratios, fastest repetitions (lower is better):\n");
    printRatio(reporter, "DrawInto640x480", "CopyTarget640x480", 8.0);
    printRatio(reporter, "ProcessDeltaMessage", "JpegDecompress320x240", 1.0);
    benchmark::Shutdown();
    return 0;
}
