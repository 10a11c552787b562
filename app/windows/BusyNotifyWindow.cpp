/*
 * Keeps one small always-on-top window for all notices: notify() fills in the caller, starts a
 * single-shot timer and shows the window, and the timeout merely hides it, ready for the next
 * notice.
 */
#include "windows/BusyNotifyWindow.h"

#include "windows/Pictures.h"

#include <QLabel>
#include <QVBoxLayout>

namespace zorbi {

BusyNotifyWindow::BusyNotifyWindow(QWidget* parent) : QWidget(parent, Qt::Dialog | Qt::WindowStaysOnTopHint)
{
    setObjectName("frmBusyNotify");
    setWindowTitle("Zorbi Incoming Call...");
    setWindowIcon(pictures::programIcon());

    caller_ = new CallerPanel;
    auto* message = new QLabel("A Busy signal is being sent to this Person", this);
    message->setObjectName("lblCallMessage");
    message->setAlignment(Qt::AlignCenter);

    tmrCloseMe_.setObjectName("tmrCloseMe");
    tmrCloseMe_.setSingleShot(true);
    connect(&tmrCloseMe_, &QTimer::timeout, this, &QWidget::hide);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(caller_);
    layout->addWidget(message);
}

void BusyNotifyWindow::notify(const QString& name, const QString& location, int closeAfterMs)
{
    caller_->setCaller(name, location);
    // Starting a running timer begins it afresh, so a second notice that comes before the first
    // has gone stays up for its full `closeAfterMs`.
    tmrCloseMe_.start(closeAfterMs);
    adjustSize();
    placeTopRight(this);
    show();
    raise();
}

}  // namespace zorbi
