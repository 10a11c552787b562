// Two or more programs' call logic in one test process, each with its own
// listeners on loopback, a clock the test moves, and recorders for what the
// call logic asks of the rest of the program. The call logic alone, with its
// collaborators and no listeners, serves the fuzzing of the control dispatch.
#pragma once

#include "call/CallClock.h"
#include "call/CallSetup.h"
#include "peer/ListenPorts.h"
#include "peer/PeerLink.h"
#include "peer/TcpComponents.h"
#include "platform/SoundPlayer.h"
#include "settings/ActivityLog.h"
#include "settings/ProgramValues.h"
#include "settings/SettingsStore.h"
#include "windows/CallWindows.h"

#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <memory>

namespace zorbi::calltest {

struct RecordingSounds final : zorbi::SoundPlayer {
    QStringList played;
    void play(const QString& name) override { played << name; }
};

// Seconds pass only when the test says so, or by `step` at every reading;
// the windows' own timers are too slow to ever fire during a test.
struct ManualClock final : zorbi::CallClock {
    qint64 now = 0;
    qint64 step = 0;
    qint64 nowMs() override { return now += step; }
    int secondMs() const override { return 3600 * 1000; }
};

// One program's call logic and all it works with; nothing listens.
struct CallLogic {
    zorbi::TcpComponents tcp;
    zorbi::ProgramValues values;
    Settings settings;
    ActivityLog log;
    RecordingSounds sounds;
    ManualClock clock;
    zorbi::PeerLink link{tcp};
    zorbi::CallWindows windows;
    zorbi::CallSetup calls{link, values, settings, log, sounds, clock, windows};
};

// A program's call logic listening on a free pair of loopback ports, with
// what it reports recorded.
struct Program : CallLogic {
    QStringList directory;
    QStringList chat;
    QStringList messages;
    QList<zorbi::DataSide> ups;
    QList<zorbi::DataSide> downs;
    QList<QByteArray> received;

    Program(const QString& name, const QString& location)
    {
        settings.Name = name;
        settings.Location = location;
        listenOnFreePorts();
        QObject::connect(&calls, &zorbi::CallSetup::directoryStatus, [this](const QString& m) { directory << m; });
        QObject::connect(&calls, &zorbi::CallSetup::chatNotice, [this](const QString& m) { chat << m; });
        QObject::connect(&calls, &zorbi::CallSetup::messageRequested, [this](const QString& m) { messages << m; });
        QObject::connect(&calls, &zorbi::CallSetup::dataConnectionUp, [this](zorbi::DataSide s) { ups << s; });
        QObject::connect(&calls, &zorbi::CallSetup::dataConnectionDown, [this](zorbi::DataSide s) { downs << s; });
        QObject::connect(&link, &zorbi::PeerLink::dataMessage,
                         [this](const QByteArray& m, zorbi::DataSide) { received << m; });
    }

    quint16 port() const { return tcp.ipdControl.localPort(); }
    CallState state() const { return values.callState; }
    bool logHas(const QString& message) const
    {
        for (const QString& entry : log.entries())
            if (entry.endsWith(": " + message))
                return true;
        return false;
    }
    bool logStartsWith(const QString& start) const
    {
        for (const QString& entry : log.entries())
            if (entry.contains(": " + start))
                return true;
        return false;
    }

private:
    void listenOnFreePorts()
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const quint16 base = quint16(30000 + 2 * QRandomGenerator::global()->bounded(14000));
            const ListenResult result = startListening(tcp.ipdControl, tcp.ipdZorb, base, base);
            if (result.controlListening && result.dataListening)
                return;
            tcp.ipdControl.stopListening();
            tcp.ipdZorb.stopListening();
        }
        qFatal("no free port pair for a test program");
    }
};

// A listening socket whose backlog is full: connecting to it neither
// succeeds nor fails for a long time.
class BlackHole {
public:
    BlackHole()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(listener_, 0) != 0)
            return;
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        for (int i = 0; i < 4; ++i) {
            auto filler = std::make_unique<QTcpSocket>();
            filler->connectToHost(QHostAddress::LocalHost, port_);
            filler->waitForConnected(200);
            fillers_.push_back(std::move(filler));
        }
    }
    ~BlackHole() { ::close(listener_); }

    quint16 port() const { return port_; }
    // True when a new connection really hangs here.
    bool swallows() const
    {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port_);
        return port_ != 0 && !probe.waitForConnected(300);
    }

private:
    int listener_ = -1;
    quint16 port_ = 0;
    std::vector<std::unique_ptr<QTcpSocket>> fillers_;
};

}  // namespace zorbi::calltest
