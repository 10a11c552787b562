// Which driver stands at each index: ZORBI_VIDEO_DRIVER decides index 0 and
// the source of the devices behind the others, and ZORBI_VIDEO_DRIVER_NAME
// replaces the name a driver reports.
#include "capture_driver.h"

#include <cstdlib>

namespace zorbi::engine {

namespace {

// Maps a driver index to an opened driver, steered by the environment, which is read anew on each
// call. Index 0 follows the whole choice through openNamedDriver; higher indexes pick from the
// list that captureDevices returns. That list and openCaptureDevice both ask fakeFolder, so
// listing and opening agree on whether cameras are fake or real.
constexpr std::string_view kFakePrefix = "fake:";

std::string_view driverChoice()
{
    const char* choice = std::getenv("ZORBI_VIDEO_DRIVER");
    // An unset variable and an empty one both mean "v4l2". The view points into the environment
    // itself, so it must not be kept across a change to it.
    return choice && *choice ? choice : "v4l2";
}

// The fake folder when the choice names one.
std::optional<std::filesystem::path> fakeFolder()
{
    const std::string_view choice = driverChoice();
    // A bare "fake:" names no folder, and the real devices are listed instead.
    if (!choice.starts_with(kFakePrefix) || choice.size() == kFakePrefix.size())
        return std::nullopt;
    return std::filesystem::path(choice.substr(kFakePrefix.size()));
}

DriverOpening named(DriverOpening opening)
{
    if (const char* name = std::getenv("ZORBI_VIDEO_DRIVER_NAME"); opening.driver && name)
        opening.driver->rename(name);
    return opening;
}

DriverOpening firstDevice()
{
    const auto devices = captureDevices();
    if (devices.empty())
        return {nullptr, DriverProblem::noDevice, {}};
    return openCaptureDevice(devices.front().path);
}

DriverOpening openNamedDriver(std::string_view choice)
{
    if (choice == "v4l2" || choice.starts_with(kFakePrefix))
        return firstDevice();
    if (choice.starts_with("v4l2:")) {
        // An empty path is refused here because openV4l2Driver would take it as a request for the
        // first camera.
        if (choice.size() == 5)
            return {nullptr, DriverProblem::noDriver, {}};
        return openV4l2Driver(choice.substr(5));
    }
    DriverOpening opening;
    // What follows the word goes on unchecked: "pattern:320x240" passes ":320x240", while
    // "patterns" passes "s", which the option parser turns down.
    if (choice.starts_with("pattern"))
        opening.driver = openPatternDriver(choice.substr(7));
    else if (choice.starts_with("file:"))
        opening.driver = openFileDriver(choice.substr(5));
    if (!opening.driver)
        opening.problem = DriverProblem::noDriver;
    return opening;
}

}  // namespace

std::vector<CaptureDevice> captureDevices()
{
    if (const auto folder = fakeFolder())
        return listFakeCameras(*folder);
    return listCaptureDevices("/dev");
}

DriverOpening openCaptureDevice(const std::string& path)
{
    return named(fakeFolder() ? openFakeCamera(path) : openV4l2Driver(path));
}

DriverOpening openCaptureDriver(int index)
{
    DriverOpening opening;
    if (index == 0) {
        opening = openNamedDriver(driverChoice());
    } else if (index > 0 && index < kDriverIndexes) {
        const auto devices = captureDevices();
        // Index 1 is the first listed device, so an index equal to the size is still valid.
        if (static_cast<size_t>(index) > devices.size())
            return {nullptr, DriverProblem::noDevice, {}};
        opening = openCaptureDevice(devices[static_cast<size_t>(index - 1)].path);
    } else {
        return {nullptr, DriverProblem::noDriver, {}};
    }
    // A device opened through openCaptureDevice has been named already; this covers the other
    // drivers and sets the same name again there.
    return named(std::move(opening));
}

std::unique_ptr<DeviceWatch> watchCaptureDevices(int index)
{
    if (const auto folder = fakeFolder())
        return watchFolder(*folder);
    const std::string_view choice = driverChoice();
    // Higher indexes stand for listed devices whatever the choice is, so they are watched even
    // when index 0 is the test picture.
    if (index > 0 || choice == "v4l2" || choice.starts_with("v4l2:"))
        return watchUdevVideoDevices();
    return nullptr;  // the test picture and file frames never come and go
}

}  // namespace zorbi::engine
