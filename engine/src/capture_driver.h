// Capture drivers: what a capture window connects to and takes frames from.
#pragma once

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

protected:
    explicit CaptureDriver(std::string name) : name_(std::move(name)) {}

private:
    std::string name_;
};

// The driver standing at `index`: index 0 is chosen by ZORBI_VIDEO_DRIVER
// ("v4l2" by default, "v4l2:DEVICE", "pattern[:WxH[:FORMAT]]", "file:PATH[:BYTES]",
// "none"); there is no other index. Null when that driver cannot be opened.
std::unique_ptr<CaptureDriver> openCaptureDriver(int index);

std::unique_ptr<CaptureDriver> openPatternDriver(std::string_view options);
std::unique_ptr<CaptureDriver> openFileDriver(std::string_view options);
// `device` empty: the first capture-capable device under /dev.
std::unique_ptr<CaptureDriver> openV4l2Driver(std::string_view device);

// Scales a top-down BGR24 camera frame (rows `stride` bytes apart) into the
// bottom-up `picture` at its size, each pixel the average of the area it covers.
void scaleAreaAverage(const uint8_t* frame, int width, int height, size_t stride, Picture24& picture);

// The video devices (videoN, in number order) under `folder` that can capture.
std::vector<std::filesystem::path> listCaptureDevices(const std::filesystem::path& folder);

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
