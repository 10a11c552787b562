// The placing half of the call logic (the call state, the waits for our own
// connections, the answers we are given) and what both halves report alike.
#include "call/CallSetup.h"

#include "call/CallClock.h"
#include "call/CallNotices.h"
#include "call/CallPeers.h"
#include "call/CallState.h"
#include "call/CallSurface.h"
#include "platform/IpError.h"
#include "platform/SoundPlayer.h"
#include "platform/WireText.h"
#include "settings/ActivityLog.h"
#include "settings/ProgramValues.h"
#include "settings/SettingsStore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QHostInfo>
#include <QTimer>

#include <memory>
#include <optional>

namespace zorbi {

namespace {

constexpr int kWaitSliceMs = 10;

QString invalidHostMessage(int number, const QString& description)
{
    return QStringLiteral("You have entered an invalid Host Address: %1 %2").arg(number).arg(description);
}

}  // namespace

CallSetup::CallSetup(PeerLink& link, ProgramValues& values, Settings& settings, ActivityLog& log, SoundPlayer& sounds,
                     CallClock& clock, CallSurface& surface, QObject* parent)
    : QObject(parent),
      link_(link),
      tcp_(link.tcp()),
      values_(values),
      settings_(settings),
      log_(log),
      sounds_(sounds),
      clock_(clock),
      surface_(surface),
      answering_({link, values, settings, log, sounds, clock, surface})
{
    surface_.setActions({
        .statusSecond = [this] { statusSecond(); },
        .cancelPlacement = [this] { cancelPlacement(); },
        .incomingSecond = [this] { answering_.incomingSecond(); },
        .acceptIncoming = [this] { answering_.acceptIncoming(); },
        .declineIncoming = [this] { answering_.declineIncoming(); },
        .closeIncoming = [this] { answering_.closeIncomingCall(); },
    });

    connect(&tcp_.ippControl, &IpPort::connected, this, [this](int status) { onControlConnected(status); });
    connect(&tcp_.ippControl, &IpPort::disconnected, this, &CallSetup::onControlDisconnected);
    connect(&tcp_.ippClient, &IpPort::connected, this, [this](int status) { onClientDataConnected(status); });
    connect(&tcp_.ippClient, &IpPort::disconnected, this,
            [this] { dataConnectionWentDown(DataSide::Client, tcp_.ippClient.remoteHost()); });

    connect(&link_, &PeerLink::callAnswer, this, &CallSetup::onCallAnswer);
    connect(&link_, &PeerLink::busyAnswer, this, &CallSetup::onBusyAnswer);
    connect(&link_, &PeerLink::keyFrameRequested, this, [this] { values_.keyFrameRequest = true; });
    connect(&link_, &PeerLink::remoteControl, this, &CallSetup::onRemoteControl);

    connect(&answering_, &CallAnswering::messageRequested, this, &CallSetup::messageRequested);
    connect(&answering_, &CallAnswering::chatNotice, this, &CallSetup::chatNotice);
    connect(&answering_, &CallAnswering::listenerConnectionsChanged, this, &CallSetup::updateDirectoryStatus);
    connect(&answering_, &CallAnswering::listenerDataUp, this, [this] { emit dataConnectionUp(DataSide::Listener); });
    connect(&answering_, &CallAnswering::listenerDataDown, this,
            [this](const QString& remote) { dataConnectionWentDown(DataSide::Listener, remote); });
}

CallSetup::~CallSetup() = default;

// ---- Placing a call -------------------------------------------------------

void CallSetup::placeCall(const QString& address, quint16 port, int listIndex, const QString& entryName,
                          const QString& entryLocation)
{
    const QString target = address.trimmed();
    if (target.isEmpty()) {
        emit messageRequested("Select a user on the list or enter an E-Mail or IP Address to place a call.");
        return;
    }
    if (target.contains(u'@')) {
        if (!directoryAvailable_ || !directoryAvailable_())
            return;
        values_.callState = CallState::kLookingUpEmail;
        openStatusWindow(target, "Unknown");
        emit emailLookupRequested(target);
        return;
    }

    values_.callState = CallState::kConnecting;
    if (listIndex > -1) {
        if (listIndex > 0)
            openStatusWindow(entryName, entryLocation);
        else
            openStatusWindow("Unknown", target);
    }
    QCoreApplication::processEvents();
    if (values_.callState != CallState::kConnecting)
        return;  // cancelled already

    tcp_.ippControl.close();
    QString ipv4;
    if (!resolveHost(target, ipv4))
        return;
    tcp_.ippControl.connectTo(ipv4, port);
    waitWhile([this] { return !tcp_.ippControl.isConnected() && values_.callState == CallState::kConnecting; },
              kControlWaitMs);

    // Only a wait that ran out of time is a time-out: an answer (busy, say)
    // may have come and closed the connection within the wait already.
    if (values_.callState == CallState::kConnecting && !tcp_.ippControl.isConnected()) {
        values_.callState = CallState::kTimedOut;
        // A connection that comes up after the user was told it timed out
        // would ring a callee nobody waits for.
        tcp_.ippControl.close();
    }
}

bool CallSetup::resolveHost(const QString& address, QString& ipv4)
{
    QHostAddress literal;
    if (literal.setAddress(address) && literal.protocol() == QAbstractSocket::IPv4Protocol) {
        ipv4 = literal.toString();
        return true;
    }
    // A name is looked up without holding the window still; the user can
    // cancel meanwhile.
    auto result = std::make_shared<std::optional<QHostInfo>>();
    const int lookupId = QHostInfo::lookupHost(address, this, [result](const QHostInfo& info) { *result = info; });
    waitWhile([&] { return !*result && values_.callState == CallState::kConnecting; }, -1);
    if (!*result) {
        QHostInfo::abortHostLookup(lookupId);
        return false;  // cancelled
    }
    const std::optional<QHostInfo>& found = *result;
    for (const QHostAddress& candidate : found->addresses()) {
        if (candidate.protocol() == QAbstractSocket::IPv4Protocol) {
            ipv4 = candidate.toString();
            return true;
        }
    }
    const QString description =
        found->error() == QHostInfo::NoError ? QStringLiteral("Host has no IPv4 address") : found->errorString();
    emit messageRequested(invalidHostMessage(IpErrorNumber::kHostLookupFailed, description));
    values_.callState = CallState::kCancelled;
    return false;
}

void CallSetup::waitWhile(const std::function<bool()>& condition, qint64 limitMs)
{
    // Lets pending events run (the connected events, the windows' timers, the
    // media loop) until the condition fails or the time is up.
    const qint64 start = clock_.nowMs();
    while (condition() && (limitMs < 0 || clock_.nowMs() - start < limitMs)) {
        QEventLoop slice;
        QTimer::singleShot(kWaitSliceMs, &slice, &QEventLoop::quit);
        slice.exec();
    }
}

void CallSetup::openStatusWindow(const QString& name, const QString& location)
{
    statusOpened_ = true;
    statusSeconds_ = 0;
    surface_.openStatus(name, location, clock_.secondMs());
}

void CallSetup::showCallee(const QString& name, const QString& location)
{
    if (statusOpened_)
        surface_.setStatusCaller(name, location);
}

void CallSetup::statusSecond()
{
    if (!statusOpened_)
        return;
    const CallState state = values_.callState;
    const bool over = callStateEndsAttempt(state);
    if (state == CallState::kCancelled) {
        surface_.closeStatus();
        return;
    }
    if (over)
        surface_.setStatusButtonCaption("OK");
    ++statusSeconds_;
    surface_.showStatus(callStateText(state),
                        over ? QStringLiteral("IDLE") : QStringLiteral("%1 sec").arg(statusSeconds_));
    if (tcp_.ippClient.isConnected())
        surface_.closeStatus();
}

void CallSetup::cancelPlacement()
{
    const CallState before = values_.callState;
    values_.callState = CallState::kCancelled;
    // An attempt still under way, or a request not yet answered, is given up:
    // otherwise the callee could still accept a call the user has cancelled.
    if (before == CallState::kConnecting || before == CallState::kRequesting)
        tcp_.ippControl.close();
    if (statusOpened_)
        surface_.closeStatus();
    emit placementCancelled();
}

void CallSetup::emailNotFound()
{
    values_.callState = CallState::kEmailNotFound;
}

void CallSetup::onControlConnected(int status)
{
    if (status != 0) {
        values_.callState = CallState::kFailed;
        return;
    }
    updateDirectoryStatus();
    values_.callState = CallState::kRequesting;
    tcp_.ippControl.send(wireBytesFromText("RQC;" + ownCallFields(settings_)));
}

void CallSetup::onControlDisconnected()
{
    // A connection we closed after an answer, a cancel or a time-out ends
    // nothing more; one that drops while the call is under way has failed.
    const CallState state = values_.callState;
    if (!callStateEndsAttempt(state) && state != CallState::kCancelled)
        values_.callState = CallState::kFailed;
    updateDirectoryStatus();
}

void CallSetup::onCallAnswer(const ControlMessage& answer)
{
    const QString remote = tcp_.ippControl.remoteHost();
    if (answer.field(2) != u"YES") {
        values_.callState = CallState::kDeclined;
        log_.add("Call Not Accepted from " + remote);
        tcp_.ippClient.close();
        tcp_.ippControl.close();
        return;
    }
    values_.callState = CallState::kAccepted;
    const QString name = answer.field(3);
    const QString location = answer.field(4);
    const QString time = answer.field(5);
    log_.add("Call Accepted from " + name + ", " + location + " " + remote + ", " + time);
    emit chatNotice(chatCallLine(name, location, time));
    // Calling oneself, the ring has sounded on the answering side already.
    if (!callingOurselves(tcp_))
        sounds_.play(kRingSound);
    // The wait for the data connection runs outside this network event.
    QMetaObject::invokeMethod(
        this, [this, remote] { openDataConnection(remote); }, Qt::QueuedConnection);
}

void CallSetup::onBusyAnswer()
{
    values_.callState = CallState::kBusy;
    log_.add("User at " + tcp_.ippControl.remoteHost() + " busy.");
    tcp_.ippClient.close();
    tcp_.ippControl.close();
}

void CallSetup::openDataConnection(const QString& host)
{
    const QString target = host.trimmed();
    if (target.isEmpty())
        return;
    tcp_.ippClient.close();
    QHostAddress address;
    const int port = int(tcp_.ippControl.remotePort()) + 1;
    if (!address.setAddress(target) || address.protocol() != QAbstractSocket::IPv4Protocol || port > 65535) {
        emit messageRequested(invalidHostMessage(IpErrorNumber::kHostLookupFailed, "Not an IPv4 address and port"));
        return;
    }
    link_.resetReassembly(DataSide::Client);
    tcp_.ippClient.connectTo(address.toString(), quint16(port));
    waitWhile([this] { return !tcp_.ippClient.isConnected() && tcp_.ippClient.isConnecting(); }, kDataWaitMs);
    if (!tcp_.ippClient.isConnected())
        emit messageRequested("Data Connection to " + target + " Timed out.");
}

void CallSetup::onClientDataConnected(int status)
{
    if (status != 0) {
        values_.callState = CallState::kFailed;
        return;
    }
    values_.keyFrameRequest = true;
    values_.mediaState = MediaState::kCallUp;
    log_.add("Placed call to " + tcp_.ippClient.remoteHost());
    emit dataConnectionUp(DataSide::Client);
}

void CallSetup::hangUp()
{
    if (tcp_.ipdZorb.isConnected(1)) {
        tcp_.ipdZorb.closeConnection(1);
        if (tcp_.ipdControl.isConnected(1))
            tcp_.ipdControl.closeConnection(1);
    } else if (tcp_.ippClient.isConnected()) {
        tcp_.ippClient.close();
        tcp_.ippControl.close();
    }
}

// ---- Both sides -----------------------------------------------------------

void CallSetup::onRemoteControl(const ControlMessage& message, DataSide side)
{
    // Someone who merely connected to our listener controls nothing: only
    // the peer we said YES to, or the callee we called.
    if (side == DataSide::Listener && !answering_.listenerPeerAccepted())
        return;
    emit remoteControl(message);
}

void CallSetup::dataConnectionWentDown(DataSide side, const QString& remote)
{
    sounds_.play(kHangUpSound);
    values_.mediaState = MediaState::kDown;
    emit dataConnectionDown(side);
    log_.add("Disconnected from " + remote);
}

void CallSetup::updateDirectoryStatus()
{
    // In a call while any control connection of ours is up; the directory
    // hears of the change, not of every connection.
    const bool inCall = tcp_.ippControl.isConnected() || !tcp_.ipdControl.connectionIds().isEmpty();
    if (inCall == reportedInCall_)
        return;
    reportedInCall_ = inCall;
    emit directoryStatus(inCall ? QStringLiteral("STS;2;") : QStringLiteral("STS;1;"));
}

void CallSetup::unloadWindows()
{
    surface_.closeAll();
}

}  // namespace zorbi
