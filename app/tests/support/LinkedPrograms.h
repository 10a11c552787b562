// Two built zorbi21 programs in a call across a link of the test's own: each
// program in a network namespace of its own, the two joined by a veth pair,
// the caller calling and the callee answering by itself. The link can be cut
// by a firewall rule that drops everything crossing it (no FIN, no RST).
// Needs root, as CI has; a test skips without it.
#pragma once

#include "support/FileBytes.h"
#include "support/SpeechCheck.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>
#include <unistd.h>
#include <cmath>

namespace zorbi::linktest {

using zorbi::filebytes::readAll;
using zorbi::filebytes::writeAll;

inline constexpr int kStartMs = 30000;
// How soon either side must notice that the link is dead.
inline constexpr int kNoticeMs = 30000;

inline const QString kCallerAddress = QStringLiteral("10.231.0.1");
inline const QString kCalleeAddress = QStringLiteral("10.231.0.2");

// Runs a command and tells whether it succeeded; `input` goes to its stdin.
inline bool run(const QString& program, const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return false;
    process.write(input);
    process.closeWriteChannel();
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

inline QString netnsOf(qint64 pid)
{
    return QFileInfo(QStringLiteral("/proc/%1/ns/net").arg(pid)).symLinkTarget();
}

// Resident memory of a process in KiB, 0 when it cannot be read.
inline qint64 residentKib(qint64 pid)
{
    const QByteArray status = readAll(QStringLiteral("/proc/%1/status").arg(pid));
    const QRegularExpressionMatch m = QRegularExpression(R"(VmRSS:\s+(\d+) kB)").match(QString::fromLatin1(status));
    return m.hasMatch() ? m.captured(1).toLongLong() : 0;
}

// One program in a network namespace of its own, started once its end of the
// veth pair has come and been given its address, and once told to go.
struct Side {
    QTemporaryDir home;
    QProcess process;
    QString errors;
    QString iface;

    void start(const QString& name, const QString& link, const QString& address, const QStringList& arguments,
               bool media, const QString& speech)
    {
        writeAll(home.filePath("zorb.ini"), QString("[Personal]\r\nName=%1\r\nEMail=%1@example.org\r\nLocation=Here\r\n"
                                                    "DirAddress=\r\n[Calling]\r\nAutoAccept=True\r\n")
                                                .arg(name)
                                                .toLatin1());
        iface = link;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ZORBI_VIDEO_DRIVER", media ? "pattern" : "none");
        env.insert("ZORBI_AUDIO", media ? "virtual" : "none");
        env.insert("ZORBI_AUDIO_IN", speech);
        env.insert("ZORBI_AUDIO_OUT", heard());
        env.insert("ZORBI_IFACE", iface);
        env.insert("ZORBI_ADDRESS", address + "/24");
        env.insert("ZORBI_GO", goFile());
        process.setProcessEnvironment(env);
        QObject::connect(&process, &QProcess::readyReadStandardError,
                         [this] { errors += QString::fromLocal8Bit(process.readAllStandardError()); });
        const QString script = QStringLiteral(
            "while ! ip link show dev \"$ZORBI_IFACE\" >/dev/null 2>&1; do sleep 0.05; done; "
            "ip link set lo up && ip addr add \"$ZORBI_ADDRESS\" dev \"$ZORBI_IFACE\" && "
            "ip link set \"$ZORBI_IFACE\" up || exit 1; "
            "while [ ! -e \"$ZORBI_GO\" ]; do sleep 0.05; done; exec \"$@\"");
        const QString program = qEnvironmentVariable("ZORBI_BUILD_DIR") + "/bin/zorbi21";
        process.start("unshare",
                      QStringList{"-n", "/bin/sh", "-c", script, "sh", program, "--home", home.path()} + arguments);
        QVERIFY2(process.waitForStarted(kStartMs), qPrintable(process.errorString()));
    }
    void go() { writeAll(goFile(), "go"); }
    QString goFile() const { return home.filePath("go"); }
    QString heard() const { return home.filePath("heard.wav"); }
    qint64 pid() const { return process.processId(); }
    bool listening() const { return errors.contains("listening on control port 2000"); }
    bool logged(const QString& start) const
    {
        return readAll(home.filePath("zorb.log")).contains(": " + start.toUtf8());
    }
    // Runs a command inside this side's network namespace.
    bool inNamespace(const QStringList& command, const QByteArray& input = {}) const
    {
        return run("nsenter", QStringList{"-t", QString::number(pid()), "-n"} + command, input);
    }
    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(pid()), SIGCONT);
        ::kill(pid_t(pid()), SIGTERM);
        if (!process.waitForFinished(kStartMs))
            process.kill();
    }
    ~Side() { stop(); }
};

// A caller and an auto-accepting callee, each in its namespace, in a call.
struct Call {
    Side callee;
    Side caller;
    bool up = false;  // the call came up; otherwise the test was failed or skipped

    // `link` names the pair of interfaces, unique among the calls of a test.
    void start(const QString& link, bool media, const QString& speech)
    {
        if (::geteuid() != 0)
            QSKIP("making network namespaces and links needs root");
        for (const char* tool : {"unshare", "nsenter", "ip", "nft"}) {
            if (QStandardPaths::findExecutable(tool).isEmpty()
                && QStandardPaths::findExecutable(tool, {"/usr/sbin", "/sbin"}).isEmpty())
                QSKIP(qPrintable(QString("%1 is not installed").arg(tool)));
        }
        const QStringList talk = media ? QStringList{"--talk"} : QStringList{};
        callee.start("callee", link + "b", kCalleeAddress, talk, media, speech);
        caller.start("caller", link + "a", kCallerAddress, QStringList{"--call", kCalleeAddress + ":2000"} + talk,
                     media, speech);
        // The link is made here and each end moved into its side's namespace
        // once that side has one; an end that did not arrive is moved again.
        const QString own = netnsOf(QCoreApplication::applicationPid());
        const auto ownNamespace = [&own](const Side& side) {
            const QString ns = netnsOf(side.pid());
            return !ns.isEmpty() && ns != own;
        };
        QTRY_VERIFY_WITH_TIMEOUT(ownNamespace(callee) && ownNamespace(caller), kStartMs);
        QVERIFY(run("ip", {"link", "add", "name", caller.iface, "type", "veth", "peer", "name", callee.iface}));
        const auto arrived = [](const Side& side) {
            if (side.inNamespace({"ip", "link", "show", "dev", side.iface}))
                return true;
            run("ip", {"link", "set", "dev", side.iface, "netns", QString::number(side.pid())});
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(arrived(caller) && arrived(callee), kStartMs);
        callee.go();
        QTRY_VERIFY2_WITH_TIMEOUT(callee.listening(),
                                  qPrintable(QString("exit %1: %2").arg(callee.process.exitCode()).arg(callee.errors)),
                                  kStartMs);
        caller.go();
        QTRY_VERIFY2_WITH_TIMEOUT(caller.logged("Placed call to " + kCalleeAddress), qPrintable(describe()), kStartMs);
        QVERIFY(callee.logged("Received Call from caller, Here " + kCallerAddress));
        up = true;
    }

    // What each side is at, for a call that did not come up.
    QString describe() const
    {
        QString text;
        for (const Side* side : {&caller, &callee}) {
            QProcess addresses;
            addresses.start("nsenter", {"-t", QString::number(side->pid()), "-n", "ip", "-br", "addr"});
            addresses.waitForFinished(5000);
            text += QString("%1: state %2, exit %3, log:\n%4\naddresses:\n%5\nstandard error:\n%6\n")
                        .arg(side->iface)
                        .arg(int(side->process.state()))
                        .arg(side->process.exitCode())
                        .arg(QString::fromUtf8(readAll(side->home.filePath("zorb.log"))))
                        .arg(QString::fromUtf8(addresses.readAll()))
                        .arg(side->errors);
        }
        return text;
    }

    // Drops everything that crosses the caller's end of the link, both ways.
    bool cut()
    {
        const QByteArray rules = QString(
                                     "table inet zorbicut {\n"
                                     " chain in { type filter hook input priority 0; policy accept; "
                                     "iifname \"%1\" drop; }\n"
                                     " chain out { type filter hook output priority 0; policy accept; "
                                     "oifname \"%1\" drop; }\n"
                                     "}\n")
                                     .arg(caller.iface)
                                     .toLatin1();
        return caller.inNamespace({"nft", "-f", "-"}, rules);
    }

    bool eitherDisconnected() const { return caller.logged("Disconnected from") || callee.logged("Disconnected from"); }
};

// A tone to speak, as long as the test lasts.
inline QString writeTone(const QTemporaryDir& dir)
{
    std::vector<uint8_t> samples(8000 * 60);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = uint8_t(128 + 60 * std::sin(2 * M_PI * 300 * double(i) / 8000));
    const QString path = dir.filePath("tone.wav");
    writeAll(path, zorbi::speechcheck::wav8k(samples));
    return path;
}

}  // namespace zorbi::linktest
