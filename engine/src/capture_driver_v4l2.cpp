// Cameras through V4L2. libv4l2 converts whatever the camera sends into
// BGR24; a capture thread reads frames, scales each (area average) to the
// capture size and keeps the newest, bottom-up, for the next take.
#include "capture_driver.h"
#include "zoom_pan.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#if defined(ZORB_HAVE_V4L2)
#include <libv4l2.h>
#endif

namespace zorbi::engine {

namespace {

// Lists the cameras of a folder and opens one as a driver fed by its own thread. openV4l2Driver
// opens the device, checks its capabilities and negotiates a format, then hands the descriptor to
// a V4l2Driver. From there the capture thread reads, scales, zooms and publishes pictures, while
// the caller's side sets the size and takes the newest. The two sides share the size, the newest
// picture and its counters under one mutex; the stop flag and the problem are atomics. Listing
// uses plain system calls and works without libv4l2.
constexpr int kLargestCaptureWidth = 640;
constexpr int kLargestCaptureHeight = 480;
constexpr int kLargestCameraSide = 8192;  // anything a camera reports beyond this is not believed

// The number N of a name "videoN", or nothing.
std::optional<int> videoDeviceNumber(const std::string& name)
{
    // The number is returned as an integer so that video10 sorts after video2. "video" alone and
    // "video1a" are not matches.
    constexpr std::string_view prefix = "video";
    if (!name.starts_with(prefix) || name.size() == prefix.size())
        return std::nullopt;
    int number = 0;
    const char* first = name.data() + prefix.size();
    const char* last = name.data() + name.size();
    const auto [end, error] = std::from_chars(first, last, number);
    if (error != std::errc{} || end != last)
        return std::nullopt;
    return number;
}

uint32_t capabilitiesOf(const v4l2_capability& caps)
{
    // The capabilities field describes the whole physical device, device_caps just the node that
    // was opened. One camera can have several nodes, and one without video capture would pass if
    // the wider field were used.
    return (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
}

bool canCapture(const v4l2_capability& caps)
{
    const uint32_t c = capabilitiesOf(caps);
    // Either way of moving data will do, since libv4l2 emulates read() on devices that can only
    // stream.
    return (c & V4L2_CAP_VIDEO_CAPTURE) && (c & (V4L2_CAP_READWRITE | V4L2_CAP_STREAMING));
}

std::string cardOf(const v4l2_capability& caps)
{
    const auto* card = reinterpret_cast<const char*>(caps.card);
    // The length is bounded by the field, so a name that fills it without a closing zero is not
    // read past its end.
    return std::string(card, strnlen(card, sizeof caps.card));
}

// The card name of a capture-capable device, or nothing.
std::optional<std::string> captureCard(const std::filesystem::path& path)
{
    // A node that this user may not open is left out of the list, just like one that cannot
    // capture.
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    v4l2_capability caps{};
    const bool capable = ::ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0 && canCapture(caps);
    ::close(fd);
    if (!capable)
        return std::nullopt;
    return cardOf(caps);
}

// The link under `links` that leads to `device`, else `device` itself: the
// by-id name stays the same when the camera comes back under another number.
std::filesystem::path stableName(const std::filesystem::path& device, const std::filesystem::path& links)
{
    std::error_code error;
    const auto target = std::filesystem::canonical(device, error);
    if (error)
        return device;
    std::vector<std::filesystem::path> found;
    // A missing links folder sets the error and yields an empty range, which leads to the plain
    // device path. A dangling link fails to resolve and is passed over.
    for (const auto& entry : std::filesystem::directory_iterator(links, error))
        if (std::filesystem::canonical(entry.path(), error) == target && !error)
            found.push_back(entry.path());
    // Several links may lead to one device; sorting makes the pick independent of the folder's
    // reading order.
    std::sort(found.begin(), found.end());
    return found.empty() ? device : found.front();
}

[[maybe_unused]] DriverProblem problemOfErrno(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return DriverProblem::denied;
    case EBUSY:
        return DriverProblem::busy;
    default:
        return DriverProblem::noDevice;
    }
}

}  // namespace

std::vector<CaptureDevice> listCaptureDevices(const std::filesystem::path& folder)
{
    std::vector<std::pair<int, std::filesystem::path>> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (const auto number = videoDeviceNumber(entry.path().filename().string()))
            found.emplace_back(*number, entry.path());
    }
    // Sorted by device number, because directory order is arbitrary and callers choose devices by
    // their place in this list.
    std::sort(found.begin(), found.end());
    std::vector<CaptureDevice> devices;
    for (const auto& [number, path] : found)
        if (auto card = captureCard(path))
            devices.push_back({std::move(*card), stableName(path, folder / "v4l" / "by-id").string()});
    return devices;
}

void scaleAreaAverage(const uint8_t* frame, int width, int height, size_t stride, Picture24& picture)
{
    const int sw = width, sh = height, dw = picture.width, dh = picture.height;
    for (int dy = 0; dy < dh; ++dy) {
        // Each target pixel averages the block of source pixels it covers. From 640 x 480 to 160 x
        // 120, target column 1 takes source columns 4 to 7, and with four rows the sum is divided
        // by 16. When enlarging, a block could be empty, so the max keeps at least one pixel: from
        // 160 to 320 columns, target column 0 would span 0 to 0 and is widened to 0 to 1.
        const int y0 = dy * sh / dh;
        const int y1 = std::max(y0 + 1, (dy + 1) * sh / dh);
        // The source is top-down and the target bottom-up, so the first row computed goes to the
        // last row in memory.
        uint8_t* out = &picture.bytes[static_cast<size_t>(3 * dw * (dh - 1 - dy))];
        for (int dx = 0; dx < dw; ++dx) {
            const int x0 = dx * sw / dw;
            const int x1 = std::max(x0 + 1, (dx + 1) * sw / dw);
            uint32_t sum[3] = {0, 0, 0};
            for (int y = y0; y < y1; ++y) {
                const uint8_t* p = frame + stride * static_cast<size_t>(y) + 3 * static_cast<size_t>(x0);
                for (int x = x0; x < x1; ++x, p += 3)
                    for (int k = 0; k < 3; ++k)
                        sum[k] += p[k];
            }
            const auto count = static_cast<uint32_t>((y1 - y0) * (x1 - x0));
            for (int k = 0; k < 3; ++k)
                *out++ = static_cast<uint8_t>(sum[k] / count);
        }
    }
}

#if defined(ZORB_HAVE_V4L2)

namespace {

// What the camera delivers after libv4l2's conversion: top-down BGR24 rows
// `stride` bytes apart.
struct CameraFormat {
    int width;
    int height;
    size_t stride;
    // The last row counts without its padding. At 320 x 240 with a stride of 1024 that is 1024 *
    // 239 + 960 = 245696 bytes.
    size_t frameBytes;  // the least a read must return to hold every row
};

// Repeats a call that a signal interrupted; other errors go back to the caller with errno intact.
int retryIoctl(int fd, unsigned long request, void* argument)
{
    int result;
    do
        result = v4l2_ioctl(fd, request, argument);
    while (result < 0 && errno == EINTR);
    return result;
}

// The camera's format, or the problem: busy when another program streams
// from it, format when it will not give BGR24 through libv4l2.
std::optional<CameraFormat> negotiateFormat(int fd, DriverProblem& problem)
{
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = 320;
    format.fmt.pix.height = 240;
    format.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
    format.fmt.pix.field = V4L2_FIELD_ANY;
    // Set ahead of the call so that each early return below reports a format problem, except where
    // EBUSY replaces it.
    problem = DriverProblem::format;
    if (retryIoctl(fd, VIDIOC_S_FMT, &format) < 0) {
        if (errno == EBUSY)
            problem = DriverProblem::busy;
        return std::nullopt;
    }
    // The size and pixel format were only a request. The driver writes back what it will really
    // deliver, so the checks and the scaling use these values, which may differ from 320 x 240.
    const auto& pix = format.fmt.pix;
    if (pix.pixelformat != V4L2_PIX_FMT_BGR24 || pix.width == 0 || pix.height == 0 || pix.width > kLargestCameraSide
        || pix.height > kLargestCameraSide)
        return std::nullopt;
    problem = DriverProblem::none;
    const size_t rowBytes = 3 * size_t{pix.width};
    // A reported stride smaller than a row of pixels, zero included, is replaced by the packed row
    // length.
    const size_t stride = std::max<size_t>(pix.bytesperline, rowBytes);
    return CameraFormat{static_cast<int>(pix.width), static_cast<int>(pix.height), stride,
                        stride * (pix.height - 1) + rowBytes};
}

// Owns the descriptor and the capture thread. The thread starts in the constructor and runs until
// the destructor stops it or a read fails for good.
class V4l2Driver final : public CaptureDriver {
public:
    V4l2Driver(int fd, std::string card, const CameraFormat& camera)
        : CaptureDriver(std::move(card)),
          fd_(fd),
          camera_(camera)
    {
        thread_ = std::thread([this] { captureLoop(); });
    }

    ~V4l2Driver() override
    {
        stop_ = true;  // the loop looks at least every 100 ms
        // The thread must have ended before the descriptor is closed, since it may still be
        // reading from it or polling it.
        thread_.join();
        v4l2_close(fd_);
    }

    VideoFormat format() const override
    {
        std::lock_guard lock(mutex_);
        return {width_, height_, 24, 0};
    }

    // Stays at none until the loop gives up on a failed read. The loop is not started again, so a
    // problem reported here is final for this driver.
    DriverProblem problem() const override { return problem_; }

    bool setSize(int width, int height) override
    {
        if (width < 1 || height < 1 || width > kLargestCaptureWidth || height > kLargestCaptureHeight)
            return false;
        std::lock_guard lock(mutex_);
        width_ = width;
        height_ = height;
        return true;
    }

    bool takeFrame(std::vector<uint8_t>& frame) override
    {
        std::lock_guard lock(mutex_);
        // The counters tell whether anything new has arrived. If 7 frames were captured and taken_
        // stands at 4, the caller gets the seventh and the two before it are dropped.
        if (captured_ <= taken_)
            return false;
        taken_ = captured_;
        // Copied under the lock, so the capture thread cannot swap the picture away halfway.
        frame = newest_.bytes;
        return true;
    }

private:
    void captureLoop()
    {
        // One stride beyond the minimum leaves room for the padding after the last row.
        std::vector<uint8_t> buffer(camera_.frameBytes + camera_.stride);
        Picture24 picture;
        while (!stop_) {
            const ssize_t got = v4l2_read(fd_, buffer.data(), buffer.size());
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                if (errno != EAGAIN) {
                    // Unplugged (ENODEV) or failed: no more frames from this
                    // descriptor. Busy before the first frame: another
                    // program streams from it.
                    problem_ = errno == EBUSY && captured_ == 0 ? DriverProblem::busy : DriverProblem::gone;
                    return;
                }
                // The descriptor does not block, so EAGAIN just means no frame yet. The timeout
                // bounds how long a stop request goes unseen.
                pollfd waiting{fd_, POLLIN, 0};
                ::poll(&waiting, 1, 100);
                continue;
            }
            if (static_cast<size_t>(got) < camera_.frameBytes)
                continue;  // a short frame carries no whole picture
            {
                // The lock covers reading the size and nothing more. Scaling runs on a picture
                // private to this thread, so callers do not wait for it, and a size set meanwhile
                // applies to the next frame.
                std::lock_guard lock(mutex_);
                picture.resize(width_, height_);
            }
            scaleAreaAverage(buffer.data(), camera_.width, camera_.height, camera_.stride, picture);
            // Every camera picture passes here, scaled, before it is handed on.
            applyZoomPan(picture);
            std::lock_guard lock(mutex_);
            // Publishing is a swap, not a copy; the older picture comes back as the work buffer
            // and is resized on the next turn.
            std::swap(newest_, picture);
            ++captured_;
        }
    }

    const int fd_;
    const CameraFormat camera_;
    mutable std::mutex mutex_;
    int width_ = 160;  // the capture size
    int height_ = 120;
    Picture24 newest_;
    uint64_t captured_ = 0;
    uint64_t taken_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<DriverProblem> problem_{DriverProblem::none};
    // Declared last so that every member the loop uses exists before the thread can run.
    std::thread thread_;
};

}  // namespace

DriverOpening openV4l2Driver(std::string_view device)
{
    DriverOpening opening;
    std::filesystem::path path(device);
    if (device.empty()) {
        const auto devices = listCaptureDevices("/dev");
        if (devices.empty()) {
            opening.problem = DriverProblem::noDevice;
            return opening;
        }
        path = devices.front().path;
    }
    // Filled in before the open, so a failure also tells which device was meant.
    opening.device = path.string();
    const int fd = v4l2_open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        opening.problem = problemOfErrno(errno);
        return opening;
    }
    v4l2_capability caps{};
    std::optional<CameraFormat> camera;
    // Stands if the capability query fails or the node cannot capture; otherwise negotiateFormat
    // overwrites it, with none on success.
    opening.problem = DriverProblem::noDevice;
    if (retryIoctl(fd, VIDIOC_QUERYCAP, &caps) == 0 && canCapture(caps))
        camera = negotiateFormat(fd, opening.problem);
    if (!camera) {
        v4l2_close(fd);
        return opening;
    }
    // From here the driver closes the descriptor; the failing paths above close it themselves.
    opening.driver = std::make_unique<V4l2Driver>(fd, cardOf(caps), *camera);
    return opening;
}

#else

DriverOpening openV4l2Driver(std::string_view device)
{
    return {nullptr, DriverProblem::noDriver, std::string(device)};
}

#endif

}  // namespace zorbi::engine
