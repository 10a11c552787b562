// The program's calls put together: the peer link and the call logic over
// the main window's TCP components, the sounds, the file offer, what the
// main window shows and offers while a call is up, and the desktop
// notification and tray icon that reach a user away from the main window.
#pragma once

#include "call/CallClock.h"
#include "call/CallSetup.h"
#include "call/CallTarget.h"
#include "peer/PeerLink.h"
#include "platform/SoundPlayer.h"
#include "tools/FileTransfer.h"
#include "windows/CallNotification.h"
#include "windows/CallTray.h"
#include "windows/CallWindows.h"

#include <QObject>

#include <optional>

namespace zorbi {

class ActivityLog;
class MainWindow;
class MessageWindow;
struct ProgramValues;
struct Settings;
struct TcpComponents;

class ProgramCalls : public QObject {
    Q_OBJECT
public:
    struct Parts {
        TcpComponents& tcp;
        ProgramValues& values;
        Settings& settings;
        ActivityLog& log;
        MainWindow& main;
        // Shows what the call logic has to tell the user.
        MessageWindow& information;
    };

    explicit ProgramCalls(const Parts& parts, QObject* parent = nullptr);
    ~ProgramCalls() override;

    PeerLink& link() { return link_; }
    CallSetup& calls() { return calls_; }
    CallWindows& callWindows() { return callWindows_; }
    CallNotification& notification() { return notification_; }
    CallTray& tray() { return tray_; }
    FileTransfer& fileTransfer() { return fileTransfer_; }

    // A call to place once the splash has closed (`zorbi21 --call`).
    void setStartupCall(const CallTarget& target) { startupCall_ = target; }
    // Places a typed target: "self" is the own address on the own control port.
    void placeTarget(const CallTarget& target);
    // The splash has closed: the call set for start-up is placed.
    void placeStartupCall();

private:
    void onCallUp(DataSide side);
    void onCallDown();

    const ProgramValues& values_;
    MainWindow& main_;
    SteadyCallClock clock_;
    AlsaSoundPlayer sounds_;
    PeerLink link_;
    // Before the call windows, which use them until they go.
    CallNotification notification_;
    CallTray tray_;
    CallWindows callWindows_;
    CallSetup calls_;
    FileTransfer fileTransfer_;
    std::optional<CallTarget> startupCall_;
};

}  // namespace zorbi
