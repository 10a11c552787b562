// The answering half of the call logic: connections our control listener
// accepts and how long they may stay idle, call requests and the busy test,
// the incoming-call window with its count-down and our answer, and the data
// connection coming in. CallSetup owns it beside the placing half.
#pragma once

#include "call/CallContext.h"
#include "call/RequestLogGate.h"
#include "peer/PeerLink.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <map>
#include <set>

namespace zorbi {

class CallAnswering : public QObject {
    Q_OBJECT
public:
    // A listener control connection with no call on it is closed after this
    // long, so a peer that connects and says nothing cannot hold the line;
    // after kCrowdedIdleMs while other connections wait.
    static constexpr qint64 kIdleControlMs = 30000;
    static constexpr qint64 kCrowdedIdleMs = 5000;
    // At most this many listener control connections stay open: the one
    // idle longest makes way for a new one.
    static constexpr int kMaxWaiting = 32;

    explicit CallAnswering(const CallContext& context, QObject* parent = nullptr);

    // What the incoming-call window's timer, buttons and close box do.
    void incomingSecond();
    void acceptIncoming();
    void declineIncoming();
    void closeIncomingCall();
    // The once-a-second look for listener connections idle too long.
    void closeIdleControlConnections();

    int ringCounter() const { return ringCounter_; }
    bool ringing() const { return ringing_; }
    // The peer on listener connection 1 is the one we said YES to, or its
    // call's data connection is up: what it sends may control us.
    bool listenerPeerAccepted() const { return acceptedOnListener_ || listenerDataUp_; }

signals:
    void messageRequested(const QString& text);
    void chatNotice(const QString& text);
    // A listener control connection came or went.
    void listenerConnectionsChanged();
    // The call's data connection on the listener came up (media state 2) or
    // went down; `remote` is the peer it was from.
    void listenerDataUp();
    void listenerDataDown(const QString& remote);

private:
    void onListenerControlConnected(int id);
    void onListenerControlDisconnected(int id);
    void onOldVersionRequest(int id, const ControlMessage& request);
    void onCallRequest(int id, const ControlMessage& request);
    void onWrongCallRequest(int id, const ControlMessage& request);
    // Connection 1 carries a call: one we are ringing for, have accepted or
    // whose data connection is up.
    bool listenerCallActive() const;
    bool isBusyFor(int id) const;
    // A valid call request on connection `id` while connection 1 carries
    // no call: connection 1 is closed and `id` becomes 1, the call's number.
    void takeOverConnectionOne(int id);
    // Whether a line about a request from `address` may go to the log now;
    // says in the log when lines are held back.
    bool mayLogRequestFrom(const QString& address);
    void closeLongestIdle(int newcomer);
    // The one busy answer to a caller on listener connection `id`: the
    // notice naming them, the ring, and "BSY" while the connection is up.
    void sendBusy(int id, const QString& name, const QString& location);
    void showIncomingCall(const QString& name, const QString& location);
    bool answerOnListener(const QString& text);
    void onListenerDataConnected(int id);
    void onListenerDataDisconnected(int id);

    CallContext call_;
    TcpComponents& tcp_;

    bool incomingOpened_ = false;  // the incoming-call window has been shown
    int ringCounter_ = 0;
    bool ringing_ = false;
    bool ringAutoAccepted_ = false;  // how the present ring was answered
    QString ringName_;
    QString ringLocation_;
    bool acceptedOnListener_ = false;  // we said YES on listener connection 1
    bool listenerDataUp_ = false;
    std::map<int, qint64> listenerIdleSince_;
    // Listener connections whose wrong call request has been logged: a peer
    // repeating it adds no further lines.
    std::set<int> wrongRequestLogged_;
    RequestLogGate requestLog_;
    QTimer idleCheck_;
};

}  // namespace zorbi
