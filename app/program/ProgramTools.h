// Image capture and remote device control in the running program: the Tools
// menu opens frmImageCap and frmRemote, the peer's remote-control messages
// reach the command handler, and the indicator on the main window shows the
// last zoom or pan. frmImageCap is loaded when shown and unloaded by "Close";
// while it is not loaded a peer controls nothing.
#pragma once

#include "tools/ImageCapture.h"
#include "tools/RemoteControl.h"

#include <QObject>

#include <functional>
#include <memory>

namespace zorbi {

class EngineLibrary;

class ImageCaptureWindow;
class MainWindow;
class MediaLoop;
class MessageWindow;
class ProgramCalls;
class RemoteWindow;
struct ProgramValues;

class ProgramTools : public QObject {
    Q_OBJECT
public:
    struct Parts {
        EngineLibrary& video;
        const ProgramValues& values;
        MainWindow& main;
        ProgramCalls& calls;
        // Remote commands work the loop's own steps.
        MediaLoop& loop;
        // Shows what a still capture has to tell the user.
        MessageWindow& information;
        // True once the program has shut down: tmrMain is not started again.
        std::function<bool()> hasShutDown;
    };

    explicit ProgramTools(Parts parts, QObject* parent = nullptr);
    ~ProgramTools() override;

    // The Tools menu's items.
    ImageCaptureWindow& showImageCapture();
    RemoteWindow& showRemoteControl();
    // Shut-down, or "Close": the window goes (its permission boxes with it).
    void unloadImageCapture();
    void unload();

    ImageCaptureWindow* imageCaptureWindow() const { return imageWindow_.get(); }
    RemoteWindow* remoteWindow() const { return remoteWindow_.get(); }
    RemoteControl& control() { return control_; }
    ImageCapture& still() { return still_; }

private:
    class Devices;

    Parts parts_;
    std::unique_ptr<Devices> devices_;
    std::unique_ptr<ImageCaptureWindow> imageWindow_;
    std::unique_ptr<RemoteWindow> remoteWindow_;
    ImageCapture still_;
    RemoteControl control_;
};

}  // namespace zorbi
