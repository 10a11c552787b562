// The call windows of the program: frmConStatus, frmCallIn and
// frmBusyNotify, each created when first shown, doing what the call logic
// asks (CallSurface) and passing their buttons and timers back to it.
#pragma once

#include "call/CallSurface.h"

#include <memory>

namespace zorbi {

class BusyNotifyWindow;
class CallInWindow;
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
    std::unique_ptr<ConStatusWindow> status_;
    std::unique_ptr<CallInWindow> callIn_;
    std::unique_ptr<BusyNotifyWindow> busy_;
};

}  // namespace zorbi
