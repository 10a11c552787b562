// The capture window: a rectangle of a parent drawing target that owns a
// capture driver, shows its frames, and hands grabbed frames to the frame
// callback on the caller's thread.
#pragma once

#include "capture_display.h"
#include "capture_driver.h"
#include "zrbeng21.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace zorbi::engine {

class CaptureWindow {
public:
    CaptureWindow(ZorbDC* parent, int x, int y, int width, int height);
    ~CaptureWindow();
    CaptureWindow(const CaptureWindow&) = delete;
    CaptureWindow& operator=(const CaptureWindow&) = delete;

    // Replaces any connected driver with the one at `index`; false when none
    // opens. The window keeps wanting that driver: when its device comes
    // back (index 0: when any device comes) it is connected again by
    // service().
    bool connect(int index);
    // Replaces any connected driver with `driver` (none when null).
    void attach(std::unique_ptr<CaptureDriver> driver);
    // False when no driver was connected. The window wants none after it.
    bool disconnect();
    bool connected() const;

    // On the caller's thread: a driver that stopped for good is let go, and
    // when devices came or went a wanted driver that is missing is opened.
    void service();
    struct Status {
        DriverProblem problem;
        std::string device;
    };
    // Capturing (problem none) or why not, after service().
    Status status();

    // The connected driver's name and format, if a driver is connected.
    std::optional<std::string> driverName() const;
    std::optional<VideoFormat> format() const;
    bool setSize(int width, int height);

    void registerFrameCallback() { callbackRegistered_ = true; }

    // Preview draws the driver's frames every period (none when the period is
    // 0 or less), without the frame callback. Both false without a driver.
    bool setPreview(bool on);
    void setPreviewPeriod(int milliseconds);
    int previewPeriod() const { return previewPeriodMs_; }
    void setPreviewScale(bool on);

    // Delivers the newest frame captured since the previous delivery; when
    // none is there yet the grab stays pending. False
    // without a driver.
    bool grab();
    // Delivers the frame a pending grab waits for, if it has come.
    void deliverPendingGrab();
    void cancelPendingGrab() { grabPending_ = false; }

private:
    // Takes the driver's newest frame, if any, as the window's newest frame.
    // Holds mutex_.
    void collectFrame();
    void deliverNewest();
    void show(PictureView picture, bool scale);
    void restartPreview();
    void stopPreview();
    void previewLoop(std::chrono::milliseconds period);

    ZorbDC* const parent_;
    const int x_, y_, width_, height_;

    // Shared with the preview thread.
    mutable std::mutex mutex_;
    std::condition_variable previewWake_;
    bool previewStop_ = false;
    std::unique_ptr<CaptureDriver> driver_;
    bool quick_ = false;  // the driver's name marks a Quick driver
    bool scale_ = false;
    std::vector<uint8_t> taken_;   // scratch for the driver's take
    std::vector<uint8_t> newest_;  // the newest frame taken from the driver
    uint64_t newestNumber_ = 0;
    uint64_t deliveredNumber_ = 0;
    Picture24 previewPicture_;

    // The caller's thread only.
    std::optional<int> wantedIndex_;  // the index connect() was asked for
    std::string wantedDevice_;        // its device; empty for any at index 0
    std::unique_ptr<DeviceWatch> watch_;
    DriverProblem problem_ = DriverProblem::noDriver;
    std::string problemDevice_;
    bool callbackRegistered_ = false;
    bool grabPending_ = false;
    bool previewOn_ = false;
    int previewPeriodMs_ = 0;
    std::vector<uint8_t> delivering_;
    Picture24 grabPicture_;
    std::thread previewThread_;
};

}  // namespace zorbi::engine
