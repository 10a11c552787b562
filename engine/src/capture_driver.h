// Capture drivers: what a capture window connects to and takes frames from.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorbi::engine {

// The format a driver reports: bits per pixel and the compression code of the
// bitmap header (0 for uncompressed RGB and grey, a four-character code else).
struct VideoFormat {
    int width = 0;
    int height = 0;
    int bitCount = 0;
    uint32_t compression = 0;
};

// A bottom-up 24-bit picture, blue first: what a camera or the test picture
// makes before it is handed on, and what a capture window displays.
struct Picture24 {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bytes;  // 3 * width * height

    void resize(int w, int h)
    {
        width = w;
        height = h;
        bytes.resize(static_cast<size_t>(3 * w * h));
    }
};

// Why a driver cannot be had, or why one stopped delivering frames.
enum class DriverProblem {
    none,      // capturing
    noDriver,  // nothing was asked for, or the choice names no driver
    noDevice,  // no such device, or not one that captures
    gone,      // the device went away while it was capturing
    denied,    // no permission to open the device
    busy,      // another program holds the device
    format,    // the device refused every picture format the engine takes
};

inline constexpr uint32_t kFourCcYvu9 = 'Y' | ('V' << 8) | ('U' << 16) | (uint32_t('9') << 24);

class CaptureDriver {
public:
    virtual ~CaptureDriver() = default;
    CaptureDriver(const CaptureDriver&) = delete;
    CaptureDriver& operator=(const CaptureDriver&) = delete;

    const std::string& name() const { return name_; }
    // ZORBI_VIDEO_DRIVER_NAME replaces the name a driver reports.
    void rename(std::string name) { name_ = std::move(name); }

    virtual VideoFormat format() const = 0;
    // Asks for frames of that size; false when the driver cannot make them.
    virtual bool setSize(int width, int height) = 0;
    // Copies into `frame` the newest frame captured since the previous take.
    // Never waits (it runs on the program's GUI thread): false when none came.
    virtual bool takeFrame(std::vector<uint8_t>& frame) = 0;
    // Set once the device stopped delivering for good (unplugged, failed).
    virtual DriverProblem problem() const { return DriverProblem::none; }

protected:
    explicit CaptureDriver(std::string name) : name_(std::move(name)) {}

private:
    std::string name_;
};

// A numbered capture device: the name its driver reports and the path that
// opens it (a stable /dev/v4l/by-id link where there is one).
struct CaptureDevice {
    std::string card;
    std::string path;
};

// What opening a driver gave: the driver, or why there is none; `device` is
// the path it was about (empty when no device was involved).
struct DriverOpening {
    std::unique_ptr<CaptureDriver> driver;
    DriverProblem problem = DriverProblem::none;
    std::string device;
};

// The driver indexes 0 .. kDriverIndexes - 1.
inline constexpr int kDriverIndexes = 10;

// The driver standing at `index`. Index 0 is chosen by ZORBI_VIDEO_DRIVER:
// "v4l2" (the default: the first capture device), "v4l2:DEVICE",
// "fake:FOLDER" (the first fake camera), "pattern[:WxH[:FORMAT]]",
// "file:PATH[:BYTES]", "none". Indexes 1 .. 9 are the capture devices in the
// order captureDevices() lists them.
DriverOpening openCaptureDriver(int index);

// The devices behind indexes 1 .. 9: the V4L2 capture devices under /dev, or
// with ZORBI_VIDEO_DRIVER="fake:FOLDER" the fake cameras in that folder.
std::vector<CaptureDevice> captureDevices();
// Opens the device at `path` from the same source.
DriverOpening openCaptureDevice(const std::string& path);

std::unique_ptr<CaptureDriver> openPatternDriver(std::string_view options);
std::unique_ptr<CaptureDriver> openFileDriver(std::string_view options);
// `device` empty: the first capture-capable device under /dev.
DriverOpening openV4l2Driver(std::string_view device);

// Fake cameras for tests, one regular file each in `folder`, in name order:
// the file's first line is the camera's name (the file name when empty); a
// second line "denied", "busy" or "format" makes opening it fail so. An open
// fake camera shows the test picture while its file is there and is gone for
// good once the file is removed, as an unplugged camera is.
std::vector<CaptureDevice> listFakeCameras(const std::filesystem::path& folder);
DriverOpening openFakeCamera(const std::filesystem::path& path);

// Tells of capture devices coming and going, without waiting: libudev's
// monitor of the video4linux subsystem, or inotify on the fake folder.
class DeviceWatch {
public:
    virtual ~DeviceWatch() = default;
    // True when a device came or went since the previous call.
    virtual bool changed() = 0;
};
// The watch for the devices behind `index`; null when no watch can be had
// (the choice at index 0 needs none, or the system refuses one).
std::unique_ptr<DeviceWatch> watchCaptureDevices(int index);
std::unique_ptr<DeviceWatch> watchUdevVideoDevices();
std::unique_ptr<DeviceWatch> watchFolder(const std::filesystem::path& folder);

// Scales a top-down BGR24 camera frame (rows `stride` bytes apart) into the
// bottom-up `picture` at its size, each pixel the average of the area it covers.
void scaleAreaAverage(const uint8_t* frame, int width, int height, size_t stride, Picture24& picture);

// The video devices (videoN, in number order) under `folder` that can
// capture, each by its card name and its by-id link under folder/v4l/by-id
// when one leads to it.
std::vector<CaptureDevice> listCaptureDevices(const std::filesystem::path& folder);

// Paces a polled driver: frame k is due at start + k periods. Hands out the
// number of the newest frame due since the previous one handed out.
class FramePacer {
public:
    using Clock = std::chrono::steady_clock;
    explicit FramePacer(Clock::duration period) : start_(Clock::now()), period_(period) {}

    std::optional<uint64_t> next()
    {
        const auto newest = static_cast<uint64_t>((Clock::now() - start_) / period_);
        if (!last_ || newest > *last_)
            return last_ = newest;
        return std::nullopt;
    }

private:
    Clock::time_point start_;
    Clock::duration period_;
    std::optional<uint64_t> last_;
};

inline constexpr auto kPolledFramePeriod = std::chrono::microseconds(1'000'000 / 15);

}  // namespace zorbi::engine
