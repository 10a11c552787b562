// Capture: the frame converter's table through the file and test-picture
// drivers, the delivery of grabbed frames, the capture window's results, the
// drivers' options and the camera enumeration.
#include "capture_control.h"
#include "capture_driver.h"
#include "engine_state.h"
#include "frame_converter.h"
#include "zrbeng21.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// 320 x 240 pixels at 3 bytes each, the longest frame these tests expect, so a buffer of this size
// holds any of them whole.
constexpr int32_t kPictureBytes = 230400;

// A driver the test feeds by hand: every take hands out the newest frame
// pushed since the previous take.
class HandFedDriver final : public zorbi::engine::CaptureDriver {
public:
    // Shared between the test and the driver: the window takes ownership of the driver, while the
    // test keeps this part to push frames later. The mutex lets push and takeFrame run on
    // different threads.
    struct Feed {
        std::mutex mutex;
        std::deque<std::vector<uint8_t>> frames;
        void push(std::vector<uint8_t> frame)
        {
            std::lock_guard lock(mutex);
            frames.push_back(std::move(frame));
        }
    };

    explicit HandFedDriver(std::shared_ptr<Feed> feed) : CaptureDriver("Hand Fed"), feed_(std::move(feed)) {}
    // 160 x 120 at 24 bits makes 57600 bytes a frame; pushed frames must have that length to match
    // what is announced here.
    zorbi::engine::VideoFormat format() const override { return {160, 120, 24, 0}; }
    bool setSize(int, int) override { return false; }
    bool takeFrame(std::vector<uint8_t>& frame) override
    {
        std::lock_guard lock(feed_->mutex);
        if (feed_->frames.empty())
            return false;
        // Takes the newest frame and drops the older ones with it: after pushes of 1 and 2, one
        // take gives 2 and the next take returns false, leaving its argument untouched.
        frame = feed_->frames.back();
        feed_->frames.clear();
        return true;
    }

private:
    std::shared_ptr<Feed> feed_;
};

// Three bytes a pixel in the order blue, green, red, without row padding; 160 * 120 pixels give
// 57600 bytes.
std::vector<uint8_t> solidPicture(int pixels, uint8_t blue, uint8_t green, uint8_t red)
{
    std::vector<uint8_t> picture(static_cast<size_t>(3 * pixels));
    for (size_t i = 0; i < picture.size(); i += 3) {
        picture[i] = blue;
        picture[i + 1] = green;
        picture[i + 2] = red;
    }
    return picture;
}

// Each test gets a fresh drawing target and scratch folder. The helpers cover the usual path:
// choose a driver through the environment, connect it, grab a frame, then read back what the
// engine kept.
class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Several tests compare frame counts with fixed numbers, such as 1 after the first
        // delivery, so they rely on the counter standing at 0 once this set-up is done. The two
        // variables are cleared next so that the caller's environment cannot choose or rename a
        // driver.
        ZORBInitialize(0);
        ::unsetenv("ZORBI_VIDEO_DRIVER");
        ::unsetenv("ZORBI_VIDEO_DRIVER_NAME");
        ASSERT_EQ(ZorbDCInit(&dc_, 640 * 480), 0);
        // The process id keeps test processes that run side by side from writing into, or
        // deleting, each other's folder.
        folder_ = fs::path(::testing::TempDir()) / ("zorbi-capture-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
    }

    void TearDown() override
    {
        // The windows were created over dc_, so they go before it is released.
        zorbi::engine::destroyCaptureWindows();
        ZorbDCRelease(&dc_);
        ::unsetenv("ZORBI_VIDEO_DRIVER");
        ::unsetenv("ZORBI_VIDEO_DRIVER_NAME");
        fs::remove_all(folder_);
    }

    // A window at (x, y) of the target with the driver `choice` connected,
    // its name read (which sets the Quick-driver flag) and the frame callback
    // registered.
    void* openCapture(const std::string& choice, const char* name = nullptr, int16_t x = 0, int16_t y = 0)
    {
        ::setenv("ZORBI_VIDEO_DRIVER", choice.c_str(), 1);
        // A null name leaves the variable as it was. A test that opens several captures must
        // therefore unset it in between, or the earlier name carries over.
        if (name)
            ::setenv("ZORBI_VIDEO_DRIVER_NAME", name, 1);
        // The driver is picked from the environment, so both variables are set before the window
        // is created and connected.
        void* window = ZORBCreateCaptureWindow(&dc_, x, y, 320, 240);
        // Google Test's ASSERT macros need a function returning void. Here a failed connect is
        // only recorded, and the window is still returned to the caller.
        EXPECT_EQ(ZORBDriverConnect(window, 0), 1) << choice;
        char buffer[80] = {};
        EXPECT_EQ(ZORBDriverGetName(window, buffer, sizeof buffer), 1);
        EXPECT_EQ(ZORBInitCapture(0, window), 0);
        return window;
    }

    // The file driver over one frame of `bytes`.
    void* openFileFrame(const std::vector<uint8_t>& bytes, const char* name = nullptr)
    {
        // Each call overwrites the same frame.raw, so a test that opens a second frame destroys
        // the earlier window first.
        const auto path = writeFile("frame.raw", bytes);
        return openCapture("file:" + path.string(), name);
    }

    fs::path writeFile(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const auto path = folder_ / name;
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // file is complete before its path is returned.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // Grabs, waiting up to two seconds for the frame to be delivered.
    void grabAndWait(void* window)
    {
        // Read before the grab, because a grab can deliver its frame at once. Read afterwards, the
        // count would already include the frame and the loop would wait for another one.
        const int32_t before = ZORBGetFrameNum();
        // A failing ASSERT leaves just this helper; the calling test carries on with its next
        // line.
        ASSERT_EQ(ZORBGrabFrameNoStop(window), 1);
        // Polling does more than watch: ZORBGetFrameNum itself delivers a pending grab. The test
        // is for a changed count, not a larger one, since the counter goes back to 0 after 4096.
        for (auto deadline = std::chrono::steady_clock::now() + 2s;
             ZORBGetFrameNum() == before && std::chrono::steady_clock::now() < deadline;)
            std::this_thread::sleep_for(5ms);
        // Asks once more after the loop, so a frame that arrived right at the deadline still
        // counts.
        ASSERT_NE(ZORBGetFrameNum(), before) << "no frame was delivered";
    }

    // What ZORBGetFrame returned. A width or height of -1 means the call did not write it.
    struct Latest {
        int32_t length = 0;
        int16_t width = -1;
        int16_t height = -1;
        std::vector<uint8_t> bytes;
    };

    static Latest latest()
    {
        Latest frame;
        // The 0xEE filler makes a mismatch visible if the engine reports more bytes than it wrote.
        frame.bytes.assign(kPictureBytes, 0xEE);
        frame.length = ZORBGetFrame(frame.bytes.data(), kPictureBytes, &frame.width, &frame.height);
        // Cuts the buffer to the reported length, so bytes.size() can be relied on by the callers.
        // The max keeps a negative result from turning into a huge size.
        frame.bytes.resize(static_cast<size_t>(std::max(frame.length, 0)));
        return frame;
    }

    uint32_t pixelAt(int x, int y)
    {
        // The row length is dc_.width as it stands now, and drawing can enlarge it. With a width
        // of 170, pixel (10, 20) is at index 20 * 170 + 10 = 3410. There is no bounds check, so x
        // and y must lie inside the target.
        return dc_.pixels[static_cast<size_t>(y) * static_cast<size_t>(dc_.width) + static_cast<size_t>(x)];
    }

    ZorbDC dc_{};
    fs::path folder_;
};

// ---- The converter's table, row by row, through the file driver ----

struct TableRow {
    // The length of the captured frame. Together with the quick flag it selects the conversion:
    // 38400 is 160 x 120 at two bytes a pixel, or 320 x 240 at half a byte.
    int32_t bytes;
    bool quick;
    // Expected first byte of the coded frame; sizeCode is the second.
    uint8_t type;
    uint8_t sizeCode;
    int16_t width;
    int16_t height;
    // Two header bytes plus a quarter byte a pixel for grey or three eighths for colour. At 160 x
    // 120 that is 4800 + 2 = 4802 and 7200 + 2 = 7202.
    int32_t codedLength;
    // One byte a pixel for grey and three for colour. The 21600 and 86400 rows keep their coded
    // length here, because those frames come out coded even with the flag cleared.
    int32_t uncodedLength;  // with the code-on-capture flag cleared
};

// Every row is captured twice through one window, first with coding on and then with it off, so
// that both lengths come from the same input bytes.
TEST_F(CaptureTest, EveryByteCountOfTheTableConvertsAndCodes)
{
    constexpr uint8_t kColour = ZORB_COMP_COLOUR, kGrey = ZORB_COMP_GREY;
    const TableRow rows[] = {
        {9600, false, kGrey, 2, 160, 120, 4802, 19200},       {19200, false, kGrey, 2, 160, 120, 4802, 19200},
        {19200, true, kGrey, 2, 160, 120, 4802, 19200},       {21600, false, kColour, 2, 160, 120, 7202, 7202},
        {38400, false, kColour, 2, 160, 120, 7202, 57600},    {38400, true, kGrey, 5, 320, 240, 19202, 76800},
        {57600, false, kColour, 2, 160, 120, 7202, 57600},    {76800, false, kGrey, 5, 320, 240, 19202, 76800},
        {76800, true, kGrey, 5, 320, 240, 19202, 76800},      {86400, false, kColour, 5, 320, 240, 28802, 28802},
        {153600, false, kColour, 5, 320, 240, 28802, 230400}, {230400, false, kColour, 5, 320, 240, 28802, 230400},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.bytes << " bytes, quick " << row.quick);
        std::vector<uint8_t> frame(static_cast<size_t>(row.bytes));
        // The bytes run from 0 to 12 and repeat. Their values do not matter to the checks below,
        // which look at lengths, sizes and the two header bytes.
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = static_cast<uint8_t>(i % 13);
        void* window = openFileFrame(frame, row.quick ? "QuickCam" : nullptr);
        // openCapture has already read the driver's name, and that read is what sets the flag.
        EXPECT_EQ(zorbi::engine::engine().quickDriver, row.quick ? 1 : 0);

        ZORBSetCompOnFrame(1);
        grabAndWait(window);
        const auto coded = latest();
        EXPECT_EQ(coded.length, row.codedLength);
        EXPECT_EQ(coded.width, row.width);
        EXPECT_EQ(coded.height, row.height);
        // Stops before the header bytes are indexed in a frame that may be empty.
        ASSERT_GE(coded.bytes.size(), 2u);
        EXPECT_EQ(coded.bytes[0], row.type);
        EXPECT_EQ(coded.bytes[1], row.sizeCode);
        EXPECT_EQ(zorbi::engine::engine().compressionType, row.type);

        std::this_thread::sleep_for(80ms);  // the file driver's next frame is due
        ZORBSetCompOnFrame(0);
        grabAndWait(window);
        EXPECT_EQ(latest().length, row.uncodedLength);
        ZORBSetCompOnFrame(1);
        // Window and name must both go before the next row. Otherwise the name of a quick row,
        // such as 19200, would make the 21600 row after it quick too.
        zorbi::engine::destroyCaptureWindows();
        ::unsetenv("ZORBI_VIDEO_DRIVER_NAME");
    }
}

// ---- The worked edge cases ----

TEST_F(CaptureTest, FourBitCaptureUnpacksThroughTheGreyMap)
{
    void* window = openFileFrame(std::vector<uint8_t>(9600, 0x12));
    ZORBSetCompOnFrame(0);
    grabAndWait(window);
    const auto samples = latest();
    ASSERT_EQ(samples.length, 19200);
    // Each captured byte holds two samples, the high half first: 0x12 gives 1 and then 2, which
    // the map turns into 15 and 14. So 9600 bytes become 19200 samples.
    for (size_t i = 0; i < samples.bytes.size(); i += 2) {
        ASSERT_EQ(samples.bytes[i], 15) << i;
        ASSERT_EQ(samples.bytes[i + 1], 14) << i;
    }
    std::this_thread::sleep_for(80ms);
    ZORBSetCompOnFrame(1);
    grabAndWait(window);
    const auto coded = latest();
    EXPECT_EQ(coded.length, 4802);
    // The grey type is written as a number here, while the table test compares with
    // ZORB_COMP_GREY; a change to the constant itself shows up in this line.
    EXPECT_EQ(coded.bytes[0], 7);
}

// The same 19200 bytes of 63 come out as 0 under a name that sets the quick flag and unchanged as
// 63 under another. The quick case runs first, so the second also shows that the flag is cleared
// again.
TEST_F(CaptureTest, SixBitValuesAreMappedOnlyForQuickDrivers)
{
    struct Case {
        const char* name;
        uint8_t sample;
    };
    for (const auto& c : {Case{"QuickCam VC", 0}, Case{"Other Cam", 63}}) {
        SCOPED_TRACE(c.name);
        void* window = openFileFrame(std::vector<uint8_t>(19200, 63), c.name);
        ZORBSetCompOnFrame(0);
        grabAndWait(window);
        const auto samples = latest();
        ASSERT_EQ(samples.length, 19200);
        EXPECT_EQ(std::count(samples.bytes.begin(), samples.bytes.end(), c.sample), 19200);
        zorbi::engine::destroyCaptureWindows();
    }
}

TEST_F(CaptureTest, SixBitValuesAboveTheMapAreReadAsTheLargest)
{
    std::vector<uint8_t> captured = {0, 3, 4, 63, 64, 200, 255};
    // convertGrey6 gets a bare output pointer and writes one sample for each captured byte, so the
    // output must be as long as the input.
    std::vector<uint8_t> samples(captured.size());
    zorbi::engine::convertGrey6(captured, samples.data());
    // 0 and 3 share the sample 15, 4 gives 14, and 63 gives 0. The values 64, 200 and 255 lie past
    // the last entry and give the same 0 as 63.
    EXPECT_EQ(samples, (std::vector<uint8_t>{15, 15, 14, 0, 0, 0, 0}));
}

// 38400 bytes fit two formats, and the quick flag alone decides between them. The same frame is
// therefore opened twice, first without a Quick name and then with one.
TEST_F(CaptureTest, SharedByteCountIsRgb16OrQuickFourBit)
{
    std::vector<uint8_t> frame(38400, 0);
    frame[0] = 0xFF, frame[1] = 0x7F;  // 0x7FFF
    frame[2] = 0x1F, frame[3] = 0x00;  // 0x001F
    void* window = openFileFrame(frame);
    ZORBSetCompOnFrame(0);
    grabAndWait(window);
    auto picture = latest();
    ASSERT_EQ(picture.length, 57600);
    EXPECT_EQ(picture.width, 160);
    EXPECT_EQ(picture.height, 120);
    // The low byte comes first in each 16-bit pixel, and each 5-bit part is shifted up by three:
    // 31 becomes 248. 0x7FFF has all three parts full; 0x001F has only the lowest, which is
    // written first as blue. The third pixel is 0.
    EXPECT_EQ(std::vector<uint8_t>(picture.bytes.begin(), picture.bytes.begin() + 9),
              (std::vector<uint8_t>{248, 248, 248, 248, 0, 0, 0, 0, 0}));
    zorbi::engine::destroyCaptureWindows();

    // Coding is still switched off from the first half, so the samples can be compared directly.
    window = openFileFrame(frame, "QuickCam");
    grabAndWait(window);
    picture = latest();
    ASSERT_EQ(picture.length, 76800);
    EXPECT_EQ(picture.width, 320);
    EXPECT_EQ(picture.height, 240);
    // 0xFF 0x7F 0x1F: nibbles F F 7 F 1 F through the 4-bit map.
    EXPECT_EQ(std::vector<uint8_t>(picture.bytes.begin(), picture.bytes.begin() + 6),
              (std::vector<uint8_t>{1, 1, 9, 1, 15, 1}));
}

// No format has 12345 bytes. The frame is still counted, but the stored length becomes 0, and
// ZORBGetFrame then returns 0 without touching the buffer or the sizes.
TEST_F(CaptureTest, UnknownByteCountLeavesNoFrameButCountsIt)
{
    void* window = openFileFrame(std::vector<uint8_t>(12345, 7));
    const int32_t before = ZORBGetFrameNum();
    grabAndWait(window);
    EXPECT_EQ(ZORBGetFrameNum(), before + 1);
    EXPECT_EQ(zorbi::engine::engine().latestFrameLength, 0);
    std::vector<uint8_t> dst(100, 0xAB);
    int16_t w = -1, h = -1;
    EXPECT_EQ(ZORBGetFrame(dst.data(), 100, &w, &h), 0);
    // Every filler byte is still there, so nothing was copied.
    EXPECT_EQ(std::count(dst.begin(), dst.end(), 0xAB), 100);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
}

// The counter takes the values 0 to 4096, so it wraps on the 4097th frame and not on the 4096th.
TEST_F(CaptureTest, FrameCounterWrapsAfter4096)
{
    // A length that matches no format is enough here, since such a frame is counted without being
    // converted.
    const std::vector<uint8_t> frame(12345);
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(zorbi::engine::onFrameCaptured(frame), 1);
    EXPECT_EQ(ZORBGetFrameNum(), 4096);
    zorbi::engine::onFrameCaptured(frame);
    EXPECT_EQ(ZORBGetFrameNum(), 0);
    zorbi::engine::onFrameCaptured({});  // an empty buffer changes nothing
    EXPECT_EQ(ZORBGetFrameNum(), 0);
}

TEST_F(CaptureTest, GetFrameCopiesUpToTheCapacityAndKeepsTheFrame)
{
    // Coding is not switched on here; the lengths below rely on it being on after the fixture's
    // set-up.
    void* window = openFileFrame(solidPicture(160 * 120, 1, 2, 3));
    grabAndWait(window);
    // Twice the capacity passed to the call, so that a write past the 1000 bytes would hit the
    // filler and be noticed.
    std::vector<uint8_t> dst(2000, 0xAB);
    int16_t w = 0, h = 0;
    // The result is the number of bytes copied, not the 7202 bytes of the whole frame.
    EXPECT_EQ(ZORBGetFrame(dst.data(), 1000, &w, &h), 1000);
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 120);
    EXPECT_EQ(dst[0], 6);
    EXPECT_EQ(std::count(dst.begin() + 1000, dst.end(), 0xAB), 1000);
    // Reading twice gives the full length both times, even after the shortened read above.
    EXPECT_EQ(latest().length, 7202);  // not consumed
    EXPECT_EQ(latest().length, 7202);
}

// Code 3 reports no size here although the codec corpus codes pictures at it, and code 4 reports
// 240 x 180 although the corpus leaves it out. The two tables must not be taken for one.
TEST_F(CaptureTest, GetFrameReportsSizesFromItsOwnTable)
{
    struct Case {
        int16_t sizeCode, width, height;
    };
    auto& s = zorbi::engine::engine();
    // Pretends that a 10-byte frame is stored, so the size code can be changed without capturing
    // anything. It is set back to 0 at the end.
    s.latestFrameLength = 10;
    for (const auto& c : {Case{1, 80, 60}, Case{2, 160, 120}, Case{3, -1, -1}, Case{4, 240, 180}, Case{5, 320, 240},
                          Case{6, 640, 480}, Case{7, -1, -1}}) {
        s.latestSizeCode = c.sizeCode;
        uint8_t dst[10];
        // Set to -1 anew for every code, since codes 3 and 7 must leave both values as they were.
        int16_t w = -1, h = -1;
        EXPECT_EQ(ZORBGetFrame(dst, sizeof dst, &w, &h), 10);
        EXPECT_EQ(w, c.width) << c.sizeCode;
        EXPECT_EQ(h, c.height) << c.sizeCode;
    }
    s.latestFrameLength = 0;
}

TEST_F(CaptureTest, PreviewRateSetsThePeriodInWholeMilliseconds)
{
    void* window = openCapture("pattern");
    // The period is 1000 / fps with the fraction dropped: 15 gives 66 and 30 gives 33. A rate of 0
    // is accepted and gives a period of 0.
    for (const auto& [fps, period] : {std::pair{15, 66}, {0, 0}, {1, 1000}, {30, 33}}) {
        EXPECT_EQ(ZORBPreviewRate(window, static_cast<int16_t>(fps)), 1);
        EXPECT_EQ(
            zorbi::engine::withCaptureWindow(window, [](zorbi::engine::CaptureWindow& w) { return w.previewPeriod(); }),
            period)
            << fps;
    }
}

// ---- Delivery: frames reach the callback on the caller's thread only ----

class DeliveryTest : public CaptureTest {
protected:
    void SetUp() override
    {
        // The base set-up must come first, since it initialises the engine and dc_, which the
        // window below needs.
        CaptureTest::SetUp();
        // The corner (10, 20) is not the origin, so the drawing test can tell an offset picture
        // from one drawn at (0, 0). No frame callback is registered here; tests that need one call
        // ZORBInitCapture themselves.
        window_ = ZORBCreateCaptureWindow(&dc_, 10, 20, 320, 240);
        zorbi::engine::withCaptureWindow(window_, [this](zorbi::engine::CaptureWindow& w) {
            // Attached directly, without the environment or ZORBDriverConnect. The driver shares
            // feed_, so the test can go on pushing after giving the driver away.
            w.attach(std::make_unique<HandFedDriver>(feed_));
            return 0;
        });
        // Without coding, the first byte of a delivered frame is the value that was pushed, which
        // latestValue depends on.
        ZORBSetCompOnFrame(0);
    }

    // 57600 bytes are one 160 x 120 picture of 24 bits, the format the driver announces.
    void push(uint8_t value) { feed_->push(std::vector<uint8_t>(57600, value)); }
    // With no frame stored, at(0) throws instead of reading past an empty buffer. The read goes
    // through ZORBGetFrame, so it also delivers a pending grab.
    static uint8_t latestValue() { return latest().bytes.at(0); }

    std::shared_ptr<HandFedDriver::Feed> feed_ = std::make_shared<HandFedDriver::Feed>();
    void* window_ = nullptr;
};

// One grab leads to one delivery. It happens inside the grab if a frame is waiting, otherwise
// inside the next ZORBGetFrameNum or ZORBGetFrame that finds one.
TEST_F(DeliveryTest, PendingGrabIsDeliveredByTheNextCallThatReadsTheCapture)
{
    ASSERT_EQ(ZORBInitCapture(0, window_), 0);
    EXPECT_EQ(ZORBGrabFrameNoStop(window_), 1);  // nothing captured yet: pending
    // Asking while nothing has been captured does not use up the pending grab; the push below
    // still completes it.
    EXPECT_EQ(ZORBGetFrameNum(), 0);
    push(1);
    EXPECT_EQ(ZORBGetFrameNum(), 1);
    EXPECT_EQ(latestValue(), 1);

    push(2);  // no grab is pending: not delivered
    EXPECT_EQ(ZORBGetFrameNum(), 1);
    EXPECT_EQ(latestValue(), 1);

    EXPECT_EQ(ZORBGrabFrameNoStop(window_), 1);  // the next grab takes it at once
    EXPECT_EQ(ZORBGetFrameNum(), 2);
    EXPECT_EQ(latestValue(), 2);

    EXPECT_EQ(ZORBGrabFrameNoStop(window_), 1);
    push(3);
    EXPECT_EQ(latestValue(), 3);  // ZORBGetFrame delivers the pending grab too
    EXPECT_EQ(ZORBGetFrameNum(), 3);
}

// Two frames wait when the grab comes, yet the count rises by one: frame 1 is skipped rather than
// queued.
TEST_F(DeliveryTest, GrabDeliversOnlyTheNewestFrame)
{
    ASSERT_EQ(ZORBInitCapture(0, window_), 0);
    push(1);
    push(2);
    EXPECT_EQ(ZORBGrabFrameNoStop(window_), 1);
    EXPECT_EQ(ZORBGetFrameNum(), 1);
    EXPECT_EQ(latestValue(), 2);
}

TEST_F(DeliveryTest, ClosingCaptureCancelsAPendingGrab)
{
    ASSERT_EQ(ZORBInitCapture(0, window_), 0);
    EXPECT_EQ(zorbi::engine::engine().captureStatus, 1);
    ZORBGrabFrameNoStop(window_);
    EXPECT_EQ(ZORBCloseCapture(window_), 0);
    EXPECT_EQ(zorbi::engine::engine().captureStatus, 0);
    // Had the grab survived the close, the next line would deliver this frame and count 1.
    push(1);
    EXPECT_EQ(ZORBGetFrameNum(), 0);
}

TEST_F(DeliveryTest, GrabShowsItsFrameInTheWindow)
{
    // Without a registered callback the frame is shown but not converted.
    feed_->push(solidPicture(160 * 120, 10, 20, 200));
    const uint32_t changes = ZorbDCChanges(&dc_);
    EXPECT_EQ(ZORBGrabFrameNoStop(window_), 1);
    EXPECT_EQ(ZORBGetFrameNum(), 0);
    EXPECT_GT(ZorbDCChanges(&dc_), changes);
    // Unscaled: the picture keeps its size at the window's corner.
    EXPECT_EQ(dc_.width, 10 + 160);
    EXPECT_EQ(dc_.height, 20 + 120);
    // The top byte is FF, followed by red 200 (C8), green 20 (14) and blue 10 (0A).
    EXPECT_EQ(pixelAt(10, 20), 0xFFC8140Au);
    // The picture's last pixel: 10 + 159 and 20 + 119. Checking both corners and the pixel just
    // outside the first one fixes its place and size.
    EXPECT_EQ(pixelAt(169, 139), 0xFFC8140Au);
    EXPECT_NE(pixelAt(9, 19), 0xFFC8140Au);

    EXPECT_EQ(ZORBPreviewScale(window_, 1), 1);
    feed_->push(solidPicture(160 * 120, 10, 20, 200));
    ZORBGrabFrameNoStop(window_);
    // With scaling on, the picture fills the window's 320 x 240, so the target grows to 330 x 260
    // and its last pixel is (329, 259).
    EXPECT_EQ(dc_.width, 10 + 320);
    EXPECT_EQ(dc_.height, 20 + 240);
    EXPECT_EQ(pixelAt(329, 259), 0xFFC8140Au);
}

TEST_F(DeliveryTest, PreviewDrawsFramesWithoutTheCallback)
{
    ASSERT_EQ(ZORBInitCapture(0, window_), 0);
    // 50 frames a second is a 20 ms period, so the two-second wait below leaves plenty of room.
    EXPECT_EQ(ZORBPreviewRate(window_, 50), 1);
    EXPECT_EQ(ZORBPreview(window_, 1), 1);
    const uint32_t changes = ZorbDCChanges(&dc_);
    push(1);
    for (auto deadline = std::chrono::steady_clock::now() + 2s;
         ZorbDCChanges(&dc_) == changes && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(5ms);
    EXPECT_GT(ZorbDCChanges(&dc_), changes);
    // Drawing for the preview must not run the registered callback, so the count stays at 0.
    EXPECT_EQ(ZORBGetFrameNum(), 0);
    // A grab then delivers the frame the preview showed.
    EXPECT_EQ(ZORBGrabFrameNoStop(window_), 1);
    EXPECT_EQ(ZORBGetFrameNum(), 1);
    EXPECT_EQ(ZORBPreview(window_, 0), 1);
}

// ---- Capture-window results ----

TEST_F(CaptureTest, CallsOnANonLiveWindowHaveNoEffect)
{
    // A handle that was valid once. It is tried along with a pointer to an unrelated int and a
    // null pointer, and all three must give the same results.
    void* closed = ZORBCreateCaptureWindow(&dc_, 0, 0, 10, 10);
    zorbi::engine::destroyCaptureWindows();
    int notAWindow = 0;
    for (void* window : {closed, static_cast<void*>(&notAWindow), static_cast<void*>(nullptr)}) {
        EXPECT_EQ(ZORBDriverConnect(window, 0), 0);
        EXPECT_EQ(ZORBDriverDisconnect(window), 0);
        EXPECT_EQ(ZORBInitCapture(0, window), -20);
        EXPECT_EQ(ZORBPreview(window, 1), 0);
        EXPECT_EQ(ZORBPreviewRate(window, 15), 0);
        EXPECT_EQ(ZORBPreviewScale(window, 1), 0);
        EXPECT_EQ(ZORBSetVideoFormat(window, 160, 120), 0);
        EXPECT_EQ(ZORBDlgVideoFormat(window), 0);
        EXPECT_EQ(ZORBGrabFrameNoStop(window), 0);
        int16_t v[7] = {-1, -1, -1, -1, -1, -1, -1};
        EXPECT_EQ(ZORBGetVideoSettings(window, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]), -2);
        // The settings call fails with -2 and leaves all seven outputs as they were.
        EXPECT_EQ(std::count(std::begin(v), std::end(v), -1), 7);
        // Set to 1 first, so that the check after the close shows it clearing the status even for
        // a handle that is not a window.
        ZORBSetCapStatus(1);
        EXPECT_EQ(ZORBCloseCapture(window), 0);
        EXPECT_EQ(zorbi::engine::engine().captureStatus, 0);
    }
}

TEST_F(CaptureTest, DriverNameDecidesTheQuickFlagEvenWithoutAWindow)
{
    char buffer[16] = "QuickCam";
    // The buffer is input as well as output: with no window to fill it, the text already there
    // decides the flag. "QuickCam" sets it and "Quic", one letter short of Quick, clears it, while
    // the call returns 0 both times. The buffer must hold a terminated string beforehand.
    EXPECT_EQ(ZORBDriverGetName(nullptr, buffer, sizeof buffer), 0);
    EXPECT_EQ(zorbi::engine::engine().quickDriver, 1);
    char other[16] = "Quic";
    EXPECT_EQ(ZORBDriverGetName(nullptr, other, sizeof other), 0);
    EXPECT_EQ(zorbi::engine::engine().quickDriver, 0);
}

TEST_F(CaptureTest, DriverNamesAndTheirReplacement)
{
    struct Case {
        std::string choice;
        const char* replacement;
        std::string expected;
    };
    const auto frames = writeFile("frames.raw", std::vector<uint8_t>(57600));
    for (const auto& c :
         {Case{"pattern", nullptr, "Zorbi Test Pattern"}, Case{"file:" + frames.string(), nullptr, "Zorbi File Frames"},
          Case{"pattern", "QuickCam 2", "QuickCam 2"}}) {
        ::unsetenv("ZORBI_VIDEO_DRIVER_NAME");
        if (c.replacement)
            ::setenv("ZORBI_VIDEO_DRIVER_NAME", c.replacement, 1);
        ::setenv("ZORBI_VIDEO_DRIVER", c.choice.c_str(), 1);
        void* window = ZORBCreateCaptureWindow(&dc_, 0, 0, 160, 120);
        ASSERT_EQ(ZORBDriverConnect(window, 0), 1);
        char name[80];
        EXPECT_EQ(ZORBDriverGetName(window, name, sizeof name), 1);
        EXPECT_EQ(name, c.expected);
        // Room for five characters and the terminator: "Zorbi Test Pattern" is cut to "Zorbi" and
        // "QuickCam 2" to "Quick". The call still returns 1.
        char shortName[6];
        EXPECT_EQ(ZORBDriverGetName(window, shortName, sizeof shortName), 1);
        EXPECT_EQ(std::string(shortName), c.expected.substr(0, 5));
        EXPECT_EQ(ZORBDriverDisconnect(window), 1);
        // The first disconnect removed the driver, so the second has nothing to do and returns 0,
        // as does reading the name afterwards.
        EXPECT_EQ(ZORBDriverDisconnect(window), 0);
        EXPECT_EQ(ZORBDriverGetName(window, name, sizeof name), 0);
    }
}

TEST_F(CaptureTest, DriverChoicesThatGiveNoDriver)
{
    // A path that exists but is a folder, so a check for existence alone would not turn it down.
    const auto folder = folder_ / "not-a-frame-file";
    fs::create_directories(folder);
    // With 100 bytes in the file, the frame lengths 0 and 101 at the end of the list fall just
    // outside what it can supply. The same file also stands in for a camera device.
    const auto small = writeFile("small.raw", std::vector<uint8_t>(100));
    const std::vector<std::string> choices = {"none",
                                              "bogus",
                                              "v4l2:",
                                              "v4l2:/nonexistent/video0",
                                              "v4l2:" + small.string(),
                                              "pattern:100x100",
                                              "pattern:160x120:rgb32",
                                              "pattern:160",
                                              "patternx",
                                              "pattern:160x120:",
                                              "file:",
                                              "file:/nonexistent/frames",
                                              "file:" + folder.string(),
                                              "file:" + small.string() + ":0",
                                              "file:" + small.string() + ":101"};
    for (const auto& choice : choices) {
        ::setenv("ZORBI_VIDEO_DRIVER", choice.c_str(), 1);
        void* window = ZORBCreateCaptureWindow(&dc_, 0, 0, 160, 120);
        EXPECT_EQ(ZORBDriverConnect(window, 0), 0) << choice;
        // The window itself is live; grab and preview return 0 because it has no driver.
        EXPECT_EQ(ZORBGrabFrameNoStop(window), 0) << choice;
        EXPECT_EQ(ZORBPreview(window, 1), 0) << choice;
    }
    ::setenv("ZORBI_VIDEO_DRIVER", "pattern", 1);
    EXPECT_EQ(ZORBDriverConnect(ZORBCreateCaptureWindow(&dc_, 0, 0, 160, 120), 1), 0);  // only index 0 exists
}

TEST_F(CaptureTest, DefaultCameraDriverNeedsACaptureDevice)
{
    // The outcome depends on the machine, so the engine's own device list decides which half runs.
    // The set-up has unset ZORBI_VIDEO_DRIVER, so the connect uses the default choice.
    const bool cameraPresent = !zorbi::engine::listCaptureDevices("/dev").empty();
    void* window = ZORBCreateCaptureWindow(&dc_, 0, 0, 160, 120);
    if (!cameraPresent) {
        EXPECT_EQ(ZORBDriverConnect(window, 0), 0);
        return;
    }
    ASSERT_EQ(ZORBDriverConnect(window, 0), 1);
    ASSERT_EQ(ZORBInitCapture(0, window), 0);
    ZORBSetCompOnFrame(0);
    grabAndWait(window);
    const auto frame = latest();
    // 160 x 120 at three bytes a pixel, whatever size the camera itself delivers.
    EXPECT_EQ(frame.length, 57600);
    EXPECT_EQ(frame.width, 160);
}

TEST_F(CaptureTest, DeviceListHoldsOnlyCaptureCapableVideoDevices)
{
    // The name video0 fits, but these are plain files, so a matching name alone must not put an
    // entry in the list. The folder video2 is there for the same reason.
    for (const char* name : {"video0", "video1x", "videoX", "video", "radio0"})
        writeFile(name, {});
    fs::create_directories(folder_ / "video2");
    EXPECT_TRUE(zorbi::engine::listCaptureDevices(folder_).empty());
    // A missing folder gives an empty list, not an error.
    EXPECT_TRUE(zorbi::engine::listCaptureDevices(folder_ / "missing").empty());
}

TEST(CameraScaling, AreaAverageTurnsTheFrameBottomUp)
{
    // 4 x 2 camera frame, rows 15 bytes apart (3 bytes of padding).
    const std::vector<uint8_t> frame = {
        0,  0,  0,  10, 10, 10, 100, 0, 0, 200, 0, 0, 99, 99, 99,  //
        20, 20, 20, 30, 30, 30, 100, 4, 0, 200, 8, 0, 99, 99, 99,
    };
    zorbi::engine::Picture24 halved;
    halved.resize(2, 1);
    zorbi::engine::scaleAreaAverage(frame.data(), 4, 2, 15, halved);
    // Each output pixel averages a 2 x 2 block: (0 + 10 + 20 + 30) / 4 = 15, (100 + 200 + 100 +
    // 200) / 4 = 150 and (0 + 0 + 4 + 8) / 4 = 3. If the padding were read as pixels, its 99s
    // would spoil these values.
    EXPECT_EQ(halved.bytes, (std::vector<uint8_t>{15, 15, 15, 150, 3, 0}));

    zorbi::engine::Picture24 same;
    same.resize(4, 2);
    zorbi::engine::scaleAreaAverage(frame.data(), 4, 2, 15, same);
    EXPECT_EQ(std::vector<uint8_t>(same.bytes.begin(), same.bytes.begin() + 12),
              std::vector<uint8_t>(frame.begin() + 15, frame.begin() + 27));  // bottom row first

    zorbi::engine::Picture24 doubled;
    doubled.resize(8, 4);
    zorbi::engine::scaleAreaAverage(frame.data(), 4, 2, 15, doubled);
    EXPECT_EQ(doubled.bytes[0], 20);                 // bottom-left comes from the last camera row
    // Row 3, column 7 of the 8 x 4 output. The last row stored is the top of the picture.
    EXPECT_EQ(doubled.bytes[3 * (8 * 3 + 7)], 200);  // top-right from the first
}

TEST_F(CaptureTest, VideoSettingsReportTheDriversFormat)
{
    struct Case {
        std::string choice;
        int16_t width, height, bits, compression;
    };
    // yuv9 reports 9 bits a pixel and is the one format in this list with a compression value
    // other than 0.
    for (const auto& c : {Case{"pattern", 160, 120, 24, 0}, Case{"pattern:320x240:rgb16", 320, 240, 16, 0},
                          Case{"pattern:160x120:grey8", 160, 120, 8, 0}, Case{"pattern:160x120:grey4", 160, 120, 4, 0},
                          Case{"pattern:160x120:yuv9", 160, 120, 9, 0x5659}}) {
        void* window = openCapture(c.choice);
        // Preset to -1, so an output that is not written fails the comparison, including the last
        // three, which must be 0.
        int16_t v[7] = {-1, -1, -1, -1, -1, -1, -1};
        EXPECT_EQ(ZORBGetVideoSettings(window, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]), 0);
        EXPECT_EQ((std::vector<int16_t>(v, v + 7)),
                  (std::vector<int16_t>{c.width, c.height, c.bits, c.compression, 0, 0, 0}))
            << c.choice;
        EXPECT_EQ(ZORBDlgVideoSource(window), 0);
        EXPECT_EQ(ZORBDlgVideoDisplay(window), 0);
        zorbi::engine::destroyCaptureWindows();
    }
}

TEST_F(CaptureTest, SetVideoFormatChangesTheCaptureSize)
{
    void* window = openCapture("pattern");
    // A size the test picture does not offer is refused with 0.
    EXPECT_EQ(ZORBSetVideoFormat(window, 100, 100), 0);
    EXPECT_EQ(ZORBSetVideoFormat(window, 320, 240), 1);
    int16_t w = 0, h = 0, bits = 0;
    // Null is accepted for each of the last four outputs when the caller does not want them.
    EXPECT_EQ(ZORBGetVideoSettings(window, &w, &h, &bits, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    ZORBSetCompOnFrame(0);
    grabAndWait(window);
    const auto frame = latest();
    EXPECT_EQ(frame.length, 230400);
    EXPECT_EQ(frame.width, 320);
}

TEST_F(CaptureTest, FileFramesAreHandedOnInTurnAndLooped)
{
    std::vector<uint8_t> frames;
    for (uint8_t value : {11, 22, 33})
        frames.insert(frames.end(), 57600, value);
    // The file is then 3 * 57600 + 100 = 172900 bytes long, and the fourth grab must start again
    // at 11 instead of returning the 100 bytes of 44.
    frames.insert(frames.end(), 100, 44);  // a trailing part of a frame is never handed on
    const auto path = writeFile("three.raw", frames);
    // The suffix gives the length of one frame, which divides the file into three.
    void* window = openCapture("file:" + path.string() + ":57600");
    ZORBSetCompOnFrame(0);
    for (uint8_t expected : {11, 22, 33, 11, 22}) {
        grabAndWait(window);
        const auto frame = latest();
        ASSERT_EQ(frame.length, 57600);
        EXPECT_EQ(std::count(frame.bytes.begin(), frame.bytes.end(), expected), 57600);
        std::this_thread::sleep_for(80ms);
    }
}

// ---- The test picture reads the same in every format ----

// Brightness as the coders weigh the three bytes, spread to 0..255.
double brightness(const uint8_t* p)
{
    // The weights add up to 56284 / 65536, so three bytes of 255 give about 219; the factor 255 /
    // 219 stretches that back to 255.
    return (16829.0 * p[0] + 33039.0 * p[1] + 6416.0 * p[2]) / 65536.0 * 255 / 219;
}

// Mean absolute difference of the brightness of two 24-bit pictures.
double brightnessDistance(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    double total = 0;
    // Steps over whole pixels of both pictures together, so b must be at least as long as a. An
    // empty a would end in 0 / 0.
    for (size_t i = 0; i < a.size(); i += 3)
        total += std::abs(brightness(&a[i]) - brightness(&b[i]));
    return total / static_cast<double>(a.size() / 3);
}

// Compares byte by byte, so it also notices a shift in colour that leaves the brightness alone.
// The bytes are widened to int before the subtraction, so the difference can be negative.
double colourDistance(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    double total = 0;
    for (size_t i = 0; i < a.size(); ++i)
        total += std::abs(a[i] - b[i]);
    return total / static_cast<double>(a.size());
}

// Each format is captured, coded and decoded, then compared with the 24-bit test picture of the
// same size. Formats differ in precision, so the pictures need only be close, not equal.
TEST_F(CaptureTest, TestPictureDecodesAlikeInEveryFormat)
{
    // The first frame after connecting is always frame 0 of the test picture.
    const auto decodedFirstFrame = [this](const std::string& choice, const char* name) {
        void* window = openCapture(choice, name);
        grabAndWait(window);
        const auto coded = latest();
        // Large enough for either size, since the decoder gets no capacity; it is cut down once
        // width and height are known.
        std::vector<uint8_t> picture(kPictureBytes);
        int16_t w = 0, h = 0;
        const int32_t decoded = ZORBUnCompressFrame(coded.bytes.data(), &w, &h, picture.data());
        EXPECT_EQ(decoded, 3 * w * h) << choice;
        picture.resize(static_cast<size_t>(3 * w * h));
        // The next call connects anew and so begins at frame 0 again, which makes pictures from
        // separate calls comparable.
        zorbi::engine::destroyCaptureWindows();
        ::unsetenv("ZORBI_VIDEO_DRIVER_NAME");
        return picture;
    };
    struct Case {
        const char* format;
        const char* name;
        bool colour;
    };
    for (const char* size : {"160x120", "320x240"}) {
        const auto reference = decodedFirstFrame(std::string("pattern:") + size, nullptr);
        for (const auto& c : {Case{"rgb16", nullptr, true}, Case{"yuv9", nullptr, true}, Case{"grey8", nullptr, false},
                              Case{"grey8", "QuickCam", false}, Case{"grey4", "QuickCam", false}}) {
            if (std::string(c.format) == "grey4" && std::string(size) == "160x120")
                continue;  // 9600 bytes need no Quick name; tested below
            const auto picture = decodedFirstFrame(std::string("pattern:") + size + ":" + c.format, c.name);
            // Must hold before the distances are taken, as they index both pictures by the length
            // of the first.
            ASSERT_EQ(picture.size(), reference.size()) << size << " " << c.format;
            EXPECT_LT(brightnessDistance(picture, reference), 12.0) << size << " " << c.format;
            // Grey formats carry no colour, so for them only the brightness is compared.
            if (c.colour) {
                EXPECT_LT(colourDistance(picture, reference), 12.0) << size << " " << c.format;
            }
        }
    }
    const auto reference = decodedFirstFrame("pattern", nullptr);
    EXPECT_LT(brightnessDistance(decodedFirstFrame("pattern:160x120:grey4", nullptr), reference), 12.0);
}

}  // namespace
