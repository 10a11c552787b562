// The built-in test picture: colour bars, a moving square and the frame
// number, about 15 frames a second, in any format the frame converter reads.
#include "capture_driver.h"

#include "codec_tables.h"
#include "frame_converter.h"
#include "zoom_pan.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

namespace zorbi::engine {

namespace {

// Turns an option string into a driver that draws its own frames. openPatternDriver parses the
// options and builds a PatternDriver, or returns null when they do not parse. On takeFrame the
// pacer decides whether a frame is due and gives its number; renderPattern draws that frame
// through Canvas into a 24-bit picture, zoom and pan are applied, and handOn swaps or encodes the
// result into the caller's buffer. The drawing depends on the frame number and the size alone, and
// the encoders repack what is already there.
enum class PatternFormat { Rgb24, Rgb16, Grey8, Grey4, Yuv9 };

// These defaults are what an empty option string gives. Parsing overwrites them piece by piece, so
// ":320x240" changes the size and keeps rgb24.
struct PatternOptions {
    int width = 160;
    int height = 120;
    PatternFormat format = PatternFormat::Rgb24;
};

// The drawing and packing code leans on these two sizes: both widths divide by 8 for the bars,
// both sides by 4 for the chroma blocks, and both heights by 60 for the counter's dots. A new size
// has to keep that or the arithmetic below must change.
bool isPatternSize(int width, int height)
{
    return (width == 160 && height == 120) || (width == 320 && height == 240);
}

std::optional<PatternFormat> patternFormatNamed(std::string_view name)
{
    if (name == "rgb24")
        return PatternFormat::Rgb24;
    if (name == "rgb16")
        return PatternFormat::Rgb16;
    if (name == "grey8")
        return PatternFormat::Grey8;
    if (name == "grey4")
        return PatternFormat::Grey4;
    if (name == "yuv9")
        return PatternFormat::Yuv9;
    return std::nullopt;
}

// Succeeds only when the whole text is one number: "160" passes, while "", "160 " and "160x" fail
// because nothing was read or characters are left over.
bool parseNumber(std::string_view text, int& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size();
}

// `options` is what follows "pattern": empty, ":WxH" or ":WxH:FORMAT".
std::optional<PatternOptions> parsePatternOptions(std::string_view options)
{
    PatternOptions parsed;
    if (options.empty())
        return parsed;
    if (options.front() != ':')
        return std::nullopt;
    options.remove_prefix(1);
    const auto colon = options.find(':');
    // Without a second colon the position is npos, and substr then takes all that remains as the
    // size.
    const std::string_view size = options.substr(0, colon);
    const auto x = size.find('x');
    if (x == std::string_view::npos || !parseNumber(size.substr(0, x), parsed.width)
        || !parseNumber(size.substr(x + 1), parsed.height) || !isPatternSize(parsed.width, parsed.height))
        return std::nullopt;
    if (colon != std::string_view::npos) {
        // A second colon demands a known name after it, so ":160x120:" is refused rather than read
        // as rgb24.
        const auto format = patternFormatNamed(options.substr(colon + 1));
        if (!format)
            return std::nullopt;
        parsed.format = *format;
    }
    return parsed;
}

// Blue comes first, the byte order in which Canvas writes a pixel and the encoders read it.
struct Colour {
    uint8_t blue, green, red;
};

// From left to right: white, yellow, cyan, green, magenta, red, blue, black, each written blue
// first.
constexpr std::array<Colour, 8> kBars = {{
    {255, 255, 255},
    {0, 255, 255},
    {255, 255, 0},
    {0, 255, 0},
    {255, 0, 255},
    {0, 0, 255},
    {255, 0, 0},
    {0, 0, 0},
}};
constexpr Colour kBand{48, 48, 48};
constexpr Colour kSquare{255, 255, 255};
constexpr Colour kDigitInk{0, 255, 255};
constexpr Colour kDigitPaper{0, 0, 0};

// Digits 0..9 in a 3 x 5 cell, one row per entry, bit 2 the leftmost column.
constexpr std::array<std::array<uint8_t, 5>, 10> kDigits = {{
    {7, 5, 5, 5, 7},
    {2, 6, 2, 2, 7},
    {7, 1, 7, 4, 7},
    {7, 1, 7, 1, 7},
    {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7},
    {7, 4, 7, 5, 7},
    {7, 1, 1, 1, 1},
    {7, 5, 7, 5, 7},
    {7, 5, 7, 1, 7},
}};
constexpr int kCounterDigits = 5;

// Draws into a bottom-up picture with top-down coordinates.
class Canvas {
public:
    explicit Canvas(Picture24& picture) : picture_(picture) {}

    void fill(int x, int y, int w, int h, Colour c)
    {
        // The rectangle is cut to the picture before any pointer is formed. One that lies wholly
        // outside, or has no width or height, ends with x0 >= x1 or y0 >= y1 and draws nothing.
        const int x0 = std::max(x, 0), x1 = std::min(x + w, picture_.width);
        const int y0 = std::max(y, 0), y1 = std::min(y + h, picture_.height);
        if (x0 >= x1 || y0 >= y1)
            return;
        // The first row pixel by pixel, the others copied from it.
        const uint8_t* first = rowAt(y0, x0);
        for (uint8_t *p = rowAt(y0, x0), *end = p + 3 * (x1 - x0); p != end;) {
            *p++ = c.blue;
            *p++ = c.green;
            *p++ = c.red;
        }
        for (int row = y0 + 1; row < y1; ++row)
            std::memcpy(rowAt(row, x0), first, static_cast<size_t>(3 * (x1 - x0)));
    }

private:
    uint8_t* rowAt(int row, int x)
    {
        // Row 0 is the top for callers but the last row in memory. At 160 x 120, row 0 starts at
        // byte 3 * 160 * 119 = 57120 and row 119 at byte 0.
        return &picture_.bytes[static_cast<size_t>(3 * (picture_.width * (picture_.height - 1 - row) + x))];
    }

    Picture24& picture_;
};

void renderPattern(uint64_t number, Picture24& picture)
{
    Canvas canvas(picture);
    const int w = picture.width, h = picture.height;
    const int barsHeight = h * 2 / 3;
    // Each width is the difference of two rounded edges, so neighbouring bars meet without a gap
    // and the last one ends exactly at w. At width 160 each bar is 20 pixels wide.
    for (int bar = 0; bar < 8; ++bar)
        canvas.fill(bar * w / 8, 0, (bar + 1) * w / 8 - bar * w / 8, barsHeight, kBars[static_cast<size_t>(bar)]);
    canvas.fill(0, barsHeight, w, h - barsHeight, kBand);

    // The square runs to and fro across the band, 4 pixels a frame.
    const int side = h / 5;
    const int travel = w - side;
    // A position in a there-and-back cycle of 2 * travel pixels; its second half is mirrored
    // below. At 160 x 120 the side is 24 and travel 136, so frame 34 stands at the right edge
    // (136) and frame 35, at 140, is folded back to 132.
    int x = static_cast<int>((number * 4) % static_cast<uint64_t>(2 * travel));
    if (x > travel)
        x = 2 * travel - x;
    canvas.fill(x, barsHeight + (h - barsHeight - side) / 2, side, side, kSquare);

    const int dot = h / 60;  // 2 pixels at 120 lines, 4 at 240
    const int cell = 4 * dot;
    // The counter sits in the bottom right corner, drawn after the square so that it stays
    // readable when the two overlap. At 160 x 120 a dot is 2, a cell 8, left 118 and top 106.
    const int left = w - kCounterDigits * cell - dot, top = h - 7 * dot;
    canvas.fill(left - dot, top - dot, kCounterDigits * cell + dot, 7 * dot, kDigitPaper);
    uint64_t rest = number;
    // Digits are taken from the low end and so drawn right to left. The counter has leading zeros
    // and shows the number modulo 100000: frame 42 reads 00042, frame 100000 reads 00000.
    for (int d = kCounterDigits - 1; d >= 0; --d, rest /= 10) {
        const auto& glyph = kDigits[rest % 10];
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < 3; ++col)
                if (glyph[static_cast<size_t>(row)] & (4 >> col))
                    canvas.fill(left + d * cell + col * dot, top + row * dot, dot, dot, kDigitInk);
    }
}

// Luma as the colour coder computes it (0..219), spread to 0..255.
int brightnessOf(const uint8_t* p)
{
    using namespace codec;
    // The tables are indexed by blue, green and red in that order, and their sum is fixed point
    // with 16 fraction bits.
    const int32_t luma = (kLumaP0[p[0]] + kLumaP1[p[1]] + kLumaP2[p[2]]) >> 16;
    return std::min(255, luma * 255 / 219);
}

// Grey sample 0..15 in the form a 6-bit Quick driver sends (63 is black).
uint8_t quickGrey6(int sample)
{
    // The scale runs backwards in steps of four: sample 15 becomes 0 and sample 0 becomes 60.
    return static_cast<uint8_t>(4 * (15 - sample));
}

// Grey sample 0..15 as the nibble that the 4-bit grey map turns back into it.
uint8_t grey4Nibble(int sample)
{
    // Sample 15 becomes 1, sample 1 becomes 15, and the modulo keeps sample 0 at 0 instead of 16,
    // which would not fit a nibble. Applying the same formula again gives the sample back.
    return static_cast<uint8_t>((16 - sample) % 16);
}

void encodeRgb16(const Picture24& picture, std::vector<uint8_t>& frame)
{
    frame.resize(picture.bytes.size() / 3 * 2);
    uint8_t* out = frame.data();
    for (size_t i = 0; i < picture.bytes.size(); i += 3) {
        // Five bits a colour with blue lowest and the top bit clear, stored low byte first. White
        // gives 0x7FFF, written as FF 7F; pure red gives 0x7C00, written as 00 7C. Rows stay
        // bottom-up.
        const unsigned w =
            (picture.bytes[i] >> 3) | ((picture.bytes[i + 1] >> 3) << 5) | ((picture.bytes[i + 2] >> 3) << 10);
        *out++ = static_cast<uint8_t>(w & 0xFF);
        *out++ = static_cast<uint8_t>(w >> 8);
    }
}

void encodeGrey8(const Picture24& picture, bool quick, std::vector<uint8_t>& frame)
{
    frame.resize(picture.bytes.size() / 3);
    for (size_t i = 0; i < frame.size(); ++i) {
        const int sample = brightnessOf(&picture.bytes[3 * i]) >> 4;
        frame[i] = quick ? quickGrey6(sample) : static_cast<uint8_t>(sample);
    }
}

void encodeGrey4(const Picture24& picture, std::vector<uint8_t>& frame)
{
    // Six picture bytes are two pixels and make one byte, the left pixel in the high nibble. Both
    // widths are even, so no pair spans two rows; 160 x 120 takes 9600 bytes.
    frame.resize(picture.bytes.size() / 6);
    for (size_t i = 0; i < frame.size(); ++i) {
        const int high = brightnessOf(&picture.bytes[6 * i]) >> 4;
        const int low = brightnessOf(&picture.bytes[6 * i + 3]) >> 4;
        frame[i] = static_cast<uint8_t>((grey4Nibble(high) << 4) | grey4Nibble(low));
    }
}

// Planes top row first: luma as the colour coder computes it, then the
// first and second chroma of each 4 x 4 block from its mean colour.
void encodeYuv9(const Picture24& picture, std::vector<uint8_t>& frame)
{
    using namespace codec;
    const int w = picture.width, h = picture.height;
    const int chromaBytes = (w / 4) * (h / 4);
    // At 160 x 120 this is 19200 luma bytes and twice 40 * 30 = 1200 chroma bytes, 21600 in all,
    // or 9 bits a pixel as format() reports.
    frame.resize(static_cast<size_t>(w * h + 2 * chromaBytes));
    uint8_t* luma = frame.data();
    uint8_t* first = luma + w * h;
    uint8_t* second = first + chromaBytes;
    const auto pixel = [&](int row, int col) {  // row counted from the top
        return &picture.bytes[static_cast<size_t>(3 * (w * (h - 1 - row) + col))];
    };
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) {
            const uint8_t* p = pixel(row, col);
            luma[row * w + col] = static_cast<uint8_t>((kLumaP0[p[0]] + kLumaP1[p[1]] + kLumaP2[p[2]]) >> 16);
        }
    for (int by = 0; by < h / 4; ++by)
        for (int bx = 0; bx < w / 4; ++bx) {
            std::array<int, 3> sum{};
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    for (size_t k = 0; k < 3; ++k)
                        sum[k] += pixel(4 * by + r, 4 * bx + c)[k];
            // The coder's chroma weights are halved for a sum of two pixels.
            const auto mean2 = [&](size_t k) { return static_cast<uint8_t>(sum[k] / 16); };
            // The mean colour stands for one pixel, so the halved weights are doubled here. The
            // shift drops the fraction, and adding 128 moves the signed result into the range of a
            // byte.
            const int32_t a = 2 * (kFirstChromaP0[mean2(0)] + kFirstChromaP1[mean2(1)] + kFirstChromaP2[mean2(2)]);
            const int32_t b = 2 * (kSecondChromaP0[mean2(0)] + kSecondChromaP1[mean2(1)] + kSecondChromaP2[mean2(2)]);
            first[by * (w / 4) + bx] = static_cast<uint8_t>((a >> 16) + 128);
            second[by * (w / 4) + bx] = static_cast<uint8_t>((b >> 16) + 128);
        }
}

// Keeps the chosen size and format, the pacer and one drawing buffer that is reused between
// frames.
class PatternDriver final : public CaptureDriver {
public:
    explicit PatternDriver(const PatternOptions& options)
        : CaptureDriver("Zorbi Test Pattern"),
          options_(options),
          pacer_(kPolledFramePeriod)
    {
    }

    VideoFormat format() const override
    {
        VideoFormat f{options_.width, options_.height, 24, 0};
        switch (options_.format) {
        case PatternFormat::Rgb24:
            break;
        case PatternFormat::Rgb16:
            f.bitCount = 16;
            break;
        case PatternFormat::Grey8:
            f.bitCount = 8;
            break;
        case PatternFormat::Grey4:
            f.bitCount = 4;
            break;
        case PatternFormat::Yuv9:
            f.bitCount = 9;
            f.compression = kFourCcYvu9;
            break;
        }
        return f;
    }

    bool setSize(int width, int height) override
    {
        if (!isPatternSize(width, height))
            return false;
        // The new size is used from the next takeFrame, which sizes the picture before it draws.
        options_.width = width;
        options_.height = height;
        return true;
    }

    bool takeFrame(std::vector<uint8_t>& frame) override
    {
        const auto number = pacer_.next();
        if (!number)
            return false;
        // Needed on every frame, not just after setSize: in rgb24 handOn leaves the caller's old
        // buffer here, and that may have another length.
        picture_.resize(options_.width, options_.height);
        renderPattern(*number, picture_);
        // Every test picture passes here, finished, before it is handed on.
        applyZoomPan(picture_);
        handOn(frame);
        return true;
    }

private:
    void handOn(std::vector<uint8_t>& frame)
    {
        switch (options_.format) {
        case PatternFormat::Rgb24:
            // Handed over whole; the next picture is drawn into what the
            // caller gave back (every byte of it is drawn anew).
            frame.swap(picture_.bytes);
            break;
        case PatternFormat::Rgb16:
            encodeRgb16(picture_, frame);
            break;
        case PatternFormat::Grey8:
            // The name is looked at for each frame, so a rename after opening decides which grey
            // scale is sent.
            encodeGrey8(picture_, isQuickDriverName(name()), frame);
            break;
        case PatternFormat::Grey4:
            encodeGrey4(picture_, frame);
            break;
        case PatternFormat::Yuv9:
            encodeYuv9(picture_, frame);
            break;
        }
    }

    PatternOptions options_;
    FramePacer pacer_;
    Picture24 picture_;
};

}  // namespace

std::unique_ptr<CaptureDriver> openPatternDriver(std::string_view options)
{
    const auto parsed = parsePatternOptions(options);
    if (!parsed)
        return nullptr;
    return std::make_unique<PatternDriver>(*parsed);
}

}  // namespace zorbi::engine
