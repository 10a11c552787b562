/*
 * Builds the image capture window and ties its life to one drawing handle, opened in the
 * constructor and closed in the destructor. The picture itself belongs to the ImageCapture passed
 * in, so the window only asks for a capture or a redraw and lends its frame and handle as the
 * place to draw. Closing never deletes the window here: both ways of closing emit unloadRequested
 * and leave the rest to whoever listens. The permission boxes are the only record of what a peer
 * may control.
 */
#include "tools/ImageCaptureWindow.h"

#include "platform/LibraryBinding.h"
#include "tools/ImageCapture.h"
#include "windows/DrawTargetView.h"
#include "windows/Twips.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zorbi {

namespace {

// A twip is 1/1440 inch, so at 96 dpi, 15 twips to the pixel, this is 321 by 273 pixels.
constexpr QSize kFrameTwips{4815, 4095};

QPushButton* button(QWidget* parent, const char* name, const char* caption)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

}  // namespace

ImageCaptureWindow::ImageCaptureWindow(EngineLibrary& video, ImageCapture& still, QWidget* parent)
    : QWidget(parent),
      video_(video),
      still_(still)
{
    setObjectName("frmImageCap");
    setWindowTitle("Image Capture");
    // The handle stays null when the library call yields no value; users of drawDib() must expect
    // that.
    drawDib_ = ZORB_CALL(video_, ZORBDrawDibOpen).value_or(nullptr);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(buildStillFrame());
    auto* side = new QVBoxLayout;
    side->addWidget(buildFileFrame());
    side->addWidget(buildRemoteFrame());
    side->addStretch();
    auto* close = button(this, "cmdClose", "Close");
    side->addWidget(close, 0, Qt::AlignRight);
    layout->addLayout(side);
    // Emits the signal directly instead of calling close(), so closeEvent does not run and the
    // request goes out once.
    connect(close, &QPushButton::clicked, this, &ImageCaptureWindow::unloadRequested);
}

ImageCaptureWindow::~ImageCaptureWindow()
{
    // This body runs before QWidget deletes the children, so imgFrame_ still exists while the
    // handle is closed.
    ZORB_CALL(video_, ZORBDrawDibClose, drawDib_);
}

QWidget* ImageCaptureWindow::buildStillFrame()
{
    auto* frame = new QGroupBox("Image Capture", this);
    frame->setObjectName("Frame3");
    auto* layout = new QVBoxLayout(frame);
    const QSize pixels = twipsToPixels(kFrameTwips);
    imgFrame_ = new DrawTargetView(640, 480, frame);
    imgFrame_->setObjectName("imgFrame");
    imgFrame_->setFixedSize(pixels);
    layout->addWidget(imgFrame_);

    auto* buttons = new QHBoxLayout;
    auto* capture = button(frame, "cmdCapture", "Capture");
    buttons->addWidget(capture);
    // Send, Save and Open do nothing.
    buttons->addWidget(button(frame, "cmdSend", "Send"));
    buttons->addWidget(button(frame, "cmdSave", "Save"));
    buttons->addWidget(button(frame, "cmdOpen", "Open"));
    layout->addLayout(buttons);
    connect(capture, &QPushButton::clicked, this, [this] { still_.capture(); });
    return frame;
}

QWidget* ImageCaptureWindow::buildFileFrame()
{
    auto* frame = new QGroupBox("File Transfer", this);
    frame->setObjectName("Frame2");
    auto* grid = new QGridLayout(frame);
    const std::pair<const char*, const char*> rows[] = {{"Text1", "Receive Directory:"}, {"Text2", "Send Directory:"}};
    const char* browse[] = {"Command1", "Command2"};
    for (int row = 0; row < 2; ++row) {
        auto* text = new QLineEdit(kDefaultDirectory, frame);
        text->setObjectName(rows[row].first);
        grid->addWidget(new QLabel(rows[row].second, frame), 2 * row, 0, 1, 2);
        grid->addWidget(text, 2 * row + 1, 0);
        grid->addWidget(button(frame, browse[row], "Browse"), 2 * row + 1, 1);
    }
    return frame;
}

QWidget* ImageCaptureWindow::buildRemoteFrame()
{
    auto* frame = new QGroupBox("Remote Control", this);
    frame->setObjectName("Frame1");
    auto* layout = new QVBoxLayout(frame);
    check1_ = new QCheckBox("Allow others to control my Video", frame);
    check1_->setObjectName("Check1");
    check2_ = new QCheckBox("Allow others to control my Audio", frame);
    check2_->setObjectName("Check2");
    layout->addWidget(check1_);
    layout->addWidget(check2_);
    return frame;
}

// Reads the boxes at the moment of the call, so a changed tick counts from the next command on.
RemotePermissions ImageCaptureWindow::permissions() const
{
    return {check1_->isChecked(), check2_->isChecked()};
}

void ImageCaptureWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A new window has nothing drawn in it yet, while the still may date from an earlier one.
    still_.redraw();
}

void ImageCaptureWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Brought forward again: the still is drawn afresh, its mark included.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        still_.redraw();
}

void ImageCaptureWindow::closeEvent(QCloseEvent* event)
{
    // Accepting lets Qt hide the window. The listener must not delete it directly during the
    // signal, because this handler is still running.
    event->accept();
    emit unloadRequested();
}

}  // namespace zorbi
