// Zoom and pan: the crop each setting selects, the clamping of the exported
// calls, the scaling of the crop, and their effect on what the test-picture
// driver captures (and their absence from file frames).
#include "zoom_pan.h"
#include "capture_control.h"
#include "zrbeng21.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zorbi::engine::CropRect;
using zorbi::engine::ZoomPan;

constexpr int kWidth = 160;
constexpr int kHeight = 120;

// Used through EXPECT_TRUE: inside EXPECT_EQ the lookup would go to zorbi::engine, the namespace
// of CropRect, and miss this operator.
bool operator==(const CropRect& a, const CropRect& b)
{
    return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}

std::string describe(const CropRect& c)
{
    return std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + std::to_string(c.left) + ","
           + std::to_string(c.top);
}

// ---- Crop geometry ----

TEST(ZoomCrop, SettingsSelectTheseCrops)
{
    // Settings are listed as zoom, pan x, pan y and crops as left, top, width, height. The
    // expected sides fit a division by 4 to the power zoom / 255: 128 halves 160 to 80, 255
    // quarters it to 40.
    struct Case {
        int width, height;
        ZoomPan settings;
        CropRect crop;
    };
    // Pan x counts from the left but pan y from the bottom. With a 40 x 30 crop there are 120
    // columns and 90 rows to move over, so pan 64,192 gives left 120 * 64 / 255 = 30 and top 90 *
    // (255 - 192) / 255 = 22.
    for (const auto& c : {
             Case{160, 120, {0, 128, 128}, {0, 0, 160, 120}},
             Case{160, 120, {0, 0, 255}, {0, 0, 160, 120}},  // nothing to pan over
             Case{160, 120, {20, 128, 128}, {8, 6, 144, 108}}, Case{160, 120, {128, 128, 128}, {40, 30, 80, 60}},
             Case{160, 120, {255, 128, 128}, {60, 45, 40, 30}},
             Case{160, 120, {255, 0, 255}, {0, 0, 40, 30}},     // left, top
             Case{160, 120, {255, 255, 0}, {120, 90, 40, 30}},  // right, bottom
             Case{160, 120, {255, 64, 192}, {30, 22, 40, 30}}, Case{320, 240, {255, 128, 128}, {120, 90, 80, 60}},
             Case{160, 120, {999, -5, 300}, {0, 0, 40, 30}},  // out of range: the nearest end
         }) {
        const auto crop = zorbi::engine::zoomCrop(c.width, c.height, c.settings);
        EXPECT_TRUE(crop == c.crop) << "zoom " << c.settings.zoom << " pan " << c.settings.panX << ","
                                    << c.settings.panY << ": " << describe(crop);
    }
}

TEST(ZoomCrop, EveryZoomStepNarrowsTheCropWhichStaysInside)
{
    // One more than the full width, so that the uncut 160 at zoom 0 passes the strict comparison.
    int previousWidth = kWidth + 1;
    // The last step, 260, lies past the range and counts as 255; its crop must still be narrower
    // than the one for 240.
    for (int zoom = 0; zoom <= 260; zoom += 20) {
        const auto centred = zorbi::engine::zoomCrop(kWidth, kHeight, {zoom, 128, 128});
        EXPECT_LT(centred.width, previousWidth) << "zoom " << zoom;
        if (zoom <= 255)
            previousWidth = centred.width;
        // 255 is 17 steps of 15, so both ends of each pan range are reached, where a crop would
        // first stick out of the picture.
        for (int x = 0; x <= 255; x += 15)
            for (int y = 0; y <= 255; y += 15) {
                const auto c = zorbi::engine::zoomCrop(kWidth, kHeight, {zoom, x, y});
                EXPECT_EQ(c.width, centred.width);
                EXPECT_TRUE(c.left >= 0 && c.top >= 0 && c.left + c.width <= kWidth && c.top + c.height <= kHeight)
                    << "zoom " << zoom << " pan " << x << "," << y << ": " << describe(c);
            }
    }
}

// ---- The exported calls ----

TEST(ZoomPanCalls, ValuesAreClampedAndEveryCallAnswersZero)
{
    constexpr int16_t kMin = std::numeric_limits<int16_t>::min(), kMax = std::numeric_limits<int16_t>::max();
    struct Case {
        int16_t given;
        int expected;
    };
    // Both limits are approached from each side: -1 and 0 give 0, 255 and 256 give 255, and the
    // int16_t extremes must not wrap on the way.
    const Case cases[] = {{kMin, 0},  {-20, 0},   {-1, 0},    {0, 0},     {20, 20},
                          {128, 128}, {255, 255}, {256, 255}, {kMax, 255}};
    for (const auto& c : cases) {
        EXPECT_EQ(ZORBDoLocalZoom(c.given), 0);
        EXPECT_EQ(zorbi::engine::currentZoomPan().zoom, c.expected) << "zoom " << c.given;
    }
    for (const auto& c : cases) {
        // 77 is none of the expected values, so exchanged axes cannot go unnoticed.
        const int16_t other = 77;
        EXPECT_EQ(ZORBDoLocalPan(c.given, other), 0);
        EXPECT_EQ(zorbi::engine::currentZoomPan().panX, c.expected) << "pan x " << c.given;
        EXPECT_EQ(zorbi::engine::currentZoomPan().panY, other);
        EXPECT_EQ(ZORBDoLocalPan(other, c.given), 0);
        EXPECT_EQ(zorbi::engine::currentZoomPan().panX, other);
        EXPECT_EQ(zorbi::engine::currentZoomPan().panY, c.expected) << "pan y " << c.given;
    }
    // Still the value from the last zoom call, kMax held at 255.
    EXPECT_EQ(zorbi::engine::currentZoomPan().zoom, 255);  // panning leaves the zoom alone

    // The settings belong to the process, not to a window, and this call puts them back to no zoom
    // and centred pan. The capture tests rely on that in SetUp and TearDown.
    EXPECT_EQ(ZORBInitVideum(), 0);
    const auto reset = zorbi::engine::currentZoomPan();
    EXPECT_EQ(reset.zoom, 0);
    EXPECT_EQ(reset.panX, 128);
    EXPECT_EQ(reset.panY, 128);
}

// ---- Scaling the crop ----

// Blue rises 2 per column from the left, green 2 per row from the top.
zorbi::engine::Picture24 rampPicture(int width, int height)
{
    zorbi::engine::Picture24 picture;
    picture.resize(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Rows are stored bottom-up: the top row, y = 0, goes into the last stored row, height
            // - 1.
            uint8_t* p = &picture.bytes[static_cast<size_t>(3 * (width * (height - 1 - y) + x))];
            // Stays a true ramp up to 128 columns, where the last value is 254; in a wider picture
            // column 128 starts again at 0. That does no harm in the tests that only compare bytes
            // for equality.
            p[0] = static_cast<uint8_t>(2 * x);
            p[1] = static_cast<uint8_t>(2 * y);
            p[2] = 99;
        }
    return picture;
}

TEST(ZoomPicture, CropIsScaledUpRightWayRound)
{
    // The widest picture whose ramp does not wrap, which the comparison with computed values
    // needs.
    constexpr int w = 128, h = 96;
    for (const ZoomPan settings :
         {ZoomPan{255, 128, 128}, ZoomPan{255, 0, 255}, ZoomPan{255, 255, 0}, ZoomPan{100, 200, 60}}) {
        auto picture = rampPicture(w, h);
        zorbi::engine::zoomPicture(picture, settings);
        ASSERT_EQ(picture.bytes.size(), static_cast<size_t>(3 * w * h));
        const auto crop = zorbi::engine::zoomCrop(w, h, settings);
        // Without a real crop the comparison below would pass on an untouched picture.
        ASSERT_LT(crop.width, w);
        // Each output pixel shows the ramp at its centre mapped into the
        // crop, held at the crop's edge pixels.
        const auto expected = [](int out, int size, int first, int cropSize) {
            // Pixel centres are mapped, hence the two halves. For a crop of 32 columns from 48
            // enlarged to 128, output column 0 falls on 48 + 0.5 * 32 / 128 - 0.5 = 47.625, which
            // is held at 48 and so expects 96; column 2 falls on 48.125 and expects 96.25.
            const double source = first + (out + 0.5) * cropSize / size - 0.5;
            return 2 * std::clamp(source, double(first), double(first + cropSize - 1));
        };
        double worst = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = &picture.bytes[static_cast<size_t>(3 * (w * (h - 1 - y) + x))];
                worst = std::max({worst, std::abs(p[0] - expected(x, w, crop.left, crop.width)),
                                  std::abs(p[1] - expected(y, h, crop.top, crop.height)), std::abs(p[2] - 99.0)});
            }
        // Leaves room for rounding to whole bytes. One source column is worth 2, so a crop shifted
        // by a single column already fails.
        EXPECT_LE(worst, 1.5) << "zoom " << settings.zoom << " pan " << settings.panX << "," << settings.panY;
    }
}

TEST(ZoomPicture, WholePictureCropChangesNothing)
{
    const auto original = rampPicture(kWidth, kHeight);
    // -40 counts as zoom 0, and with the whole picture selected the pan has nothing to move over,
    // so the bytes must come back identical.
    for (const ZoomPan settings : {ZoomPan{0, 128, 128}, ZoomPan{0, 0, 0}, ZoomPan{-40, 255, 255}}) {
        auto picture = original;
        zorbi::engine::zoomPicture(picture, settings);
        EXPECT_EQ(picture.bytes, original.bytes);
    }
    // A picture without pixels at full zoom: it must stay empty, with no division by its size and
    // no access to its bytes.
    zorbi::engine::Picture24 empty;
    zorbi::engine::zoomPicture(empty, {255, 128, 128});
    EXPECT_TRUE(empty.bytes.empty());
}

// ---- Through the capture path ----

class ZoomCaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZORBInitialize(0);
        ZORBInitVideum();
        ::unsetenv("ZORBI_VIDEO_DRIVER_NAME");
        ASSERT_EQ(ZorbDCInit(&dc_, 640 * 480), 0);
        folder_ = fs::path(::testing::TempDir()) / ("zorbi-zoom-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
    }

    void TearDown() override
    {
        // The windows were created with a pointer to dc_, so they go before it is released.
        zorbi::engine::destroyCaptureWindows();
        ZorbDCRelease(&dc_);
        ::unsetenv("ZORBI_VIDEO_DRIVER");
        // Zoom and pan outlive the fixture; without this reset the next test would start with the
        // settings of this one.
        ZORBInitVideum();
        fs::remove_all(folder_);
    }

    // Replaces any earlier window by one connected to the chosen driver. The choice travels in an
    // environment variable, so it is set before the window is created and connected.
    void* open(const std::string& choice)
    {
        zorbi::engine::destroyCaptureWindows();
        ::setenv("ZORBI_VIDEO_DRIVER", choice.c_str(), 1);
        void* window = ZORBCreateCaptureWindow(&dc_, 0, 0, 320, 240);
        EXPECT_EQ(ZORBDriverConnect(window, 0), 1) << choice;
        char name[80] = {};
        ZORBDriverGetName(window, name, sizeof name);
        EXPECT_EQ(ZORBInitCapture(0, window), 0);
        return window;
    }

    static std::vector<uint8_t> grab(void* window)
    {
        // Read before the grab, since the wait below recognises the new frame by a changed number.
        const int32_t before = ZORBGetFrameNum();
        EXPECT_EQ(ZORBGrabFrameNoStop(window), 1);
        // Polls for at most two seconds. After a timeout the function still asks for a frame, and
        // the callers' checks on its size or content decide.
        for (auto deadline = std::chrono::steady_clock::now() + 2s;
             ZORBGetFrameNum() == before && std::chrono::steady_clock::now() < deadline;)
            std::this_thread::sleep_for(5ms);
        // 230400 bytes hold 320 x 240 at three bytes per pixel, four times what the 160 x 120 test
        // picture needs.
        std::vector<uint8_t> frame(230400);
        const int32_t length = ZORBGetFrame(frame.data(), static_cast<int32_t>(frame.size()), nullptr, nullptr);
        // A negative length becomes an empty frame instead of a huge resize.
        frame.resize(static_cast<size_t>(std::max(length, 0)));
        return frame;
    }

    // The first frame of a newly connected test picture is always frame 0, so
    // two of them differ only by zoom and pan. Uncoded unless `coded`; coded
    // frames are decoded here.
    std::vector<uint8_t> firstFrame(const std::string& choice, bool coded = false)
    {
        // Chosen before the window is opened, so that the first frame is already delivered in the
        // wanted form.
        ZORBSetCompOnFrame(coded ? 1 : 0);
        auto frame = grab(open(choice));
        zorbi::engine::destroyCaptureWindows();
        if (!coded)
            return frame;
        std::vector<uint8_t> picture(230400);
        int16_t w = 0, h = 0;
        // The size comes from the decoder's result; a failure gives an empty picture, which the
        // callers catch by asserting 57600 bytes.
        const int32_t length = ZORBUnCompressFrame(frame.data(), &w, &h, picture.data());
        picture.resize(static_cast<size_t>(std::max(length, 0)));
        return picture;
    }

    ZorbDC dc_{};
    fs::path folder_;
};

// The crop of a bottom-up kWidth x kHeight picture enlarged back to the whole
// size by repeating pixels: the plainest picture of what a zoom should show.
std::vector<uint8_t> enlargedCrop(const std::vector<uint8_t>& picture, const CropRect& crop)
{
    std::vector<uint8_t> out(picture.size());
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // Integer division repeats pixels: for a crop 40 wide from column 60, output columns 0
            // to 3 all read column 60, column 4 reads 61 and column 159 reads 99. The result stays
            // inside the crop without clamping.
            const int sx = crop.left + x * crop.width / kWidth;
            const int sy = crop.top + y * crop.height / kHeight;
            for (int k = 0; k < 3; ++k)
                out[static_cast<size_t>(3 * (kWidth * (kHeight - 1 - y) + x) + k)] =
                    picture[static_cast<size_t>(3 * (kWidth * (kHeight - 1 - sy) + sx) + k)];
        }
    return out;
}

// Walks the length of `a`, so `b` must not be shorter, and an empty `a` divides by zero. The tests
// assert equal sizes before they get here.
double meanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    double total = 0;
    for (size_t i = 0; i < a.size(); ++i)
        total += std::abs(a[i] - b[i]);
    return total / static_cast<double>(a.size());
}

// The quarter crops a strong zoom can show, the whole picture last.
const std::vector<CropRect> kCandidates = {
    {60, 45, 40, 30}, {0, 0, 40, 30}, {120, 0, 40, 30}, {0, 90, 40, 30}, {120, 90, 40, 30}, {0, 0, 160, 120},
};

// Which of kCandidates, cut from `unzoomed`, `zoomed` is closest to, and how close.
std::pair<size_t, double> closestCrop(const std::vector<uint8_t>& zoomed, const std::vector<uint8_t>& unzoomed)
{
    // Starts with an index no candidate has and a distance above the largest possible mean of 255,
    // so the first candidate always replaces it. On a tie the earlier one stays.
    std::pair<size_t, double> best{kCandidates.size(), 1e9};
    for (size_t i = 0; i < kCandidates.size(); ++i) {
        const double d = meanDifference(zoomed, enlargedCrop(unzoomed, kCandidates[i]));
        if (d < best.second)
            best = {i, d};
    }
    return best;
}

TEST_F(ZoomCaptureTest, ZoomZeroLeavesTheTestPictureAsItIs)
{
    const auto plain = firstFrame("pattern");
    ASSERT_EQ(plain.size(), 57600u);
    // Pan alone must have no effect: at zoom 0 the crop is the whole picture.
    ZORBDoLocalPan(0, 255);
    EXPECT_EQ(firstFrame("pattern"), plain);
    ZORBDoLocalZoom(-100);
    EXPECT_EQ(firstFrame("pattern"), plain);
}

TEST_F(ZoomCaptureTest, StrongZoomShowsTheCentreAndPanMovesIt)
{
    const auto plain = firstFrame("pattern");
    ASSERT_EQ(plain.size(), 57600u);
    struct Case {
        int16_t panX, panY;
        size_t crop;  // index into kCandidates
    };
    ZORBDoLocalZoom(255);
    // Pan y 255 is the top, so {0, 255} expects the top-left crop at index 1 and {0, 0} the
    // bottom-left one at index 3. If the zoom did nothing, index 5, the whole picture, would win.
    for (const auto& c : {Case{128, 128, 0}, Case{0, 255, 1}, Case{255, 255, 2}, Case{0, 0, 3}, Case{255, 0, 4}}) {
        ZORBDoLocalPan(c.panX, c.panY);
        const auto zoomed = firstFrame("pattern");
        ASSERT_EQ(zoomed.size(), plain.size());
        const auto [closest, distance] = closestCrop(zoomed, plain);
        EXPECT_EQ(closest, c.crop) << "pan " << c.panX << "," << c.panY;
        // The engine blends neighbouring pixels while enlargedCrop repeats them, so edges differ a
        // little even when the crop is right.
        EXPECT_LT(distance, 12.0) << "pan " << c.panX << "," << c.panY;
    }
}

TEST_F(ZoomCaptureTest, ZoomComesBeforeConversionInEveryFormat)
{
    for (const char* format : {"rgb16", "grey8", "yuv9"}) {
        const std::string choice = std::string("pattern:160x120:") + format;
        // The previous pass ended at zoom 255, and the reference frame has to be unzoomed.
        ZORBDoLocalZoom(0);
        // Fetched coded and decoded again, so every format comes back as the same 57600 bytes and
        // can be compared alike.
        const auto plain = firstFrame(choice, true);
        ASSERT_EQ(plain.size(), 57600u) << format;
        ZORBDoLocalZoom(255);
        ZORBDoLocalPan(0, 255);
        const auto zoomed = firstFrame(choice, true);
        ASSERT_EQ(zoomed.size(), plain.size()) << format;
        // Only the closest crop is checked, not the distance, since the conversion and the coding
        // change the pixels as well.
        EXPECT_EQ(closestCrop(zoomed, plain).first, 1u) << format;
        ZORBDoLocalPan(128, 128);
    }
}

TEST_F(ZoomCaptureTest, FileFramesAreNotZoomed)
{
    const auto ramp = rampPicture(kWidth, kHeight);
    const auto path = folder_ / "ramp.raw";
    // The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
    // closed before the driver opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(ramp.bytes.data()), static_cast<std::streamsize>(ramp.bytes.size()));
    // If these settings were applied, the frame would show only the bottom-left quarter. The
    // comparison below is exact, so any scaling at all would fail.
    ZORBDoLocalZoom(255);
    ZORBDoLocalPan(0, 0);
    ZORBSetCompOnFrame(0);
    EXPECT_EQ(grab(open("file:" + path.string())), ramp.bytes);
}

TEST_F(ZoomCaptureTest, ChangesReachAPreviewThatIsRunning)
{
    const auto plain = firstFrame("pattern");
    void* window = open("pattern");
    ASSERT_EQ(ZORBPreviewRate(window, 50), 1);
    ASSERT_EQ(ZORBPreview(window, 1), 1);
    // The preview thread zooms every frame it takes while the settings move.
    for (int step = 0; step < 40; ++step) {
        // Runs through 0 to 260 in steps of 20 and starts again, so it also passes the upper limit
        // while frames are being taken.
        ZORBDoLocalZoom(static_cast<int16_t>(step * 20 % 280));
        // 37 and 91 are odd, so modulo 256 neither pan value repeats within the 40 steps.
        ZORBDoLocalPan(static_cast<int16_t>(step * 37 % 256), static_cast<int16_t>(step * 91 % 256));
        std::this_thread::sleep_for(2ms);
    }
    ZORBDoLocalZoom(255);
    ZORBDoLocalPan(0, 255);
    // A frame that was taken before the last change may still be waiting.
    std::this_thread::sleep_for(150ms);
    // Takes a frame while the preview still runs, to use up one that may date from before the last
    // change; its content is not looked at.
    grab(window);
    ASSERT_EQ(ZORBPreview(window, 0), 1);
    // With the preview stopped, this grab alone supplies the frame, and it has to show the final
    // settings.
    const auto zoomed = grab(window);
    ASSERT_EQ(zoomed.size(), plain.size());
    // The top-left quarter holds only colour bars, which stay as they were in
    // frame 0 while the square and the counter move on.
    const auto [closest, distance] = closestCrop(zoomed, plain);
    EXPECT_EQ(closest, 1u);
    EXPECT_LT(distance, 12.0);
}

}  // namespace
