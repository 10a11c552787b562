// A built zorbi21 for the end-to-end sound tests: its own settings folder,
// calls answered at once, the microphone open (--talk), the virtual speaker
// written to a WAV file, and its standard error kept for the control port.
#pragma once

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

namespace zorbi::speechcheck {

struct TalkingProgram {
    static constexpr int kWait = 30000;

    QTemporaryDir home;
    QProcess process;
    QString errors;

    // `speech` empty: a silent microphone. `environment` is the test's own,
    // changed as the caller needs.
    void start(const QString& name, bool echoCancel, const QString& speech, QProcessEnvironment environment,
               const QStringList& extra)
    {
        QFile ini(home.filePath("zorb.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(QString("[Personal]\r\nName=%1\r\nEMail=%1@example.org\r\nLocation=Here\r\nDirAddress=\r\n"
                          "[Calling]\r\nAutoAccept=True\r\n[Devices]\r\nEchoCancel=%2\r\n")
                      .arg(name, echoCancel ? "True" : "False")
                      .toLatin1());
        ini.close();
        environment.remove("ZORBI_AUDIO_IN");
        if (!speech.isEmpty())
            environment.insert("ZORBI_AUDIO_IN", speech);
        environment.insert("ZORBI_AUDIO_OUT", heard());
        process.setProcessEnvironment(environment);
        QObject::connect(&process, &QProcess::readyReadStandardError,
                         [this] { errors += QString::fromLocal8Bit(process.readAllStandardError()); });
        process.start(qEnvironmentVariable("ZORBI_BUILD_DIR") + "/bin/zorbi21",
                      QStringList{"--home", home.path(), "--talk"} + extra);
        QVERIFY2(process.waitForStarted(kWait), qPrintable(process.errorString()));
    }
    QString heard() const { return home.filePath("heard.wav"); }
    quint16 controlPort() const
    {
        const QRegularExpressionMatch m = QRegularExpression("listening on control port (\\d+)").match(errors);
        return m.hasMatch() ? quint16(m.captured(1).toUInt()) : 0;
    }
    ~TalkingProgram()
    {
        if (process.state() != QProcess::NotRunning) {
            ::kill(pid_t(process.processId()), SIGTERM);
            process.waitForFinished(kWait);
        }
    }
};

}  // namespace zorbi::speechcheck
