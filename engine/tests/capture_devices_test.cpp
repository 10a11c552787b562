// Numbered cameras: their descriptions, a camera that is unplugged and comes
// back (the chosen one, or any at index 0), and the reasons a camera cannot
// be opened, all through fake cameras in a folder.
#include "capture_control.h"
#include "zrbeng21.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Cameras are files in a folder named by the driver setting: writing a file plugs one in and
// deleting it unplugs it. Windows are made on a shared 320 x 240 drawing surface. The folder name
// holds just the process number, so the tests of one process use it in turn and each must leave it
// removed.
class CaptureDevicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZORBInitialize(0);
        ASSERT_EQ(ZorbDCInit(&dc_, 320 * 240), 0);
        folder_ = fs::path(::testing::TempDir()) / ("zorbi-cameras-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        ::setenv("ZORBI_VIDEO_DRIVER", ("fake:" + folder_.string()).c_str(), 1);
    }

    void TearDown() override
    {
        // The windows were created on dc_, so they go before it is released, and the camera folder
        // is deleted last.
        zorbi::engine::destroyCaptureWindows();
        ZorbDCRelease(&dc_);
        ::unsetenv("ZORBI_VIDEO_DRIVER");
        fs::remove_all(folder_);
    }

    // The first line of the file is the camera's name, with the file name used when it is empty; a
    // second line names a fault. The stream is a temporary that closes at the end of its
    // statement, so the contents are written out before the path is returned. Plugging an existing
    // file replaces its contents.
    std::string plug(const std::string& file, const std::string& contents)
    {
        const auto path = folder_ / file;
        std::ofstream(path) << contents;
        return path.string();
    }

    void unplug(const std::string& file) { fs::remove(folder_ / file); }

    // Uses EXPECT because ASSERT returns without a value and so cannot be used in a function that
    // returns one.
    void* window()
    {
        void* w = ZORBCreateCaptureWindow(&dc_, 0, 0, 160, 120);
        EXPECT_NE(w, nullptr);
        return w;
    }

    struct Status {
        int32_t code;
        std::string device;
    };
    // The buffer starts as "junk", so a call that left it untouched would fail the comparisons of
    // the device.
    static Status status(void* window)
    {
        char device[256] = "junk";
        const int32_t code = ZORBDriverStatus(window, device, sizeof device);
        return {code, device};
    }

    // Waits up to `limit` for the window's status to become `code`.
    static bool waitForStatus(void* window, int32_t code, std::chrono::milliseconds limit = 2000ms)
    {
        for (auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;) {
            if (status(window).code == code)
                return true;
            std::this_thread::sleep_for(10ms);
        }
        // One last look, for a change that came during the final sleep.
        return status(window).code == code;
    }

    // Whether grabbing delivers a new frame within a second.
    static bool framesArrive(void* window)
    {
        // Success is judged by the frame counter moving on, not by the result of the grab. When no
        // frame comes, the call takes the whole second.
        const int32_t before = ZORBGetFrameNum();
        for (auto deadline = std::chrono::steady_clock::now() + 1s; std::chrono::steady_clock::now() < deadline;) {
            ZORBGrabFrameNoStop(window);
            if (ZORBGetFrameNum() != before)
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // A failed call gives an empty string, which cannot be mistaken for a camera's name.
    static std::string name(void* window)
    {
        char buffer[80] = {};
        return ZORBDriverGetName(window, buffer, sizeof buffer) == 1 ? buffer : "";
    }

    ZorbDC dc_{};
    fs::path folder_;
};

TEST_F(CaptureDevicesTest, DescriptionsNumberTheCamerasFromOne)
{
    const auto first = plug("a-front", "Front Camera\n");
    const auto second = plug("b-usb", "");
    fs::create_directories(folder_ / "c-folder");  // not a camera
    struct Case {
        int16_t index;
        int32_t result;
        std::string name, device;
    };
    // Index 0 has no description even though connecting accepts it as any camera. The folder is
    // not counted, so 3 is already empty, and an index without a camera leaves both strings empty.
    for (const auto& c : {Case{0, 0, "", ""}, Case{1, 1, "Front Camera", first}, Case{2, 1, "b-usb", second},
                          Case{3, 0, "", ""}, Case{9, 0, "", ""}, Case{10, 0, "", ""}, Case{-1, 0, "", ""}}) {
        char name[80] = "", device[256] = "";
        EXPECT_EQ(ZORBDriverDescription(c.index, name, sizeof name, device, sizeof device), c.result) << c.index;
        EXPECT_EQ(name, c.name) << c.index;
        EXPECT_EQ(device, c.device) << c.index;
    }
    // Six bytes hold "Front" and the terminator, so "Front Camera" is cut to fit. The device may
    // be left out by passing null with size 0.
    char shortName[6];
    EXPECT_EQ(ZORBDriverDescription(1, shortName, sizeof shortName, nullptr, 0), 1);
    EXPECT_EQ(std::string(shortName), "Front");

    void* w = window();
    ASSERT_EQ(ZORBDriverConnect(w, 2), 1);
    EXPECT_EQ(name(w), "b-usb");
    EXPECT_EQ(status(w).code, ZORB_CAPTURE_RUNNING);
    EXPECT_EQ(status(w).device, second);
}

TEST_F(CaptureDevicesTest, ChosenCameraResumesOnlyWhenItComesBack)
{
    plug("cam1", "First\n");
    const auto chosen = plug("cam2", "Second\n");
    void* w = window();
    ASSERT_EQ(ZORBDriverConnect(w, 2), 1);
    ASSERT_EQ(ZORBInitCapture(0, w), 0);
    ASSERT_TRUE(framesArrive(w));

    unplug("cam2");
    ASSERT_TRUE(waitForStatus(w, ZORB_CAPTURE_GONE));
    // The status goes on naming the lost camera while the window waits for it.
    EXPECT_EQ(status(w).device, chosen);
    EXPECT_FALSE(framesArrive(w));
    EXPECT_EQ(ZORBGrabFrameNoStop(w), 0);

    // Another camera coming is not the one chosen; a camera leaving changes nothing.
    plug("cam3", "Third\n");
    unplug("cam1");
    // A fixed pause, because the expected outcome is that nothing changes; waiting for the GONE
    // status would return at once.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(status(w).code, ZORB_CAPTURE_GONE);

    plug("cam2", "Second\n");
    const auto back = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitForStatus(w, ZORB_CAPTURE_RUNNING));
    EXPECT_LT(std::chrono::steady_clock::now() - back, 2s);
    // cam3 is plugged in as well by now, so the name shows that the window took the chosen camera
    // and not the one that arrived meanwhile.
    EXPECT_EQ(name(w), "Second");
    EXPECT_TRUE(framesArrive(w));  // the frame callback is still registered
}

TEST_F(CaptureDevicesTest, DefaultIndexResumesWithAnyCamera)
{
    void* w = window();
    // The connect reports failure, yet the window keeps waiting: the camera plugged in below is
    // opened without a second connect.
    EXPECT_EQ(ZORBDriverConnect(w, 0), 0);  // no camera yet
    EXPECT_EQ(status(w).code, ZORB_CAPTURE_NO_DEVICE);
    // Capture and preview rate are accepted before there is a camera, and the frames below arrive
    // without setting them again.
    ASSERT_EQ(ZORBInitCapture(0, w), 0);
    ASSERT_EQ(ZORBPreviewRate(w, 15), 1);

    plug("late", "Late Camera\n");
    ASSERT_TRUE(waitForStatus(w, ZORB_CAPTURE_RUNNING));
    EXPECT_EQ(name(w), "Late Camera");
    EXPECT_EQ(ZORBPreview(w, 1), 1);
    ASSERT_TRUE(framesArrive(w));

    unplug("late");
    ASSERT_TRUE(waitForStatus(w, ZORB_CAPTURE_GONE));
    // A different file and name from the camera that left; with index 0 that is enough to resume.
    plug("other", "Other Camera\n");
    ASSERT_TRUE(waitForStatus(w, ZORB_CAPTURE_RUNNING));
    EXPECT_EQ(name(w), "Other Camera");
    EXPECT_TRUE(framesArrive(w));
    // The preview asked for before goes on with the new camera.
    const uint32_t drawn = ZorbDCChanges(&dc_);
    // Nothing is grabbed during this pause, so a change in the drawing count comes from the
    // preview itself.
    std::this_thread::sleep_for(300ms);
    EXPECT_NE(ZorbDCChanges(&dc_), drawn);
}

TEST_F(CaptureDevicesTest, StatusSaysWhyACameraCannotBeHad)
{
    struct Case {
        std::string fault;
        int32_t code;
    };
    for (const auto& c :
         {Case{"denied", ZORB_CAPTURE_DENIED}, Case{"busy", ZORB_CAPTURE_BUSY}, Case{"format", ZORB_CAPTURE_FORMAT}}) {
        // The fault goes on the second line of the file. The camera is present and its path is
        // reported, but opening it fails with the code of that fault.
        const auto device = plug("faulty", "Faulty\n" + c.fault + "\n");
        void* w = window();
        EXPECT_EQ(ZORBDriverConnect(w, 1), 0) << c.fault;
        EXPECT_EQ(status(w).code, c.code) << c.fault;
        EXPECT_EQ(status(w).device, device) << c.fault;
        // Mended: the camera is opened once it is written again.
        plug("faulty", "Faulty\n");
        EXPECT_TRUE(waitForStatus(w, ZORB_CAPTURE_RUNNING)) << c.fault;
        // Leaves an empty folder and no windows, so the next fault starts afresh with its camera
        // as number 1 again.
        unplug("faulty");
        zorbi::engine::destroyCaptureWindows();
    }

    void* w = window();
    // The folder is empty by now. 4 is an accepted number without a camera, while 10 is refused as
    // a number, and the two codes keep these apart.
    EXPECT_EQ(ZORBDriverConnect(w, 4), 0);
    EXPECT_EQ(status(w).code, ZORB_CAPTURE_NO_DEVICE);
    EXPECT_EQ(ZORBDriverConnect(w, 10), 0);
    EXPECT_EQ(status(w).code, ZORB_CAPTURE_NO_DRIVER);

    ::setenv("ZORBI_VIDEO_DRIVER", "v4l2:/nonexistent/video0", 1);
    // The same window is used after the setting changed, so the driver is chosen anew at each
    // connect. The status names the device path even though it could not be opened.
    EXPECT_EQ(ZORBDriverConnect(w, 0), 0);
    EXPECT_EQ(status(w).code, ZORB_CAPTURE_NO_DEVICE);
    EXPECT_EQ(status(w).device, "/nonexistent/video0");

    ::setenv("ZORBI_VIDEO_DRIVER", "pattern", 1);
    // The pattern driver connects without any camera file. Disconnecting then takes the window
    // back to having no driver, not to a missing device.
    EXPECT_EQ(ZORBDriverConnect(w, 0), 1);
    EXPECT_EQ(status(w).code, ZORB_CAPTURE_RUNNING);
    EXPECT_EQ(ZORBDriverDisconnect(w), 1);
    EXPECT_EQ(status(w).code, ZORB_CAPTURE_NO_DRIVER);

    // The address of a plain int is no window. The call must report no driver and also empty the
    // buffer, replacing "junk".
    int notAWindow = 0;
    char device[8] = "junk";
    EXPECT_EQ(ZORBDriverStatus(&notAWindow, device, sizeof device), ZORB_CAPTURE_NO_DRIVER);
    EXPECT_EQ(std::string(device), "");
}

}  // namespace
