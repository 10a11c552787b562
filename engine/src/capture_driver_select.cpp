// Which driver stands at index 0: ZORBI_VIDEO_DRIVER decides, and
// ZORBI_VIDEO_DRIVER_NAME replaces the name it reports.
#include "capture_driver.h"

#include <cstdlib>

namespace zorbi::engine {

namespace {

std::unique_ptr<CaptureDriver> openNamedDriver(std::string_view choice)
{
    if (choice == "none")
        return nullptr;
    if (choice == "v4l2")
        return openV4l2Driver({});
    if (choice.starts_with("v4l2:"))
        return choice.size() > 5 ? openV4l2Driver(choice.substr(5)) : nullptr;
    if (choice.starts_with("pattern"))
        return openPatternDriver(choice.substr(7));
    if (choice.starts_with("file:"))
        return openFileDriver(choice.substr(5));
    return nullptr;
}

}  // namespace

std::unique_ptr<CaptureDriver> openCaptureDriver(int index)
{
    if (index != 0)
        return nullptr;
    const char* choice = std::getenv("ZORBI_VIDEO_DRIVER");
    auto driver = openNamedDriver(choice && *choice ? choice : "v4l2");
    if (const char* name = std::getenv("ZORBI_VIDEO_DRIVER_NAME"); driver && name)
        driver->rename(name);
    return driver;
}

}  // namespace zorbi::engine
