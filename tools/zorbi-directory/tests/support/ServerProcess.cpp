/*
 * Runs the directory program as a child process and follows it through its standard error. Both
 * start functions go through launch(), which empties the log, starts the program and waits for its
 * start-up line, where it reads the port. Output reaches log_ from the ready-read signal and from
 * each call of log(), so waiting for a text works by calling log() again and again.
 */
#include "ServerProcess.h"

#include <QRegularExpression>
#include <QTest>

#include <sys/prctl.h>
#include <csignal>

namespace zorbi::directory {

ServerProcess::ServerProcess()
{
    QObject::connect(&process_, &QProcess::readyReadStandardError, &process_,
                     [this] { log_ += process_.readAllStandardError(); });
    // A server left behind by a crashed test would hold its port for the next run.
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

ServerProcess::~ServerProcess()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(5000))
            process_.kill();
        process_.waitForFinished(5000);
    }
}

bool ServerProcess::start(const QStringList& arguments, const QString& shellPrefix)
{
    return launch(0, arguments, shellPrefix);
}

bool ServerProcess::startOn(quint16 port, const QStringList& arguments)
{
    return launch(port, arguments, {});
}

bool ServerProcess::launch(quint16 port, const QStringList& arguments, const QString& shellPrefix)
{
    log_.clear();
    port_ = 0;
    const QStringList all = QStringList{"--listen", "127.0.0.1", "--port", QString::number(port)} + arguments;
    if (shellPrefix.isEmpty()) {
        process_.start(QStringLiteral(ZORBI_DIRECTORY_EXE), all);
    } else {
        // The argument after the script becomes $0 and the rest "$@", so they reach the program
        // unsplit. The exec keeps the process id, so signals go to the server and not to a shell.
        process_.start(QStringLiteral("/bin/sh"),
                       QStringList{"-c", shellPrefix + QStringLiteral(" && exec \"$0\" \"$@\""),
                                   QStringLiteral(ZORBI_DIRECTORY_EXE)}
                           + all);
    }
    // A sanitized build on a busy machine takes its time to start.
    if (!waitForLog("listening on ", 20'000))
        return false;
    const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    const QRegularExpressionMatch match = listening.match(QString::fromLatin1(log_));
    port_ = match.hasMatch() ? static_cast<quint16>(match.captured(1).toUInt()) : 0;
    return port_ != 0;
}

int ServerProcess::stop()
{
    process_.terminate();
    if (!process_.waitForFinished(10'000))
        return -1;
    // Collects what the server wrote just before it ended.
    log();
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

void ServerProcess::kill()
{
    process_.kill();
    process_.waitForFinished(10'000);
}

const QByteArray& ServerProcess::log()
{
    log_ += process_.readAllStandardError();
    return log_;
}

bool ServerProcess::waitForLog(QByteArrayView text, int ms)
{
    // A server that has exited ends the wait early, so the text is looked for once more to tell
    // success from that.
    return QTest::qWaitFor([&] { return log().contains(text) || process_.state() == QProcess::NotRunning; }, ms)
           && log().contains(text);
}

}  // namespace zorbi::directory
