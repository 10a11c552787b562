/*
 * Owns the two tool windows and the long-lived objects behind them, and wires both to the main
 * window, the calls and the media loop. The still and the remote control belong to this class
 * rather than to a window, so they keep their state while windows come and go. Peer commands
 * arrive from CallSetup, pass through RemoteControl and reach the media loop through Devices,
 * whether or not a tool window is open.
 */
#include "tools/ProgramTools.h"

#include "core/CallSetup.h"
#include "core/DrawTargetView.h"
#include "core/MainWindow.h"
#include "core/MediaLoop.h"
#include "core/PeerLink.h"
#include "core/ProgramValues.h"
#include "tools/ImageCaptureWindow.h"
#include "tools/RemotePictures.h"
#include "tools/RemoteWindow.h"

#include <QLabel>

namespace zorbi {

// Commands work the media loop's own steps.
class ProgramTools::Devices final : public RemoteDevices {
public:
    explicit Devices(MediaLoop& media) : media_(media) {}
    void videoOn() override { media_.videoOn(); }
    void videoOff() override { media_.videoOff(); }
    void openMicrophone() override { media_.openMicrophone(); }
    void closeMicrophone() override { media_.closeMicrophone(); }
    void setAudioQuality(qint16 quality) override { media_.setAudioQuality(quality); }

private:
    MediaLoop& media_;
};

// The callbacks look up imageWindow_ and parts_ when they are called, not now. With no capture
// window they give a null target, a null handle and no permissions, so a peer can work our devices
// only while that window is loaded.
ProgramTools::ProgramTools(Parts parts, QObject* parent)
    : QObject(parent),
      parts_(std::move(parts)),
      devices_(std::make_unique<Devices>(parts_.media)),
      still_(parts_.video, parts_.values,
             ImageCapture::Hooks{
                 [this](bool run) {
                     // A capture can finish after shutdown has begun, and the timer must then stay
                     // stopped. Without a shutDown callback it is always restarted.
                     if (!run)
                         parts_.main.tmrMain().stop();
                     else if (!parts_.shutDown || !parts_.shutDown())
                         parts_.main.tmrMain().start();
                 },
                 parts_.showMessage,
                 [this]() -> ZorbDC* { return imageWindow_ ? imageWindow_->imgFrame().target().dc() : nullptr; },
                 [this]() -> void* { return imageWindow_ ? imageWindow_->drawDib() : nullptr; }}),
      control_(
          parts_.video, *devices_, [this](const QString& m) { return parts_.link.sendControl(m); },
          [this] { return imageWindow_ ? imageWindow_->permissions() : RemotePermissions{}; },
          [this] { return parts_.values.driverName; }, [this] { return parts_.values.ownAddress; })
{
    MainWindow& main = parts_.main;
    connect(&main, &MainWindow::imageCaptureRequested, this, [this] { showImageCapture(); });
    connect(&main, &MainWindow::remoteControlRequested, this, [this] { showRemoteControl(); });
    connect(&parts_.calls, &CallSetup::remoteControl, &control_, &RemoteControl::handle);
    // The label is looked up by name for each signal; showRemoteIndicator does nothing if it is
    // not found.
    connect(&control_, &RemoteControl::indicatorShown, this, [this](RemoteIndicator picture) {
        showRemoteIndicator(parts_.main.findChild<QLabel*>(QStringLiteral("imgLEDRmc")), picture);
    });
}

ProgramTools::~ProgramTools() = default;

ImageCaptureWindow& ProgramTools::showImageCapture()
{
    if (!imageWindow_) {
        imageWindow_ = std::make_unique<ImageCaptureWindow>(parts_.video, still_);
        connect(imageWindow_.get(), &ImageCaptureWindow::unloadRequested, this, &ProgramTools::unloadImageCapture);
    }
    // imageWindow_ must be set before this call: showing the window triggers a redraw, and the
    // still finds its target through that pointer.
    imageWindow_->show();
    imageWindow_->raise();
    return *imageWindow_;
}

void ProgramTools::unloadImageCapture()
{
    // Unloaded at once, so the boxes count as unticked from now on; deleted
    // once the click or close that asked for it has been handled.
    if (imageWindow_) {
        // release() empties imageWindow_ before the deferred deletion, so a second request finds
        // nothing to do and the next showImageCapture makes a new window.
        imageWindow_->hide();
        imageWindow_.release()->deleteLater();
    }
}

RemoteWindow& ProgramTools::showRemoteControl()
{
    if (!remoteWindow_) {
        remoteWindow_ = std::make_unique<RemoteWindow>(parts_.video, control_, [this] { return parts_.values.driverName; });
        remoteWindow_->show();
        // Placed after the first show, when the frame size is known to the window system, and only
        // on creation. Closing this window merely hides it, so later calls bring it back where the
        // user left it, with its choices kept.
        remoteWindow_->placeAgainst(parts_.main);
    }
    remoteWindow_->show();
    remoteWindow_->raise();
    return *remoteWindow_;
}

void ProgramTools::unload()
{
    // Deletes both windows on the spot, unlike unloadImageCapture, so it must not be called from
    // inside one of their own event or signal handlers.
    imageWindow_.reset();
    remoteWindow_.reset();
}

}  // namespace zorbi
