// The answering half of CallSetup: connections our control listener
// accepts, call requests and their answers, the busy test, the incoming-call
// window with its count-down, and the data connection coming in.
#include "call/CallSetup.h"

#include "settings/ActivityLog.h"
#include "call/CallClock.h"
#include "call/CallSurface.h"
#include "call/CallNotices.h"
#include "peer/ControlDispatch.h"
#include "settings/ProgramValues.h"
#include "settings/SettingsStore.h"
#include "platform/SoundPlayer.h"

namespace zorbi {

namespace {

constexpr int kAutoAcceptCloseSeconds = 4;
constexpr int kBusyNoticeSeconds = 4;

}  // namespace

void CallSetup::onListenerControlConnected(int id)
{
    listenerIdleSince_[id] = clock_.nowMs();
    if (!idleCheck_.isActive())
        idleCheck_.start();
    updateDirectoryStatus();
}

void CallSetup::onListenerControlDisconnected(int id)
{
    listenerIdleSince_.erase(id);
    if (listenerIdleSince_.empty())
        idleCheck_.stop();
    if (id == 1) {
        acceptedOnListener_ = false;
        // The caller has gone: an answer now would go to nobody, or to the
        // next caller given the same connection number.
        if (ringing_)
            closeIncomingCall();
    }
    updateDirectoryStatus();
}

void CallSetup::closeIdleControlConnections()
{
    const qint64 now = clock_.nowMs();
    for (const int id : tcp_.ipdControl.connectionIds()) {
        auto since = listenerIdleSince_.find(id);
        if (since == listenerIdleSince_.end())
            continue;
        if (id == 1 && (ringing_ || listenerDataUp_)) {
            since->second = now;
            continue;
        }
        if (now - since->second >= kIdleControlMs)
            tcp_.ipdControl.closeConnection(id);
    }
}

void CallSetup::onOldVersionRequest(int id, const QString& name, const QString& location)
{
    surface_.notifyBusy(name, location, kBusyNoticeSeconds * clock_.secondMs());
    sounds_.play(kRingSound);
    if (tcp_.ipdControl.isConnected(id))
        tcp_.ipdControl.send(id, "BSY");
    listenerIdleSince_[id] = clock_.nowMs();
    emit messageRequested("Zorbi v2.0 is not compatible with v1.0.  This user has been sent a busy signal.");
    log_.add("Zorbi v1.0 User:" + name + ", " + location + " " + tcp_.ipdControl.remoteHost(id));
}

bool CallSetup::callingOurselves() const
{
    // Listener connection 1 is the other end of our own control connection:
    // the same address and port, not merely the same machine.
    return tcp_.ippControl.isConnected() && tcp_.ipdControl.isConnected(1)
           && tcp_.ipdControl.remoteHost(1) == tcp_.ippControl.localAddress()
           && tcp_.ipdControl.remotePort(1) == tcp_.ippControl.localPort();
}

bool CallSetup::isBusyFor(int id) const
{
    if (id > 1)
        return true;
    // While our own control connection is up, only a call to ourselves is
    // not refused.
    return tcp_.ippControl.isConnected() && !callingOurselves();
}

void CallSetup::onCallRequest(int id, const QString& name, const QString& location, const QString& time)
{
    const QString caller = tcp_.ipdControl.remoteHost(id);
    listenerIdleSince_[id] = clock_.nowMs();
    if (isBusyFor(id)) {
        sendBusy(id, name, location);
        return;
    }
    acceptedOnListener_ = false;
    showIncomingCall(name, location);
    sounds_.play(kRingSound);
    log_.add("Received Call from " + name + ", " + location + " " + caller + ", " + time);
    emit chatNotice(chatCallLine(name, location, time));
}

void CallSetup::sendBusy(int id, const QString& name, const QString& location)
{
    surface_.notifyBusy(name, location, kBusyNoticeSeconds * clock_.secondMs());
    sounds_.play(kRingSound);
    if (tcp_.ipdControl.isConnected(id))
        tcp_.ipdControl.send(id, "BSY");
    log_.add("Sent busy to :" + name + ", " + location + " " + tcp_.ipdControl.remoteHost(id));
}

void CallSetup::showIncomingCall(const QString& name, const QString& location)
{
    incomingOpened_ = true;
    surface_.loadIncoming(settings_.AutoAccept, clock_.secondMs());
    ringCounter_ = 0;
    ringing_ = true;
    ringName_ = name;
    ringLocation_ = location;
    ringAutoAccepted_ = settings_.AutoAccept;
    if (ringAutoAccepted_) {
        surface_.setIncomingMessage("Auto Accepting this Call");
        surface_.setIncomingButtonsEnabled(false);
        answerOnListener("RRS;YES;");
    }
    surface_.presentIncoming(name, location);
}

bool CallSetup::answerOnListener(const QString& text)
{
    if (!tcp_.ipdControl.isConnected(1))
        return false;
    const bool sent = tcp_.ipdControl.send(1, controlBytesFromText(text)) > 0;
    if (sent && text.startsWith(u"RRS;YES;"))
        acceptedOnListener_ = true;
    listenerIdleSince_[1] = clock_.nowMs();
    return sent;
}

void CallSetup::acceptIncoming()
{
    answerOnListener("RRS;YES;" + ownCallFields());
    closeIncomingCall();
}

void CallSetup::declineIncoming()
{
    answerOnListener("RRS;NO;");
    closeIncomingCall();
}

void CallSetup::incomingSecond()
{
    if (!ringing_)
        return;
    ++ringCounter_;
    if (ringAutoAccepted_) {
        if (ringCounter_ >= kAutoAcceptCloseSeconds) {
            ringCounter_ = 0;
            closeIncomingCall();
        }
        return;
    }
    const int limit = settings_.AutoDecTime;
    // At or past the limit (not only at it), so that a limit of 0 or below
    // declines rather than counting down for ever.
    if (ringCounter_ >= limit) {
        answerOnListener("RRS;NO;");
        log_.add("Auto-Declined call from: " + ringName_ + ", " + ringLocation_);
        ringCounter_ = 0;
        closeIncomingCall();
    } else if (ringCounter_ > limit - 10) {
        surface_.setIncomingMessage(QStringLiteral("Auto-Declining Call in %1 Seconds.").arg(limit - ringCounter_));
    }
}

void CallSetup::closeIncomingCall()
{
    if (!incomingOpened_)
        return;
    ringing_ = false;
    settings_.AutoAccept = surface_.incomingAutoAcceptChecked();
    surface_.closeIncoming();
}

void CallSetup::onRemoteControl(const QString& message, DataSide side)
{
    // Someone who merely connected to our listener controls nothing: only
    // the peer we said YES to, or the callee we called.
    if (side == DataSide::Listener && !acceptedOnListener_ && !listenerDataUp_)
        return;
    emit remoteControl(message);
}

void CallSetup::onListenerDataConnected(int id)
{
    // Only the caller we said YES to, from the address of its control
    // connection, may open the call's data connection.
    const bool expected = id == 1 && acceptedOnListener_ && tcp_.ipdControl.isConnected(1)
                          && tcp_.ipdZorb.remoteHost(id) == tcp_.ipdControl.remoteHost(1);
    if (!expected) {
        tcp_.ipdZorb.closeConnection(id);
        return;
    }
    acceptedOnListener_ = false;
    listenerDataUp_ = true;
    link_.resetReassembly(DataSide::Listener);
    values_.keyFrameRequest = true;
    values_.mediaState = 2;
    emit dataConnectionUp(DataSide::Listener);
}

void CallSetup::onListenerDataDisconnected(int id)
{
    if (id != 1 || !listenerDataUp_)
        return;
    listenerDataUp_ = false;
    dataConnectionWentDown(DataSide::Listener, tcp_.ipdZorb.remoteHost(id));
}

}  // namespace zorbi
