// The built zorbi21 as a user's desktop runs it: it starts, says where it
// listens, and a SIGTERM shuts it down in order with exit status 0.
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

class ProgramProcessTest : public QObject {
    Q_OBJECT

private slots:
    void versionAndHelpNeedNoDisplay()
    {
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM");
        env.remove("DISPLAY");
        program.setProcessEnvironment(env);
        program.start(executable(), {"--version"});
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(program.readAllStandardOutput().trimmed(), QByteArray("zorbi21 2.10"));
    }

    void terminationSignalShutsDownInOrder_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    void terminationSignalShutsDownInOrder()
    {
        QFETCH(int, signalNumber);
        QTemporaryDir home;
        QProcess program;
        program.start(executable(), {"--home", home.path()});
        QVERIFY2(program.waitForStarted(10000), qPrintable(program.errorString()));

        // The line appears as soon as the listeners are up, before the splash closes.
        static const QRegularExpression listening(R"(^zorbi21: listening on control port (\d+), data port (\d+)$)",
                                                  QRegularExpression::MultilineOption);
        QByteArray errors;
        QRegularExpressionMatch match;
        QElapsedTimer waited;
        waited.start();
        while (!(match = listening.match(QString::fromLocal8Bit(errors))).hasMatch() && waited.elapsed() < 20000) {
            program.waitForReadyRead(500);
            errors += program.readAllStandardError();
        }
        QVERIFY2(match.hasMatch(), errors.constData());
        const int control = match.captured(1).toInt();
        QVERIFY(control >= 2000 && control <= 2010 && control % 2 == 0);
        QCOMPARE(match.captured(2).toInt(), control + 1);

        QCOMPARE(::kill(pid_t(program.processId()), signalNumber), 0);
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);

        QFile log(home.filePath("zorb.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray entries = log.readAll();
        QVERIFY(entries.contains(": Zorbi Power Up\r\n"));
        QVERIFY(entries.endsWith(": Zorbi Power Down\r\n"));
        QFile ini(home.filePath("zorb.ini"));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QVERIFY(ini.readAll().contains("[Windows]"));
    }

private:
    static QString executable() { return qEnvironmentVariable("ZORBI_BUILD_DIR") + "/bin/zorbi21"; }
};

QTEST_GUILESS_MAIN(ProgramProcessTest)
#include "program_process_test.moc"
