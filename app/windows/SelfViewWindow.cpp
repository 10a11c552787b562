/*
 * Shows the local camera in a small tool window and drives its capture from start to shut-down.
 * startCapture opens the engine's capture window on the picture view, connects the driver and
 * records the outcome in the shared ProgramValues, which activation and unload read later. So
 * startCapture has to run before the window is activated or unloaded. A close by hand only hides
 * the window, while unload sets a flag that lets the close go through.
 */
#include "windows/SelfViewWindow.h"

#include "media/CaptureSupervisor.h"
#include "platform/LibraryBinding.h"
#include "settings/ProgramValues.h"
#include "windows/DrawTargetView.h"
#include "windows/MainWindow.h"
#include "windows/Pictures.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPainter>

#include <algorithm>

namespace zorbi {

namespace {

constexpr int kCaptureWidth = 320;
constexpr int kCaptureHeight = 240;
// Room for the largest capture format a driver may be set to.
constexpr int kMaxCaptureWidth = 640;
constexpr int kMaxCaptureHeight = 480;

const char* const kCaptureBusy =
    "Another application is using the Video device or has failed to properly release the Video Capture device "
    "driver.  Close the application or Reboot your computer and run Zorbi again to fix this problem.";

}  // namespace

SelfViewWindow::SelfViewWindow(EngineLibrary& video, ProgramValues& values, QWidget* parent)
    : QWidget(parent, Qt::Tool),
      video_(video),
      values_(values)
{
    setObjectName("frmSelf");
    setWindowTitle("Self View");
    setWindowIcon(pictures::programIcon());
    // Dark around the picture, like the peer video's frame.
    setStyleSheet("#frmSelf { background: #0b1118; }");
    setAttribute(Qt::WA_StyledBackground);
    pnlCapture_ = new DrawTargetView(kMaxCaptureWidth, kMaxCaptureHeight, this);
    pnlCapture_->setObjectName("pnlCapture");
    lblCameraProblem_ = new QLabel(this);
    lblCameraProblem_->setObjectName("lblCameraProblem");
    lblCameraProblem_->setAlignment(Qt::AlignCenter);
    lblCameraProblem_->setWordWrap(true);
    lblCameraProblem_->setStyleSheet("#lblCameraProblem { background: #0b1118; color: #e8eef4; padding: 6px; }");
    lblCameraProblem_->hide();
    fitCapture(kCaptureWidth, kCaptureHeight);
}

// Paints picture and text into one pixmap, because a QLabel shows either a pixmap or text, not
// both. An empty reason only hides the label. The label's visibility also matters to event(),
// which keeps the window open while a problem is shown.
void SelfViewWindow::showCameraProblem(const QString& why)
{
    lblCameraProblem_->setVisible(!why.isEmpty());
    if (why.isEmpty())
        return;
    // The no-camera picture above the text, both in the picture's place.
    const QSize size = pnlCapture_->size();
    // A third of the shorter side, but at least 16 pixels: a 320 x 240 view gives 80, drawn at x
    // 120, y 30.
    const int side = std::max(16, std::min(size.width(), size.height()) / 3);
    QPixmap picture(size);
    picture.fill(QColor(0x0b, 0x11, 0x18));
    QPainter painter(&picture);
    painter.drawPixmap((size.width() - side) / 2, size.height() / 8,
                       pictures::render("imgLEDCamNo", QSize(side, side)));
    painter.setPen(QColor(0xe8, 0xee, 0xf4));
    // The text takes what is left below the picture, with 8 pixels free at each side: for 320 x
    // 240 it starts at y 116 and is 304 wide and 122 high.
    const QRect text(8, size.height() / 8 + side + 6, size.width() - 16, size.height() - side - size.height() / 8 - 8);
    painter.drawText(text, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, why);
    painter.end();
    lblCameraProblem_->setToolTip(why);
    lblCameraProblem_->setPixmap(picture);
    lblCameraProblem_->setGeometry(pnlCapture_->geometry());
    lblCameraProblem_->raise();
}

void SelfViewWindow::fitCapture(int width, int height)
{
    pnlCapture_->setGeometry(0, 0, width, height);
    if (lblCameraProblem_)
        lblCameraProblem_->setGeometry(pnlCapture_->geometry());
    // The title bar is the frame's, not a strip of the client area: a fixed
    // allowance for it would leave a blank band wherever the real title bar
    // is thinner, or where nothing frames the window.
    setFixedSize(width, height);
}

void SelfViewWindow::startCapture(MainWindow& main, const std::function<void(const QString&)>& showError,
                                  int16_t driverIndex)
{
    // Beside the main window, at its top.
    const QRect mainFrame = main.frameGeometry();
    move(mainFrame.x() + mainFrame.width(), mainFrame.y());
    values_.previewRate = 0;
    // Assumed present from here on; each failure below clears it, and the last block acts on the
    // result.
    values_.capturePresent = true;

    void* window = ZORB_CALL(video_, ZORBCreateCaptureWindow, pnlCapture_->target().dc(), int16_t(0), int16_t(0),
                             int16_t(kCaptureWidth), int16_t(kCaptureHeight))
                       .value_or(nullptr);
    values_.captureWindow = window;

    // A call that yields no value counts as 0, so it is handled like a refused connection.
    if (ZORB_CALL(video_, ZORBDriverConnect, window, driverIndex).value_or(0) == 0) {
        ZORB_CALL(video_, ZORBSetCapStatus, int16_t(0));
        values_.capturePresent = false;
    } else {
        if (!CaptureSupervisor::bringUp(video_, values_)) {
            values_.capturePresent = false;
            showError(kCaptureBusy);
        }
        // Also reached when bringUp failed; the closing block then turns the camera light and
        // videoOn back, so it has to stay last.
        main.showCamera(Led::On);
        values_.videoOn = true;
        int16_t width = 0, height = 0, bits = 0, compression = 0, source = 0, format = 0, display = 0;
        const auto read = ZORB_CALL(video_, ZORBGetVideoSettings, window, &width, &height, &bits, &compression, &source,
                                    &format, &display);
        // Sizes outside 1 to 640 x 480 are ignored and the window keeps its present size: 640 x
        // 480 is taken, 800 x 600 is not.
        if (read && *read >= 0 && width > 0 && height > 0 && width <= kMaxCaptureWidth && height <= kMaxCaptureHeight)
            fitCapture(width, height);
    }

    if (!values_.capturePresent) {
        values_.videoOn = false;
        main.showCamera(Led::Absent);
        main.setCapturePresent(false);
        values_.driverName = "No Video Capture";
    }
}

void SelfViewWindow::unload()
{
    ZORB_CALL(video_, ZORBCloseCapture, values_.captureWindow);
    // Must be set before close(), or closeEvent would ignore the request and merely hide the
    // window.
    unloading_ = true;
    close();
}

void SelfViewWindow::closeEvent(QCloseEvent* event)
{
    if (unloading_) {
        event->accept();
        return;
    }
    event->ignore();
    hide();
    emit hiddenByUser();
}

bool SelfViewWindow::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate) {
        // The preview rate is applied again at each activation, so a change to values_.previewRate
        // reaches the engine then.
        ZORB_CALL(video_, ZORBPreview, values_.captureWindow, values_.previewRate);
        if (values_.capturePresent)
            emit activatedWithCapture();
        else if (lblCameraProblem_->isHidden())  // a camera gone stays said
            hide();
    }
    return QWidget::event(event);
}

}  // namespace zorbi
