// The exported capture-control functions over the registry of live capture
// windows, and the calls that read the latest captured frame.
#include "capture_control.h"

#include "engine_state.h"
#include "export_guard.h"
#include "frame_converter.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace zorbi::engine {

namespace {

// The registry owns each capture window; the program holds only raw addresses as handles. The
// exported functions take one path: look up the handle under the mutex, run a lambda on the
// window, and turn a missing window into that function's failure value. The frame-reading calls
// instead service every window first, then read the shared engine state. Since the mutex is not
// recursive, nothing run under it may come back into the registry. Windows leave only through
// destroyCaptureWindows, all at once.
struct WindowRegistry {
    std::mutex mutex;
    std::vector<std::unique_ptr<CaptureWindow>> windows;
};

WindowRegistry& registry()
{
    // A function-local static is built on first use, and the language makes that first use safe
    // when several threads arrive together.
    static WindowRegistry windows;
    return windows;
}

void* createWindow(ZorbDC* parent, int x, int y, int width, int height)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // The handle stays valid when the vector grows, because reallocation moves the unique_ptr and
    // not the window it points to. The window is built before emplace_back runs, so a constructor
    // that throws leaves the list as it was.
    return r.windows.emplace_back(std::make_unique<CaptureWindow>(parent, x, y, width, height)).get();
}

// A frame that a pending grab waits for is delivered by the next call that
// reads the capture, on the caller's thread; a driver that stopped is let go
// and a device that came back is opened again there too.
void deliverPendingGrabs()
{
    auto& r = registry();
    // Held for the whole pass, so no window can be added or taken away while the loop walks the
    // vector.
    std::lock_guard lock(r.mutex);
    for (auto& window : r.windows) {
        // Servicing comes first, so the grab meets the driver as it stands after any release or
        // reopening.
        window->service();
        window->deliverPendingGrab();
    }
}

struct PictureSize {
    int16_t width;
    int16_t height;
};

// The sizes ZORBGetFrame reports; code 3 has none here (the codec's 160 x 240
// is not one a capture makes), code 4 stands for 240 x 180.
std::optional<PictureSize> reportedSizeOf(int16_t sizeCode)
{
    switch (sizeCode) {
    case 1:
        return PictureSize{80, 60};
    case 2:
        return PictureSize{160, 120};
    case 4:
        return PictureSize{240, 180};
    case 5:
        return PictureSize{320, 240};
    case 6:
        return PictureSize{640, 480};
    default:
        return std::nullopt;
    }
}

int32_t answer(bool yes)
{
    return yes ? 1 : 0;
}

// Copies `text` into a caller's buffer of `size` bytes, cut to fit.
void copyText(const std::string& text, char* buffer, int16_t size)
{
    if (!buffer || size <= 0)
        return;
    // One byte is kept back for the terminator: a size of 5 takes at most 4 characters, and a size
    // of 1 writes just the terminator.
    const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// The switch has no default case, so a compiler can warn when DriverProblem gains a value without
// a code here. The return after it covers a value outside the enumeration.
int32_t statusCode(DriverProblem problem)
{
    switch (problem) {
    case DriverProblem::none:
        return ZORB_CAPTURE_RUNNING;
    case DriverProblem::noDriver:
        return ZORB_CAPTURE_NO_DRIVER;
    case DriverProblem::noDevice:
        return ZORB_CAPTURE_NO_DEVICE;
    case DriverProblem::gone:
        return ZORB_CAPTURE_GONE;
    case DriverProblem::denied:
        return ZORB_CAPTURE_DENIED;
    case DriverProblem::busy:
        return ZORB_CAPTURE_BUSY;
    case DriverProblem::format:
        return ZORB_CAPTURE_FORMAT;
    }
    return ZORB_CAPTURE_NO_DRIVER;
}

}  // namespace

std::optional<int32_t> withCaptureWindow(void* handle, const std::function<int32_t(CaptureWindow&)>& f)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // A linear search by address. A null handle matches nothing, since each entry owns a window.
    const auto found = std::find_if(r.windows.begin(), r.windows.end(),
                                    [handle](const auto& window) { return window.get() == handle; });
    if (found == r.windows.end())
        return std::nullopt;
    // Runs with the registry still locked, so `f` must not call withCaptureWindow, createWindow or
    // deliverPendingGrabs: each would wait for the mutex this thread already holds.
    return f(**found);
}

void destroyCaptureWindows()
{
    std::vector<std::unique_ptr<CaptureWindow>> closing;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        // Only the swap happens under the lock. The windows are destroyed when `closing` goes out
        // of scope at the end of the function, after the mutex is released, so stopping their
        // threads and drivers does not hold up the registry.
        closing.swap(r.windows);
    }
}

}  // namespace zorbi::engine

using zorbi::engine::CaptureWindow;
using zorbi::engine::withCaptureWindow;

extern "C" {

ZORB_API void* ZORBCreateCaptureWindow(ZorbDC* parent, int16_t x, int16_t y, int16_t width, int16_t height)
{
    return zorbi::engine::guarded(static_cast<void*>(nullptr),
                                  [&] { return zorbi::engine::createWindow(parent, x, y, width, height); });
}

// Returns 1 when the window connected. An unknown handle and a refused connection both give 0;
// ZORBDriverStatus tells them further apart by its code.
ZORB_API int32_t ZORBDriverConnect(void* window, int16_t index)
{
    return zorbi::engine::guarded(0, [&] {
        return withCaptureWindow(window, [index](CaptureWindow& w) { return zorbi::engine::answer(w.connect(index)); })
            .value_or(0);
    });
}

ZORB_API int32_t ZORBDriverGetName(void* window, char* buffer, int16_t size)
{
    return zorbi::engine::guarded(0, [&] {
        const int32_t result = withCaptureWindow(window, [buffer, size](CaptureWindow& w) {
                                   const auto name = w.driverName();
                                   // Without a name or a usable buffer the result is 0 and the
                                   // buffer keeps what the caller had in it, which the check below
                                   // then reads.
                                   if (!name || !buffer || size <= 0)
                                       return 0;
                                   zorbi::engine::copyText(*name, buffer, size);
                                   return 1;
                               }).value_or(0);
        // Decided from the buffer even when no window answered, as callers expect.
        auto& s = zorbi::engine::engine();
        s.quickDriver = 0;
        // The size test keeps the comparison inside the buffer. The copied name may have been cut:
        // with a size of 5 "Quick" arrives as "Quic" and does not match, so a copied name needs at
        // least 6 bytes to be recognised.
        if (buffer && size >= 5 && std::strncmp(buffer, "Quick", 5) == 0)
            s.quickDriver = 1;
        return result;
    });
}

ZORB_API int32_t ZORBDriverDescription(int16_t index, char* name, int16_t nameSize, char* device, int16_t deviceSize)
{
    return zorbi::engine::guarded(0, [&] {
        // Index 0 is refused because it stands for the configured choice and not for a listed
        // device.
        if (index < 1 || index >= zorbi::engine::kDriverIndexes)
            return 0;
        const auto devices = zorbi::engine::captureDevices();
        if (static_cast<size_t>(index) > devices.size())
            return 0;
        // Indexes count from 1 and the list from 0: index 3 is devices[2], and with only two
        // devices the call has already returned 0 with both buffers untouched.
        const auto& found = devices[static_cast<size_t>(index - 1)];
        zorbi::engine::copyText(found.card, name, nameSize);
        zorbi::engine::copyText(found.path, device, deviceSize);
        return 1;
    });
}

ZORB_API int32_t ZORBDriverStatus(void* window, char* device, int16_t deviceSize)
{
    return zorbi::engine::guarded(int32_t{ZORB_CAPTURE_NO_DRIVER}, [&]() -> int32_t {
        // Empties the caller's buffer first, so an unknown handle leaves an empty device path and
        // not stale text.
        zorbi::engine::copyText({}, device, deviceSize);
        return withCaptureWindow(window,
                                 [device, deviceSize](CaptureWindow& w) {
                                     const auto status = w.status();
                                     zorbi::engine::copyText(status.device, device, deviceSize);
                                     return zorbi::engine::statusCode(status.problem);
                                 })
            .value_or(int32_t{ZORB_CAPTURE_NO_DRIVER});
    });
}

ZORB_API int32_t ZORBDriverDisconnect(void* window)
{
    return zorbi::engine::guarded(0, [&] {
        return withCaptureWindow(window, [](CaptureWindow& w) { return zorbi::engine::answer(w.disconnect()); })
            .value_or(0);
    });
}

// Returns 0 on success and -20 when the handle is no live window; the first argument is ignored.
ZORB_API int32_t ZORBInitCapture(int32_t, void* window)
{
    return zorbi::engine::guarded(-20, [&] {
        const auto registered = withCaptureWindow(window, [](CaptureWindow& w) {
            w.registerFrameCallback();
            return 1;
        });
        if (!registered)
            return -20;
        // Set only once the callback is registered, so a failed call leaves captureStatus
        // unchanged.
        zorbi::engine::engine().captureStatus = 1;
        return 0;
    });
}

ZORB_API int32_t ZORBCloseCapture(void* window)
{
    return zorbi::engine::guarded(0, [&] {
        // The status is cleared even when the handle is unknown, and the result is 0 either way.
        zorbi::engine::engine().captureStatus = 0;
        withCaptureWindow(window, [](CaptureWindow& w) {
            w.cancelPendingGrab();
            return 0;
        });
        return 0;
    });
}

// Stores any value as given, where ZORBInitCapture and ZORBCloseCapture write just 1 and 0.
ZORB_API int32_t ZORBSetCapStatus(int16_t status)
{
    zorbi::engine::engine().captureStatus = status;
    return 0;
}

ZORB_API int32_t ZORBPreview(void* window, int16_t on)
{
    return zorbi::engine::guarded(0, [&] {
        return withCaptureWindow(window,
                                 [on](CaptureWindow& w) { return zorbi::engine::answer(w.setPreview(on != 0)); })
            .value_or(0);
    });
}

ZORB_API int32_t ZORBPreviewRate(void* window, int16_t fps)
{
    return zorbi::engine::guarded(0, [&] {
        // Turns frames per second into whole milliseconds, rounding toward zero: 15 gives 66 and
        // 30 gives 33. The test for 0 avoids a division by zero and passes on a period of 0.
        const int period = fps != 0 ? 1000 / fps : 0;
        return withCaptureWindow(window,
                                 [period](CaptureWindow& w) {
                                     w.setPreviewPeriod(period);
                                     return 1;
                                 })
            .value_or(0);
    });
}

ZORB_API int32_t ZORBPreviewScale(void* window, int16_t on)
{
    return zorbi::engine::guarded(0, [&] {
        return withCaptureWindow(window,
                                 [on](CaptureWindow& w) {
                                     w.setPreviewScale(on != 0);
                                     return 1;
                                 })
            .value_or(0);
    });
}

ZORB_API int32_t ZORBSetVideoFormat(void* window, int16_t width, int16_t height)
{
    return zorbi::engine::guarded(0, [&] {
        return withCaptureWindow(
                   window,
                   [width, height](CaptureWindow& w) { return zorbi::engine::answer(w.setSize(width, height)); })
            .value_or(0);
    });
}

// Returns 0 when the settings were stored, and -2 for an unknown handle or a window without a
// format; in those cases no output is written. Each output pointer may be null.
ZORB_API int32_t ZORBGetVideoSettings(void* window, int16_t* width, int16_t* height, int16_t* bitCount,
                                      int16_t* compression, int16_t* hasSourceDialog, int16_t* hasFormatDialog,
                                      int16_t* hasDisplayDialog)
{
    return zorbi::engine::guarded(-2, [&] {
        const auto format = withCaptureWindow(window, [&](CaptureWindow& w) {
            const auto f = w.format();
            if (!f)
                return -2;
            const auto store = [](int16_t* to, auto value) {
                // Keeps the low 16 bits, so a four-character compression code loses its second
                // half: YVU9 is reported as 0x5659, the characters Y and V.
                if (to)
                    *to = static_cast<int16_t>(value & 0xFFFF);
            };
            store(width, f->width);
            store(height, f->height);
            store(bitCount, f->bitCount);
            store(compression, f->compression);
            // None of our drivers has dialogs of its own.
            store(hasSourceDialog, 0);
            store(hasFormatDialog, 0);
            store(hasDisplayDialog, 0);
            return 0;
        });
        return format.value_or(-2);
    });
}

// No driver has a dialog to show.
ZORB_API int32_t ZORBDlgVideoFormat(void*)
{
    return 0;
}
ZORB_API int32_t ZORBDlgVideoSource(void*)
{
    return 0;
}
ZORB_API int32_t ZORBDlgVideoDisplay(void*)
{
    return 0;
}

ZORB_API int32_t ZORBGrabFrameNoStop(void* window)
{
    return zorbi::engine::guarded(0, [&] {
        return withCaptureWindow(window, [](CaptureWindow& w) { return zorbi::engine::answer(w.grab()); }).value_or(0);
    });
}

ZORB_API int32_t ZORBGetFrame(uint8_t* dst, int32_t capacity, int16_t* width, int16_t* height)
{
    return zorbi::engine::guarded(0, [&] {
        // Pending grabs go first, so a frame they bring in is the one coded and copied below. The
        // registry lock is released again before the coding starts.
        zorbi::engine::deliverPendingGrabs();
        zorbi::engine::codeLatestFrame();
        const auto& s = zorbi::engine::engine();
        if (s.latestFrameLength <= 0 || !s.latestFrame || !dst || capacity <= 0)
            return 0;
        // A frame longer than the buffer is cut: 5000 bytes with a capacity of 4096 copies and
        // returns 4096.
        const int32_t n = std::min(s.latestFrameLength, capacity);
        std::memcpy(dst, s.latestFrame.get(), static_cast<size_t>(n));
        // For a size code without a reported size the frame is still returned, but width and
        // height keep the caller's values.
        if (const auto size = zorbi::engine::reportedSizeOf(s.latestSizeCode)) {
            if (width)
                *width = size->width;
            if (height)
                *height = size->height;
        }
        return n;
    });
}

// Delivers pending grabs before reading the counter, so a program that only polls this number
// still moves its grabs forward.
ZORB_API int32_t ZORBGetFrameNum(void)
{
    // A delivery that fails leaves the count as it was.
    zorbi::engine::guarded(0, [] {
        zorbi::engine::deliverPendingGrabs();
        return 0;
    });
    return zorbi::engine::engine().frameCounter;
}

ZORB_API int32_t ZORBSetCompOnFrame(int16_t flag)
{
    zorbi::engine::engine().codeOnCapture = flag;
    return 0;
}

}  // extern "C"
