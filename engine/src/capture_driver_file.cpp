// Raw captured frames read from a file in turn, looped, about 15 a second,
// handed on exactly as stored.
#include "capture_driver.h"

#include "frame_converter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <charconv>

namespace zorbi::engine {

namespace {

// A frame larger than any the converter knows is still handed on; this only
// keeps a mistaken path (a disk image, say) from being taken as one frame.
constexpr int64_t kLargestFileFrame = 16 * 1024 * 1024;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Reads exactly `size` bytes at `offset`; false on a short read or an error.
bool readFully(int fd, uint8_t* out, size_t size, off_t offset)
{
    while (size > 0) {
        const ssize_t got = ::pread(fd, out, size, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        out += got;
        size -= static_cast<size_t>(got);
        offset += got;
    }
    return true;
}

class FileDriver final : public CaptureDriver {
public:
    FileDriver(std::unique_ptr<FileDescriptor> file, size_t frameBytes)
        : CaptureDriver("Zorbi File Frames"),
          file_(std::move(file)),
          frameBytes_(frameBytes),
          pacer_(kPolledFramePeriod)
    {
    }

    VideoFormat format() const override
    {
        const auto f = captureFormatOf(frameBytes_, isQuickDriverName(name()));
        if (!f)
            return {};
        switch (f->layout) {
        case CaptureLayout::Grey4:
            return {f->width, f->height, 4, 0};
        case CaptureLayout::Grey6:
        case CaptureLayout::GreySamples:
            return {f->width, f->height, 8, 0};
        case CaptureLayout::Yuv9:
            return {f->width, f->height, 9, kFourCcYvu9};
        case CaptureLayout::Rgb16:
            return {f->width, f->height, 16, 0};
        case CaptureLayout::Rgb24:
            return {f->width, f->height, 24, 0};
        }
        return {};
    }

    // The frames are what the file holds; their size cannot change.
    bool setSize(int, int) override { return false; }

    bool takeFrame(std::vector<uint8_t>& frame) override
    {
        if (!pacer_.next())
            return false;
        frame.resize(frameBytes_);
        // The file may have shrunk since it was opened: a short frame starts
        // the loop again from the first one.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (readFully(file_->get(), frame.data(), frameBytes_, static_cast<off_t>(next_ * frameBytes_))) {
                ++next_;
                return true;
            }
            if (next_ == 0)
                break;
            next_ = 0;
        }
        frame.clear();
        return false;
    }

private:
    std::unique_ptr<FileDescriptor> file_;
    size_t frameBytes_;
    size_t next_ = 0;  // frame number read next
    FramePacer pacer_;
};

}  // namespace

// `options` is "PATH" or "PATH:BYTES" (a final colon followed by digits only).
std::unique_ptr<CaptureDriver> openFileDriver(std::string_view options)
{
    std::string_view path = options;
    int64_t frameBytes = 0;
    if (const auto colon = options.rfind(':'); colon != std::string_view::npos && colon + 1 < options.size()) {
        const std::string_view digits = options.substr(colon + 1);
        int64_t value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (error == std::errc{} && end == digits.data() + digits.size()) {
            if (value <= 0)
                return nullptr;
            path = options.substr(0, colon);
            frameBytes = value;
        }
    }
    if (path.empty())
        return nullptr;

    auto file = std::make_unique<FileDescriptor>(::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (file->get() < 0 || ::fstat(file->get(), &info) != 0 || !S_ISREG(info.st_mode))
        return nullptr;
    if (frameBytes == 0)
        frameBytes = info.st_size;
    if (frameBytes <= 0 || frameBytes > kLargestFileFrame || frameBytes > info.st_size)
        return nullptr;
    return std::make_unique<FileDriver>(std::move(file), static_cast<size_t>(frameBytes));
}

}  // namespace zorbi::engine
