// frmSelf ("Self View"): the local camera's preview. The engine's capture
// window draws into pnlCapture's drawing target; closing by hand hides it.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>

class QLabel;

namespace zorbi {

class EngineLibrary;

class DrawTargetView;
class MainWindow;
struct ProgramValues;

class SelfViewWindow : public QWidget {
    Q_OBJECT
public:
    SelfViewWindow(EngineLibrary& video, ProgramValues& values, QWidget* parent = nullptr);

    // The capture start-up, run when the window is loaded: connects driver
    // `driverIndex` (0, the system default, unless a camera was chosen) and
    // leaves `values` and `main`'s camera controls saying whether capture is
    // present. `showError` gets the device-busy message.
    void startCapture(MainWindow& main, const std::function<void(const QString&)>& showError, int16_t driverIndex = 0);

    // Over the picture: why there is no camera (a no-camera picture and the
    // text), or nothing when `why` is empty.
    void showCameraProblem(const QString& why);

    // Shut-down: closes the capture and the window for good.
    void unload();

    // Sizes the window to a capture picture of width x height pixels: the
    // picture fills the client area whatever frame the window manager adds.
    void fitCapture(int width, int height);

    DrawTargetView& pnlCapture() { return *pnlCapture_; }

signals:
    // The user closed the window: it is hidden now.
    void hiddenByUser();
    // Activated with capture present: the self-view button goes down.
    void activatedWithCapture();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    EngineLibrary& video_;
    ProgramValues& values_;
    DrawTargetView* pnlCapture_ = nullptr;
    QLabel* lblCameraProblem_ = nullptr;
    bool unloading_ = false;
};

}  // namespace zorbi
