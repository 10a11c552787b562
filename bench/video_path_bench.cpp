// The video send and receive paths beside libjpeg-turbo on the same moving
// picture, at 160 x 120 and 320 x 240.
//
// Send path: colour coding + delta + zero-run packing of the next frame.
// Receive path: unpacking + applying the delta + decoding with the filler.
// Baselines in the same run: JPEG compression and decompression at quality 75
// in memory, and a memcpy of the 24-bit picture. The ratios are printed last.
#include "codec.h"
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
constexpr int kChangeThreshold = 2;  // the media loop's usual tolerance

// A camera-like picture: gradients, a hard-edged box and a soft disc that
// move a little each frame, a striped patch, and fresh sensor noise.
Bytes movingPicture(const zorb::FrameSize& s, int frame)
{
    std::mt19937 rng(static_cast<uint32_t>(1000 + frame));
    std::uniform_int_distribution<int> noise(-2, 2);
    Bytes pic(static_cast<size_t>(s.pictureBytes()));
    const double boxX = s.width * 0.2 + 2 * frame, boxY = s.height * 0.3 + frame;
    const double discX = s.width * 0.65 - frame, discY = s.height * 0.55, discR = s.height * 0.18;
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            const double fx = double(x) / s.width, fy = double(y) / s.height;
            double v[3] = {50 + 110 * fx, 40 + 140 * fy, 120 + 60 * std::sin(6.0 * fx + 2.0 * fy)};
            if (x >= boxX && x < boxX + s.width * 0.2 && y >= boxY && y < boxY + s.height * 0.25)
                v[0] = 30, v[1] = 20, v[2] = 160;
            const double r = std::hypot(x - discX, y - discY);
            const double disc = std::clamp((discR - r) / 3.0, 0.0, 1.0);
            for (double& c : v)
                c = c * (1 - disc) + 235 * disc;
            if (x < s.width / 5 && y > s.height * 0.7)
                v[1] = (x / 3) % 2 ? 200 : 60;
            for (int k = 0; k < 3; ++k)
                pic[static_cast<size_t>((y * s.width + x) * 3 + k)] =
                    static_cast<uint8_t>(std::clamp(int(v[k]) + noise(rng), 0, 255));
        }
    }
    return pic;
}

struct VideoPath {
    zorb::FrameSize size;
    int16_t sizeCode;
    Bytes previousPicture, nextPicture;
    Bytes previousFrame, nextFrame;  // coded
    Bytes delta, packed;
    int32_t frameLength = 0;
    int32_t packedLength = 0;

    explicit VideoPath(int16_t code)
        : size(*zorb::frameSizeOf(code)),
          sizeCode(code),
          previousPicture(movingPicture(size, 0)),
          nextPicture(movingPicture(size, 1)),
          previousFrame(static_cast<size_t>(size.colourFrameBytes())),
          nextFrame(previousFrame.size()),
          delta(previousFrame.size()),
          packed(2 * previousFrame.size() + 16)
    {
        zorb::engine().compressionType = zorb::kColourFrame;
        frameLength = zorb::codeFrame(previousPicture.data(), previousFrame.data(), code);
        zorb::codeFrame(nextPicture.data(), nextFrame.data(), code);
        ZORBDeltaFrame(previousFrame.data(), nextFrame.data(), frameLength, kChangeThreshold, delta.data());
        ZORBEncodeDeltaFrame(frameLength, delta.data(), &packedLength, packed.data());
    }
};

const VideoPath& path(int16_t code)
{
    static const VideoPath small(2), large(5);
    return code == 2 ? small : large;
}

int16_t codeOf(const benchmark::State& state) { return static_cast<int16_t>(state.range(0)); }

void setBytes(benchmark::State& state, const VideoPath& p)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * p.size.pictureBytes());
}

// --- Zorbi -------------------------------------------------------------------

void ColourCode(benchmark::State& state)
{
    const VideoPath& p = path(codeOf(state));
    Bytes out(p.nextFrame.size());
    zorb::engine().compressionType = zorb::kColourFrame;
    for (auto _ : state) {
        benchmark::DoNotOptimize(zorb::codeFrame(p.nextPicture.data(), out.data(), p.sizeCode));
        benchmark::ClobberMemory();
    }
    setBytes(state, p);
}

void DeltaAndPack(benchmark::State& state)
{
    const VideoPath& p = path(codeOf(state));
    Bytes delta(p.delta.size()), packed(p.packed.size());
    int32_t packedLength = 0;
    for (auto _ : state) {
        ZORBDeltaFrame(p.previousFrame.data(), p.nextFrame.data(), p.frameLength, kChangeThreshold, delta.data());
        benchmark::DoNotOptimize(ZORBEncodeDeltaFrame(p.frameLength, delta.data(), &packedLength, packed.data()));
        benchmark::ClobberMemory();
    }
    state.counters["packed_bytes"] = packedLength;
    setBytes(state, p);
}

void SendPath(benchmark::State& state)
{
    const VideoPath& p = path(codeOf(state));
    Bytes coded(p.nextFrame.size()), delta(p.delta.size()), packed(p.packed.size());
    int32_t packedLength = 0;
    zorb::engine().compressionType = zorb::kColourFrame;
    for (auto _ : state) {
        const int32_t n = zorb::codeFrame(p.nextPicture.data(), coded.data(), p.sizeCode);
        ZORBDeltaFrame(p.previousFrame.data(), coded.data(), n, kChangeThreshold, delta.data());
        benchmark::DoNotOptimize(ZORBEncodeDeltaFrame(n, delta.data(), &packedLength, packed.data()));
        benchmark::ClobberMemory();
    }
    state.counters["packed_bytes"] = packedLength;
    setBytes(state, p);
}

void UnpackAndApply(benchmark::State& state)
{
    const VideoPath& p = path(codeOf(state));
    Bytes work = p.previousFrame, delta(p.delta.size());
    for (auto _ : state) {
        const int32_t n = ZORBDecodeDeltaFrame(p.packedLength, p.packed.data(), int32_t(delta.size()), delta.data());
        benchmark::DoNotOptimize(ZORBApplyDelta(work.data(), delta.data(), n, work.data()));
        benchmark::ClobberMemory();
    }
    setBytes(state, p);
}

void DecodeAndFill(benchmark::State& state)
{
    const VideoPath& p = path(codeOf(state));
    Bytes picture(static_cast<size_t>(p.size.pictureBytes()));
    int16_t w = 0, h = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ZORBUnCompressFrame(p.nextFrame.data(), &w, &h, picture.data()));
        benchmark::ClobberMemory();
    }
    setBytes(state, p);
}

// The playback engine's order: the work frame is both the old frame and the result.
void ReceivePath(benchmark::State& state)
{
    const VideoPath& p = path(codeOf(state));
    Bytes work = p.previousFrame, delta(p.delta.size());
    Bytes picture(static_cast<size_t>(p.size.pictureBytes()));
    int16_t w = 0, h = 0;
    for (auto _ : state) {
        const int32_t n = ZORBDecodeDeltaFrame(p.packedLength, p.packed.data(), int32_t(delta.size()), delta.data());
        ZORBApplyDelta(work.data(), delta.data(), n, work.data());
        benchmark::DoNotOptimize(ZORBUnCompressFrame(work.data(), &w, &h, picture.data()));
        benchmark::ClobberMemory();
    }
    setBytes(state, p);
}

// --- Baselines ---------------------------------------------------------------

constexpr int kJpegQuality = 75;

// Compresses the next picture into `out` (grown if the library needed more);
// returns the JPEG's length.
size_t compressJpeg(const VideoPath& p, jpeg_compress_struct& c, Bytes& out)
{
    unsigned char* buffer = out.data();
    unsigned long size = out.size();
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = static_cast<JDIMENSION>(p.size.width);
    c.image_height = static_cast<JDIMENSION>(p.size.height);
    c.input_components = 3;
    c.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, kJpegQuality, TRUE);
    jpeg_start_compress(&c, TRUE);
    const int rowBytes = 3 * p.size.width;
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&p.nextPicture[c.next_scanline * static_cast<size_t>(rowBytes)]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    if (buffer != out.data()) {  // the library outgrew our buffer and made its own
        out.assign(buffer, buffer + size);
        std::free(buffer);
    }
    return size;
}

void JpegCompress(benchmark::State& state)
{
    const VideoPath& p = path(codeOf(state));
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    Bytes out(static_cast<size_t>(p.size.pictureBytes()));
    size_t jpegBytes = 0;
    for (auto _ : state) {
        jpegBytes = compressJpeg(p, c, out);
        benchmark::ClobberMemory();
    }
    jpeg_destroy_compress(&c);
    state.counters["jpeg_bytes"] = double(jpegBytes);
    setBytes(state, p);
}

void JpegDecompress(benchmark::State& state)
{
    const VideoPath& p = path(codeOf(state));
    jpeg_compress_struct c{};
    jpeg_error_mgr cerr{};
    c.err = jpeg_std_error(&cerr);
    jpeg_create_compress(&c);
    Bytes jpeg(static_cast<size_t>(p.size.pictureBytes()));
    jpeg.resize(compressJpeg(p, c, jpeg));
    jpeg_destroy_compress(&c);

    jpeg_decompress_struct d{};
    jpeg_error_mgr derr{};
    d.err = jpeg_std_error(&derr);
    jpeg_create_decompress(&d);
    Bytes picture(static_cast<size_t>(p.size.pictureBytes()));
    const int rowBytes = 3 * p.size.width;
    for (auto _ : state) {
        jpeg_mem_src(&d, jpeg.data(), jpeg.size());
        jpeg_read_header(&d, TRUE);
        d.out_color_space = JCS_EXT_BGR;
        jpeg_start_decompress(&d);
        while (d.output_scanline < d.output_height) {
            JSAMPROW row = &picture[d.output_scanline * static_cast<size_t>(rowBytes)];
            jpeg_read_scanlines(&d, &row, 1);
        }
        jpeg_finish_decompress(&d);
        benchmark::ClobberMemory();
    }
    jpeg_destroy_decompress(&d);
    setBytes(state, p);
}

void CopyPicture(benchmark::State& state)
{
    const VideoPath& p = path(codeOf(state));
    Bytes out(p.nextPicture.size());
    for (auto _ : state) {
        std::memcpy(out.data(), p.nextPicture.data(), out.size());
        benchmark::ClobberMemory();
    }
    setBytes(state, p);
}

// With --benchmark_repetitions the fastest repetition is reported as "_min":
// on a busy machine it is the steadiest figure, and the ratios use it.
double fastest(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

#define VIDEO_BENCH(fn) BENCHMARK(fn)->ArgName("size_code")->Arg(2)->Arg(5)->ComputeStatistics("min", fastest)
VIDEO_BENCH(ColourCode);
VIDEO_BENCH(DeltaAndPack);
VIDEO_BENCH(SendPath);
VIDEO_BENCH(UnpackAndApply);
VIDEO_BENCH(DecodeAndFill);
VIDEO_BENCH(ReceivePath);
VIDEO_BENCH(JpegCompress);
VIDEO_BENCH(JpegDecompress);
VIDEO_BENCH(CopyPicture);

// Keeps each benchmark's time per iteration (in its time unit, all the same
// here) for the ratios.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            if (run.run_type == Run::RT_Iteration)
                seconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
            else if (run.aggregate_name == "min")
                fastest_[run.run_name.str()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    double seconds(const std::string& name) const
    {
        if (const auto it = fastest_.find(name); it != fastest_.end())
            return it->second;
        const auto it = seconds_.find(name);
        return it == seconds_.end() ? 0.0 : it->second;
    }

private:
    std::map<std::string, double> seconds_;  // last repetition
    std::map<std::string, double> fastest_;  // fastest repetition
};

void printRatios(const RecordingReporter& r)
{
    std::printf("\nTime ratios (lower is better; target 0.5 send, 1.0 receive; aim 0.25 both):\n");
    for (const char* code : {"2", "5"}) {
        auto t = [&](const char* name) { return r.seconds(std::string(name) + "/size_code:" + code); };
        const double jc = t("JpegCompress"), jd = t("JpegDecompress");
        if (jc <= 0 || jd <= 0 || t("SendPath") <= 0 || t("ReceivePath") <= 0)
            continue;
        std::printf("  size code %s: send path / jpeg compress = %.3f   receive path / jpeg decompress = %.3f"
                    "   (memcpy / jpeg decompress = %.3f)\n",
                    code, t("SendPath") / jc, t("ReceivePath") / jd, t("CopyPicture") / jd);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatios(reporter);
    benchmark::Shutdown();
    return 0;
}
