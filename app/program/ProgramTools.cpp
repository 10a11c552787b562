#include "program/ProgramTools.h"

#include "call/CallSetup.h"
#include "windows/DrawTargetView.h"
#include "windows/MainWindow.h"
#include "media/MediaLoop.h"
#include "peer/PeerLink.h"
#include "program/ProgramCalls.h"
#include "program/ProgramLifecycle.h"
#include "settings/ProgramValues.h"
#include "tools/ImageCaptureWindow.h"
#include "tools/RemotePictures.h"
#include "tools/RemoteWindow.h"

#include <QLabel>
#include <QTimer>

namespace zorbi {

// Commands work the media loop's own steps; before it exists, nothing.
class ProgramTools::Devices final : public RemoteDevices {
public:
    explicit Devices(ProgramLifecycle& program) : program_(program) {}
    void videoOn() override
    {
        run([](MediaLoop& m) { m.videoOn(); });
    }
    void videoOff() override
    {
        run([](MediaLoop& m) { m.videoOff(); });
    }
    void openMicrophone() override
    {
        run([](MediaLoop& m) { m.openMicrophone(); });
    }
    void closeMicrophone() override
    {
        run([](MediaLoop& m) { m.closeMicrophone(); });
    }
    void setAudioQuality(qint16 quality) override
    {
        run([quality](MediaLoop& m) { m.setAudioQuality(quality); });
    }

private:
    template <typename Step>
    void run(Step step)
    {
        if (MediaLoop* loop = program_.mediaLoop())
            step(*loop);
    }
    ProgramLifecycle& program_;
};

ProgramTools::ProgramTools(ProgramLifecycle& program, EngineLibrary& video, QObject* parent)
    : QObject(parent),
      program_(program),
      video_(video),
      devices_(std::make_unique<Devices>(program)),
      still_(video, program.values(),
             ImageCapture::Hooks{
                 [this](bool run) {
                     QTimer& timer = program_.mainWindow().tmrMain();
                     // Never started again once the program has shut down.
                     if (!run)
                         timer.stop();
                     else if (!program_.isShutDown())
                         timer.start();
                 },
                 [this](const QString& text) { program_.showMessage(text); },
                 [this]() -> ZorbDC* { return imageWindow_ ? imageWindow_->imgFrame().target().dc() : nullptr; },
                 [this]() -> void* { return imageWindow_ ? imageWindow_->drawDib() : nullptr; }}),
      control_(
          video, *devices_, [this](const QString& m) { return program_.calls().link().sendControl(m); },
          // The boxes count as unticked while frmImageCap is not loaded.
          [this] { return imageWindow_ ? imageWindow_->permissions() : RemotePermissions{}; },
          [this] { return program_.values().driverName; }, [this] { return program_.values().ownAddress; })
{
    MainWindow& main = program_.mainWindow();
    connect(&main, &MainWindow::imageCaptureRequested, this, [this] { showImageCapture(); });
    connect(&main, &MainWindow::remoteControlRequested, this, [this] { showRemoteControl(); });
    connect(&program_.calls().calls(), &CallSetup::remoteControl, &control_, &RemoteControl::handle);
    connect(&control_, &RemoteControl::indicatorShown, this, [this](RemoteIndicator picture) {
        showRemoteIndicator(program_.mainWindow().findChild<QLabel*>(QStringLiteral("imgLEDRmc")), picture);
    });
    connect(&program_, &ProgramLifecycle::finished, this, &ProgramTools::unload);
}

ProgramTools::~ProgramTools() = default;

ImageCaptureWindow& ProgramTools::showImageCapture()
{
    if (!imageWindow_) {
        imageWindow_ = std::make_unique<ImageCaptureWindow>(video_, still_);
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
        imageWindow_.release()->deleteLater();
    }
}

RemoteWindow& ProgramTools::showRemoteControl()
{
    if (!remoteWindow_) {
        remoteWindow_ =
            std::make_unique<RemoteWindow>(video_, control_, [this] { return program_.values().driverName; });
        remoteWindow_->show();
        remoteWindow_->placeAgainst(program_.mainWindow());
    }
    remoteWindow_->show();
    remoteWindow_->raise();
    return *remoteWindow_;
}

void ProgramTools::unload()
{
    imageWindow_.reset();
    remoteWindow_.reset();
}

}  // namespace zorbi
