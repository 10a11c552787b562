// The whole program reaching a user away from its main window: with its
// session bus a private one holding a fake notification server, a call that
// comes in while the main window is not active shows one notification with
// both actions, its "Accept" answers the call, and a caller who hangs up
// takes the notification away; the tray follows the call. Closing the main
// window with the tray option on but no tray on the desktop still quits.
#include "support/CallPrograms.h"
#include "support/FakeNotifications.h"
#include "support/InProcessProgram.h"
#include "support/MessageBoxes.h"
#include "support/PrivateBus.h"

#include "program/ProgramCalls.h"
#include "program/ProgramLifecycle.h"
#include "windows/CallNotification.h"
#include "windows/CallTray.h"
#include "windows/MainWindow.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <optional>

using namespace zorbi;

namespace {

constexpr int kWait = 10000;
const QString kLoopback = QStringLiteral("127.0.0.1");

QByteArray identityIni(bool keepInTray)
{
    return QByteArray(
               "[Personal]\r\nName=Ann\r\nEMail=ann@example.org\r\nLocation=Oslo\r\nDirAddress=\r\n"
               "[Devices]\r\nKeepInTray=")
           + (keepInTray ? "True" : "False") + "\r\n";
}

// Set by main before the application exists: the program's session bus.
std::optional<QString> privateBusAddress;

}  // namespace

class ProgramReachTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { closeMessageBoxes(); }

    void callWhileTheMainWindowIsInactiveIsNotifiedAndAnswered()
    {
        if (!privateBusAddress)
            QSKIP("dbus-daemon could not be started");
        const QString serverName = QStringLiteral("program-reach-server");
        QDBusConnection serverBus = QDBusConnection::connectToBus(*privateBusAddress, serverName);
        {
            FakeNotifications server(serverBus);
            QVERIFY(server.registered());

            InProcessProgram running(identityIni(false));
            ProgramLifecycle& program = running.program;
            program.start();
            running.runSplash();
            CallTray& tray = program.calls().tray();
            QCOMPARE(tray.state(), CallTray::State::Idle);

            // The user is in another window.
            QWidget elsewhere;
            elsewhere.show();
            elsewhere.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
            QVERIFY(!program.mainWindow().isActiveWindow());

            calltest::Program bob("Bob", "Bergen");
            const quint16 port = program.values().controlPort;
            bob.calls.placeCall(kLoopback, port, -1);
            QTRY_VERIFY_WITH_TIMEOUT(program.calls().calls().ringing(), kWait);
            QTRY_COMPARE_WITH_TIMEOUT(server.shown().size(), size_t(1), kWait);
            const FakeNotifications::Shown first = server.shown().front();
            QCOMPARE(first.summary, "Incoming call from Bob");
            QCOMPARE(first.body, "Bergen");
            QCOMPARE(first.actions, QStringList({"accept", "Accept", "decline", "Decline"}));
            QCOMPARE(tray.state(), CallTray::State::Ringing);

            server.invoke(first.id, CallNotification::kAccept);
            QTRY_COMPARE_WITH_TIMEOUT(program.values().mediaState, MediaState::kCallUp, kWait);
            QTRY_COMPARE_WITH_TIMEOUT(bob.values.mediaState, MediaState::kCallUp, kWait);
            QVERIFY(server.wasClosed(first.id));
            QCOMPARE(tray.state(), CallTray::State::InCall);

            bob.calls.hangUp();
            QTRY_COMPARE_WITH_TIMEOUT(program.values().mediaState, MediaState::kDown, kWait);
            QCOMPARE(tray.state(), CallTray::State::Idle);
            QTRY_VERIFY_WITH_TIMEOUT(!program.tcp().ipdControl.isConnected(1), kWait);

            // Rung again, and Bob gives up before anyone answers.
            elsewhere.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
            bob.calls.placeCall(kLoopback, port, -1);
            QTRY_VERIFY_WITH_TIMEOUT(program.calls().calls().ringing(), kWait);
            QTRY_COMPARE_WITH_TIMEOUT(server.shown().size(), size_t(2), kWait);
            const uint second = server.shown().back().id;
            QVERIFY(!server.wasClosed(second));
            bob.tcp.ippControl.close();
            QTRY_VERIFY_WITH_TIMEOUT(server.wasClosed(second), kWait);
            QVERIFY(!program.calls().calls().ringing());
            QCOMPARE(tray.state(), CallTray::State::Idle);
            QCOMPARE(server.shown().size(), size_t(2));

            program.requestShutdown(ProgramLifecycle::ShutdownCause::User);
            QVERIFY(program.isShutDown());
        }
        QDBusConnection::disconnectFromBus(serverName);
    }

    // The option asks for a tray to come back from; without one the close
    // box ends the program as it always did, and Quit does in any case.
    void keepInTrayWithoutATrayStillQuits_data()
    {
        QTest::addColumn<bool>("keepInTray");
        QTest::newRow("option off") << false;
        QTest::newRow("option on") << true;
    }
    void keepInTrayWithoutATrayStillQuits()
    {
        QFETCH(bool, keepInTray);
        InProcessProgram running(identityIni(keepInTray));
        ProgramLifecycle& program = running.program;
        program.start();
        running.runSplash();
        QCOMPARE(program.settings().KeepInTray, keepInTray);
        if (program.calls().tray().isAvailable())
            QSKIP("this desktop has a tray");
        QSignalSpy finished(&program, &ProgramLifecycle::finished);
        program.mainWindow().close();
        QCOMPARE(finished.size(), 1);
        QVERIFY(!program.mainWindow().inTray());
    }
};

int main(int argc, char** argv)
{
    // Before anything opens the session bus, so that the program's is the
    // test's own.
    PrivateBus bus;
    if (bus.isUp()) {
        privateBusAddress = bus.address();
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    }
    int status = 0;
    {
        QApplication app(argc, argv);
        ProgramReachTest test;
        status = QTest::qExec(&test, argc, argv);
    }
    return status;
}

#include "program_reach_test.moc"
