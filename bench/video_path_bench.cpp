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
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <span>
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

// --- The steps, each with its own buffers ----------------------------------

// Colour coding, delta against the previous frame, zero-run packing.
struct SendStep {
    const VideoPath& p;
    Bytes coded = Bytes(p.nextFrame.size()), delta = Bytes(p.delta.size()), packed = Bytes(p.packed.size());
    int32_t packedLength = 0;

    void code() { zorb::codeFrame(p.nextPicture.data(), coded.data(), p.sizeCode); }
    void deltaAndPack(const Bytes& next)
    {
        ZORBDeltaFrame(p.previousFrame.data(), next.data(), p.frameLength, kChangeThreshold, delta.data());
        ZORBEncodeDeltaFrame(p.frameLength, delta.data(), &packedLength, packed.data());
    }
    void run()
    {
        code();
        deltaAndPack(coded);
    }
};

// The playback engine's order: unpack, apply to the work frame (both the old
// frame and the result), decode with the filler.
struct ReceiveStep {
    const VideoPath& p;
    Bytes work = p.previousFrame, delta = Bytes(p.delta.size());
    Bytes picture = Bytes(static_cast<size_t>(p.size.pictureBytes()));
    int16_t width = 0, height = 0;

    void unpackAndApply()
    {
        const int32_t n = ZORBDecodeDeltaFrame(p.packedLength, p.packed.data(), int32_t(delta.size()), delta.data());
        ZORBApplyDelta(work.data(), delta.data(), n, work.data());
    }
    void decode(const Bytes& frame) { ZORBUnCompressFrame(frame.data(), &width, &height, picture.data()); }
    void run()
    {
        unpackAndApply();
        decode(work);
    }
};

constexpr int kJpegQuality = 75;

// libjpeg-turbo compressing the next picture in memory at quality 75.
class JpegCompressStep {
public:
    explicit JpegCompressStep(const VideoPath& p) : p_(p), out_(static_cast<size_t>(p.size.pictureBytes()))
    {
        c_.err = jpeg_std_error(&err_);
        jpeg_create_compress(&c_);
    }
    ~JpegCompressStep() { jpeg_destroy_compress(&c_); }
    JpegCompressStep(const JpegCompressStep&) = delete;
    JpegCompressStep& operator=(const JpegCompressStep&) = delete;

    // Returns the JPEG; the buffer is grown if the library needed more.
    std::span<const uint8_t> run()
    {
        unsigned char* buffer = out_.data();
        unsigned long size = out_.size();
        jpeg_mem_dest(&c_, &buffer, &size);
        c_.image_width = static_cast<JDIMENSION>(p_.size.width);
        c_.image_height = static_cast<JDIMENSION>(p_.size.height);
        c_.input_components = 3;
        c_.in_color_space = JCS_EXT_BGR;
        jpeg_set_defaults(&c_);
        jpeg_set_quality(&c_, kJpegQuality, TRUE);
        jpeg_start_compress(&c_, TRUE);
        const size_t rowBytes = 3 * static_cast<size_t>(p_.size.width);
        while (c_.next_scanline < c_.image_height) {
            JSAMPROW row = const_cast<JSAMPROW>(&p_.nextPicture[c_.next_scanline * rowBytes]);
            jpeg_write_scanlines(&c_, &row, 1);
        }
        jpeg_finish_compress(&c_);
        if (buffer != out_.data()) {  // the library outgrew our buffer and made its own
            out_.assign(buffer, buffer + size);
            std::free(buffer);
        }
        return {out_.data(), size};
    }

private:
    const VideoPath& p_;
    Bytes out_;
    jpeg_compress_struct c_{};
    jpeg_error_mgr err_{};
};

// libjpeg-turbo decompressing that JPEG in memory into a 24-bit picture.
class JpegDecompressStep {
public:
    explicit JpegDecompressStep(const VideoPath& p) : p_(p), picture_(static_cast<size_t>(p.size.pictureBytes()))
    {
        JpegCompressStep compress(p);
        const auto jpeg = compress.run();
        jpeg_.assign(jpeg.begin(), jpeg.end());
        d_.err = jpeg_std_error(&err_);
        jpeg_create_decompress(&d_);
    }
    ~JpegDecompressStep() { jpeg_destroy_decompress(&d_); }
    JpegDecompressStep(const JpegDecompressStep&) = delete;
    JpegDecompressStep& operator=(const JpegDecompressStep&) = delete;

    size_t jpegBytes() const { return jpeg_.size(); }

    void run()
    {
        jpeg_mem_src(&d_, jpeg_.data(), jpeg_.size());
        jpeg_read_header(&d_, TRUE);
        d_.out_color_space = JCS_EXT_BGR;
        jpeg_start_decompress(&d_);
        const size_t rowBytes = 3 * static_cast<size_t>(p_.size.width);
        while (d_.output_scanline < d_.output_height) {
            JSAMPROW row = &picture_[d_.output_scanline * rowBytes];
            jpeg_read_scanlines(&d_, &row, 1);
        }
        jpeg_finish_decompress(&d_);
    }

private:
    const VideoPath& p_;
    Bytes jpeg_;
    Bytes picture_;
    jpeg_decompress_struct d_{};
    jpeg_error_mgr err_{};
};

// --- One step per benchmark ---------------------------------------------------

template <typename Run>
void measure(benchmark::State& state, const VideoPath& p, Run&& run)
{
    zorb::engine().compressionType = zorb::kColourFrame;
    for (auto _ : state) {
        run();
        benchmark::ClobberMemory();
    }
    setBytes(state, p);
}

void ColourCode(benchmark::State& state)
{
    SendStep s{path(codeOf(state))};
    measure(state, s.p, [&] { s.code(); });
}

void DeltaAndPack(benchmark::State& state)
{
    SendStep s{path(codeOf(state))};
    measure(state, s.p, [&] { s.deltaAndPack(s.p.nextFrame); });
    state.counters["packed_bytes"] = s.packedLength;
}

void SendPath(benchmark::State& state)
{
    SendStep s{path(codeOf(state))};
    measure(state, s.p, [&] { s.run(); });
}

void UnpackAndApply(benchmark::State& state)
{
    ReceiveStep r{path(codeOf(state))};
    measure(state, r.p, [&] { r.unpackAndApply(); });
}

void DecodeAndFill(benchmark::State& state)
{
    ReceiveStep r{path(codeOf(state))};
    measure(state, r.p, [&] { r.decode(r.p.nextFrame); });
}

void ReceivePath(benchmark::State& state)
{
    ReceiveStep r{path(codeOf(state))};
    measure(state, r.p, [&] { r.run(); });
}

void JpegCompress(benchmark::State& state)
{
    const VideoPath& p = path(codeOf(state));
    JpegCompressStep c(p);
    size_t jpegBytes = 0;
    measure(state, p, [&] { jpegBytes = c.run().size(); });
    state.counters["jpeg_bytes"] = double(jpegBytes);
}

void JpegDecompress(benchmark::State& state)
{
    const VideoPath& p = path(codeOf(state));
    JpegDecompressStep d(p);
    measure(state, p, [&] { d.run(); });
    state.counters["jpeg_bytes"] = double(d.jpegBytes());
}

void CopyPicture(benchmark::State& state)
{
    const VideoPath& p = path(codeOf(state));
    Bytes out(p.nextPicture.size());
    measure(state, p, [&] { std::memcpy(out.data(), p.nextPicture.data(), out.size()); });
}

// --- Paths against libjpeg-turbo, alternating -------------------------------
// Each iteration times our path and then libjpeg-turbo's step back to back, so
// that a busy machine slows both alike; the counter is the ratio of the sums.

template <typename Ours, typename Theirs>
void alternate(benchmark::State& state, const VideoPath& p, Ours&& ours, Theirs&& theirs)
{
    using Clock = std::chrono::steady_clock;
    zorb::engine().compressionType = zorb::kColourFrame;
    Clock::duration oursTotal{}, theirsTotal{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        ours();
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        theirs();
        benchmark::ClobberMemory();
        oursTotal += t1 - t0;
        theirsTotal += Clock::now() - t1;
    }
    state.counters["ratio"] = double(oursTotal.count()) / double(std::max<Clock::rep>(1, theirsTotal.count()));
    setBytes(state, p);
}

void SendOverJpegCompress(benchmark::State& state)
{
    SendStep s{path(codeOf(state))};
    JpegCompressStep c(s.p);
    alternate(state, s.p, [&] { s.run(); }, [&] { c.run(); });
}

void ReceiveOverJpegDecompress(benchmark::State& state)
{
    ReceiveStep r{path(codeOf(state))};
    JpegDecompressStep d(r.p);
    alternate(state, r.p, [&] { r.run(); }, [&] { d.run(); });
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
VIDEO_BENCH(SendOverJpegCompress);
VIDEO_BENCH(ReceiveOverJpegDecompress);

// Keeps each benchmark's time per iteration (in its time unit, all the same
// here) for the ratios.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const auto ratio = run.counters.find("ratio");
            if (run.run_type == Run::RT_Iteration) {
                seconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
                if (ratio != run.counters.end())
                    ratios_[run.benchmark_name()] = ratio->second.value;
            } else if (run.aggregate_name == "min") {
                fastest_[run.run_name.str()] = run.GetAdjustedRealTime();
                if (ratio != run.counters.end())
                    bestRatios_[run.run_name.str()] = ratio->second.value;
            }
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

    double ratio(const std::string& name) const
    {
        if (const auto it = bestRatios_.find(name); it != bestRatios_.end())
            return it->second;
        const auto it = ratios_.find(name);
        return it == ratios_.end() ? 0.0 : it->second;
    }

private:
    std::map<std::string, double> seconds_;     // last repetition
    std::map<std::string, double> fastest_;     // fastest repetition
    std::map<std::string, double> ratios_;      // last repetition
    std::map<std::string, double> bestRatios_;  // smallest over the repetitions
};

void printRatios(const RecordingReporter& r)
{
    std::printf("\nTime ratios, lower is better (targets: send 0.5, receive 1.0; aim 0.25 both)\n");
    for (const char* code : {"2", "5"}) {
        const std::string arg = std::string("/size_code:") + code;
        auto t = [&](const char* name) { return r.seconds(name + arg); };
        std::printf("  size code %s:\n", code);
        if (const double send = r.ratio("SendOverJpegCompress" + arg), receive = r.ratio("ReceiveOverJpegDecompress" + arg);
            send > 0 && receive > 0)
            std::printf("    alternating:        send path / jpeg compress = %.3f   receive path / jpeg decompress = %.3f\n",
                        send, receive);
        if (const double jc = t("JpegCompress"), jd = t("JpegDecompress"); jc > 0 && jd > 0 && t("SendPath") > 0 &&
                                                                            t("ReceivePath") > 0)
            std::printf("    separate runs:      send path / jpeg compress = %.3f   receive path / jpeg decompress = %.3f"
                        "   (memcpy / jpeg decompress = %.3f)\n",
                        t("SendPath") / jc, t("ReceivePath") / jd, t("CopyPicture") / jd);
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
