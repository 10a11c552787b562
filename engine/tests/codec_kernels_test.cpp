// The fast codec kernels against their plain references, byte for byte, on
// random and smooth pictures at every size code with dimensions, and the
// canaries: guard bytes around every buffer stay untouched, and what lies
// beyond an input never changes an output.
#include "codec.h"
#include "codec_colour.h"
#include "delta_plain.h"
#include "frame_format.h"
#include "packing_plain.h"
#include "zrbeng21.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using zorbi::engine::FrameSize;

constexpr int kSizeCodes[] = {1, 2, 3, 5, 6};
constexpr size_t kGuard = 64;

FrameSize sizeOf(int code)
{
    return *zorbi::engine::frameSizeOf(code);
}

Bytes randomBytes(size_t n, std::mt19937& rng)
{
    Bytes b(n);
    for (auto& v : b)
        v = static_cast<uint8_t>(rng());
    return b;
}

// Gradients in every channel with a little noise: neighbouring pixels close,
// as a camera's are.
Bytes smoothPicture(const FrameSize& s, std::mt19937& rng)
{
    Bytes pic(static_cast<size_t>(s.pictureBytes()));
    const int phase = static_cast<int>(rng() % 64);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            for (int k = 0; k < 3; ++k) {
                const int v = (x * (k + 1) * 255 / s.width + y * (3 - k) * 255 / s.height) / 3 + phase
                              + static_cast<int>(rng() % 5);
                pic[static_cast<size_t>((y * s.width + x) * 3 + k)] = static_cast<uint8_t>(std::clamp(v, 0, 255));
            }
    return pic;
}

// A buffer of n bytes between two guard stretches of the given value.
struct Guarded {
    Bytes all;
    Guarded(size_t n, uint8_t guard) : all(n + 2 * kGuard, guard) {}
    Guarded(const Bytes& content, uint8_t guard) : Guarded(content.size(), guard)
    {
        std::copy(content.begin(), content.end(), data());
    }
    uint8_t* data() { return all.data() + kGuard; }
    Bytes inside() const { return Bytes(all.begin() + kGuard, all.end() - kGuard); }
    bool guardsHold(uint8_t guard) const
    {
        auto same = [guard](uint8_t b) { return b == guard; };
        return std::all_of(all.begin(), all.begin() + kGuard, same) && std::all_of(all.end() - kGuard, all.end(), same);
    }
};

// Runs `kernel` on guarded copies of the inputs into a guarded output of
// `outBytes`, once with guards of 0x00 and once of 0xFF: both runs must give
// the same output and leave every guard alone. Returns the output, of which
// a kernel that reports its length (`*used`) counts only that much.
using Kernel = std::function<void(std::vector<uint8_t*>&, uint8_t*)>;
Bytes runGuarded(const std::vector<const Bytes*>& inputs, size_t outBytes, const Kernel& kernel,
                 const int32_t* used = nullptr)
{
    Bytes first;
    for (uint8_t guard : {uint8_t{0x00}, uint8_t{0xFF}}) {
        std::vector<Guarded> in;
        for (const Bytes* b : inputs)
            in.emplace_back(*b, guard);
        std::vector<uint8_t*> pointers;
        for (auto& g : in)
            pointers.push_back(g.data());
        Guarded out(outBytes, guard);
        kernel(pointers, out.data());
        EXPECT_TRUE(out.guardsHold(guard)) << "wrote outside the output (guard " << int(guard) << ")";
        for (const auto& g : in)
            EXPECT_TRUE(g.guardsHold(guard)) << "wrote outside an input";
        Bytes result = out.inside();
        if (used)
            result.resize(static_cast<size_t>(std::clamp<int32_t>(*used, 0, static_cast<int32_t>(outBytes))));
        if (guard == 0x00)
            first = result;
        else
            EXPECT_EQ(result, first) << "an output depends on bytes outside the inputs";
    }
    return first;
}

TEST(ColourCoderKernel, AgreesWithThePlainCoderAndStaysInsideItsBuffers)
{
    std::mt19937 rng(5);
    for (int code : kSizeCodes) {
        const FrameSize s = sizeOf(code);
        for (bool smooth : {false, true}) {
            SCOPED_TRACE(testing::Message() << "size " << code << (smooth ? " smooth" : " random"));
            const Bytes pic = smooth ? smoothPicture(s, rng) : randomBytes(static_cast<size_t>(s.pictureBytes()), rng);
            const auto frameBytes = static_cast<size_t>(s.colourFrameBytes());
            Bytes plain(frameBytes);
            ASSERT_EQ(zorbi::engine::codec::codeColourPlain(pic.data(), plain.data(), int16_t(code), s),
                      s.colourFrameBytes());
            const Bytes fast = runGuarded({&pic}, frameBytes, [&](std::vector<uint8_t*>& in, uint8_t* out) {
                EXPECT_EQ(zorbi::engine::codec::codeColourFast(in[0], out, int16_t(code), s), s.colourFrameBytes());
            });
            ASSERT_EQ(fast, plain);
        }
    }
}

// Colour and grey frames of every size: a previous frame, and next frames
// moved a little, much, or not at all, so that blocks and stretches of every
// kind meet the block edges.
TEST(DeltaKernel, AgreesWithThePlainDeltaAtEverySizeAndStaysInsideItsBuffers)
{
    std::mt19937 rng(8);
    for (int code : kSizeCodes) {
        const FrameSize s = sizeOf(code);
        for (bool colour : {true, false}) {
            const Bytes pic = smoothPicture(s, rng);
            Bytes prev(static_cast<size_t>(zorbi::engine::kLargestCodedFrame));
            prev.resize(static_cast<size_t>(
                zorbi::engine::codeFrame(pic.data(), prev.data(), int16_t(code), ZORB_COMP_COLOUR)));
            if (!colour) {
                prev.resize(static_cast<size_t>(s.greyFrameBytes()));
                prev[0] = ZORB_COMP_GREY;
            }
            const auto length = static_cast<int32_t>(prev.size());
            for (int motion : {0, 2, 10, 50, 100}) {
                Bytes next = prev;
                for (size_t i = 2; i < next.size(); ++i)
                    if (static_cast<int>(rng() % 100) < motion)
                        next[i] = static_cast<uint8_t>(rng() % 3 ? next[i] + int(rng() % 7) - 3 : rng());
                for (int16_t threshold : {0, 1, 2, 4, 16, 40}) {
                    SCOPED_TRACE(testing::Message() << "size " << code << (colour ? " colour" : " grey") << " motion "
                                                    << motion << " threshold " << threshold);
                    Bytes plain(next.size());
                    const int32_t plainCount =
                        zorbi::engine::deltaFramePlain(prev.data(), next.data(), length, threshold, plain.data());
                    int32_t count = -1;
                    const Bytes delta =
                        runGuarded({&prev, &next}, next.size(), [&](std::vector<uint8_t*>& in, uint8_t* out) {
                            count = ZORBDeltaFrame(in[0], in[1], length, threshold, out);
                        });
                    ASSERT_EQ(count, plainCount);
                    ASSERT_EQ(delta, plain);

                    const Bytes applied = runGuarded(
                        {&prev, &delta}, next.size(),
                        [&](std::vector<uint8_t*>& in, uint8_t* out) { ZORBApplyDelta(in[0], in[1], length, out); });
                    Bytes inPlace = prev;
                    ZORBApplyDelta(inPlace.data(), delta.data(), length, inPlace.data());
                    ASSERT_EQ(inPlace, applied);
                    for (size_t i = 2; i < next.size(); ++i)
                        ASSERT_EQ(applied[i], delta[i] == 0 ? prev[i] : delta[i] == 1 ? 0 : delta[i]) << "at " << i;
                }
            }
        }
    }
}

// The packers agree with their byte-by-byte forms, write at most their
// input's length and read only their input; the unpackers write at most
// their capacity.
TEST(PackingKernel, PackersAgreeWithThePlainScanAndStayInsideTheirBuffers)
{
    std::mt19937 rng(13);
    for (int code : kSizeCodes) {
        const FrameSize s = sizeOf(code);
        const Bytes pic = smoothPicture(s, rng);
        Bytes frame(static_cast<size_t>(zorbi::engine::kLargestCodedFrame));
        frame.resize(
            static_cast<size_t>(zorbi::engine::codeFrame(pic.data(), frame.data(), int16_t(code), ZORB_COMP_COLOUR)));
        Bytes sparse(frame.size(), 0);  // a delta frame with a change here and there
        for (size_t i = 0; i < sparse.size(); i += 1 + rng() % 40)
            sparse[i] = static_cast<uint8_t>(rng() | 1);
        const auto length = static_cast<int32_t>(frame.size());
        using Packer = int32_t (*)(int32_t, const uint8_t*, int32_t*, uint8_t*);
        using Unpacker = int32_t (*)(int32_t, const uint8_t*, int32_t, uint8_t*);
        const std::tuple<Packer, Packer, Unpacker, const Bytes*> forms[] = {
            {ZORBEncodeDeltaFrame, zorbi::engine::packZeroRunsPlain, ZORBDecodeDeltaFrame, &sparse},
            {ZORBEncodeFullFrame, zorbi::engine::packByteRunsPlain, ZORBDecodeFullFrame, &frame}};
        for (const auto& [pack, packPlain, unpack, input] : forms) {
            SCOPED_TRACE(testing::Message() << "size " << code << (input == &sparse ? " delta" : " full"));
            int32_t packedLength = 0;
            const Bytes packed = runGuarded(
                {input}, input->size(),
                [&](std::vector<uint8_t*>& in, uint8_t* out) {
                    ASSERT_EQ(pack(length, in[0], &packedLength, out), length);
                },
                &packedLength);
            ASSERT_GT(packedLength, 0);
            Bytes plain(input->size());
            int32_t plainLength = 0;
            ASSERT_EQ(packPlain(length, input->data(), &plainLength, plain.data()), length);
            plain.resize(static_cast<size_t>(plainLength));
            ASSERT_EQ(packed, plain) << "the vector search packs differently";
            const Bytes unpacked = runGuarded({&packed}, input->size(), [&](std::vector<uint8_t*>& in, uint8_t* out) {
                ASSERT_EQ(unpack(packedLength, in[0], length, out), length);
            });
            ASSERT_EQ(unpacked, *input);
        }
    }
}

// On noise, which no packing makes smaller, and on noise with runs here and
// there, the vector search must fail or succeed exactly as the plain scan.
TEST(PackingKernel, PackersAgreeWithThePlainScanOnNoise)
{
    std::mt19937 rng(17);
    using Packer = int32_t (*)(int32_t, const uint8_t*, int32_t*, uint8_t*);
    const std::pair<Packer, Packer> packers[] = {{ZORBEncodeDeltaFrame, zorbi::engine::packZeroRunsPlain},
                                                 {ZORBEncodeFullFrame, zorbi::engine::packByteRunsPlain}};
    for (int code : kSizeCodes)
        for (int runsEvery : {0, 7, 200}) {
            Bytes input = randomBytes(static_cast<size_t>(sizeOf(code).colourFrameBytes()), rng);
            if (runsEvery > 0)
                for (size_t i = 0; i + 6 < input.size(); i += static_cast<size_t>(runsEvery) + rng() % 5)
                    std::fill_n(input.begin() + static_cast<std::ptrdiff_t>(i), 3 + rng() % 4, uint8_t{0});
            const auto length = static_cast<int32_t>(input.size());
            for (const auto& [fast, plain] : packers) {
                SCOPED_TRACE(testing::Message() << "size " << code << " runs every " << runsEvery);
                Bytes a(input.size()), b(input.size());
                int32_t aLength = -1, bLength = -1;
                ASSERT_EQ(fast(length, input.data(), &aLength, a.data()),
                          plain(length, input.data(), &bLength, b.data()));
                ASSERT_EQ(aLength, bLength);
                a.resize(static_cast<size_t>(aLength));
                b.resize(static_cast<size_t>(bLength));
                ASSERT_EQ(a, b);
            }
        }
}

// Both forms of the decoder fill the picture they are given and nothing
// around it, from the frame's bytes only, and agree byte for byte, for colour
// and grey frames of random and coded content.
TEST(DecoderKernel, BothFormsAgreeStayInsideThePictureAndReadOnlyTheFrame)
{
    std::mt19937 rng(21);
    for (int code : kSizeCodes) {
        const FrameSize s = sizeOf(code);
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(testing::Message() << "size " << code << " round " << round);
            Bytes frame = randomBytes(static_cast<size_t>(s.colourFrameBytes()), rng);
            if (round >= 2) {
                const Bytes pic = smoothPicture(s, rng);
                zorbi::engine::codeFrame(pic.data(), frame.data(), int16_t(code), ZORB_COMP_COLOUR);
            }
            frame[0] = round % 2 ? ZORB_COMP_GREY : ZORB_COMP_COLOUR;
            frame[1] = static_cast<uint8_t>(code);
            if (frame[0] == ZORB_COMP_GREY)
                frame.resize(static_cast<size_t>(s.greyFrameBytes()));
            Bytes pictures[2];
            for (bool planar : {false, true})
                pictures[planar] = runGuarded(
                    {&frame}, static_cast<size_t>(s.pictureBytes()), [&](std::vector<uint8_t*>& in, uint8_t* out) {
                        int16_t w = 0, h = 0;
                        EXPECT_EQ(zorbi::engine::codec::decodeFrame(in[0], &w, &h, out, planar), s.pictureBytes());
                    });
            ASSERT_EQ(pictures[true], pictures[false]) << "the planar decoder differs from the other one";
        }
    }
}

}  // namespace
