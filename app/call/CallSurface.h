// What the call logic shows and asks of the call windows: the status of the
// call being placed, the incoming call with its answer, and the notice that a
// caller was sent busy; and, the other way, what their buttons, close boxes
// and one-second timers do. The program's call windows implement it.
#pragma once

#include <QString>

#include <functional>

namespace zorbi {

class CallSurface {
public:
    // Handed over once by the call logic, before it opens any window.
    struct Actions {
        std::function<void()> statusSecond;     // the status window's timer
        std::function<void()> cancelPlacement;  // its Cancel (or OK) and close box
        std::function<void()> incomingSecond;   // the incoming window's timer
        std::function<void()> acceptIncoming;   // YES
        std::function<void()> declineIncoming;  // NO
        std::function<void()> closeIncoming;    // the incoming window's close box
    };

    virtual ~CallSurface() = default;

    virtual void setActions(Actions actions) = 0;

    // The status window: shown centred with who is called and nothing else
    // yet, its timer ticking every `secondMs`.
    virtual void openStatus(const QString& name, const QString& location, int secondMs) = 0;
    // Who is called, once an e-mail look-up has named them.
    virtual void setStatusCaller(const QString& name, const QString& location) = 0;
    virtual void showStatus(const QString& status, const QString& seconds) = 0;
    virtual void setStatusButtonCaption(const QString& caption) = 0;
    virtual void closeStatus() = 0;

    // The incoming-call window: loading sets the Auto Accept box, the
    // question and enabled buttons and starts its timer; presenting shows the
    // caller in the top right corner.
    virtual void loadIncoming(bool autoAccept, int secondMs) = 0;
    virtual void setIncomingMessage(const QString& text) = 0;
    virtual void setIncomingButtonsEnabled(bool enabled) = 0;
    virtual void presentIncoming(const QString& name, const QString& location) = 0;
    virtual bool incomingAutoAcceptChecked() const = 0;
    virtual void closeIncoming() = 0;

    // The busy notice, which closes itself after `closeAfterMs`.
    virtual void notifyBusy(const QString& name, const QString& location, int closeAfterMs) = 0;

    // Shut-down: every call window goes.
    virtual void closeAll() = 0;
};

}  // namespace zorbi
