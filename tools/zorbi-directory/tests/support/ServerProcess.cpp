#include "ServerProcess.h"

#include <QRegularExpression>
#include <QTest>

namespace zorbi::directory {

ServerProcess::ServerProcess()
{
    QObject::connect(&process_, &QProcess::readyReadStandardError, &process_,
                     [this] { log_ += process_.readAllStandardError(); });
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
    const QStringList all = QStringList{"--listen", "127.0.0.1", "--port", "0"} + arguments;
    if (shellPrefix.isEmpty()) {
        process_.start(QStringLiteral(ZORBI_DIRECTORY_EXE), all);
    } else {
        process_.start(QStringLiteral("/bin/sh"),
                       QStringList{"-c", shellPrefix + QStringLiteral(" && exec \"$0\" \"$@\""),
                                   QStringLiteral(ZORBI_DIRECTORY_EXE)}
                           + all);
    }
    if (!waitForLog("listening on "))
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
    log();
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

const QByteArray& ServerProcess::log()
{
    log_ += process_.readAllStandardError();
    return log_;
}

bool ServerProcess::waitForLog(QByteArrayView text, int ms)
{
    return QTest::qWaitFor([&] { return log().contains(text) || process_.state() == QProcess::NotRunning; }, ms)
           && log().contains(text);
}

}  // namespace zorbi::directory
