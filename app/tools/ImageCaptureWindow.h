// frmImageCap ("Image Capture"): the still in imgFrame and its buttons, the
// file-transfer directory boxes, and the two remote-control permission boxes.
// A new window is made at every load, so the boxes always start unticked;
// they are never saved.
#pragma once

#include "tools/RemoteControl.h"

#include <QWidget>

class QCheckBox;

namespace zorbi {

class EngineLibrary;

class DrawTargetView;
class ImageCapture;

class ImageCaptureWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kDefaultDirectory = "C:\\ZORBI\\FILES";

    // Opens the window's drawing handle; `still` outlives the window.
    ImageCaptureWindow(EngineLibrary& video, ImageCapture& still, QWidget* parent = nullptr);
    ~ImageCaptureWindow() override;

    RemotePermissions permissions() const;
    DrawTargetView& imgFrame() { return *imgFrame_; }
    void* drawDib() const { return drawDib_; }

signals:
    // "Close" or the close box: the window is to be unloaded.
    void unloadRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* buildStillFrame();
    QWidget* buildFileFrame();
    QWidget* buildRemoteFrame();

    EngineLibrary& video_;
    ImageCapture& still_;
    void* drawDib_ = nullptr;
    DrawTargetView* imgFrame_ = nullptr;
    QCheckBox* check1_ = nullptr;
    QCheckBox* check2_ = nullptr;
};

}  // namespace zorbi
