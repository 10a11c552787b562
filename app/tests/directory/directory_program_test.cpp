// The directory in the running program. Two built programs register with the
// built zorbi-directory and are listed. A program's directory side in this
// process lists them, calls one by double click and one by e-mail address,
// tells the directory when it is in a call, and follows a changed identity
// or directory. The program itself connects after the splash and opens
// frmConnect from "Call".
#include "call/CallState.h"
#include "directory/ConnectWindow.h"
#include "platform/LibraryBinding.h"
#include "program/ProgramDirectory.h"
#include "program/ProgramLifecycle.h"
#include "support/CallPrograms.h"
#include "support/DirectoryServer.h"
#include "support/MessageBoxes.h"
#include "windows/ConStatusWindow.h"
#include "windows/MainWindow.h"

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <signal.h>
#include <sys/prctl.h>
#include <memory>

using namespace zorbi;
using namespace zorbi::directorytest;

namespace {

constexpr int kWait = 20000;
// A sanitized build on a busy machine takes its time to start.
constexpr int kStartWait = 60000;

QString buildPath(const char* name)
{
    return qEnvironmentVariable("ZORBI_BUILD_DIR") + "/bin/" + name;
}

// A process of ours goes when this test goes, even when it crashes: a
// left-over program would hold a control port for the next run.
void endWithThisTest(QProcess& process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

void killStarted(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    process.waitForFinished(5000);
}

// A built zorbi21 with a home of its own, registered with the directory.
class BuiltProgram {
public:
    ~BuiltProgram() { killStarted(process_); }

    bool start(const QString& name, const QString& email, const QString& location, quint16 directoryPort)
    {
        QFile ini(home_.filePath("zorb.ini"));
        if (!ini.open(QIODevice::WriteOnly))
            return false;
        ini.write(QStringLiteral("[Personal]\r\nName=%1\r\nEMail=%2\r\nLocation=%3\r\nComment=%1 here\r\n"
                                 "ShowOnList=True\r\nDirAddress=127.0.0.1\r\nDirPort=%4\r\n"
                                 "[Calling]\r\nAutoAccept=True\r\n")
                      .arg(name, email, location)
                      .arg(directoryPort)
                      .toUtf8());
        ini.close();
        endWithThisTest(process_);
        process_.start(buildPath("zorbi21"), {"--home", home_.path()});
        // The control port it found free, from its start-up line.
        static const QRegularExpression listening(R"(listening on control port (\d+))");
        const bool started = QTest::qWaitFor(
            [&] {
                errors_ += process_.readAllStandardError();
                return listening.match(QString::fromUtf8(errors_)).hasMatch()
                       || process_.state() == QProcess::NotRunning;
            },
            kStartWait);
        port_ = quint16(listening.match(QString::fromUtf8(errors_)).captured(1).toUInt());
        return started && port_ != 0;
    }

    // SIGTERM, then the activity log it wrote on the way out; empty unless
    // it ended cleanly.
    QString stopAndReadLog()
    {
        if (process_.state() == QProcess::NotRunning)
            return {};
        ::kill(pid_t(process_.processId()), SIGTERM);
        if (!process_.waitForFinished(kStartWait) || process_.exitStatus() != QProcess::NormalExit
            || process_.exitCode() != 0)
            return {};
        QFile log(home_.filePath("zorb.log"));
        return log.open(QIODevice::ReadOnly) ? QString::fromLatin1(log.readAll()) : QString();
    }

    quint16 port() const { return port_; }
    // What it said on standard error while starting.
    QByteArray errors() const { return errors_; }

private:
    QTemporaryDir home_;
    QProcess process_;
    QByteArray errors_;
    quint16 port_ = 0;
};

// A client of our own on the directory, not on its list.
class RawClient {
public:
    bool logIn(quint16 port)
    {
        socket_.connectToHost(QHostAddress::LocalHost, port);
        if (!socket_.waitForConnected(kWait))
            return false;
        socket_.write("LGN;Watcher;watcher@example.org;Nowhere;;0;NO;NO;2.10;NO;YES;v1.1;;1;<ET>");
        return true;
    }

    // The next "LS1" answer to a request.
    QString list()
    {
        socket_.write("LS1<ET>");
        QString answer;
        const bool answered = QTest::qWaitFor(
            [&] {
                buffer_ += socket_.readAll();
                qsizetype start;
                while ((start = buffer_.indexOf("LS1;")) >= 0) {
                    const qsizetype end = buffer_.indexOf("<ET>", start);
                    if (end < 0)
                        return false;
                    answer = QString::fromUtf8(buffer_.mid(start, end - start));
                    buffer_.remove(0, end + 4);
                }
                return !answer.isEmpty();
            },
            kWait);
        return answered ? answer : QString();
    }

    // Whether a list shows this record within the wait.
    bool listShows(const QRegularExpression& record)
    {
        return QTest::qWaitFor([&] { return record.match(list()).hasMatch(); }, kWait);
    }

private:
    QTcpSocket socket_;
    QByteArray buffer_;
};

// A program's call logic in this process, with its directory side.
struct Caller {
    calltest::Program program{"Carol", "Paris"};
    ProgramDirectory directory{program.tcp.ippServer, program.settings, program.values, program.calls};
    QStringList messages;

    explicit Caller(quint16 directoryPort)
    {
        program.settings.EMail = "carol@example.org";
        program.settings.Comment = "first";
        program.settings.ShowOnList = true;
        program.settings.DirAddress = "127.0.0.1";
        program.settings.DirPort = qint16(directoryPort);
        program.values.controlPort = program.port();
        program.values.ownAddress = "127.0.0.1";
        // Each wait slice moves the call clock on, so the waits end in time.
        program.clock.step = 10;
        QObject::connect(&directory, &ProgramDirectory::messageRequested,
                         [this](const QString& text) { messages << text; });
        directory.loadWindow();
    }

    ConnectWindow& window() { return *directory.connectWindow(); }
    QTreeWidget* listView() { return window().findChild<QTreeWidget*>("ListView1"); }
    QTreeWidgetItem* listed(const QString& name)
    {
        const QList<QTreeWidgetItem*> found = listView()->findItems(name, Qt::MatchExactly, 0);
        return found.isEmpty() ? nullptr : found.first();
    }
    bool inCall() const
    {
        return program.ups.contains(DataSide::Client) && program.values.mediaState == MediaState::kCallUp;
    }
    void hangUpAndWait()
    {
        program.calls.hangUp();
        QTRY_VERIFY_WITH_TIMEOUT(
            !program.tcp.ippControl.isConnected() && program.values.mediaState == MediaState::kDown, kWait);
    }
};

// A directory that takes a caller's connection and answers her look-up only
// when the test says so.
class HeldDirectory {
public:
    bool listen() { return server_.listen(QHostAddress::LocalHost, freeShortPort()); }
    quint16 port() const { return server_.serverPort(); }

    // Connects `carol`, has her call `email` and waits until her look-up is here.
    bool takeLookUp(Caller& carol, const QString& email)
    {
        if (carol.directory.client().connectToDirectory("127.0.0.1", port())
            != DirectoryClient::ConnectOutcome::Connected)
            return false;
        if (!QTest::qWaitFor([&] { return server_.hasPendingConnections(); }, kWait))
            return false;
        peer_.reset(server_.nextPendingConnection());
        carol.program.calls.placeCall(email, 2000, 0);
        const QByteArray request = "GEM;" + email.toUtf8() + ";<ET>";
        QByteArray heard;
        return QTest::qWaitFor([&] { return (heard += peer_->readAll()).contains(request); }, kWait);
    }

    void answer(const QString& message)
    {
        peer_->write(message.toUtf8());
        peer_->flush();
    }

private:
    QTcpServer server_;
    std::unique_ptr<QTcpSocket> peer_;
};

QRegularExpression listRecord(const QString& name, const QString& location, const QString& comment, int status,
                              quint16 port)
{
    // name; location; address; comment; status; video; audio; kind 1; port
    return QRegularExpression(QStringLiteral(";%1;%2;127\\.0\\.0\\.1;%3;%4;(YES|NO);(YES|NO);1;%5;")
                                  .arg(name, location, comment)
                                  .arg(status)
                                  .arg(port));
}

}  // namespace

class DirectoryProgramTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(directory_.startOn(freeShortPort()), directory_.log().constData());
        // The second starts while the first holds its control port.
        QVERIFY2(ann_.start("Ann", "ann@example.org", "Oslo", directory_.port()), ann_.errors().constData());
        QVERIFY2(bob_.start("Bob", "bob@example.org", "Rome", directory_.port()), bob_.errors().constData());
        QVERIFY(ann_.port() != bob_.port());
        // Each logs in once its splash has gone.
        QTRY_VERIFY_WITH_TIMEOUT(
            logText(directory_).contains("login \"Ann\"") && logText(directory_).contains("login \"Bob\""), kStartWait);
    }

    void cleanup() { closeMessageBoxes(); }

    void bothBuiltProgramsAreListedAfterTheSplash()
    {
        RawClient watcher;
        QVERIFY(watcher.logIn(directory_.port()));
        QVERIFY2(watcher.listShows(listRecord("Ann", "Oslo", "Ann here", 0, ann_.port())), qPrintable(watcher.list()));
        QVERIFY2(watcher.listShows(listRecord("Bob", "Rome", "Bob here", 0, bob_.port())), qPrintable(watcher.list()));
        // Once each, with the own control port and the version.
        const QString login = QStringLiteral("login \"%1\" <%2> listed, port %3, version \"2.10\"");
        // The server writes its log from a thread of its own: the line may come a moment later.
        QTRY_COMPARE(logText(directory_).count(login.arg("Ann", "ann@example.org").arg(ann_.port())), 1);
        QTRY_COMPARE(logText(directory_).count(login.arg("Bob", "bob@example.org").arg(bob_.port())), 1);
    }

    void aDoubleClickOnTheListCallsThatProgram()
    {
        Caller carol(directory_.port());
        carol.window().show();
        carol.window().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&carol.window()));
        // Becoming active connected; Refresh asks for the list.
        QTRY_VERIFY_WITH_TIMEOUT(carol.directory.client().isConnected(), kWait);
        carol.window().findChild<QPushButton*>("cmdRefresh")->click();
        QTRY_VERIFY_WITH_TIMEOUT(carol.listed("Ann") && carol.listed("Bob"), kWait);

        // A click selects Bob and shows his address; a double click calls him.
        QSignalSpy placed(&carol.window().controller(), &ConnectController::placeCallRequested);
        const QRect row = carol.listView()->visualItemRect(carol.listed("Bob"));
        QTest::mouseClick(carol.listView()->viewport(), Qt::LeftButton, {}, row.center());
        QCOMPARE(carol.window().findChild<QLineEdit*>("txtConnectID")->text(), QString("127.0.0.1"));
        QTest::mouseDClick(carol.listView()->viewport(), Qt::LeftButton, {}, row.center());
        QCOMPARE(placed.size(), 1);

        // Bob's program answers by itself; the call comes up and the
        // connection window steps aside.
        QTRY_VERIFY_WITH_TIMEOUT(carol.inCall(), kWait);
        QCOMPARE(carol.program.tcp.ippControl.remotePort(), bob_.port());
        QVERIFY(carol.program.windows.statusWindow());
        QCOMPARE(carol.program.windows.statusWindow()->caller().name(), QString("Bob"));
        QCOMPARE(carol.program.windows.statusWindow()->caller().location(), QString("Rome"));
        QTRY_VERIFY_WITH_TIMEOUT(!carol.window().isVisible(), kWait);

        // Both sides told the directory they are in a call, and again when
        // it was over.
        QTRY_VERIFY_WITH_TIMEOUT(logText(directory_).contains("status of \"Carol\": in a call"), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(logText(directory_).contains("status of \"Bob\": in a call"), kWait);
        RawClient watcher;
        QVERIFY(watcher.logIn(directory_.port()));
        QVERIFY(watcher.listShows(listRecord("Bob", "Rome", "Bob here", 1, bob_.port())));
        carol.hangUpAndWait();
        QTRY_VERIFY_WITH_TIMEOUT(logText(directory_).contains("status of \"Carol\": available"), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(logText(directory_).contains("status of \"Bob\": available"), kWait);
        QVERIFY(watcher.listShows(listRecord("Bob", "Rome", "Bob here", 0, bob_.port())));
        // The server's greeting reached the information window.
        QCOMPARE(carol.messages, QStringList{"Welcome to the Zorbi User Directory"});
    }

    void anEmailAddressIsLookedUpAndCalled()
    {
        Caller carol(directory_.port());
        QCOMPARE(carol.directory.client().connectToDirectory("127.0.0.1", directory_.port()),
                 DirectoryClient::ConnectOutcome::Connected);
        carol.window().show();
        auto* address = carol.window().findChild<QLineEdit*>("txtConnectID");
        address->setFocus();
        QTest::keyClicks(address, " ann@example.org ");
        QTest::keyClick(address, Qt::Key_Return);

        QTRY_VERIFY_WITH_TIMEOUT(
            logText(directory_)
                .contains("look-up <ann@example.org> found \"Ann\" at 127.0.0.1:" + QString::number(ann_.port())),
            kWait);
        QTRY_VERIFY_WITH_TIMEOUT(carol.inCall(), kWait);
        QCOMPARE(carol.program.tcp.ippControl.remotePort(), ann_.port());
        // The answer's name and location replaced the address and "Unknown".
        QCOMPARE(carol.program.windows.statusWindow()->caller().name(), QString("Ann"));
        QCOMPARE(carol.program.windows.statusWindow()->caller().location(), QString("Oslo"));
        QTRY_VERIFY_WITH_TIMEOUT(logText(directory_).contains("status of \"Ann\": in a call"), kWait);
        carol.hangUpAndWait();
        QTRY_VERIFY_WITH_TIMEOUT(logText(directory_).contains("status of \"Ann\": available"), kWait);
    }

    void anUnknownEmailAddressEndsTheAttempt()
    {
        Caller carol(directory_.port());
        QCOMPARE(carol.directory.client().connectToDirectory("127.0.0.1", directory_.port()),
                 DirectoryClient::ConnectOutcome::Connected);
        carol.program.calls.placeCall("nobody@example.org", 2000, 0);
        QCOMPARE(carol.program.state(), CallState::kLookingUpEmail);
        QCOMPARE(carol.program.windows.statusWindow()->caller().name(), QString("nobody@example.org"));
        QCOMPARE(carol.program.windows.statusWindow()->caller().location(), QString("Unknown"));
        QTRY_COMPARE_WITH_TIMEOUT(carol.program.state(), CallState::kEmailNotFound, kWait);
        QVERIFY(!carol.program.tcp.ippControl.isConnected() && !carol.program.tcp.ippControl.isConnecting());
    }

    void aCancelledLookUpPlacesNoCall()
    {
        // The listener the late answer would have sent the call to.
        HeldDirectory server;
        QVERIFY(server.listen());
        QTcpServer callee;
        QVERIFY(callee.listen(QHostAddress::LocalHost));
        Caller carol(server.port());
        QVERIFY(server.takeLookUp(carol, "dan@example.org"));

        QVERIFY(carol.directory.client().lookupPending());
        carol.program.windows.statusWindow()->findChild<QPushButton*>("cmdCancel")->click();
        QCOMPARE(carol.program.state(), CallState::kCancelled);
        QVERIFY(!carol.directory.client().lookupPending());
        server.answer(QStringLiteral("GER;x;Dan;Lima;127.0.0.1;%1;<ET>").arg(callee.serverPort()));
        // The answer is read and let go: nothing connects to the callee.
        QTest::qWait(1000);
        QVERIFY(!callee.hasPendingConnections());
        QCOMPARE(carol.program.state(), CallState::kCancelled);
        QVERIFY(!carol.program.tcp.ippControl.isConnected() && !carol.program.tcp.ippControl.isConnecting());
    }

    void aLateAnswerDoesNotTakeOverAnotherCall()
    {
        HeldDirectory server;
        QVERIFY(server.listen());
        QTcpServer typed;
        QTcpServer looked;
        QVERIFY(typed.listen(QHostAddress::LocalHost) && looked.listen(QHostAddress::LocalHost));
        Caller carol(server.port());
        QVERIFY(server.takeLookUp(carol, "erin@example.org"));

        // While the look-up waits, the user calls an address instead.
        carol.program.calls.placeCall("127.0.0.1", typed.serverPort(), 0);
        QCOMPARE(carol.program.state(), CallState::kRequesting);
        server.answer(QStringLiteral("GER;x;Erin;Quito;127.0.0.1;%1;<ET>").arg(looked.serverPort()));
        QTest::qWait(1000);
        QVERIFY(!looked.hasPendingConnections());
        QCOMPARE(carol.program.tcp.ippControl.remotePort(), typed.serverPort());
        QCOMPARE(carol.program.windows.statusWindow()->caller().name(), QString("Unknown"));
    }

    void aChangedIdentityLogsInAgainAndANewDirectoryIsJoined()
    {
        Caller carol(directory_.port());
        QCOMPARE(carol.directory.client().connectToDirectory("127.0.0.1", directory_.port()),
                 DirectoryClient::ConnectOutcome::Connected);
        RawClient watcher;
        QVERIFY(watcher.logIn(directory_.port()));
        const quint16 port = carol.program.port();
        QVERIFY(watcher.listShows(listRecord("Carol", "Paris", "first", 0, port)));

        // Nothing that matters to the directory: no login goes out.
        Settings before = carol.program.settings;
        carol.program.settings.AutoAccept = !before.AutoAccept;
        carol.directory.settingsChanged(before);
        before = carol.program.settings;
        carol.program.settings.Comment = "second";
        carol.directory.settingsChanged(before);
        QVERIFY(watcher.listShows(listRecord("Carol", "Paris", "second", 0, port)));
        // The server writes its log from a thread of its own: the line may come a moment later.
        QTRY_COMPARE(logText(directory_).count("login again \"Carol\""), 1);

        // Another directory: the old one forgets Carol, the new one lists her.
        ServerProcess other;
        QVERIFY2(other.startOn(freeShortPort()), other.log().constData());
        before = carol.program.settings;
        carol.program.settings.DirPort = qint16(other.port());
        carol.directory.settingsChanged(before);
        QVERIFY(carol.directory.client().isConnected());
        QTRY_VERIFY_WITH_TIMEOUT(logText(other).contains("login \"Carol\" <carol@example.org> listed"), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(logText(directory_).contains("user \"Carol\" forgotten"), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!listRecord("Carol", "Paris", "second", 0, port).match(watcher.list()).hasMatch(),
                                 kWait);
        RawClient otherWatcher;
        QVERIFY(otherWatcher.logIn(other.port()));
        QVERIFY(otherWatcher.listShows(listRecord("Carol", "Paris", "second", 0, port)));
    }

    void theProgramConnectsAfterTheSplashAndCallOpensTheWindow()
    {
        QTemporaryDir home;
        QTemporaryDir noLibraries;
        QFile ini(home.filePath("zorb.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[Personal]\r\nName=Dora\r\nEMail=dora@example.org\r\nLocation=Bern\r\n"
                                 "ShowOnList=False\r\nDirAddress=127.0.0.1\r\nDirPort=%1\r\n")
                      .arg(directory_.port())
                      .toUtf8());
        ini.close();
        LibraryBinding libraries({noLibraries.path()});
        ProgramLifecycle program{ProgramHome(home.path()), libraries};
        program.start();
        ConnectWindow* window = program.directory().connectWindow();
        QVERIFY(window);
        QVERIFY(!window->isVisible());  // loaded hidden
        for (int tick = 0; tick < 5; ++tick)
            program.secondTick();
        QTRY_VERIFY_WITH_TIMEOUT(logText(directory_)
                                     .contains("login \"Dora\" <dora@example.org> not listed, port "
                                               + QString::number(program.values().controlPort)),
                                 kWait);
        QTRY_VERIFY_WITH_TIMEOUT(program.directory().client().isConnected(), kWait);

        program.mainWindow().findChild<QAction*>("Menu_FileCall")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), kWait);

        program.requestShutdown(ProgramLifecycle::ShutdownCause::User);
        QVERIFY(program.isShutDown());
        QVERIFY(!program.directory().connectWindow());
        QVERIFY(!program.tcp().ippServer.isConnected());
        QTRY_VERIFY_WITH_TIMEOUT(logText(directory_).contains("user \"Dora\" forgotten"), kWait);
    }

    void theCalledProgramsLoggedTheirCalls()
    {
        const QString annLog = ann_.stopAndReadLog();
        const QString bobLog = bob_.stopAndReadLog();
        QVERIFY2(annLog.contains(": Received Call from Carol, Paris 127.0.0.1, "), qPrintable(annLog));
        QVERIFY2(bobLog.contains(": Received Call from Carol, Paris 127.0.0.1, "), qPrintable(bobLog));
        QVERIFY2(bobLog.contains(": Disconnected from 127.0.0.1"), qPrintable(bobLog));
    }

private:
    ServerProcess directory_;
    BuiltProgram ann_;
    BuiltProgram bob_;
};

QTEST_MAIN(DirectoryProgramTest)
#include "directory_program_test.moc"
