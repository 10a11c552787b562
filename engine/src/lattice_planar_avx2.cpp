// The planar AVX2 decoder (see lattice_planar.h). Row r carries its lattice
// pixels at columns 2j + (r & 1), j = 0 .. W/2 - 1: lattice index j of a row.
// Every missing pixel sits between two lattice pixels of its row and two of
// the rows beside it, all at simple index offsets, so the averages and the
// gradients are plain byte operations on the planes, 32 pixels at a time.
// Built for AVX2 function by function; called only after asking the processor.
#include "codec_tables.h"
#include "coded_frame_layout.h"
#include "lattice_filler.h"
#include "lattice_planar.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#define ZORB_AVX2 [[gnu::always_inline, gnu::target("avx2")]] inline

// The loops over channels, halves and rows below are unrolled in the code:
// left to the optimiser, -O2 keeps them as loops over arrays of vectors in
// memory and the decoder ran half as fast again as at -O3.

namespace zorbi::engine::codec {
namespace {

using Vec = __m256i;

constexpr int kStep = 32;         // lattice pixels per vector
constexpr int kMaxLattice = 320;  // W / 2 of the widest picture
constexpr int kPad = 32;          // each side of a plane
constexpr int kPlaneBytes = kPad + kMaxLattice + kPad;
constexpr int kRowSlots = 8;  // planes of the rows around the one filled
constexpr int kMaxBlocks = kMaxLattice / 2;

int roundUp(int n, int step)
{
    return (n + step - 1) / step * step;
}

struct Planes {
    alignas(32) uint8_t bytes[kRowSlots][3][kPlaneBytes];
    uint8_t* at(int row, int channel) { return bytes[row % kRowSlots][channel] + kPad; }
};

// A block row's chroma terms per lattice index (each block's for its two
// lattice pixels of a row): for each channel, (C >> 16) + 1 and C & 0xFFFF of
// the block's chroma sum C, so that a lattice pixel's byte is
// luma_high + that + carry(luma_low + C_low) - 1, all in 16 bits. Each run
// of 32 entries is stored in the order of the byte unpacks (entries 0-7 and
// 16-23, then 8-15 and 24-31), the order the luma terms come in.
struct ChromaTerms {
    alignas(32) uint16_t high[3][kMaxLattice];
    alignas(32) uint16_t low[3][kMaxLattice];
};

// The luma terms of a nibble n, Y = 16n + 3: 76310 * Y = 65536 * high + low
// with high = Y + (10774 * Y >> 16) and low = 10774 * Y & 0xFFFF; kept as
// the low and high bytes of high and of ~low, one table row each.
struct LumaTerms {
    alignas(32) uint8_t bytes[4][32];
};

constexpr LumaTerms makeLumaTerms()
{
    LumaTerms t{};
    for (int n = 0; n < 16; ++n) {
        const int y = 16 * n + 3;
        const int high = y + (10774 * y >> 16);
        const int notLow = ~(10774 * y) & 0xFFFF;
        const int values[4] = {high & 0xFF, high >> 8, notLow & 0xFF, notLow >> 8};
        for (int row = 0; row < 4; ++row)
            t.bytes[row][n] = t.bytes[row][16 + n] = static_cast<uint8_t>(values[row]);
    }
    return t;
}

constexpr LumaTerms kLumaTerms = makeLumaTerms();

ZORB_AVX2 Vec load(const void* p)
{
    return _mm256_loadu_si256(static_cast<const Vec*>(p));
}
ZORB_AVX2 void store(void* p, Vec v)
{
    _mm256_storeu_si256(static_cast<Vec*>(p), v);
}

ZORB_AVX2 Vec eightBytes(const uint8_t* p)
{
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

// The chroma sums of eight blocks (32-bit lanes) for channel k, each spread
// to the two 16-bit entries of its lattice pixels: high terms, low terms.
ZORB_AVX2 void eightBlocks(const uint8_t* first, const uint8_t* second, Vec high[3], Vec low[3])
{
    const Vec three = _mm256_set1_epi32(3), offset = _mm256_set1_epi32(128);
    const Vec lowHalf = _mm256_set1_epi32(0xFFFF), carryOne = _mm256_set1_epi32(65536);
    const Vec a = _mm256_sub_epi32(_mm256_or_si256(eightBytes(first), three), offset);   // A - 128
    const Vec b = _mm256_sub_epi32(_mm256_or_si256(eightBytes(second), three), offset);  // B - 128
    const Vec sums[3] = {
        _mm256_mullo_epi32(b, _mm256_set1_epi32(104635)),
        _mm256_add_epi32(_mm256_mullo_epi32(b, _mm256_set1_epi32(-53294)),
                         _mm256_mullo_epi32(a, _mm256_set1_epi32(-25690))),
        _mm256_mullo_epi32(a, _mm256_set1_epi32(132278)),
    };
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) {
        const Vec h = _mm256_and_si256(_mm256_srai_epi32(_mm256_add_epi32(sums[k], carryOne), 16), lowHalf);
        const Vec l = _mm256_and_si256(sums[k], lowHalf);
        high[k] = _mm256_or_si256(h, _mm256_slli_epi32(h, 16));
        low[k] = _mm256_or_si256(l, _mm256_slli_epi32(l, 16));
    }
}

// Sixteen blocks (32 entries) per step, in the unpack order.
ZORB_AVX2 void makeChromaTerms(const uint8_t* first, const uint8_t* second, int blocks, ChromaTerms& t)
{
    for (int i = 0; i < blocks; i += 16) {
        Vec high0[3], low0[3], high1[3], low1[3];
        eightBlocks(first + i, second + i, high0, low0);
        eightBlocks(first + i + 8, second + i + 8, high1, low1);
#pragma GCC unroll 3
        for (int k = 0; k < 3; ++k) {
            store(t.high[k] + 2 * i, _mm256_permute2x128_si256(high0[k], high1[k], 0x20));
            store(t.high[k] + 2 * i + 16, _mm256_permute2x128_si256(high0[k], high1[k], 0x31));
            store(t.low[k] + 2 * i, _mm256_permute2x128_si256(low0[k], low1[k], 0x20));
            store(t.low[k] + 2 * i + 16, _mm256_permute2x128_si256(low0[k], low1[k], 0x31));
        }
    }
}

// The colour bytes of 32 lattice pixels from their nibbles (one per byte)
// and the chroma terms from index j on. The luma terms are looked up per
// byte and widened by the unpacks, whose lane order the final pack undoes.
ZORB_AVX2 void placeColourRow(Vec nibbles, const ChromaTerms& t, int j, uint8_t* const planes[3])
{
    const Vec zero = _mm256_setzero_si256();
    Vec terms[4];
#pragma GCC unroll 4
    for (int row = 0; row < 4; ++row)
        terms[row] = _mm256_shuffle_epi8(load(kLumaTerms.bytes[row]), nibbles);
    const Vec lumaHigh[2] = {_mm256_unpacklo_epi8(terms[0], terms[1]), _mm256_unpackhi_epi8(terms[0], terms[1])};
    const Vec notLow[2] = {_mm256_unpacklo_epi8(terms[2], terms[3]), _mm256_unpackhi_epi8(terms[2], terms[3])};
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) {
        Vec bytes[2];
#pragma GCC unroll 2
        for (int half = 0; half < 2; ++half) {
            const Vec sum = _mm256_add_epi16(lumaHigh[half], load(t.high[k] + j + 16 * half));
            const Vec noCarry =
                _mm256_cmpeq_epi16(_mm256_subs_epu16(load(t.low[k] + j + 16 * half), notLow[half]), zero);
            bytes[half] = _mm256_add_epi16(sum, noCarry);
        }
        store(planes[k] + j, _mm256_packus_epi16(bytes[0], bytes[1]));
    }
}

// Grey: every channel nibble * 16.
ZORB_AVX2 void placeGreyRow(Vec nibbles, int j, uint8_t* const planes[3])
{
    const Vec v = _mm256_slli_epi16(nibbles, 4);  // nibbles are below 16: no byte spills into the next
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k)
        store(planes[k] + j, v);
}

// Places the four rows of block row `blockRow` into their planes.
ZORB_AVX2 void placeBlockRow(const uint8_t* frame, const FrameSize& size, int blockRow, bool colour, Planes& planes,
                             ChromaTerms& terms)
{
    const int blocks = size.width / kBlock;
    const int stepped = roundUp(blocks, kStep / 2);
    // Copies of the block row's bytes, zero after its last block, so that
    // the steps may run past it.
    alignas(32) uint8_t luma[kMaxBlocks * kLumaBytesPerBlock + kStep * 2];
    const auto lumaBytes = static_cast<size_t>(blocks * kLumaBytesPerBlock);
    std::memcpy(luma, frame + kLumaOffset + blockRow * blocks * kLumaBytesPerBlock, lumaBytes);
    std::memset(luma + lumaBytes, 0, static_cast<size_t>(stepped * kLumaBytesPerBlock) - lumaBytes);
    if (colour) {
        alignas(32) uint8_t first[kMaxBlocks + kStep], second[kMaxBlocks + kStep];
        const auto chromaBytes = static_cast<size_t>(blocks);
        std::memcpy(first, frame + firstChromaOffset(size) + blockRow * blocks, chromaBytes);
        std::memcpy(second, frame + secondChromaOffset(size) + blockRow * blocks, chromaBytes);
        std::memset(first + chromaBytes, 0, static_cast<size_t>(stepped) - chromaBytes);
        std::memset(second + chromaBytes, 0, static_cast<size_t>(stepped) - chromaBytes);
        makeChromaTerms(first, second, stepped, terms);
    }
    // Per 128-bit lane of four blocks: luma bytes 0 and 1 of each (rows 0
    // and 1), then bytes 2 and 3 (rows 2 and 3).
    const Vec split = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15, 0, 1, 4, 5, 8, 9, 12, 13,
                                       2, 3, 6, 7, 10, 11, 14, 15);
    const Vec lowNibble = _mm256_set1_epi8(0x0F);
    const int row0 = blockRow * kBlock;
    uint8_t* rows[4][3];
    for (int q = 0; q < 4; ++q)
        for (int k = 0; k < 3; ++k)
            rows[q][k] = planes.at(row0 + q, k);
    for (int block = 0; block < stepped; block += kStep / 2) {
        const Vec x0 = _mm256_shuffle_epi8(load(luma + block * 4), split);
        const Vec x1 = _mm256_shuffle_epi8(load(luma + block * 4 + 32), split);
        const Vec pairs[2] = {_mm256_permute4x64_epi64(_mm256_unpacklo_epi64(x0, x1), 0xD8),
                              _mm256_permute4x64_epi64(_mm256_unpackhi_epi64(x0, x1), 0xD8)};
        const int j = 2 * block;
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q) {
            const Vec p = pairs[q / 2];
            const Vec nibbles = _mm256_and_si256(q % 2 ? p : _mm256_srli_epi16(p, 4), lowNibble);
            if (colour)
                placeColourRow(nibbles, terms, j, rows[q]);
            else
                placeGreyRow(nibbles, j, rows[q]);
        }
    }
}

// (a >> 1) + (b >> 1) per byte.
ZORB_AVX2 Vec halfSum(Vec a, Vec b)
{
    return _mm256_sub_epi8(_mm256_avg_epu8(a, b), _mm256_and_si256(_mm256_or_si256(a, b), _mm256_set1_epi8(1)));
}
ZORB_AVX2 Vec absDiff(Vec a, Vec b)
{
    return _mm256_or_si256(_mm256_subs_epu8(a, b), _mm256_subs_epu8(b, a));
}
ZORB_AVX2 Vec flipSign(Vec v)
{
    return _mm256_xor_si256(v, _mm256_set1_epi8(static_cast<char>(0x80)));
}

enum class RowKind { first, odd, even, last };

// The missing pixels of row r into `filled`, by the row's rule.
ZORB_AVX2 void fillPlanes(Planes& planes, int r, RowKind kind, int lattice, uint8_t* const filled[3])
{
    // Odd rows miss the pixel before lattice index j, even rows the one after.
    const int left = (kind == RowKind::odd || kind == RowKind::last) ? -1 : 0;
    const uint8_t* row[3] = {planes.at(r, 0), planes.at(r, 1), planes.at(r, 2)};
    for (int j = 0; j < lattice; j += kStep) {
        Vec l[3], rt[3];
#pragma GCC unroll 3
        for (int k = 0; k < 3; ++k) {
            l[k] = load(row[k] + j + left);
            rt[k] = load(row[k] + j + left + 1);
        }
        if (kind == RowKind::first || kind == RowKind::last) {
#pragma GCC unroll 3
            for (int k = 0; k < 3; ++k)
                store(filled[k] + j, halfSum(l[k], rt[k]));
            continue;
        }
        Vec u[3], d[3];
#pragma GCC unroll 3
        for (int k = 0; k < 3; ++k) {
            u[k] = load(planes.at(r - 1, k) + j);
            d[k] = load(planes.at(r + 1, k) + j);
        }
        const Vec dh = absDiff(l[1], rt[1]), dv = absDiff(d[1], u[1]);
        const Vec fourWay = kind == RowKind::odd
                                ? _mm256_and_si256(_mm256_cmpgt_epi8(flipSign(dh), _mm256_setzero_si256()),
                                                   _mm256_cmpgt_epi8(flipSign(dv), _mm256_setzero_si256()))
                                : _mm256_cmpgt_epi8(absDiff(dh, dv), _mm256_set1_epi8(-1));
        const Vec vertical = _mm256_cmpgt_epi8(flipSign(dh), flipSign(dv));  // dv < dh
#pragma GCC unroll 3
        for (int k = 0; k < 3; ++k) {
            const Vec h = halfSum(l[k], rt[k]), v = halfSum(u[k], d[k]);
            store(filled[k] + j, _mm256_blendv_epi8(_mm256_blendv_epi8(h, v, vertical), halfSum(v, h), fourWay));
        }
    }
}

// Per 8-word group of each 128-bit lane: the words of three planes a, b, c
// in the order a0 b0 c0 a1 b1 c1 ..., three vectors of output per group.
struct Interleave {
    Vec pick[3][3];  // [output vector][plane]
    ZORB_AVX2 Interleave()
    {
        for (int o = 0; o < 3; ++o)
            for (int p = 0; p < 3; ++p) {
                alignas(32) uint8_t m[32];
                for (int w = 0; w < 8; ++w) {
                    const int at = 8 * o + w;  // output word
                    const bool mine = at % 3 == p;
                    const int word = at / 3;
                    for (int half = 0; half < 2; ++half)
                        m[2 * w + half] = m[16 + 2 * w + half] = mine ? static_cast<uint8_t>(2 * word + half) : 0x80;
                }
                pick[o][p] = load(m);
            }
    }
};

ZORB_AVX2 Vec unpackBytes(Vec a, Vec b, int high)
{
    return high ? _mm256_unpackhi_epi8(a, b) : _mm256_unpacklo_epi8(a, b);
}

// Writes pixel pairs (x_j, y_j), j from 0 to `units`, as 6 * units bytes.
ZORB_AVX2 void interleaveRow(const uint8_t* const x[3], const uint8_t* const y[3], int units, uint8_t* out,
                             const Interleave& il)
{
    alignas(32) uint8_t tail[6 * kStep];
    for (int j = 0; j < units; j += kStep) {
        const Vec x0 = load(x[0] + j), x1 = load(x[1] + j), x2 = load(x[2] + j);
        const Vec y0 = load(y[0] + j), y1 = load(y[1] + j), y2 = load(y[2] + j);
        const bool whole = units - j >= kStep;
        uint8_t* to = whole ? out + 6 * j : tail;
// Words p0 p1 | p2 q0 | q1 q2 of each pair, in lanes: the low unpack
// holds pairs 0-7 and 16-23, the high one 8-15 and 24-31.
#pragma GCC unroll 2
        for (int high = 0; high < 2; ++high) {
            const Vec w[3] = {unpackBytes(x0, x1, high), unpackBytes(x2, y0, high), unpackBytes(y1, y2, high)};
#pragma GCC unroll 3
            for (int o = 0; o < 3; ++o) {
                const Vec v = _mm256_or_si256(
                    _mm256_or_si256(_mm256_shuffle_epi8(w[0], il.pick[o][0]), _mm256_shuffle_epi8(w[1], il.pick[o][1])),
                    _mm256_shuffle_epi8(w[2], il.pick[o][2]));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 48 * high + 16 * o), _mm256_castsi256_si128(v));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 96 + 48 * high + 16 * o),
                                 _mm256_extracti128_si256(v, 1));
            }
        }
        if (!whole)
            std::memcpy(out + 6 * j, tail, static_cast<size_t>(6 * (units - j)));
    }
}

[[gnu::target("avx2")]] void decodeAvx2(const uint8_t* frame, const FrameSize& size, uint8_t* picture, bool colour)
{
    const int lattice = size.width / 2;
    const int rowBytes = 3 * size.width;
    Planes planes;
    ChromaTerms terms;
    alignas(32) uint8_t filledBytes[3][kPlaneBytes];
    uint8_t* const filled[3] = {filledBytes[0] + kPad, filledBytes[1] + kPad, filledBytes[2] + kPad};
    // The pads are read beside the first and last lattice pixel (what they
    // give lands only in pixels the edge rules replace); they are cleared,
    // the rest is written before it is read.
    const int placed = 2 * roundUp(size.width / kBlock, kStep / 2);
    for (auto& slot : planes.bytes)
        for (auto& plane : slot) {
            std::memset(plane, 0, kPad);
            std::memset(plane + kPad + placed, 0, kPad);
        }
    const Interleave il;
    int done = 0;
    for (int blockRow = 0; blockRow < size.height / kBlock; ++blockRow) {
        placeBlockRow(frame, size, blockRow, colour, planes, terms);
        const int y = blockRow * kBlock;
        const int complete = y + kBlock < size.height ? y + kBlock - 1 : size.height;
        for (int r = done; r < complete; ++r) {
            const RowKind kind = r == 0                 ? RowKind::first
                                 : r == size.height - 1 ? RowKind::last
                                 : r % 2                ? RowKind::odd
                                                        : RowKind::even;
            fillPlanes(planes, r, kind, lattice, filled);
            const uint8_t* const own[3] = {planes.at(r, 0), planes.at(r, 1), planes.at(r, 2)};
            uint8_t* out = picture + r * rowBytes;
            const bool missingFirst = kind == RowKind::odd || kind == RowKind::last;
            if (kind == RowKind::odd)
                for (int k = 0; k < 3; ++k)  // column 0 from the next row
                    filled[k][0] = planes.at(r + 1, k)[0];
            interleaveRow(missingFirst ? filled : own, missingFirst ? own : filled, lattice, out, il);
            if (kind == RowKind::last)
                std::memcpy(out, out - rowBytes, 3);  // column 0 takes the pixel above it
            else  // column W-1 becomes a copy of column W-2 (in odd rows over its sample)
                std::memcpy(out + rowBytes - 3, out + rowBytes - 6, 3);
        }
        done = complete;
    }
}

}  // namespace

bool planarDecodeAvailable()
{
    return fillKernelAvailable(FillKernel::avx2);
}

void decodePlanar(const uint8_t* frame, const FrameSize& size, uint8_t* picture, bool colour)
{
    decodeAvx2(frame, size, picture, colour);
}

}  // namespace zorbi::engine::codec

#else

namespace zorbi::engine::codec {

bool planarDecodeAvailable()
{
    return false;
}

void decodePlanar(const uint8_t*, const FrameSize&, uint8_t*, bool)
{
}

}  // namespace zorbi::engine::codec
#endif
