#include "windows/BusyNotifyWindow.h"

#include "windows/CallWindowParts.h"
#include "windows/Pictures.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace zorbi {

BusyNotifyWindow::BusyNotifyWindow(QWidget* parent) : QWidget(parent, Qt::Dialog | Qt::WindowStaysOnTopHint)
{
    setObjectName("frmBusyNotify");
    setWindowTitle("Zorbi Incoming Call...");
    setWindowIcon(pictures::programIcon());

    auto* grid = new QGridLayout;
    pnlUserName_ = addCallerPanel(grid, 0, "Name:", "pnlUserName");
    pnlUserLocation_ = addCallerPanel(grid, 1, "From:", "pnlUserLocation");
    auto* message = new QLabel("A Busy signal is being sent to this Person", this);
    message->setObjectName("lblCallMessage");
    message->setAlignment(Qt::AlignCenter);

    tmrCloseMe_.setObjectName("tmrCloseMe");
    tmrCloseMe_.setSingleShot(true);
    connect(&tmrCloseMe_, &QTimer::timeout, this, &QWidget::hide);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(message);
}

void BusyNotifyWindow::notify(const QString& name, const QString& location, int closeAfterMs)
{
    pnlUserName_->setText(name);
    pnlUserLocation_->setText(location);
    tmrCloseMe_.start(closeAfterMs);
    adjustSize();
    placeTopRight(this);
    show();
    raise();
}

QString BusyNotifyWindow::userName() const
{
    return pnlUserName_->text();
}
QString BusyNotifyWindow::userLocation() const
{
    return pnlUserLocation_->text();
}

}  // namespace zorbi
