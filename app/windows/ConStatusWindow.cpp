/*
 * Shows one outgoing attempt at a time in a window that is kept for the next one. load() clears
 * what the last attempt left, starts the ticks and shows the window; the owner then sets the
 * status, seconds and button caption, and unload() stops the ticks and hides it. One button serves
 * as both Cancel and OK and emits the same signal for either, so the receiver has to know which of
 * them is meant.
 */
#include "windows/ConStatusWindow.h"

#include "windows/Pictures.h"
#include "windows/WindowKeys.h"
#include "windows/WindowPlacement.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zorbi {

ConStatusWindow::ConStatusWindow(QWidget* parent) : QWidget(parent, Qt::Dialog)
{
    setObjectName("frmConStatus");
    setWindowTitle("Connecting...");
    setWindowIcon(pictures::programIcon());

    caller_ = new CallerPanel;

    pnlConStatus_ = new QLabel(this);
    pnlConStatus_->setObjectName("pnlConStatus");
    pnlConStatus_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pnlConStatus_->setAlignment(Qt::AlignCenter);
    pnlSecond_ = new QLabel(this);
    pnlSecond_->setObjectName("pnlSecond");
    pnlSecond_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pnlSecond_->setAlignment(Qt::AlignCenter);
    pnlSecond_->setMinimumWidth(60);

    cmdCancel_ = new QPushButton("Cancel", this);
    cmdCancel_->setObjectName("cmdCancel");
    connect(cmdCancel_, &QPushButton::clicked, this, &ConStatusWindow::cancelPressed);
    // Enter takes the finished attempt's OK; it never cancels a call being placed.
    enterClicks(*this, *cmdCancel_, [this] { return buttonCaption() == QLatin1String("OK"); });

    tmrSecond_.setObjectName("tmrSecond");
    connect(&tmrSecond_, &QTimer::timeout, this, &ConStatusWindow::secondElapsed);

    auto* status = new QHBoxLayout;
    status->addWidget(pnlConStatus_, 1);
    status->addWidget(pnlSecond_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(caller_);
    layout->addLayout(status);
    layout->addWidget(cmdCancel_, 0, Qt::AlignHCenter);
}

void ConStatusWindow::load(const QString& name, const QString& location, int secondMs)
{
    caller_->setCaller(name, location);
    pnlConStatus_->clear();
    pnlSecond_->clear();
    // The last attempt may have left OK here, and with it the Enter condition would hold during
    // the new call.
    cmdCancel_->setText("Cancel");
    tmrSecond_.start(secondMs);
    adjustSize();
    centreOnScreen(this);
    show();
    raise();
}

void ConStatusWindow::unload()
{
    // Hiding alone would leave the timer ticking and secondElapsed coming.
    tmrSecond_.stop();
    hide();
}

void ConStatusWindow::setStatus(const QString& text)
{
    pnlConStatus_->setText(text);
}
void ConStatusWindow::setSeconds(const QString& text)
{
    pnlSecond_->setText(text);
}
// The Enter condition compares this text with exactly "OK", so another wording or a translation
// would leave it false.
void ConStatusWindow::setButtonCaption(const QString& caption)
{
    cmdCancel_->setText(caption);
}
QString ConStatusWindow::status() const
{
    return pnlConStatus_->text();
}
QString ConStatusWindow::seconds() const
{
    return pnlSecond_->text();
}
QString ConStatusWindow::buttonCaption() const
{
    return cmdCancel_->text();
}

void ConStatusWindow::closeEvent(QCloseEvent* event)
{
    // The close box does what the button does.
    event->ignore();
    // The window itself stays up until unload() is called, also when the caption is already OK.
    emit cancelPressed();
}

}  // namespace zorbi
