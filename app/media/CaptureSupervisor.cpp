#include "media/CaptureSupervisor.h"

#include "media/DeviceProblems.h"
#include "platform/LibraryBinding.h"
#include "settings/ProgramValues.h"

#include <zrbeng21.h>

#include <array>

namespace zorbi {

namespace {

constexpr int16_t kDeviceBytes = 256;
constexpr int32_t kReconnected = -1;  // no status the engine gives

QString driverNameOf(EngineLibrary& video, void* window)
{
    std::array<char, 81> name{};
    ZORB_CALL(video, ZORBDriverGetName, window, name.data(), int16_t(80));
    name.back() = '\0';
    return QString::fromLocal8Bit(name.data()).trimmed();
}

}  // namespace

CaptureSupervisor::CaptureSupervisor(EngineLibrary& video, ProgramValues& values, CaptureSurface& surface)
    : video_(video),
      values_(values),
      surface_(surface)
{
}

bool CaptureSupervisor::bringUp(EngineLibrary& video, ProgramValues& values)
{
    void* window = values.captureWindow;
    values.driverName = driverNameOf(video, window);
    values.quickDriver = values.driverName.startsWith("Quick");
    ZORB_CALL(video, ZORBPreviewRate, window, values.previewRate);
    const bool registered = ZORB_CALL(video, ZORBInitCapture, int32_t(0), window).value_or(-1) == 0;
    ZORB_CALL(video, ZORBSetCapStatus, int16_t(1));
    return registered;
}

void CaptureSupervisor::reconnect(int16_t index)
{
    ZORB_CALL(video_, ZORBDriverConnect, values_.captureWindow, index);
    // Whatever it gave is told afresh, and a camera is brought up as one
    // that came back: a new camera's frames start with a key frame.
    last_ = kReconnected;
    follow();
}

void CaptureSupervisor::follow()
{
    std::array<char, kDeviceBytes> device{};
    const auto read = ZORB_CALL(video_, ZORBDriverStatus, values_.captureWindow, device.data(), kDeviceBytes);
    // An engine without the call (or none at all) has nothing to follow.
    if (!read || last_ == *read)
        return;
    const int32_t status = *read;
    const bool first = !last_;
    last_ = status;
    if (status == ZORB_CAPTURE_RUNNING) {
        // At start-up the capture start-up has brought the driver up already.
        if (!first || !values_.capturePresent) {
            bringUp(video_, values_);
            // Video goes on with a camera that was missing from the start.
            if (!everRan_)
                values_.videoOn = true;
            values_.capturePresent = true;
            values_.keyFrameRequest = true;
            surface_.cameraBack(values_.driverName, values_.videoOn);
        }
        everRan_ = true;
        statusText_ = driverNameOf(video_, values_.captureWindow);
        return;
    }
    statusText_ = cameraProblem(status, QString::fromLocal8Bit(device.data()));
    values_.capturePresent = false;
    surface_.cameraLost(statusText_, !everRan_);
    // No driver is what ZORBI_VIDEO_DRIVER=none asks for: nothing to tell.
    if (status != ZORB_CAPTURE_NO_DRIVER)
        surface_.reportDeviceProblem(statusText_);
}

}  // namespace zorbi
