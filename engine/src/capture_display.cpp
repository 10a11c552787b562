// Captured buffers as 24-bit pictures for the capture window.
#include "capture_display.h"

#include "codec_tables.h"
#include "frame_converter.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace zorbi::engine {

namespace {

// Grey samples 0..15 spread over the full byte range.
void greySamplesToPicture(const uint8_t* samples, Picture24& picture)
{
    const size_t pixels = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height);
    for (size_t i = 0; i < pixels; ++i) {
        const auto level = static_cast<uint8_t>(std::min<unsigned>(samples[i], 15) * 17);
        std::memset(&picture.bytes[3 * i], level, 3);
    }
}

uint8_t clampToByte(int32_t fixed)  // 16.16 fixed point
{
    return static_cast<uint8_t>(std::clamp(fixed >> 16, 0, 255));
}

// The planes are top row first; the picture is bottom-up. The chroma planes
// are used as the codec uses them: the first (V) goes into p2, the second (U)
// into p0.
void yuv9ToPicture(std::span<const uint8_t> frame, Picture24& picture)
{
    using namespace codec;
    const int w = picture.width;
    const int h = picture.height;
    const uint8_t* luma = frame.data();
    const uint8_t* first = luma + w * h;
    const uint8_t* second = first + (w / 4) * (h / 4);
    for (int row = 0; row < h; ++row) {
        uint8_t* out = &picture.bytes[static_cast<size_t>(3 * w * (h - 1 - row))];
        for (int col = 0; col < w; ++col) {
            const int chroma = (row / 4) * (w / 4) + col / 4;
            const uint8_t a = first[chroma];
            const uint8_t b = second[chroma];
            const int32_t y = kLumaScale[luma[row * w + col]];
            *out++ = clampToByte(y + kSecondChromaIntoP0[b]);
            *out++ = clampToByte(y + kSecondChromaIntoP1[b] + kFirstChromaIntoP1[a]);
            *out++ = clampToByte(y + kFirstChromaIntoP2[a]);
        }
    }
}

}  // namespace

std::optional<PictureView> displayPictureOf(std::span<const uint8_t> frame, bool quick, Picture24& picture)
{
    const auto format = captureFormatOf(frame.size(), quick);
    if (!format)
        return std::nullopt;
    const size_t pixels = static_cast<size_t>(format->width) * static_cast<size_t>(format->height);
    // Shown where it lies: a copy per frame would only cost.
    if (format->layout == CaptureLayout::Rgb24 && frame.size() >= 3 * pixels)
        return PictureView{frame.data(), format->width, format->height};
    picture.resize(format->width, format->height);
    std::vector<uint8_t> samples;
    switch (format->layout) {
    case CaptureLayout::Rgb24:
        std::memcpy(picture.bytes.data(), frame.data(), std::min(frame.size(), picture.bytes.size()));
        break;
    case CaptureLayout::Rgb16:
        expandRgb16(frame, picture.bytes.data());
        break;
    case CaptureLayout::Yuv9:
        yuv9ToPicture(frame, picture);
        break;
    case CaptureLayout::GreySamples:
        greySamplesToPicture(frame.data(), picture);
        break;
    case CaptureLayout::Grey4:
        samples.resize(pixels);
        unpackGrey4(frame, samples.data());
        greySamplesToPicture(samples.data(), picture);
        break;
    case CaptureLayout::Grey6:
        samples.resize(pixels);
        convertGrey6(frame, samples.data());
        greySamplesToPicture(samples.data(), picture);
        break;
    }
    return PictureView{picture.bytes.data(), picture.width, picture.height};
}

}  // namespace zorbi::engine
