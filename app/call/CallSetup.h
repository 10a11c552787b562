// Placing, receiving, refusing and ending calls: the call state, the waits
// for our connections, the answers to call requests, what the call windows
// show (through CallSurface), the ring and hang-up sounds and the
// activity-log lines. What the main window and the media loop do when a call
// comes up or ends is left to whoever follows dataConnectionUp/Down.
#pragma once

#include "peer/PeerLink.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>

namespace zorbi {

class ActivityLog;
struct Settings;

class CallClock;
class CallSurface;
class SoundPlayer;
struct ProgramValues;

class CallSetup : public QObject {
    Q_OBJECT
public:
    // A listener control connection with no call on it is closed after this
    // long, so a peer that connects and says nothing cannot hold the line.
    static constexpr qint64 kIdleControlMs = 30000;
    static constexpr qint64 kControlWaitMs = 20000;
    static constexpr qint64 kDataWaitMs = 10000;

    CallSetup(PeerLink& link, ProgramValues& values, Settings& settings, ActivityLog& log, SoundPlayer& sounds,
              CallClock& clock, CallSurface& surface, QObject* parent = nullptr);
    ~CallSetup() override;

    // Places a call to a host name or dotted address. listIndex -1: the
    // status window is already open (after an e-mail look-up); 0: no
    // directory entry, the window shows "Unknown" and the address; n > 0:
    // directory entry n, whose name and location are given. An address with
    // "@" asks the directory (emailLookupRequested) while it is reachable.
    // Returns once the control connection is up or the attempt is over.
    void placeCall(const QString& address, quint16 port, int listIndex, const QString& entryName = {},
                   const QString& entryLocation = {});
    // The directory's e-mail look-up found nobody.
    void emailNotFound();
    // Whether the directory connection is up, for calls by e-mail address.
    void setDirectoryAvailable(std::function<bool()> available) { directoryAvailable_ = std::move(available); }

    // Opens the data connection to `host` on our control connection's port + 1
    // and waits up to 10 seconds for it.
    void openDataConnection(const QString& host);
    // Ends the call: the listener's connections if the data connection came
    // in there, else our own.
    void hangUp();

    // Who is called, once an e-mail look-up has named them; shown while the
    // status window is there.
    void showCallee(const QString& name, const QString& location);

    // What each window's timer and buttons do; public so that tests can run
    // them with a clock of their own.
    void statusSecond();
    void cancelPlacement();
    void incomingSecond();
    void acceptIncoming();
    void declineIncoming();
    void closeIdleControlConnections();

    int ringCounter() const { return ringCounter_; }
    bool ringing() const { return ringing_; }
    // Closes the call windows (shut-down).
    void unloadWindows();

signals:
    void messageRequested(const QString& text);
    // "STS;2;" while a control connection is up, "STS;1;" when none is.
    void directoryStatus(const QString& message);
    // The directory should resolve this e-mail address ("GEM").
    void emailLookupRequested(const QString& address);
    // A line for the chat window, which is shown.
    void chatNotice(const QString& text);
    // The data connection is up (media state 2) or went down (media state 0).
    void dataConnectionUp(zorbi::DataSide side);
    void dataConnectionDown(zorbi::DataSide side);
    // The user gave up the call being placed (Cancel, OK or the close box).
    void placementCancelled();
    // A remote-control message from the peer of the call.
    void remoteControl(const QString& message);

private:
    // Placing.
    bool resolveHost(const QString& address, QString& ipv4);
    void waitWhile(const std::function<bool()>& condition, qint64 limitMs);
    void openStatusWindow(const QString& name, const QString& location);
    void onControlConnected(int status);
    void onControlDisconnected();
    void onCallAnswer(const QString& message);
    void onBusyAnswer();
    void onClientDataConnected(int status);
    // Receiving.
    void onListenerControlConnected(int id);
    void onListenerControlDisconnected(int id);
    void onOldVersionRequest(int id, const QString& name, const QString& location);
    void onCallRequest(int id, const QString& name, const QString& location, const QString& time);
    bool callingOurselves() const;
    bool isBusyFor(int id) const;
    void sendBusy(int id, const QString& name, const QString& location);
    void showIncomingCall(const QString& name, const QString& location);
    void closeIncomingCall();
    bool answerOnListener(const QString& text);
    void onListenerDataConnected(int id);
    void onListenerDataDisconnected(int id);
    void onRemoteControl(const QString& message, DataSide side);
    // Both.
    void dataConnectionWentDown(DataSide side, const QString& remote);
    void updateDirectoryStatus();
    QString ownCallFields() const;

    PeerLink& link_;
    TcpComponents& tcp_;
    ProgramValues& values_;
    Settings& settings_;
    ActivityLog& log_;
    SoundPlayer& sounds_;
    CallClock& clock_;
    CallSurface& surface_;
    std::function<bool()> directoryAvailable_;

    bool statusOpened_ = false;    // the status window has been shown
    bool incomingOpened_ = false;  // the incoming-call window has been shown
    int statusSeconds_ = 0;
    int ringCounter_ = 0;
    bool ringing_ = false;
    bool ringAutoAccepted_ = false;  // how the present ring was answered
    QString ringName_;
    QString ringLocation_;
    bool acceptedOnListener_ = false;  // we said YES on listener connection 1
    bool listenerDataUp_ = false;
    bool reportedInCall_ = false;
    std::map<int, qint64> listenerIdleSince_;
    QTimer idleCheck_;
};

}  // namespace zorbi
