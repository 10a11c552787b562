/*
 * Builds the transfer window from labels, a progress bar and a Cancel button, and puts its
 * captions back to their starting values on request. load() and unload() form a pair that starts
 * and stops the timer; load() leaves showing the window to the caller, while unload() also hides
 * it. Cancel is passed on as a signal, so the owner decides what it does.
 */
#include "tools/FileTransferWindow.h"

#include "windows/Pictures.h"

#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace zorbi {

namespace {

// Makes an empty framed label; the parent widget owns it and deletes it.
QLabel* sunkenPanel(QWidget* parent, const char* name)
{
    auto* panel = new QLabel(parent);
    panel->setObjectName(name);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Left to itself, QLabel would render text that looks like markup as rich text; this shows it
    // as given.
    panel->setTextFormat(Qt::PlainText);
    return panel;
}

}  // namespace

FileTransferWindow::FileTransferWindow(QWidget* parent) : QWidget(parent, Qt::Dialog)
{
    setObjectName("frmFileTrans");
    setWindowTitle("File Transfer");
    setWindowIcon(pictures::programIcon());

    pnlStatus_ = sunkenPanel(this, "pnlStatus");
    prgComplete_ = new QProgressBar(this);
    prgComplete_->setObjectName("prgComplete");
    // The value is a percentage, matching the "% Complete:" caption.
    prgComplete_->setRange(0, 100);
    lblTransK_ = new QLabel(this);
    lblTransK_->setObjectName("lblTransK");
    pnlTransRate_ = sunkenPanel(this, "pnlTransRate");
    pnlEstTime_ = sunkenPanel(this, "pnlEstTime");
    pnlRemTime_ = sunkenPanel(this, "pnlRemTime");
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("cmdCancel");
    // Signal joined to signal: a click changes nothing in this class by itself.
    connect(cancel, &QPushButton::clicked, this, &FileTransferWindow::cancelPressed);
    tmrTrans_.setObjectName("tmrTrans");
    tmrTrans_.setInterval(1000);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("% Complete:", this), 0, 0);
    grid->addWidget(prgComplete_, 0, 1);
    grid->addWidget(lblTransK_, 0, 2);
    grid->addWidget(new QLabel("Transfer Rate:", this), 1, 0);
    // Spans columns 1 and 2, because only the first row has a third cell.
    grid->addWidget(pnlTransRate_, 1, 1, 1, 2);
    grid->addWidget(new QLabel("Estimated Time:", this), 2, 0);
    grid->addWidget(pnlEstTime_, 2, 1, 1, 2);
    grid->addWidget(new QLabel("Remaining Time:", this), 3, 0);
    grid->addWidget(pnlRemTime_, 3, 1, 1, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pnlStatus_);
    layout->addLayout(grid);
    layout->addWidget(cancel, 0, Qt::AlignHCenter);
    // Has to come last, as it writes to the labels and the bar created above, whose pointers are
    // null until then.
    load();
}

void FileTransferWindow::load()
{
    pnlStatus_->setText("Notifying Remote user of File Transfer");
    prgComplete_->setValue(0);
    lblTransK_->setText("(0K/0K)");
    pnlTransRate_->setText("0K/sec");
    pnlEstTime_->setText("0 hr, 0 min, 0 sec");
    pnlRemTime_->setText("0 hr, 0 min, 0 sec");
    // On a timer that already runs, start() begins the interval anew, so repeated loads are
    // harmless.
    tmrTrans_.start();
}

void FileTransferWindow::unload()
{
    tmrTrans_.stop();
    // The widget is hidden, not destroyed, so it can be loaded and shown again.
    hide();
}

void FileTransferWindow::setStatus(const QString& text)
{
    pnlStatus_->setText(text);
}
void FileTransferWindow::setTransferred(const QString& text)
{
    lblTransK_->setText(text);
}
QString FileTransferWindow::status() const
{
    return pnlStatus_->text();
}
QString FileTransferWindow::transferred() const
{
    return lblTransK_->text();
}

}  // namespace zorbi
