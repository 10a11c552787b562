// Test support: the built directory server as a child process.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>

namespace zorbi::directory {

// The built zorbi-directory running on a free loopback port.
class ServerProcess {
public:
    ServerProcess();
    ~ServerProcess();

    // Starts it with `arguments` after --listen 127.0.0.1 --port 0, through
    // `shellPrefix` (e.g. "ulimit -n 64") when given; waits until it listens.
    bool start(const QStringList& arguments, const QString& shellPrefix = {});
    quint16 port() const { return port_; }
    const QByteArray& log();
    bool running() const { return process_.state() == QProcess::Running; }
    // Asks it to stop (SIGTERM) and returns its exit code, or -1 when it
    // did not end normally.
    int stop();
    // Waits until the log holds `text`.
    bool waitForLog(QByteArrayView text, int ms = 10'000);

private:
    QProcess process_;
    QByteArray log_;
    quint16 port_ = 0;
};

}  // namespace zorbi::directory
