// The call windows of the program: frmConStatus, frmCallIn and
// frmBusyNotify, each created when first shown, doing what the call logic
// asks (CallSurface) and passing their buttons and timers back to it; and
// what else an incoming call does to reach a user who is not looking.
#pragma once

#include "call/CallSurface.h"

#include <QMetaObject>

#include <memory>

class QWidget;

namespace zorbi {

class BusyNotifyWindow;
class CallInWindow;
class CallNotification;
class CallTray;
class ConStatusWindow;

class CallWindows final : public CallSurface {
public:
    CallWindows();
    ~CallWindows() override;
    CallWindows(const CallWindows&) = delete;
    CallWindows& operator=(const CallWindows&) = delete;

    // Null until first shown.
    ConStatusWindow* statusWindow() const { return status_.get(); }
    CallInWindow* incomingWindow() const { return callIn_.get(); }
    BusyNotifyWindow* busyWindow() const { return busy_.get(); }

    // While the main window is not the active window, an incoming call also
    // asks for attention on it and shows the desktop notification, whose
    // actions answer as YES and NO do; the tray shows the ringing. Each may
    // be null; all must outlive these windows' use.
    struct Reach {
        QWidget* main = nullptr;
        CallNotification* notification = nullptr;
        CallTray* tray = nullptr;
    };
    void setReach(Reach reach);

    void setActions(Actions actions) override;

    void openStatus(const QString& name, const QString& location, int secondMs) override;
    void setStatusCaller(const QString& name, const QString& location) override;
    void showStatus(const QString& status, const QString& seconds) override;
    void setStatusButtonCaption(const QString& caption) override;
    void closeStatus() override;

    void loadIncoming(bool autoAccept, int secondMs) override;
    void setIncomingMessage(const QString& text) override;
    void setIncomingButtonsEnabled(bool enabled) override;
    void presentIncoming(const QString& name, const QString& location) override;
    bool incomingAutoAcceptChecked() const override;
    void closeIncoming() override;

    void notifyBusy(const QString& name, const QString& location, int closeAfterMs) override;

    void closeAll() override;

private:
    ConStatusWindow& status();
    CallInWindow& incoming();

    Actions actions_;
    Reach reach_;
    QMetaObject::Connection notificationAccept_;
    QMetaObject::Connection notificationDecline_;
    std::unique_ptr<ConStatusWindow> status_;
    std::unique_ptr<CallInWindow> callIn_;
    std::unique_ptr<BusyNotifyWindow> busy_;
};

}  // namespace zorbi
