// Capture devices coming and going, read from the system's event queues
// without waiting: libudev's monitor for cameras, inotify for fake ones.
#include "capture_driver.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <array>

#if defined(ZORB_HAVE_UDEV)
#include <libudev.h>
#endif

namespace zorbi::engine {

namespace {

// Tells a caller whether capture devices may have changed since it last asked. Each watch owns an
// event source, and its changed() empties the queue while a poll with zero timeout finds something
// to read, folding any number of events into one yes. What happened is not passed on, so the
// caller has to list the devices again. The two factory functions return null when the event
// source cannot be set up.
bool readable(int fd)
{
    pollfd waiting{fd, POLLIN, 0};
    return ::poll(&waiting, 1, 0) > 0 && (waiting.revents & POLLIN);
}

class FolderWatch final : public DeviceWatch {
public:
    explicit FolderWatch(int fd) : fd_(fd) {}
    ~FolderWatch() override { ::close(fd_); }
    // A copy would close the same descriptor a second time.
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    bool changed() override
    {
        bool any = false;
        std::array<char, 4096> events;
        while (readable(fd_) && ::read(fd_, events.data(), events.size()) > 0)
            any = true;
        return any;
    }

private:
    const int fd_;
};

#if defined(ZORB_HAVE_UDEV)

class UdevWatch final : public DeviceWatch {
public:
    UdevWatch(udev* context, udev_monitor* monitor) : context_(context), monitor_(monitor) {}
    ~UdevWatch() override
    {
        // The monitor was made from the context, so it is released first.
        udev_monitor_unref(monitor_);
        udev_unref(context_);
    }
    UdevWatch(const UdevWatch&) = delete;
    UdevWatch& operator=(const UdevWatch&) = delete;

    bool changed() override
    {
        bool any = false;
        while (readable(udev_monitor_get_fd(monitor_))) {
            udev_device* device = udev_monitor_receive_device(monitor_);
            // Something was readable but gave no device; leaving the loop avoids spinning on it.
            if (!device)
                break;
            any = true;
            udev_device_unref(device);
        }
        return any;
    }

private:
    udev* context_;
    udev_monitor* monitor_;
};

#endif

}  // namespace

std::unique_ptr<DeviceWatch> watchFolder(const std::filesystem::path& folder)
{
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // Asking for IN_CLOSE_WRITE rather than creation reports a new file once its writer has
    // finished. Renames in and out of the folder count as arrival and removal.
    if (::inotify_add_watch(fd, folder.c_str(), IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM) < 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<FolderWatch>(fd);
}

std::unique_ptr<DeviceWatch> watchUdevVideoDevices()
{
#if defined(ZORB_HAVE_UDEV)
    udev* context = udev_new();
    if (!context)
        return nullptr;
    // The "udev" source delivers events after the udev rules have run, when the node's permissions
    // and by-id links are in place.
    udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
    // The filter goes in before receiving is enabled, so events of other subsystems do not reach
    // the queue.
    if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor, "video4linux", nullptr) < 0
        || udev_monitor_enable_receiving(monitor) < 0) {
        if (monitor)
            udev_monitor_unref(monitor);
        udev_unref(context);
        return nullptr;
    }
    return std::make_unique<UdevWatch>(context, monitor);
#else
    return nullptr;
#endif
}

}  // namespace zorbi::engine
