#include "call/CallAnswering.h"

#include "call/CallClock.h"
#include "call/CallNotices.h"
#include "call/CallPeers.h"
#include "call/CallSurface.h"
#include "peer/ControlDispatch.h"
#include "platform/SoundPlayer.h"
#include "platform/WireText.h"
#include "settings/ActivityLog.h"
#include "settings/ProgramValues.h"
#include "settings/SettingsStore.h"

namespace zorbi {

namespace {

constexpr int kAutoAcceptCloseSeconds = 4;
constexpr int kBusyNoticeSeconds = 4;

}  // namespace

CallAnswering::CallAnswering(const CallContext& context, QObject* parent)
    : QObject(parent),
      call_(context),
      tcp_(context.link.tcp())
{
    connect(&tcp_.ipdControl, &IpDaemon::connected, this, &CallAnswering::onListenerControlConnected);
    connect(&tcp_.ipdControl, &IpDaemon::disconnected, this, &CallAnswering::onListenerControlDisconnected);
    connect(&tcp_.ipdZorb, &IpDaemon::connected, this, &CallAnswering::onListenerDataConnected);
    connect(&tcp_.ipdZorb, &IpDaemon::disconnected, this, &CallAnswering::onListenerDataDisconnected);
    connect(&call_.link, &PeerLink::oldVersionRequest, this, &CallAnswering::onOldVersionRequest);
    connect(&call_.link, &PeerLink::callRequest, this, &CallAnswering::onCallRequest);
    connect(&call_.link, &PeerLink::wrongCallRequest, this, &CallAnswering::onWrongCallRequest);

    idleCheck_.setInterval(call_.clock.secondMs());
    connect(&idleCheck_, &QTimer::timeout, this, &CallAnswering::closeIdleControlConnections);
}

void CallAnswering::onListenerControlConnected(int id)
{
    listenerIdleSince_[id] = call_.clock.nowMs();
    if (!idleCheck_.isActive())
        idleCheck_.start();
    if (tcp_.ipdControl.connectionIds().size() > kMaxWaiting)
        closeLongestIdle(id);
    emit listenerConnectionsChanged();
}

void CallAnswering::closeLongestIdle(int newcomer)
{
    int longest = 0;
    qint64 since = 0;
    for (const int id : tcp_.ipdControl.connectionIds()) {
        const auto idle = listenerIdleSince_.find(id);
        if (id == newcomer || idle == listenerIdleSince_.end() || (id == 1 && listenerCallActive()))
            continue;
        if (longest == 0 || idle->second < since) {
            longest = id;
            since = idle->second;
        }
    }
    if (longest != 0)
        tcp_.ipdControl.closeConnection(longest);
}

void CallAnswering::onListenerControlDisconnected(int id)
{
    listenerIdleSince_.erase(id);
    wrongRequestLogged_.erase(id);
    if (listenerIdleSince_.empty())
        idleCheck_.stop();
    if (id == 1) {
        acceptedOnListener_ = false;
        // The caller has gone: an answer now would go to nobody, or to the
        // next caller given the same connection number.
        if (ringing_)
            closeIncomingCall();
    }
    emit listenerConnectionsChanged();
}

void CallAnswering::closeIdleControlConnections()
{
    const qint64 now = call_.clock.nowMs();
    const QList<int> ids = tcp_.ipdControl.connectionIds();
    // Alone, a connection may take its time; while others wait, one that
    // has said nothing valid soon makes way.
    const qint64 limit = ids.size() > 1 ? kCrowdedIdleMs : kIdleControlMs;
    for (const int id : ids) {
        auto since = listenerIdleSince_.find(id);
        if (since == listenerIdleSince_.end())
            continue;
        if (id == 1 && (ringing_ || listenerDataUp_)) {
            since->second = now;
            continue;
        }
        if (now - since->second >= limit)
            tcp_.ipdControl.closeConnection(id);
    }
}

void CallAnswering::onOldVersionRequest(int id, const ControlMessage& request)
{
    const QString name = request.field(2);
    const QString location = request.field(3);
    sendBusy(id, name, location);
    listenerIdleSince_[id] = call_.clock.nowMs();
    emit messageRequested("Zorbi v2.0 is not compatible with v1.0.  This user has been sent a busy signal.");
    const QString caller = tcp_.ipdControl.remoteHost(id);
    if (mayLogRequestFrom(caller))
        call_.log.add("Zorbi v1.0 User:" + name + ", " + location + " " + caller);
}

bool CallAnswering::listenerCallActive() const
{
    return tcp_.ipdControl.isConnected(1) && (ringing_ || acceptedOnListener_ || listenerDataUp_);
}

bool CallAnswering::isBusyFor(int id) const
{
    // Only a call on connection 1 makes us busy, not a connection that has
    // merely been made there.
    if (id != 1 && listenerCallActive())
        return true;
    // While our own control connection is up, only a call to ourselves is
    // not refused.
    return tcp_.ippControl.isConnected() && !callingOurselves(tcp_, id);
}

void CallAnswering::takeOverConnectionOne(int id)
{
    if (tcp_.ipdControl.isConnected(1))
        tcp_.ipdControl.closeConnection(1);
    if (!tcp_.ipdControl.renumber(id, 1))
        return;
    listenerIdleSince_[1] = listenerIdleSince_[id];
    listenerIdleSince_.erase(id);
    if (wrongRequestLogged_.erase(id) > 0)
        wrongRequestLogged_.insert(1);
    emit listenerConnectionsChanged();
}

bool CallAnswering::mayLogRequestFrom(const QString& address)
{
    const RequestLogGate::Admission admission = requestLog_.admit(address, call_.clock.nowMs());
    if (admission.heldBack > 0)
        call_.log.add(QStringLiteral("%1 more requests from %2 were not logged").arg(admission.heldBack).arg(address));
    if (admission.firstHeldBack)
        call_.log.add(QStringLiteral("Requests from %1 come too often: no more are logged for a minute").arg(address));
    return admission.log;
}

void CallAnswering::onCallRequest(int id, const ControlMessage& request)
{
    const QString name = request.field(2);
    const QString location = request.field(3);
    const QString time = request.field(4);
    const QString caller = tcp_.ipdControl.remoteHost(id);
    listenerIdleSince_[id] = call_.clock.nowMs();
    if (isBusyFor(id)) {
        sendBusy(id, name, location);
        if (mayLogRequestFrom(caller))
            call_.log.add("Sent busy to :" + name + ", " + location + " " + caller);
        return;
    }
    if (id != 1)
        takeOverConnectionOne(id);
    acceptedOnListener_ = false;
    showIncomingCall(name, location);
    call_.sounds.play(kRingSound);
    if (mayLogRequestFrom(caller))
        call_.log.add("Received Call from " + name + ", " + location + " " + caller + ", " + time);
    emit chatNotice(chatCallLine(name, location, time));
}

void CallAnswering::onWrongCallRequest(int id, const ControlMessage& request)
{
    // Still not answered, and the connection still closes when idle: only
    // the log says why the caller waits in vain.
    if (!wrongRequestLogged_.insert(id).second || !mayLogRequestFrom(tcp_.ipdControl.remoteHost(id)))
        return;
    call_.log.add(QStringLiteral("Ignored call request with %1 fields instead of %2 from %3")
                      .arg(request.fieldCount())
                      .arg(kCallRequestFields)
                      .arg(tcp_.ipdControl.remoteHost(id)));
}

void CallAnswering::sendBusy(int id, const QString& name, const QString& location)
{
    call_.surface.notifyBusy(name, location, kBusyNoticeSeconds * call_.clock.secondMs());
    call_.sounds.play(kRingSound);
    if (tcp_.ipdControl.isConnected(id))
        tcp_.ipdControl.send(id, kBusyAnswer);
}

void CallAnswering::showIncomingCall(const QString& name, const QString& location)
{
    incomingOpened_ = true;
    call_.surface.loadIncoming(call_.settings.AutoAccept, call_.clock.secondMs());
    ringCounter_ = 0;
    ringing_ = true;
    ringName_ = name;
    ringLocation_ = location;
    ringAutoAccepted_ = call_.settings.AutoAccept;
    if (ringAutoAccepted_) {
        call_.surface.setIncomingMessage("Auto Accepting this Call");
        call_.surface.setIncomingButtonsEnabled(false);
        answerOnListener("RRS;YES;");
    }
    call_.surface.presentIncoming(name, location);
}

bool CallAnswering::answerOnListener(const QString& text)
{
    if (!tcp_.ipdControl.isConnected(1))
        return false;
    const bool sent = tcp_.ipdControl.send(1, wireBytesFromText(text)) > 0;
    if (sent && text.startsWith(u"RRS;YES;"))
        acceptedOnListener_ = true;
    listenerIdleSince_[1] = call_.clock.nowMs();
    return sent;
}

void CallAnswering::acceptIncoming()
{
    answerOnListener("RRS;YES;" + ownCallFields(call_.settings));
    closeIncomingCall();
}

void CallAnswering::declineIncoming()
{
    answerOnListener("RRS;NO;");
    closeIncomingCall();
}

void CallAnswering::incomingSecond()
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
    const int limit = call_.settings.AutoDecTime;
    // At or past the limit (not only at it), so that a limit of 0 or below
    // declines rather than counting down for ever.
    if (ringCounter_ >= limit) {
        answerOnListener("RRS;NO;");
        call_.log.add("Auto-Declined call from: " + ringName_ + ", " + ringLocation_);
        ringCounter_ = 0;
        closeIncomingCall();
    } else if (ringCounter_ > limit - 10) {
        call_.surface.setIncomingMessage(
            QStringLiteral("Auto-Declining Call in %1 Seconds.").arg(limit - ringCounter_));
    }
}

void CallAnswering::closeIncomingCall()
{
    if (!incomingOpened_)
        return;
    ringing_ = false;
    call_.settings.AutoAccept = call_.surface.incomingAutoAcceptChecked();
    call_.surface.closeIncoming();
}

void CallAnswering::onListenerDataConnected(int id)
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
    call_.link.resetReassembly(DataSide::Listener);
    call_.values.keyFrameRequest = true;
    call_.values.mediaState = MediaState::kCallUp;
    emit listenerDataUp();
}

void CallAnswering::onListenerDataDisconnected(int id)
{
    if (id != 1 || !listenerDataUp_)
        return;
    listenerDataUp_ = false;
    emit listenerDataDown(tcp_.ipdZorb.remoteHost(id));
}

}  // namespace zorbi
