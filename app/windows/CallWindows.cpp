/*
 * Carries the call logic's requests to three windows and brings button presses and timer ticks
 * back through actions_. The status and incoming windows are wired once, when created, and then
 * hidden and reused. An incoming call is loaded first and then presented, which also tells the
 * tray and, when the main window is inactive, the notification. Updates for a window that does not
 * exist yet are ignored.
 */
#include "windows/CallWindows.h"

#include "windows/BusyNotifyWindow.h"
#include "windows/CallInWindow.h"
#include "windows/CallNotification.h"
#include "windows/CallTray.h"
#include "windows/ConStatusWindow.h"

#include <QApplication>

namespace zorbi {

namespace {

// Calls an action that may not have been handed over.
void run(const std::function<void()>& action)
{
    // Calling an empty std::function throws.
    if (action)
        action();
}

}  // namespace

CallWindows::CallWindows() = default;

CallWindows::~CallWindows()
{
    // The notification is not owned and may live on, while its lambdas hold `this`. The windows
    // are owned, so their connections end with them.
    QObject::disconnect(notificationAccept_);
    QObject::disconnect(notificationDecline_);
}

void CallWindows::setReach(Reach reach)
{
    // Without this, setting the same notification again would run each answer twice. Disconnecting
    // an empty connection does nothing.
    QObject::disconnect(notificationAccept_);
    QObject::disconnect(notificationDecline_);
    reach_ = reach;
    if (!reach_.notification)
        return;
    notificationAccept_ = QObject::connect(reach_.notification, &CallNotification::acceptRequested,
                                           [this] { run(actions_.acceptIncoming); });
    notificationDecline_ = QObject::connect(reach_.notification, &CallNotification::declineRequested,
                                            [this] { run(actions_.declineIncoming); });
}

void CallWindows::setActions(Actions actions)
{
    actions_ = std::move(actions);
}

ConStatusWindow& CallWindows::status()
{
    if (!status_) {
        status_ = std::make_unique<ConStatusWindow>();
        // actions_ is read when the signal arrives, so a later setActions() also applies to
        // windows already created.
        QObject::connect(status_.get(), &ConStatusWindow::secondElapsed, [this] { run(actions_.statusSecond); });
        QObject::connect(status_.get(), &ConStatusWindow::cancelPressed, [this] { run(actions_.cancelPlacement); });
    }
    return *status_;
}

CallInWindow& CallWindows::incoming()
{
    if (!callIn_) {
        callIn_ = std::make_unique<CallInWindow>();
        QObject::connect(callIn_.get(), &CallInWindow::yesPressed, [this] { run(actions_.acceptIncoming); });
        QObject::connect(callIn_.get(), &CallInWindow::noPressed, [this] { run(actions_.declineIncoming); });
        QObject::connect(callIn_.get(), &CallInWindow::secondElapsed, [this] { run(actions_.incomingSecond); });
        QObject::connect(callIn_.get(), &CallInWindow::closeRequested, [this] { run(actions_.closeIncoming); });
    }
    return *callIn_;
}

void CallWindows::openStatus(const QString& name, const QString& location, int secondMs)
{
    status().load(name, location, secondMs);
}

void CallWindows::setStatusCaller(const QString& name, const QString& location)
{
    if (status_)
        status_->caller().setCaller(name, location);
}

void CallWindows::showStatus(const QString& text, const QString& seconds)
{
    if (!status_)
        return;
    status_->setStatus(text);
    status_->setSeconds(seconds);
}

void CallWindows::setStatusButtonCaption(const QString& caption)
{
    if (status_)
        status_->setButtonCaption(caption);
}

void CallWindows::closeStatus()
{
    if (status_)
        status_->unload();
}

void CallWindows::loadIncoming(bool autoAccept, int secondMs)
{
    incoming().load(autoAccept, secondMs);
}

void CallWindows::setIncomingMessage(const QString& text)
{
    if (callIn_)
        callIn_->setMessage(text);
}

void CallWindows::setIncomingButtonsEnabled(bool enabled)
{
    if (callIn_)
        callIn_->setButtonsEnabled(enabled);
}

// Expects loadIncoming() first, since that is what resets the window and starts its timer.
void CallWindows::presentIncoming(const QString& name, const QString& location)
{
    CallInWindow& window = incoming();
    window.caller().setCaller(name, location);
    // Asked before the window shows, which some desktops activate.
    const bool away = reach_.main && !reach_.main->isActiveWindow();
    window.present();
    if (reach_.tray)
        reach_.tray->setRinging(name, location);
    // Without a main window `away` is false, so neither the alert nor the notification follows;
    // the tray has been told either way.
    if (!away)
        return;
    QApplication::alert(reach_.main);
    // The buttons' state decides whether Accept and Decline are offered, so it has to be set
    // before presenting.
    if (reach_.notification)
        reach_.notification->show(name, location, window.buttonsEnabled());
}

bool CallWindows::incomingAutoAcceptChecked() const
{
    // False as long as the window has not been created.
    return callIn_ && callIn_->autoAcceptChecked();
}

void CallWindows::closeIncoming()
{
    if (callIn_)
        callIn_->unload();
    // This also withdraws a notification whose reply from the server is still due.
    if (reach_.notification)
        reach_.notification->close();
    if (reach_.tray)
        reach_.tray->stopRinging();
}

void CallWindows::notifyBusy(const QString& name, const QString& location, int closeAfterMs)
{
    if (!busy_)
        busy_ = std::make_unique<BusyNotifyWindow>();
    busy_->notify(name, location, closeAfterMs);
}

void CallWindows::closeAll()
{
    closeStatus();
    closeIncoming();
    // Its timer may still be running; the timeout then hides a hidden window, and the next
    // notifyBusy() restarts it.
    if (busy_)
        busy_->hide();
}

}  // namespace zorbi
