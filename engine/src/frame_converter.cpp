// The frame callback and the frame converter.
#include "frame_converter.h"

#include "codec.h"
#include "engine_state.h"
#include "frame_format.h"

#include <algorithm>
#include <cstring>

namespace zorbi::engine {

namespace {

// Recognises a captured frame by its byte count, converts it where needed, and either leaves it
// uncoded in the latest-frame buffer or keeps it as input for the coder. onFrameCaptured drives
// this through convertCapturedFrame and records the resulting length; codeLatestFrame does the
// postponed coding and has to run before the buffer is read as a coded frame. Until then the
// recorded length already describes the coded frame, while the buffer still holds something else.
// The functions share the engine state and take no lock here.
constexpr int16_t kFrameCounterLimit = 4096;

// Keeps the coder's input for codeLatestFrame and returns the length the
// coded frame will have, fixed by its type and size code.
int32_t deferCoding(std::span<const uint8_t> source, int16_t sizeCode, int16_t type, bool planar)
{
    const auto size = frameSizeOf(sizeCode);
    if (!size)
        return 0;
    UncodedCapture& u = engine().uncoded;
    // A copy is kept because staging is overwritten by later captures, and coding may happen long
    // after this call.
    u.source.assign(source.begin(), source.end());
    u.planar = planar;
    u.sizeCode = sizeCode;
    u.type = type;
    u.waiting = true;
    return type == kColourFrame ? size->colourFrameBytes() : size->greyFrameBytes();
}

}  // namespace

// Three lengths are ambiguous, and `quick` decides them: 38400 bytes are 320 x 240 at two pixels
// per byte, or 160 x 120 at two bytes per pixel.
std::optional<CaptureFormat> captureFormatOf(size_t bytes, bool quick)
{
    using enum CaptureLayout;
    switch (bytes) {
    case 9600:
        return CaptureFormat{Grey4, 160, 120, 2};
    case 19200:
        return CaptureFormat{quick ? Grey6 : GreySamples, 160, 120, 2};
    case 21600:
        return CaptureFormat{Yuv9, 160, 120, 2};
    case 38400:
        return quick ? CaptureFormat{Grey4, 320, 240, 5} : CaptureFormat{Rgb16, 160, 120, 2};
    case 57600:
        return CaptureFormat{Rgb24, 160, 120, 2};
    case 76800:
        return CaptureFormat{quick ? Grey6 : GreySamples, 320, 240, 5};
    case 86400:
        return CaptureFormat{Yuv9, 320, 240, 5};
    case 153600:
        return CaptureFormat{Rgb16, 320, 240, 5};
    case 230400:
        return CaptureFormat{Rgb24, 320, 240, 5};
    default:
        return std::nullopt;
    }
}

// Writes two bytes per captured byte, high nibble first: 0x3A becomes kGrey4Map[3], then
// kGrey4Map[10].
void unpackGrey4(std::span<const uint8_t> captured, uint8_t* out)
{
    for (const uint8_t v : captured) {
        *out++ = kGrey4Map[v >> 4];
        *out++ = kGrey4Map[v & 0x0F];
    }
}

void convertGrey6(std::span<const uint8_t> captured, uint8_t* out)
{
    // A 6-bit source never sends 64 or more; such a value is read as the
    // largest 6-bit one rather than past the end of the map.
    for (const uint8_t v : captured)
        *out++ = kGrey6Map[std::min<uint8_t>(v, 63) >> 2];
}

// Each 16-bit word, low byte first, gives three bytes starting with its lowest five bits; the top
// bit is dropped. 0x7C1F becomes 248, 0, 248.
void expandRgb16(std::span<const uint8_t> captured, uint8_t* out)
{
    for (size_t i = 0; i + 1 < captured.size(); i += 2) {
        const unsigned w = captured[i] | (captured[i + 1] << 8);
        *out++ = static_cast<uint8_t>((w & 0x1F) << 3);
        *out++ = static_cast<uint8_t>(((w >> 5) & 0x1F) << 3);
        *out++ = static_cast<uint8_t>(((w >> 10) & 0x1F) << 3);
    }
}

int32_t convertCapturedFrame(std::span<const uint8_t> frame)
{
    auto& s = engine();
    s.uncoded.waiting = false;  // the frame it belonged to is replaced
    const auto format = captureFormatOf(frame.size(), s.quickDriver != 0);
    if (!format || !s.latestFrame || !s.staging)
        return 0;
    uint8_t* latest = s.latestFrame.get();
    const int16_t sizeCode = format->sizeCode;
    const auto bytes = static_cast<int32_t>(frame.size());

    switch (format->layout) {
    // This layout is kept for coding even when codeOnCapture is 0; the others are then left
    // uncoded.
    case CaptureLayout::Yuv9:
        s.compressionType = kColourFrame;
        s.latestSizeCode = sizeCode;
        return deferCoding(frame, sizeCode, s.compressionType, true);
    case CaptureLayout::Rgb24:
        s.compressionType = kColourFrame;
        s.latestSizeCode = sizeCode;
        if (s.codeOnCapture == 0) {
            std::memcpy(latest, frame.data(), frame.size());
            return bytes;
        }
        return deferCoding(frame, sizeCode, s.compressionType, false);
    default:
        break;
    }

    int32_t n = 0;
    switch (format->layout) {
    case CaptureLayout::Grey4:
        unpackGrey4(frame, latest);
        n = 2 * bytes;
        s.compressionType = kGreyFrame;
        break;
    case CaptureLayout::Grey6:
        convertGrey6(frame, latest);
        n = bytes;
        s.compressionType = kGreyFrame;
        break;
    case CaptureLayout::GreySamples:
        std::memcpy(latest, frame.data(), frame.size());
        n = bytes;
        s.compressionType = kGreyFrame;
        break;
    case CaptureLayout::Rgb16:
        expandRgb16(frame, latest);
        // The largest case, 153600 bytes, expands to 230400, which exactly fills the latest-frame
        // and staging buffers.
        n = bytes * 3 / 2;
        s.compressionType = kColourFrame;
        break;
    default:
        return 0;
    }
    std::memcpy(s.staging.get(), latest, static_cast<size_t>(n));
    s.latestSizeCode = sizeCode;
    if (s.codeOnCapture == 0)
        return n;
    return deferCoding({s.staging.get(), static_cast<size_t>(n)}, sizeCode, s.compressionType, false);
}

void codeLatestFrame()
{
    auto& s = engine();
    UncodedCapture& u = s.uncoded;
    if (!u.waiting || !s.latestFrame)
        return;
    // Cleared first so that a second read does not code the same capture again. Size code and type
    // come from the stored capture, so they match its arrival.
    u.waiting = false;
    uint8_t* latest = s.latestFrame.get();
    if (u.planar)
        codePlanarFrame(u.source.data(), latest, u.sizeCode);
    else
        codeFrame(u.source.data(), latest, u.sizeCode, u.type);
}

// An empty frame changes nothing. One of unknown length sets the latest length to 0 yet still
// advances the counter, and the result is 1 either way.
int32_t onFrameCaptured(std::span<const uint8_t> frame)
{
    if (frame.empty())
        return 1;
    auto& s = engine();
    s.latestFrameLength = convertCapturedFrame(frame);
    // The counter reaches 4096 and the next frame takes it back to 0.
    if (++s.frameCounter > kFrameCounterLimit)
        s.frameCounter = 0;
    return 1;
}

}  // namespace zorbi::engine
