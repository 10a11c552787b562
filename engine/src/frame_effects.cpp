// Operations on bottom-up 24-bit pictures in memory: caption, vertical flip,
// 2x enlargement, and the size at which received pictures are drawn.
#include "caption_font.h"
#include "engine_state.h"
#include "zrbeng21.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <utility>

namespace zorbi::engine {
namespace {

constexpr int kRasterWidth = 160;
constexpr int kRasterHeight = 50;
constexpr uint8_t kRasterWhite = 0xFF;  // every byte of a white raster pixel

// The caption raster: black, with opaque white character cells whose
// strokes stay black. One byte per pixel; white and black are the same in
// all three colour bytes.
using CaptionRaster = std::array<uint8_t, kRasterWidth * kRasterHeight>;

void drawText(CaptionRaster& raster, int x, int y, std::span<const char> text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const int cellX = x + static_cast<int>(i) * caption::kCellWidth;
        if (cellX >= kRasterWidth)
            break;  // the rest of the text falls outside the raster
        for (int row = 0; row < caption::kCellHeight; ++row) {
            const int ry = y + row;
            if (ry < 0 || ry >= kRasterHeight)
                continue;
            for (int column = 0; column < caption::kCellWidth; ++column) {
                const int rx = cellX + column;
                if (rx < 0 || rx >= kRasterWidth)
                    continue;
                raster[static_cast<size_t>(ry) * kRasterWidth + rx] =
                    caption::isStroke(text[i], column, row) ? 0 : kRasterWhite;
            }
        }
    }
}

}  // namespace
}  // namespace zorbi::engine

extern "C" {

ZORB_API int32_t ZORBSetDibSize(int16_t w, int16_t h)
{
    auto& s = zorbi::engine::engine();
    s.displayWidth = w;
    s.displayHeight = h;
    return 0;
}

ZORB_API int32_t ZORBSetText(uint8_t* picture, int16_t w, int16_t h, void*, int16_t x, int16_t y, const char* text,
                             int16_t length)
{
    if (!picture || w <= 0 || h <= 0)
        return 0;
    zorbi::engine::CaptionRaster raster{};  // black
    if (text && length > 0)
        zorbi::engine::drawText(raster, x, y, {text, static_cast<size_t>(length)});

    // The raster's top row lands on the picture's top row as displayed,
    // which is the last row in memory.
    const int rows = std::min<int>(h, zorbi::engine::kRasterHeight);
    const int columns = std::min<int>(w, zorbi::engine::kRasterWidth);
    const size_t stride = static_cast<size_t>(3) * w;
    for (int ry = 0; ry < rows; ++ry) {
        uint8_t* px = picture + stride * static_cast<size_t>(h - 1 - ry);
        const uint8_t* line = &raster[static_cast<size_t>(ry) * zorbi::engine::kRasterWidth];
        for (int rx = 0; rx < columns; ++rx, px += 3) {
            px[0] |= line[rx];
            px[1] |= line[rx];
            px[2] |= line[rx];
        }
    }
    return h;  // every picture row went through the caption surface
}

ZORB_API int32_t ZORBInvertFrame(uint8_t* picture, int16_t w, int16_t h)
{
    if (!picture || w <= 0 || h <= 0)
        return 0;
    const size_t stride = static_cast<size_t>(3) * w;
    for (int k = 0; k < h / 2; ++k) {
        uint8_t* a = picture + stride * static_cast<size_t>(k);
        uint8_t* b = picture + stride * static_cast<size_t>(h - 1 - k);
        for (size_t i = 0; i < stride; i += 3) {
            const uint8_t a0 = a[i], a1 = a[i + 1], a2 = a[i + 2];
            a[i] = b[i + 2];
            a[i + 1] = b[i + 1];
            a[i + 2] = b[i];
            b[i] = a2;
            b[i + 1] = a1;
            b[i + 2] = a0;
        }
    }
    // An odd height leaves a middle row in place; its pixels change byte
    // order all the same, so the whole result is in the other order.
    if (h % 2 == 1) {
        uint8_t* middle = picture + stride * static_cast<size_t>(h / 2);
        for (size_t i = 0; i < stride; i += 3)
            std::swap(middle[i], middle[i + 2]);
    }
    return 0;
}

ZORB_API int32_t ZORB2xFrame(const uint8_t* src, int16_t w, int16_t h, uint8_t* dst)
{
    if (!src || !dst || w <= 0 || h <= 0)
        return 0;
    const size_t srcStride = static_cast<size_t>(3) * w;
    const size_t dstStride = 2 * srcStride;
    auto half = [](uint8_t a, uint8_t b) { return static_cast<uint8_t>((a >> 1) + (b >> 1)); };

    for (int r = 0; r < h; ++r) {
        const uint8_t* s = src + srcStride * static_cast<size_t>(r);
        const uint8_t* below = r + 1 < h ? s + srcStride : nullptr;  // next row in memory
        uint8_t* even = dst + dstStride * static_cast<size_t>(2 * r);
        uint8_t* odd = even + dstStride;
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = s + 3 * x;
            uint8_t* e = even + 6 * x;
            uint8_t* o = odd + 6 * x;
            const bool lastColumn = x + 1 == w;
            for (int c = 0; c < 3; ++c) {
                e[c] = p[c];
                e[3 + c] = lastColumn ? p[c] : half(p[c], p[3 + c]);
                if (below) {
                    o[c] = half(p[c], below[3 * x + c]);
                    o[3 + c] = lastColumn ? o[c] : half(p[c], below[3 * x + 3 + c]);
                }
            }
        }
        if (!below)  // the last destination row repeats the one above it
            std::memcpy(odd, even, dstStride);
    }
    return 4 * w * h;
}

}  // extern "C"
