// The built zorbi21 as a user's desktop runs it: it starts, says where it
// listens, a SIGTERM shuts it down in order with exit status 0, a second one
// on the same folder ends at once, a killed one leaves its log entries in
// zorb.log, and a command line it does not understand
// gets one line saying why.
#include "support/FileBytes.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>
#include <sys/stat.h>

using zorbi::filebytes::readAll;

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

    void shortOptionsAnswerToo_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QByteArray>("output");
        QTest::newRow("-v") << "-v" << QByteArray("zorbi21 2.10\n");
        QTest::newRow("-h") << "-h" << QByteArray("Usage: zorbi21 ");
    }

    void shortOptionsAnswerToo()
    {
        QFETCH(QString, option);
        QFETCH(QByteArray, output);
        QProcess program;
        program.start(executable(), {option});
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(program.readAllStandardOutput().startsWith(output));
    }

    void misunderstoodCommandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("problem");
        QTest::newRow("unknown option") << QStringList{"--colour"} << QByteArray("Unknown option 'colour'.");
        QTest::newRow("stray argument") << QStringList{"extra"} << QByteArray("Unexpected argument 'extra'.");
        QTest::newRow("missing value") << QStringList{"--call"} << QByteArray("Missing value after '--call'.");
    }

    void misunderstoodCommandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, problem);
        QProcess program;
        program.start(executable(), arguments);
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitCode(), 2);
        QCOMPARE(program.readAllStandardOutput(), QByteArray());
        QCOMPARE(program.readAllStandardError(), "zorbi21: " + problem + "\nTry 'zorbi21 --help'.\n");
    }

    void terminationSignalShutsDownInOrder()
    {
        QFETCH(int, signalNumber);
        QTemporaryDir home;
        QProcess program;
        QRegularExpressionMatch match;
        startListening(program, home.path(), &match);
        if (QTest::currentTestFailed())
            return;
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

    // A zorb.ini that is there but cannot be read: the program starts with
    // its defaults, says so, and leaves the file as it was at exit.
    void unreadableSettingsAreToldAndKept_data()
    {
        QTest::addColumn<bool>("pipe");
        QTest::newRow("over 4 MB") << false;
        QTest::newRow("a pipe") << true;
    }
    void unreadableSettingsAreToldAndKept()
    {
        QFETCH(bool, pipe);
        QTemporaryDir home;
        const QString ini = home.filePath("zorb.ini");
        const QByteArray large = "[Personal]\r\nName=Ann\r\n[Mine]\r\n" + QByteArray(5 * 1024 * 1024, ';');
        if (pipe)
            QCOMPARE(::mkfifo(QFile::encodeName(ini).constData(), 0600), 0);
        else
            zorbi::filebytes::writeAll(ini, large);
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ZORBI_AUDIO", "none");
        program.setProcessEnvironment(env);
        QByteArray said;
        startListening(program, home.path(), nullptr, &said);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitCode(), 0);
        const QString errors = QString::fromLocal8Bit(said + program.readAllStandardError());
        QVERIFY2(errors.contains("zorbi21: The settings file " + ini) && errors.contains("leaves the file as it is"),
                 qPrintable(errors));
        if (pipe)
            QVERIFY(!QFileInfo(ini).isFile() && QFileInfo(ini).exists());
        else
            QVERIFY(readAll(ini) == large);
    }

    void secondProgramOnAFolderEnds()
    {
        QTemporaryDir home;
        // Neither program needs sound for this.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ZORBI_AUDIO", "none");
        // A line from an earlier run shows that nothing of it is lost.
        QFile log(home.filePath("zorb.log"));
        const QByteArray earlier = "12/20/97 11:35:12 AM: Zorbi Power Up\r\n";
        QVERIFY(log.open(QIODevice::WriteOnly) && log.write(earlier) == earlier.size());
        log.close();
        QProcess first;
        first.setProcessEnvironment(env);
        startListening(first, home.path());
        if (QTest::currentTestFailed())
            return;

        QProcess second;
        second.setProcessEnvironment(env);
        second.start(executable(), {"--home", home.path()});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 1);
        const QString errors = QString::fromLocal8Bit(second.readAllStandardError());
        QVERIFY2(errors.contains("zorbi21: Zorbi is already running with the folder " + home.path() + ".\n"),
                 qPrintable(errors));
        QVERIFY2(!errors.contains("listening"), qPrintable(errors));
        // The first program's entry is there as soon as it was added; the
        // second program wrote nothing.
        QTRY_COMPARE_WITH_TIMEOUT(readAll(log.fileName()).count(": Zorbi Power Up\r\n"), 2, 20000);
        QVERIFY(readAll(log.fileName()).startsWith(earlier));

        QCOMPARE(first.state(), QProcess::Running);
        QCOMPARE(::kill(pid_t(first.processId()), SIGTERM), 0);
        QVERIFY(first.waitForFinished(20000));
        QCOMPARE(first.exitCode(), 0);
        // The log holds the earlier run and the first program's whole run, and
        // only that.
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray entries = log.readAll();
        QVERIFY(entries.startsWith(earlier));
        QCOMPARE(entries.count(": Zorbi Power Up\r\n"), 2);
        QVERIFY(entries.endsWith(": Zorbi Power Down\r\n"));
        QCOMPARE(entries.count(": Zorbi Power Down\r\n"), 1);
        // It let the folder go: the next program starts on it. Killed, it
        // saves nothing at exit, yet its entries are in the file.
        QProcess third;
        third.setProcessEnvironment(env);
        startListening(third, home.path());
        QTRY_COMPARE_WITH_TIMEOUT(readAll(log.fileName()).count(": Zorbi Power Up\r\n"), 3, 20000);
        third.kill();
        third.waitForFinished(20000);
        const QByteArray afterKill = readAll(log.fileName());
        QVERIFY(afterKill.startsWith(entries));
        QCOMPARE(afterKill.count(": Zorbi Power Up\r\n"), 3);
    }

private:
    // Starts the program on `home` and waits for the line saying where it
    // listens, which comes once its start-up has passed the folder's lock.
    // A failure is left for the caller to notice. `said` receives what it
    // wrote to standard error until then.
    static void startListening(QProcess& program, const QString& home, QRegularExpressionMatch* found = nullptr,
                               QByteArray* said = nullptr)
    {
        program.start(executable(), {"--home", home});
        QVERIFY2(program.waitForStarted(10000), qPrintable(program.errorString()));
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
        if (said)
            *said = errors;
        QVERIFY2(match.hasMatch(), errors.constData());
        if (found)
            *found = match;
    }

    static QString executable() { return qEnvironmentVariable("ZORBI_BUILD_DIR") + "/bin/zorbi21"; }
};

QTEST_GUILESS_MAIN(ProgramProcessTest)
#include "program_process_test.moc"
