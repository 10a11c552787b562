/*
 * Puts an incoming call on screen and turns button presses, the close box and timer ticks into
 * signals, deciding nothing itself. load() resets the window for a new call and starts the ticks,
 * present() shows it, and unload() stops the ticks and hides it. Neither the buttons nor the close
 * box take the window down, so it stays until the owner calls unload().
 */
#include "windows/CallInWindow.h"

#include "windows/Pictures.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zorbi {

namespace {
const char* const kQuestion = "Would you like to accept this call?";
}

CallInWindow::CallInWindow(QWidget* parent) : QWidget(parent, Qt::Dialog | Qt::WindowStaysOnTopHint)
{
    setObjectName("frmCallIn");
    setWindowTitle("Zorbi Incoming Call...");
    setWindowIcon(pictures::programIcon());

    // Created without a parent; adding it to the window's layout below hands over the panel and
    // its labels.
    caller_ = new CallerPanel;

    lblCallMessage_ = new QLabel(kQuestion, this);
    lblCallMessage_->setObjectName("lblCallMessage");
    lblCallMessage_->setAlignment(Qt::AlignCenter);
    chkAutoAccept_ = new QCheckBox("Auto Accept", this);
    chkAutoAccept_->setObjectName("chkAutoAccept");
    cmdCallYes_ = new QPushButton("YES", this);
    cmdCallYes_->setObjectName("cmdCallYes");
    cmdCallNo_ = new QPushButton("NO", this);
    cmdCallNo_->setObjectName("cmdCallNo");
    connect(cmdCallYes_, &QPushButton::clicked, this, &CallInWindow::yesPressed);
    connect(cmdCallNo_, &QPushButton::clicked, this, &CallInWindow::noPressed);

    tmrCloseMe_.setObjectName("tmrCloseMe");
    connect(&tmrCloseMe_, &QTimer::timeout, this, &CallInWindow::secondElapsed);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(chkAutoAccept_);
    buttons->addStretch(1);
    buttons->addWidget(cmdCallYes_);
    buttons->addWidget(cmdCallNo_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(caller_);
    layout->addWidget(lblCallMessage_);
    layout->addLayout(buttons);
}

void CallInWindow::load(bool autoAccept, int secondMs)
{
    chkAutoAccept_->setChecked(autoAccept);
    lblCallMessage_->setText(kQuestion);
    setButtonsEnabled(true);
    // Ticks repeat until unload(), and they already run before present() has shown the window.
    tmrCloseMe_.start(secondMs);
}

void CallInWindow::present()
{
    adjustSize();
    placeTopRight(this);
    show();
    raise();
}

void CallInWindow::unload()
{
    tmrCloseMe_.stop();
    hide();
}

void CallInWindow::setMessage(const QString& text)
{
    lblCallMessage_->setText(text);
}

void CallInWindow::setButtonsEnabled(bool enabled)
{
    cmdCallYes_->setEnabled(enabled);
    cmdCallNo_->setEnabled(enabled);
}

QString CallInWindow::message() const
{
    return lblCallMessage_->text();
}
bool CallInWindow::autoAcceptChecked() const
{
    return chkAutoAccept_->isChecked();
}
bool CallInWindow::buttonsEnabled() const
{
    // setButtonsEnabled() sets both buttons together, so YES can answer for NO as well.
    return cmdCallYes_->isEnabled();
}

void CallInWindow::closeEvent(QCloseEvent* event)
{
    // Refusing the event keeps the window open. The hide() in unload() raises no close event, so
    // taking the window down that way does not emit this signal.
    event->ignore();
    emit closeRequested();
}

}  // namespace zorbi
