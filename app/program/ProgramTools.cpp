/*
 * Joins still capture and remote control to the running program through small callbacks. A peer's
 * control message goes from the call set-up to control_, which works the media loop through
 * Devices and sends its own messages over the peer link. The callbacks look up imageWindow_ each
 * time they run, so the permissions and drawing target they return follow the window as it loads
 * and unloads. A request from the main window builds the tool window if there is none, then shows
 * and raises it.
 */
#include "program/ProgramTools.h"

#include "call/CallSetup.h"
#include "media/MediaLoop.h"
#include "peer/PeerLink.h"
#include "program/ProgramCalls.h"
#include "settings/ProgramValues.h"
#include "tools/ImageCaptureWindow.h"
#include "tools/RemotePictures.h"
#include "tools/RemoteWindow.h"
#include "windows/DrawTargetView.h"
#include "windows/MainWindow.h"
#include "windows/MessageWindow.h"

#include <QLabel>
#include <QTimer>

namespace zorbi {

// Commands work the media loop's own steps.
class ProgramTools::Devices final : public RemoteDevices {
public:
    explicit Devices(MediaLoop& loop) : loop_(loop) {}
    void videoOn() override { loop_.videoOn(); }
    void videoOff() override { loop_.videoOff(); }
    void openMicrophone() override { loop_.openMicrophone(); }
    void closeMicrophone() override { loop_.closeMicrophone(); }
    void setAudioQuality(qint16 quality) override { loop_.setAudioQuality(quality); }

private:
    MediaLoop& loop_;
};

// The initialisers read parts_, not parts, which has been moved from by then. parts_ and devices_
// are declared ahead of still_ and control_, which are built from them, so that order in the class
// has to stay.
ProgramTools::ProgramTools(Parts parts, QObject* parent)
    : QObject(parent),
      parts_(std::move(parts)),
      devices_(std::make_unique<Devices>(parts_.loop)),
      still_(parts_.video, parts_.values,
             ImageCapture::Hooks{
                 [this](bool run) {
                     QTimer& timer = parts_.main.tmrMain();
                     // Never started again once the program has shut down.
                     if (!run)
                         timer.stop();
                     else if (!parts_.hasShutDown())
                         timer.start();
                 },
                 [this](const QString& text) { parts_.information.showText(text); },
                 [this]() -> ZorbDC* { return imageWindow_ ? imageWindow_->imgFrame().target().dc() : nullptr; },
                 [this]() -> void* { return imageWindow_ ? imageWindow_->drawDib() : nullptr; }}),
      control_(
          parts_.video, *devices_, [this](const QString& m) { return parts_.calls.link().sendControl(m); },
          // The boxes count as unticked while frmImageCap is not loaded.
          [this] { return imageWindow_ ? imageWindow_->permissions() : RemotePermissions{}; },
          [this] { return parts_.values.driverName; }, [this] { return parts_.values.ownAddress; })
{
    MainWindow& main = parts_.main;
    connect(&main, &MainWindow::imageCaptureRequested, this, [this] { showImageCapture(); });
    connect(&main, &MainWindow::remoteControlRequested, this, [this] { showRemoteControl(); });
    connect(&parts_.calls.calls(), &CallSetup::remoteControl, &control_, &RemoteControl::handle);
    connect(&control_, &RemoteControl::indicatorShown, this, [this](RemoteIndicator picture) {
        showRemoteIndicator(parts_.main.findChild<QLabel*>(QStringLiteral("imgLEDRmc")), picture);
        parts_.loop.holdRemoteIndicator();
    });
}

// Defaulted here, where Devices and both window classes are complete types, as deleting them
// through unique_ptr requires.
ProgramTools::~ProgramTools() = default;

ImageCaptureWindow& ProgramTools::showImageCapture()
{
    if (!imageWindow_) {
        imageWindow_ = std::make_unique<ImageCaptureWindow>(parts_.video, still_);
        connect(imageWindow_.get(), &ImageCaptureWindow::unloadRequested, this, &ProgramTools::unloadImageCapture);
    }
    imageWindow_->show();
    imageWindow_->raise();
    return *imageWindow_;
}

void ProgramTools::unloadImageCapture()
{
    // Unloaded at once, so the boxes count as unticked from now on; deleted
    // once the click or close that asked for it has been handled.
    if (imageWindow_) {
        imageWindow_->hide();
        // release() empties imageWindow_ right away, so a request to show the window before the
        // event loop has deleted the old one builds a new one.
        imageWindow_.release()->deleteLater();
    }
}

RemoteWindow& ProgramTools::showRemoteControl()
{
    if (!remoteWindow_) {
        remoteWindow_ =
            std::make_unique<RemoteWindow>(parts_.video, control_, [this] { return parts_.values.driverName; });
        // Only a newly built window is placed against the main one; later calls just show and
        // raise it.
        remoteWindow_->show();
        remoteWindow_->placeAgainst(parts_.main);
    }
    remoteWindow_->show();
    remoteWindow_->raise();
    return *remoteWindow_;
}

void ProgramTools::unload()
{
    // Deletes the windows on the spot, so this must not run inside a signal that one of them is
    // emitting; unloadImageCapture() defers its deletion for that case.
    imageWindow_.reset();
    remoteWindow_.reset();
}

}  // namespace zorbi
