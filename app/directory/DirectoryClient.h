// The program's side of the user directory: it connects ippServer to the
// directory server, registers the user, asks for the lists and e-mail
// look-ups, reports the call status, and reads what the server sends back.
#pragma once

#include "directory/DirectoryMessages.h"
#include "platform/IpPort.h"
#include "settings/ProgramValues.h"
#include "settings/SettingsStore.h"

#include <QObject>
#include <QString>

#include <vector>

namespace zorbi {

class DirectoryClient : public QObject {
    Q_OBJECT
public:
    // `ippServer` gets the "<ET>" terminator and a bound on what it buffers.
    DirectoryClient(IpPort& ippServer, Settings& settings, const ProgramValues& values, QObject* parent = nullptr);

    enum class ConnectOutcome {
        Connected,          // up, "INT<ET>" sent
        NoHost,             // the host was blank: nothing was done
        InvalidAddress,     // refused before connecting, reported
        TimedOut,           // not up within the wait, reported
        AlreadyConnecting,  // another connect is still waiting: nothing was done
    };

    // Closes any directory connection and connects to host and port, letting
    // events run for at most the connect wait (10 seconds). Problems are shown
    // through messageRequested(). The login goes out when the connection
    // comes up; "INT<ET>" follows once this has seen it up.
    ConnectOutcome connectToDirectory(const QString& host, int port);
    bool isConnected() const;
    bool isConnecting() const { return connecting_; }
    void setConnectWaitMs(int milliseconds) { connectWaitMs_ = milliseconds; }

    // "LGN;" and the thirteen login fields, from the settings and the
    // program's values; a ";" in the identity goes out as ",".
    QByteArray loginMessage() const;
    void sendLogin();
    // "LS1<ET>".
    void requestList();
    // "GEM;" address ";<ET>" when the directory is connected (false, and
    // nothing sent, when it is not). Only the answer to a look-up that was
    // asked for places a call.
    bool lookUpEmail(const QString& email);
    // The user gave up waiting: a late answer is ignored.
    void cancelLookup() { lookupPending_ = false; }
    bool lookupPending() const { return lookupPending_; }
    // "STS;1;" or "STS;2;"; "<ET>" is appended.
    void sendStatus(const QString& status);

    // Every send goes straight out; on a closed connection it fails silently.
    void send(const QString& message);

    // One message from the server, its terminator removed.
    void handleMessage(const QString& message);

    const std::vector<DirectoryUser>& users() const { return users_; }
    // Entry 1..200 of the user list; null past its end.
    const DirectoryUser* user(int entry) const;
    const std::vector<DirectoryEntry>& directories() const { return directories_; }
    const UserCounts& counts() const { return counts_; }

    // The most a single message may take; a longer one is dropped.
    static constexpr qsizetype kMaxMessageBytes = 1024 * 1024;
    static constexpr int kConnectWaitMs = 10000;

signals:
    // A text for the information window.
    void messageRequested(const QString& text);
    void directoriesReplaced();
    void usersReplaced();
    // The answer to lookUpEmail(): found at address and port, or not known.
    // Raised from the event loop, after the message has been read.
    void lookupAnswered(const QString& name, const QString& location, const QString& address, quint16 port);
    void lookupNotFound();

private:
    void onConnected(int status);
    void onData(const QByteArray& text, bool ended);
    ConnectOutcome connectOnce(const QString& host, int port);
    bool waitUntilUp();
    void reportInvalidAddress(const QString& host, int port, const IpError& error);

    IpPort& port_;
    Settings& settings_;
    const ProgramValues& values_;
    std::vector<DirectoryUser> users_;
    std::vector<DirectoryEntry> directories_;
    UserCounts counts_;
    int connectWaitMs_ = kConnectWaitMs;
    bool connecting_ = false;  // inside connectToDirectory()
    bool discarding_ = false;  // inside a message that grew past the limit
    bool lookupPending_ = false;
};

}  // namespace zorbi
