// The frame callback and the frame converter: a captured buffer, recognised
// by its byte count, becomes the engine's latest frame.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zorbi::engine {

// 4-bit grey map: entry v is (16 - v) mod 16. 6-bit grey map: entry v is 15 - v.
inline constexpr std::array<uint8_t, 16> kGrey4Map = {0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
inline constexpr std::array<uint8_t, 16> kGrey6Map = {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};

// How a captured buffer is laid out, decided by its byte count.
enum class CaptureLayout {
    Grey4,        // two pixels per byte, high nibble first, through the 4-bit map
    Grey6,        // one 6-bit value per pixel, through the 6-bit map (Quick drivers)
    GreySamples,  // one grey sample per pixel, taken as it is
    Yuv9,         // planar: luma, then V and U at a quarter of each side
    Rgb16,        // 5 bits each of blue, green, red, little-endian
    Rgb24,        // blue, green, red
};

struct CaptureFormat {
    CaptureLayout layout;
    int width;
    int height;
    int16_t sizeCode;
};

// The converter's table; `quick` decides the byte counts two formats share.
std::optional<CaptureFormat> captureFormatOf(size_t bytes, bool quick);

// Whether a driver name marks a Quick driver (its first five characters).
constexpr bool isQuickDriverName(std::string_view name)
{
    return name.starts_with("Quick");
}

// The conversions into grey samples or 24-bit pixels; `out` holds at least
// 2, 1 and 3/2 bytes per captured byte respectively.
void unpackGrey4(std::span<const uint8_t> captured, uint8_t* out);
void convertGrey6(std::span<const uint8_t> captured, uint8_t* out);
void expandRgb16(std::span<const uint8_t> captured, uint8_t* out);

// Converts a captured buffer into the latest-frame buffer and returns the
// latest frame's length, 0 for a byte count the table does not know. With the
// code-on-capture flag (and for YUV9 always) the length is the coded one and
// the coding itself waits for codeLatestFrame.
int32_t convertCapturedFrame(std::span<const uint8_t> frame);

// Codes the latest frame if its coding still waits; every reader of the
// latest-frame buffer calls it first.
void codeLatestFrame();

// The frame callback: converts a non-empty frame, stores the latest-frame
// length and advances the frame counter (0..4096, then 0). Answers 1.
int32_t onFrameCaptured(std::span<const uint8_t> frame);

}  // namespace zorbi::engine
