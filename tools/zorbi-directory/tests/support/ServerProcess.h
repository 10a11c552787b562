// The built zorbi-directory as a child process of a test, for the server's
// own tests and the program's.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>

namespace zorbi::directory {

// The built zorbi-directory listening on loopback. It ends with the object,
// and with the test process even when that dies first.
class ServerProcess {
public:
    ServerProcess();
    ~ServerProcess();

    // Starts it on a free port with `arguments` after --listen 127.0.0.1
    // --port 0, through `shellPrefix` (e.g. "ulimit -n 64") when given; waits
    // until it listens.
    bool start(const QStringList& arguments, const QString& shellPrefix = {});
    // The same on `port`, for a port chosen by the test (and reused after stop()).
    bool startOn(quint16 port, const QStringList& arguments = {});
    // The port it listens on, from its start-up line.
    quint16 port() const { return port_; }
    // What it has written to stderr since it was started.
    const QByteArray& log();
    bool running() const { return process_.state() == QProcess::Running; }
    // Asks it to stop (SIGTERM) and returns its exit code, or -1 when it
    // did not end normally.
    int stop();
    // Ends it at once with SIGKILL, as a crash would: it tidies nothing up.
    void kill();
    // Waits until the log holds `text`.
    bool waitForLog(QByteArrayView text, int ms = 10'000);

private:
    bool launch(quint16 port, const QStringList& arguments, const QString& shellPrefix);

    QProcess process_;
    QByteArray log_;
    quint16 port_ = 0;
};

}  // namespace zorbi::directory
