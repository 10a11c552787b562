// The inner loops of the picture scaler, with vector forms where the
// processor has them. Every form of a kernel gives the same bytes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zorbi::engine::scaler {

// Weights are 7-bit fractions: a lane holding value * weight stays below
// 2^15 (255 * 128), so 16-bit arithmetic never overflows.
inline constexpr int kWeightBits = 7;
inline constexpr int32_t kWeightOne = 1 << kWeightBits;
// An intermediate pixel: blue, green, red, and the place of the alpha byte,
// in the memory order of an RGB32 pixel.
inline constexpr int kChannels = 4;

// The fourth byte of every RGB32 pixel, always opaque.
constexpr bool isAlphaLane(int lane)
{
    return lane % kChannels == kChannels - 1;
}

// Horizontal pass over one BGR source row: destination pixel i takes `taps`
// source pixels from first[i] with weights[i * taps ...], giving lanes of
// value * kWeightOne. Any tap count.
void resampleRow(const uint8_t* bgr, std::span<const int> first, std::span<const int32_t> weights, int taps,
                 uint16_t* out);

// Both weights of each two-tap index spread as {w0, w0, w0, w1, w1, w1, 0, 0}
// for resampleTwoTapsSse2.
std::vector<uint16_t> spreadTwoTapWeights(std::span<const int32_t> weights);

// Two-tap horizontal pass with SSE2 for the indices whose pixel pair lies at
// least two bytes before the end of the row (srcW pixels); returns how many
// leading indices it did (0 without SSE2). Alpha lanes are left undefined.
int resampleTwoTapsSse2(const uint8_t* bgr, int srcW, std::span<const int> first, const uint16_t* laneWeights,
                        uint16_t* out);

// Vertical pass: n lanes of two intermediate rows blended into RGB32 bytes,
// out = a * wa + b * wb (wa + wb = kWeightOne), every fourth byte opaque.
void blendTwoPortable(const uint16_t* a, const uint16_t* b, int32_t wa, int32_t wb, uint8_t* out, int n);
void blendTwoSse2(const uint16_t* a, const uint16_t* b, int32_t wa, int32_t wb, uint8_t* out, int n);
void blendTwoAvx2(const uint16_t* a, const uint16_t* b, int32_t wa, int32_t wb, uint8_t* out, int n);
bool haveAvx2();

// The widest blendTwo form this processor runs.
void blendTwo(const uint16_t* a, const uint16_t* b, int32_t wa, int32_t wb, uint8_t* out, int n);

// Enlarging to exactly twice the width in one pass: destination row(s) of
// 2 * srcW RGB32 pixels from two BGR source rows `a` and `b` (srcW >= 2),
// each resampled across as the two-tap bilinear filter does at that ratio and
// blended down with the weights (wa, wb), giving the bytes of resampleRow and
// blendTwo. `out1`, when not null, gets a second row from the same two source
// rows with the weights (wa1, wb1): the two rows that lie between them.
struct RowWeights {
    int32_t a, b;
    friend constexpr bool operator==(const RowWeights&, const RowWeights&) = default;
};
void doubleRowsPortable(const uint8_t* a, const uint8_t* b, int srcW, RowWeights w0, uint32_t* out0, RowWeights w1,
                        uint32_t* out1);
void doubleRowsSsse3(const uint8_t* a, const uint8_t* b, int srcW, RowWeights w0, uint32_t* out0, RowWeights w1,
                     uint32_t* out1);
void doubleRowsAvx2(const uint8_t* a, const uint8_t* b, int srcW, RowWeights w0, uint32_t* out0, RowWeights w1,
                    uint32_t* out1);
void doubleRows(const uint8_t* a, const uint8_t* b, int srcW, RowWeights w0, uint32_t* out0, RowWeights w1,
                uint32_t* out1);

// n BGR pixels into opaque RGB32 ones, the same-size drawing of every
// captured and received picture. The SSSE3 form reads no byte past the row.
void bgrToRgb32Portable(const uint8_t* bgr, uint32_t* out, int n);
void bgrToRgb32Ssse3(const uint8_t* bgr, uint32_t* out, int n);
bool haveSsse3();
void bgrToRgb32(const uint8_t* bgr, uint32_t* out, int n);

}  // namespace zorbi::engine::scaler
