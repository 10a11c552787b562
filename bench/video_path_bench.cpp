// The video send and receive paths beside libjpeg-turbo on the same pictures
// (a moving camera picture, and pure noise for the send path's worst case),
// at 160 x 120 and 320 x 240.
//
// Send path: colour coding + delta + zero-run packing of the next frame.
// Receive path: unpacking + applying the delta + decoding with the filler.
// Baselines in the same run: JPEG compression and decompression at quality 75
// in memory, and a memcpy of the 24-bit picture. The ratios are printed last,
// each goal with its verdict from the median of repeated alternating runs.
#include "codec.h"
#include "frame_format.h"
#include "support/jpeg_memory.h"
#include "support/moving_picture.h"
#include "support/ratio_summary.h"
#include "zrbeng21.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kChangeThreshold = 2;  // the media loop's usual tolerance

enum class Content { moving, noise };

// Fresh random bytes for every frame: nothing survives the delta.
Bytes noisePicture(const zorbi::engine::FrameSize& size, uint32_t seed)
{
    Bytes pic(static_cast<size_t>(size.pictureBytes()));
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : pic) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x >> 24);
    }
    return pic;
}

Bytes picture(Content content, const zorbi::engine::FrameSize& size, int frame)
{
    return content == Content::moving ? bench::movingPicture(size.width, size.height, frame)
                                      : noisePicture(size, static_cast<uint32_t>(frame));
}

struct VideoPath {
    zorbi::engine::FrameSize size;
    int16_t sizeCode;
    Bytes previousPicture, nextPicture;
    Bytes previousFrame, nextFrame;  // coded
    Bytes delta, packed;
    int32_t frameLength = 0;
    int32_t packedLength = 0;

    VideoPath(int16_t code, Content content)
        : size(*zorbi::engine::frameSizeOf(code)),
          sizeCode(code),
          previousPicture(picture(content, size, 0)),
          nextPicture(picture(content, size, 1)),
          previousFrame(static_cast<size_t>(size.colourFrameBytes())),
          nextFrame(previousFrame.size()),
          delta(previousFrame.size()),
          packed(2 * previousFrame.size() + 16)
    {
        frameLength = zorbi::engine::codeFrame(previousPicture.data(), previousFrame.data(), code, ZORB_COMP_COLOUR);
        zorbi::engine::codeFrame(nextPicture.data(), nextFrame.data(), code, ZORB_COMP_COLOUR);
        ZORBDeltaFrame(previousFrame.data(), nextFrame.data(), frameLength, kChangeThreshold, delta.data());
        ZORBEncodeDeltaFrame(frameLength, delta.data(), &packedLength, packed.data());
    }
};

const VideoPath& path(int16_t code, Content content = Content::moving)
{
    static const VideoPath small(2, Content::moving), large(5, Content::moving);
    static const VideoPath smallNoise(2, Content::noise), largeNoise(5, Content::noise);
    if (content == Content::noise)
        return code == 2 ? smallNoise : largeNoise;
    return code == 2 ? small : large;
}

int16_t codeOf(const benchmark::State& state)
{
    return static_cast<int16_t>(state.range(0));
}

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

    void code() { zorbi::engine::codeFrame(p.nextPicture.data(), coded.data(), p.sizeCode, ZORB_COMP_COLOUR); }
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

// libjpeg-turbo on the next picture of a path.
struct JpegCompressStep {
    explicit JpegCompressStep(const VideoPath& p) : p(p), compressor(p.size.width, p.size.height) {}
    std::span<const uint8_t> run() { return compressor.compress(p.nextPicture); }
    const VideoPath& p;
    bench::JpegCompressor compressor;
};

struct JpegDecompressStep {
    explicit JpegDecompressStep(const VideoPath& p) : decompressor(p.nextPicture, p.size.width, p.size.height) {}
    void run() { decompressor.decompress(); }
    size_t jpegBytes() const { return decompressor.jpegBytes(); }
    bench::JpegDecompressor decompressor;
};

// --- One step per benchmark ---------------------------------------------------

template <typename Run>
void measure(benchmark::State& state, const VideoPath& p, Run&& run)
{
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
    alternate(
        state, s.p, [&] { s.run(); }, [&] { c.run(); });
}

void SendNoiseOverJpegCompress(benchmark::State& state)
{
    SendStep s{path(codeOf(state), Content::noise)};
    JpegCompressStep c(s.p);
    alternate(
        state, s.p, [&] { s.run(); }, [&] { c.run(); });
}

void ReceiveOverJpegDecompress(benchmark::State& state)
{
    ReceiveStep r{path(codeOf(state))};
    JpegDecompressStep d(r.p);
    alternate(
        state, r.p, [&] { r.run(); }, [&] { d.run(); });
}

#define VIDEO_BENCH(fn) BENCHMARK(fn)->ArgName("size_code")->Arg(2)->Arg(5)
VIDEO_BENCH(ColourCode);
VIDEO_BENCH(DeltaAndPack);
VIDEO_BENCH(SendPath);
VIDEO_BENCH(UnpackAndApply);
VIDEO_BENCH(DecodeAndFill);
VIDEO_BENCH(ReceivePath);
VIDEO_BENCH(JpegCompress);
VIDEO_BENCH(JpegDecompress);
VIDEO_BENCH(CopyPicture);
// The goal rows: repeated, so that their verdicts come from medians.
constexpr int kGoalRepetitions = 7;
VIDEO_BENCH(SendOverJpegCompress)->Repetitions(kGoalRepetitions);
VIDEO_BENCH(SendNoiseOverJpegCompress)->Repetitions(kGoalRepetitions);
VIDEO_BENCH(ReceiveOverJpegDecompress)->Repetitions(kGoalRepetitions);

// Each path at most this share of libjpeg-turbo's time on the same pictures.
constexpr double kGoal = 0.25;

void printRatios(const bench::RunResults& r, std::ostream& out)
{
    for (const char* code : {"2", "5"}) {
        const std::string arg = std::string("/size_code:") + code;
        auto goal = [&](const char* label, const char* name) {
            const bench::Ratio ratio = bench::counterRatio(r, name + arg, "ratio");
            return bench::ratioLine(label, ratio, bench::goalVerdict(ratio, kGoal));
        };
        auto separate = [&](const char* over, const char* under) {
            return bench::timeRatio(r, over + arg, under + arg);
        };
        out << "  size code " << code << (code[0] == '2' ? " (160 x 120)" : " (320 x 240)") << ":\n"
            << goal("  send, moving picture / tjCompress2", "SendOverJpegCompress")
            << goal("  send, noise picture / tjCompress2", "SendNoiseOverJpegCompress")
            << goal("  receive / tjDecompress2", "ReceiveOverJpegDecompress")
            << bench::ratioLine("  separate runs, send path / jpeg compress", separate("SendPath", "JpegCompress"))
            << bench::ratioLine("  separate runs, receive path / jpeg decompress",
                                separate("ReceivePath", "JpegDecompress"))
            << bench::ratioLine("  separate runs, memcpy / jpeg decompress", separate("CopyPicture", "JpegDecompress"));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    return bench::runWithRatioSummary(
        argc, argv,
        "Time ratios, medians where repeated, lower is better; goal rows alternate with libjpeg-turbo in one run",
        printRatios);
}
