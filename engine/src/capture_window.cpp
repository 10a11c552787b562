// The capture window: driver, preview and the delivery of grabbed frames.
#include "capture_window.h"

#include "capture_display.h"
#include "draw_target.h"
#include "frame_converter.h"

#include <algorithm>
#include <cstring>

namespace zorbi::engine {

namespace {

// The top-left part of a bottom-up picture that fits `width` x `height`.
void cropTopLeft(PictureView picture, int width, int height, Picture24& crop)
{
    crop.resize(std::min(width, picture.width), std::min(height, picture.height));
    const auto rowBytes = static_cast<size_t>(3 * crop.width);
    for (int top = 0; top < crop.height; ++top) {
        const uint8_t* from = picture.bytes + static_cast<size_t>(3 * picture.width * (picture.height - 1 - top));
        std::memcpy(&crop.bytes[rowBytes * static_cast<size_t>(crop.height - 1 - top)], from, rowBytes);
    }
}

}  // namespace

CaptureWindow::CaptureWindow(ZorbDC* parent, int x, int y, int width, int height)
    : parent_(parent),
      x_(x),
      y_(y),
      width_(width),
      height_(height)
{
}

CaptureWindow::~CaptureWindow()
{
    stopPreview();  // before the driver goes
}

bool CaptureWindow::connect(int index)
{
    attach(nullptr);  // a camera is let go before it is opened again
    watch_ = watchCaptureDevices(index);
    DriverOpening opening = openCaptureDriver(index);
    wantedIndex_ = index;
    wantedDevice_ = index == 0 ? std::string() : opening.device;
    problem_ = opening.problem;
    problemDevice_ = opening.device;
    attach(std::move(opening.driver));
    return connected();
}

void CaptureWindow::service()
{
    const bool devicesChanged = watch_ && watch_->changed();
    DriverProblem stopped = DriverProblem::none;
    {
        std::lock_guard lock(mutex_);
        if (driver_)
            stopped = driver_->problem();
    }
    // The preview stays asked for: a camera coming back previews as this one did.
    if (stopped != DriverProblem::none) {
        attach(nullptr);
        problem_ = stopped;
    }
    if (!devicesChanged || !wantedIndex_ || connected())
        return;
    DriverOpening opening = wantedDevice_.empty() ? openCaptureDriver(*wantedIndex_) : openCaptureDevice(wantedDevice_);
    // The camera waited for is still gone while another comes and goes.
    if (!(problem_ == DriverProblem::gone && opening.problem == DriverProblem::noDevice)) {
        problem_ = opening.problem;
        if (!opening.device.empty())
            problemDevice_ = opening.device;
    }
    if (opening.driver)
        attach(std::move(opening.driver));
}

CaptureWindow::Status CaptureWindow::status()
{
    service();
    if (connected())
        return {DriverProblem::none, problemDevice_};
    return {problem_, problemDevice_};
}

void CaptureWindow::attach(std::unique_ptr<CaptureDriver> driver)
{
    stopPreview();
    {
        std::lock_guard lock(mutex_);
        driver_ = std::move(driver);
        quick_ = driver_ && isQuickDriverName(driver_->name());
        newest_.clear();
        newestNumber_ = deliveredNumber_ = 0;
    }
    grabPending_ = false;
    restartPreview();
}

bool CaptureWindow::disconnect()
{
    stopPreview();
    grabPending_ = false;
    wantedIndex_.reset();
    watch_.reset();
    problem_ = DriverProblem::noDriver;
    std::lock_guard lock(mutex_);
    const bool was = driver_ != nullptr;
    driver_.reset();
    return was;
}

bool CaptureWindow::connected() const
{
    std::lock_guard lock(mutex_);
    return driver_ != nullptr;
}

std::optional<std::string> CaptureWindow::driverName() const
{
    std::lock_guard lock(mutex_);
    if (!driver_)
        return std::nullopt;
    return driver_->name();
}

std::optional<VideoFormat> CaptureWindow::format() const
{
    std::lock_guard lock(mutex_);
    if (!driver_)
        return std::nullopt;
    return driver_->format();
}

bool CaptureWindow::setSize(int width, int height)
{
    std::lock_guard lock(mutex_);
    return driver_ && driver_->setSize(width, height);
}

bool CaptureWindow::setPreview(bool on)
{
    if (!connected())
        return false;
    previewOn_ = on;
    restartPreview();
    return true;
}

void CaptureWindow::setPreviewPeriod(int milliseconds)
{
    previewPeriodMs_ = milliseconds;
    restartPreview();
}

void CaptureWindow::setPreviewScale(bool on)
{
    std::lock_guard lock(mutex_);
    scale_ = on;
}

bool CaptureWindow::grab()
{
    if (!connected())
        return false;
    grabPending_ = true;
    deliverPendingGrab();
    return true;
}

void CaptureWindow::deliverPendingGrab()
{
    if (!grabPending_)
        return;
    {
        std::lock_guard lock(mutex_);
        if (!driver_)
            return;
        collectFrame();
    }
    deliverNewest();
}

void CaptureWindow::collectFrame()
{
    if (!driver_->takeFrame(taken_))
        return;
    std::swap(taken_, newest_);
    ++newestNumber_;
}

// Hands the newest frame, when it has not been delivered yet, to the frame
// callback (once one is registered) and shows it.
void CaptureWindow::deliverNewest()
{
    bool scale, quick;
    {
        std::lock_guard lock(mutex_);
        if (newestNumber_ == deliveredNumber_)
            return;
        deliveredNumber_ = newestNumber_;
        // Taken rather than copied: a frame is only read again once it is
        // newer than the one delivered, and a newer one replaces it.
        std::swap(delivering_, newest_);
        scale = scale_;
        quick = quick_;
    }
    grabPending_ = false;
    if (callbackRegistered_)
        onFrameCaptured(delivering_);
    if (const auto picture = displayPictureOf(delivering_, quick, grabPicture_))
        show(*picture, scale);
}

// Scaled: the picture fills the window. Unscaled: it keeps its size at the
// window's top-left corner, cut at the window's edges.
void CaptureWindow::show(PictureView picture, bool scale)
{
    if (scale) {
        drawPicture(parent_, x_, y_, width_, height_, picture.bytes, picture.width, picture.height);
        return;
    }
    Picture24 crop;
    if (picture.width > width_ || picture.height > height_) {
        cropTopLeft(picture, width_, height_, crop);
        picture = {crop.bytes.data(), crop.width, crop.height};
    }
    drawPicture(parent_, x_, y_, picture.width, picture.height, picture.bytes, picture.width, picture.height);
}

void CaptureWindow::stopPreview()
{
    if (!previewThread_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        previewStop_ = true;
    }
    previewWake_.notify_all();
    previewThread_.join();
}

void CaptureWindow::restartPreview()
{
    stopPreview();
    if (!previewOn_ || previewPeriodMs_ <= 0 || !connected())
        return;
    {
        std::lock_guard lock(mutex_);
        previewStop_ = false;
    }
    previewThread_ = std::thread([this, period = std::chrono::milliseconds(previewPeriodMs_)] { previewLoop(period); });
}

void CaptureWindow::previewLoop(std::chrono::milliseconds period)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        if (previewWake_.wait_for(lock, period, [this] { return previewStop_; }) || !driver_)
            return;
        const auto before = newestNumber_;
        collectFrame();
        if (newestNumber_ == before)
            continue;
        if (const auto picture = displayPictureOf(newest_, quick_, previewPicture_))
            show(*picture, scale_);
    }
}

}  // namespace zorbi::engine
