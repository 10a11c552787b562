// The engine's codec outputs over fixed inputs at every size code with
// dimensions, held against a committed table of digests: a faster kernel must
// give exactly the bytes the engine gave before it.
#include "codec.h"
#include "frame_format.h"
#include "zrbeng21.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Deterministic on every platform and library (unlike the standard
// distributions): xorshift32.
struct Noise {
    // Must not be 0: the shifts and exclusive ors would then give 0 for ever. All the seeds used
    // below are positive.
    uint32_t state;
    // Advances the state and returns its top eight bits, so the sequence depends on nothing but
    // the seed.
    uint8_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<uint8_t>(state >> 24);
    }
};

Bytes noiseBytes(size_t n, uint32_t seed)
{
    Noise rng{seed};
    Bytes b(n);
    for (auto& v : b)
        v = rng.next();
    return b;
}

// Integer gradients and a soft band, shifted by `shift` pixels, so that two
// shifts make a moving picture.
Bytes smoothPicture(const zorbi::engine::FrameSize& s, int shift)
{
    Bytes pic(static_cast<size_t>(s.pictureBytes()));
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const int u = x + shift;
            uint8_t* p = &pic[static_cast<size_t>((y * s.width + x) * 3)];
            // The 8 added to the width leaves room for the shift: at width 160, x = 159 and shift
            // 1 give 20 + 200 * 160 / 168 = 210. The other two bytes also stay in range, at most
            // 249 and 230, so no cast wraps.
            p[0] = static_cast<uint8_t>(20 + 200 * u / (s.width + 8));
            p[1] = static_cast<uint8_t>(40 + 180 * y / s.height + ((u + y) % 32 < 8 ? 30 : 0));
            p[2] = static_cast<uint8_t>(230 - (u * y) % 200);
        }
    return pic;
}

// One byte a pixel, masked to the 16 grey levels 0 to 15.
Bytes greySamples(const zorbi::engine::FrameSize& s, uint32_t seed)
{
    Bytes b = noiseBytes(static_cast<size_t>(s.pixels()), seed);
    for (auto& v : b)
        v &= 15;
    return b;
}

// `frame` with some bytes moved by small and large steps: the sparse changes
// of a noisy camera.
Bytes sprinkled(Bytes frame, uint32_t seed)
{
    Noise rng{seed};
    // Starts at 2 to leave the type and size code in the header alone.
    for (size_t i = 2; i < frame.size(); ++i) {
        const uint8_t r = rng.next();
        // About 24 bytes in 256 are moved and 6 in 256 are cleared. An odd r gives a small step
        // and an even r a large one: 7 adds 3, while 8 adds 17 * 4 = 68. The sum may wrap past
        // 255.
        if (r < 24)
            frame[i] = static_cast<uint8_t>(frame[i] + (r & 1 ? 1 : 17) * (r % 5 + 1));
        else if (r < 30)
            frame[i] = 0;
    }
    return frame;
}

// 64-bit FNV-1a over the bytes and then the call's result, so a changed return value alters the
// digest even when the bytes are the same.
uint64_t fnv1a(const Bytes& bytes, int32_t result)
{
    uint64_t h = 14695981039346656037ull;
    auto mix = [&](uint8_t b) {
        h ^= b;
        h *= 1099511628211ull;
    };
    for (uint8_t b : bytes)
        mix(b);
    // The result goes in low byte first by shifting, which keeps the digest independent of the
    // machine's byte order.
    for (int i = 0; i < 4; ++i)
        mix(static_cast<uint8_t>(static_cast<uint32_t>(result) >> (8 * i)));
    return h;
}

// Codes into a buffer of the largest possible size, then cuts it to the length codeFrame returned,
// so the digest covers just the coded bytes.
Bytes code(const Bytes& src, int16_t sizeCode, int16_t type)
{
    Bytes out(static_cast<size_t>(zorbi::engine::kLargestCodedFrame));
    out.resize(static_cast<size_t>(zorbi::engine::codeFrame(src.data(), out.data(), sizeCode, type)));
    return out;
}

// Every output of one size code, by name.
std::map<std::string, uint64_t> digestsOf(int16_t sizeCode)
{
    using namespace zorbi::engine;
    // The result is used unchecked, so the caller must pass a size code that has dimensions.
    const FrameSize s = *frameSizeOf(sizeCode);
    std::map<std::string, uint64_t> d;

    const Bytes smooth0 = smoothPicture(s, 0), smooth1 = smoothPicture(s, 1);
    const Bytes random = noiseBytes(static_cast<size_t>(s.pictureBytes()), 7u + sizeCode);
    const Bytes grey = greySamples(s, 11u + sizeCode);
    // The planar format takes 9 bits a pixel: 19200 pixels at 160 x 120 make 21600 bytes.
    const Bytes yuv9 = noiseBytes(static_cast<size_t>(s.pixels() * 9 / 8), 13u + sizeCode);

    const Bytes c0 = code(smooth0, sizeCode, kColourFrame), c1 = code(smooth1, sizeCode, kColourFrame);
    const Bytes cr = code(random, sizeCode, kColourFrame), cg = code(grey, sizeCode, kGreyFrame);
    Bytes cp(static_cast<size_t>(kLargestCodedFrame));
    cp.resize(static_cast<size_t>(codePlanarFrame(yuv9.data(), cp.data(), sizeCode)));
    d["code colour smooth"] = fnv1a(c0, 0);
    d["code colour moved"] = fnv1a(c1, 0);
    d["code colour random"] = fnv1a(cr, 0);
    d["code grey"] = fnv1a(cg, 0);
    d["code planar"] = fnv1a(cp, 0);

    // Decoding: coded pictures and frames of pure noise (every chroma pair).
    Bytes noiseColour = noiseBytes(c0.size(), 17u + sizeCode), noiseGrey = noiseBytes(cg.size(), 19u + sizeCode);
    // The noise covers the header too, so the type and size code are written back; the decoder
    // reads both from the frame.
    noiseColour[0] = kColourFrame, noiseColour[1] = static_cast<uint8_t>(sizeCode);
    noiseGrey[0] = kGreyFrame, noiseGrey[1] = static_cast<uint8_t>(sizeCode);
    // Each name must begin with "decode ", as the last loop cuts off those seven characters to
    // form its own keys.
    const std::pair<const char*, const Bytes*> decodes[] = {{"decode smooth", &c0},
                                                            {"decode random", &cr},
                                                            {"decode grey", &cg},
                                                            {"decode planar", &cp},
                                                            {"decode noise colour", &noiseColour},
                                                            {"decode noise grey", &noiseGrey}};
    for (const auto& [name, frame] : decodes) {
        // Starts out as zeros, so bytes the decoder leaves alone have a fixed value in the digest.
        Bytes picture(static_cast<size_t>(s.pictureBytes()));
        int16_t w = 0, h = 0;
        const int32_t r = ZORBUnCompressFrame(frame->data(), &w, &h, picture.data());
        d[name] = fnv1a(picture, r);
    }

    // Deltas between moving pictures, noise and sprinkled changes, each
    // applied and packed both ways.
    const Bytes sprinkledColour = sprinkled(cr, 23u + sizeCode), sprinkledGrey = sprinkled(cg, 29u + sizeCode);
    // Both frames of a pair have the same type and size code and so the same length, which matters
    // because only the length of the second is passed on.
    const std::tuple<const char*, const Bytes*, const Bytes*> pairs[] = {{"moving", &c0, &c1},
                                                                         {"noise", &c0, &cr},
                                                                         {"sprinkled colour", &cr, &sprinkledColour},
                                                                         {"sprinkled grey", &cg, &sprinkledGrey}};
    for (const auto& [name, prev, next] : pairs) {
        const auto length = static_cast<int32_t>(next->size());
        // Each step works on the output of the one before: the delta is applied and packed, and
        // the packed bytes are unpacked. When several kinds differ at once, look at the delta
        // first.
        for (int16_t threshold : {0, 1, 2, 3, 9, 16, 40}) {
            const std::string key = std::string(name) + " t" + std::to_string(threshold);
            Bytes delta(next->size());
            d["delta " + key] =
                fnv1a(delta, ZORBDeltaFrame(prev->data(), next->data(), length, threshold, delta.data()));
            Bytes applied(next->size());
            d["apply " + key] = fnv1a(applied, ZORBApplyDelta(prev->data(), delta.data(), length, applied.data()));
            Bytes packed(next->size());
            // If the call did not set the length, the -1 would make the resize below throw instead
            // of giving a digest of stale bytes.
            int32_t packedLength = -1;
            const int32_t r = ZORBEncodeDeltaFrame(length, delta.data(), &packedLength, packed.data());
            packed.resize(static_cast<size_t>(packedLength));
            d["pack delta " + key] = fnv1a(packed, r);
            Bytes unpacked(next->size());
            d["unpack delta " + key] =
                fnv1a(unpacked, ZORBDecodeDeltaFrame(packedLength, packed.data(), length, unpacked.data()));
        }
    }
    for (const auto& [name, frame] : decodes) {
        const auto length = static_cast<int32_t>(frame->size());
        Bytes packed(frame->size());
        int32_t packedLength = -1;
        const int32_t r = ZORBEncodeFullFrame(length, frame->data(), &packedLength, packed.data());
        packed.resize(static_cast<size_t>(packedLength));
        d["pack full " + std::string(name + 7)] = fnv1a(packed, r);
    }
    return d;
}

// One digest per size code and kind of output (the first word of the
// output's name: code, decode, delta, apply, pack, unpack), so that a
// mismatch says which kind of output moved.
struct Expected {
    int16_t sizeCode;
    const char* kind;
    uint64_t digest;
};

// Joins the outputs of a kind into one digest. The map hands them over sorted by name, so the
// order in which digestsOf fills it has no effect.
std::map<std::string, uint64_t> byKind(const std::map<std::string, uint64_t>& digests)
{
    std::map<std::string, Bytes> bytes;
    for (const auto& [name, digest] : digests) {
        Bytes& b = bytes[name.substr(0, name.find(' '))];
        // The name is hashed along with its digest, so renaming, adding or dropping an output
        // changes the value for its kind.
        b.insert(b.end(), name.begin(), name.end());
        for (int i = 0; i < 8; ++i)
            b.push_back(static_cast<uint8_t>(digest >> (8 * i)));
    }
    std::map<std::string, uint64_t> kinds;
    for (const auto& [kind, b] : bytes)
        kinds[kind] = fnv1a(b, 0);
    return kinds;
}

// Five size codes with six kinds each. A failing run prints the rows in this form; replace them
// only when a change in the output bytes is intended.
constexpr Expected kExpected[] = {
    {1, "apply", 0xcfe1ef23b568fd7full}, {1, "code", 0xee7c43f9f86c47a5ull}, {1, "decode", 0x86b0a6a7fe8e8537ull},
    {1, "delta", 0xd0093383c7fadb82ull}, {1, "pack", 0xd5974fcfcd6316faull}, {1, "unpack", 0x89958e9c76417b7cull},
    {2, "apply", 0x62a9608fb112fffbull}, {2, "code", 0x90fdb416bf78fca5ull}, {2, "decode", 0x41627b29998363a2ull},
    {2, "delta", 0x8963ca103027e3b5ull}, {2, "pack", 0x330b6821082d4939ull}, {2, "unpack", 0x25f20c2af4085e2dull},
    {3, "apply", 0x69c908d83be97adfull}, {3, "code", 0xfdd6087f4c7bc170ull}, {3, "decode", 0xcb4c4668448524e0ull},
    {3, "delta", 0x4fc00aac11081e95ull}, {3, "pack", 0x5f45543a82cb6ff5ull}, {3, "unpack", 0x2b570f0ff6b05145ull},
    {5, "apply", 0x00cd5cde0aec7c85ull}, {5, "code", 0xe590ab9a7868d0b5ull}, {5, "decode", 0x7aa6d0081d1fd530ull},
    {5, "delta", 0x39cce520b1de2827ull}, {5, "pack", 0xcea4f36b667625dbull}, {5, "unpack", 0xd123d2c5287d498dull},
    {6, "apply", 0x61de21a835c8d007ull}, {6, "code", 0x83f6fb1fe38059e7ull}, {6, "decode", 0xde313911ebc0e0c4ull},
    {6, "delta", 0xb04dc30827957520ull}, {6, "pack", 0xe466d47a4a618360ull}, {6, "unpack", 0xd5b32aecdc291eeeull},
};

TEST(CodecCorpus, EveryOutputIsByteIdenticalToTheCommittedDigests)
{
    std::map<std::pair<int, std::string>, uint64_t> actual;
    // Code 4 is left out, so it has no rows in the table either.
    for (int16_t sizeCode : {1, 2, 3, 5, 6})
        for (const auto& [kind, digest] : byKind(digestsOf(sizeCode)))
            actual[{sizeCode, kind}] = digest;
    EXPECT_EQ(actual.size(), std::size(kExpected)) << "the table lists every size code and kind";
    // Looking up a missing key inserts it with digest 0, so an output that was not produced fails
    // here and is then printed as zero.
    for (const Expected& e : kExpected)
        EXPECT_EQ((actual[{e.sizeCode, e.kind}]), e.digest) << "size code " << e.sizeCode << ", " << e.kind;
    // Runs after all comparisons, so one failing run prints the whole table and not just the rows
    // that differ.
    if (::testing::Test::HasFailure())
        for (const auto& [key, digest] : actual)
            std::printf("    {%d, \"%s\", 0x%016llxull},\n", key.first, key.second.c_str(),
                        static_cast<unsigned long long>(digest));
}

}  // namespace
