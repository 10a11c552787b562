// Placing, receiving, refusing and ending calls: the call state, the waits
// for our connections and the answers we are given, with CallAnswering for
// the calls that come in; what the call windows show (through CallSurface),
// the ring and hang-up sounds and the activity-log lines. What the main window and the media loop do when a call
// comes up or ends is left to whoever follows dataConnectionUp/Down.
#pragma once

#include "call/CallAnswering.h"
#include "peer/PeerLink.h"

#include <QObject>
#include <QString>

#include <functional>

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
    // The answering half's, forwarded.
    void incomingSecond() { answering_.incomingSecond(); }
    void acceptIncoming() { answering_.acceptIncoming(); }
    void declineIncoming() { answering_.declineIncoming(); }
    void closeIdleControlConnections() { answering_.closeIdleControlConnections(); }

    int ringCounter() const { return answering_.ringCounter(); }
    bool ringing() const { return answering_.ringing(); }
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
    void remoteControl(const zorbi::ControlMessage& message);

private:
    // Placing.
    bool resolveHost(const QString& address, QString& ipv4);
    void waitWhile(const std::function<bool()>& condition, qint64 limitMs);
    void openStatusWindow(const QString& name, const QString& location);
    void onControlConnected(int status);
    void onControlDisconnected();
    void onCallAnswer(const ControlMessage& answer);
    void onBusyAnswer();
    void onClientDataConnected(int status);
    void onRemoteControl(const ControlMessage& message, DataSide side);
    // Both.
    void dataConnectionWentDown(DataSide side, const QString& remote);
    void updateDirectoryStatus();

    PeerLink& link_;
    TcpComponents& tcp_;
    ProgramValues& values_;
    Settings& settings_;
    ActivityLog& log_;
    SoundPlayer& sounds_;
    CallClock& clock_;
    CallSurface& surface_;
    std::function<bool()> directoryAvailable_;

    CallAnswering answering_;

    bool statusOpened_ = false;  // the status window has been shown
    int statusSeconds_ = 0;
    bool reportedInCall_ = false;
};

}  // namespace zorbi
