// An incoming call that reaches a user away from the main window: the desktop
// notification on a private session bus with a fake notification server (its
// actions answer, and every way the ringing ends closes it), asked for only
// while the main window is not the active window; and the tray icon's call
// state and menu.
#include "support/CallPrograms.h"
#include "support/FakeNotifications.h"
#include "support/PrivateBus.h"

#include "call/CallState.h"
#include "windows/CallInWindow.h"
#include "windows/CallNotification.h"
#include "windows/CallTray.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace zorbi;
using calltest::Program;

namespace {

constexpr int kWait = 5000;
const QString kLoopback = QStringLiteral("127.0.0.1");
const QStringList kBothActions{"accept", "Accept", "decline", "Decline"};

// Ann calls Bob, whose call windows reach out through a notification on the
// private bus and a tray icon; Bob's main window is a stand-in that is active
// only when the test makes it so.
struct Reach {
    PrivateBus bus;
    std::unique_ptr<FakeNotifications> server;
    std::unique_ptr<CallNotification> notification;
    CallTray tray;
    QWidget main;
    Program ann{"Ann", "Oslo"};
    Program bob{"Bob", "Bergen"};

    // False when the bus could not be had: the test is skipped.
    bool start()
    {
        if (!bus.isUp())
            return false;
        server = std::make_unique<FakeNotifications>(bus.connect());
        notification = std::make_unique<CallNotification>(bus.connect());
        bob.windows.setReach({&main, notification.get(), &tray});
        return server->registered();
    }
    void ring()
    {
        // Without Ann's status window, which would take the activation
        // from Bob's stand-in main window in this one process.
        ann.calls.placeCall(kLoopback, bob.port(), -1);
        QTRY_VERIFY_WITH_TIMEOUT(bob.calls.ringing(), kWait);
    }
    // The one notification the ring asked for; 0 when none came.
    uint shownId()
    {
        return QTest::qWaitFor([this] { return !server->shown().empty(); }, kWait) ? server->shown().front().id : 0;
    }
    QPushButton* button(const char* name) { return bob.windows.incomingWindow()->findChild<QPushButton*>(name); }
};

#define START_OR_SKIP(reach) \
    if (!(reach).start())    \
    QSKIP("no private session bus or notification name for the test")

// Lets the bus deliver what is on its way.
void settle()
{
    QTest::qWait(300);
}

}  // namespace

class CallReachTest : public QObject {
    Q_OBJECT
private slots:
    void acceptInTheNotificationAnswersTheCall()
    {
        Reach r;
        START_OR_SKIP(r);
        r.ring();
        const uint id = r.shownId();
        QVERIFY(id != 0);
        const FakeNotifications::Shown& shown = r.server->shown().front();
        QCOMPARE(shown.summary, "Incoming call from Ann");
        QCOMPARE(shown.body, "Oslo");
        QCOMPARE(shown.actions, kBothActions);
        QCOMPARE(shown.hints.value("category").toString(), "call.incoming");
        QCOMPARE(r.tray.state(), CallTray::State::Ringing);

        r.server->invoke(id, CallNotification::kAccept);
        QTRY_COMPARE_WITH_TIMEOUT(r.bob.values.mediaState, MediaState::kCallUp, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(r.ann.values.mediaState, MediaState::kCallUp, kWait);
        QVERIFY(r.ann.logStartsWith("Call Accepted from Bob, Bergen"));
        QVERIFY(r.server->wasClosed(id));
        QVERIFY(!r.bob.windows.incomingWindow()->isVisible());
        settle();
        QCOMPARE(r.server->shown().size(), size_t(1));
    }

    // However the ringing ends, the notification goes with it.
    void everyEndOfTheRingingClosesTheNotification_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<bool>("callUp");
        QTest::addColumn<bool>("declined");
        QTest::newRow("caller hangs up") << "hang up" << false << false;
        QTest::newRow("Decline in the notification") << "decline" << false << true;
        QTest::newRow("auto-declined") << "auto-decline" << false << true;
        QTest::newRow("YES in the window") << "yes" << true << false;
        QTest::newRow("NO in the window") << "no" << false << true;
        QTest::newRow("close box of the window") << "close box" << false << false;
    }
    void everyEndOfTheRingingClosesTheNotification()
    {
        QFETCH(QString, ending);
        QFETCH(bool, callUp);
        QFETCH(bool, declined);
        Reach r;
        START_OR_SKIP(r);
        r.bob.settings.AutoDecTime = 10;
        r.ring();
        const uint id = r.shownId();
        QVERIFY(id != 0);
        QVERIFY(!r.server->wasClosed(id));

        if (ending == "hang up")
            r.ann.tcp.ippControl.close();
        else if (ending == "decline")
            r.server->invoke(id, CallNotification::kDecline);
        else if (ending == "auto-decline")
            for (int second = 0; second < 10; ++second)
                r.bob.calls.incomingSecond();
        else if (ending == "yes")
            r.button("cmdCallYes")->click();
        else if (ending == "no")
            r.button("cmdCallNo")->click();
        else
            r.bob.windows.incomingWindow()->close();

        QTRY_VERIFY_WITH_TIMEOUT(r.server->wasClosed(id), kWait);
        QVERIFY(!r.bob.calls.ringing());
        if (declined)
            QTRY_COMPARE_WITH_TIMEOUT(r.ann.state(), CallState::kDeclined, kWait);
        if (callUp)
            QTRY_COMPARE_WITH_TIMEOUT(r.bob.values.mediaState, MediaState::kCallUp, kWait);
        QCOMPARE(r.tray.state(), CallTray::State::Idle);  // the tray learns of the call from the program
        settle();
        QCOMPARE(r.server->shown().size(), size_t(1));
        QCOMPARE(r.bob.values.mediaState, callUp ? MediaState::kCallUp : MediaState::kDown);
    }

    void noNotificationWhileTheMainWindowIsActive()
    {
        Reach r;
        START_OR_SKIP(r);
        r.main.show();
        r.main.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&r.main));
        r.ring();
        settle();
        QVERIFY(r.server->shown().empty());
        QCOMPARE(r.tray.state(), CallTray::State::Ringing);  // the tray shows it all the same
        r.bob.calls.declineIncoming();
        QCOMPARE(r.tray.state(), CallTray::State::Idle);
    }

    void autoAcceptedCallTellsWithoutActions()
    {
        Reach r;
        START_OR_SKIP(r);
        r.bob.settings.AutoAccept = true;
        r.ring();
        const uint id = r.shownId();
        QVERIFY(id != 0);
        QVERIFY(r.server->shown().front().actions.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(r.bob.values.mediaState, MediaState::kCallUp, kWait);
        // The window goes after its four seconds, and the notification with it.
        for (int second = 0; second < 4; ++second)
            r.bob.calls.incomingSecond();
        QTRY_VERIFY_WITH_TIMEOUT(r.server->wasClosed(id), kWait);
    }

    // Dismissing the notification is no answer, and an action of a
    // notification that is not ours answers nothing.
    void dismissedOrForeignNotificationLeavesTheCallRinging()
    {
        Reach r;
        START_OR_SKIP(r);
        r.ring();
        const uint id = r.shownId();
        QVERIFY(id != 0);
        r.server->invoke(id + 100, CallNotification::kAccept);
        r.server->dismiss(id);
        settle();
        QVERIFY(r.bob.calls.ringing());
        QCOMPARE(r.bob.values.mediaState, MediaState::kDown);
        QVERIFY(r.server->closed().empty());
        // Gone already: answering in the window asks nothing more of the server.
        r.button("cmdCallYes")->click();
        QTRY_COMPARE_WITH_TIMEOUT(r.bob.values.mediaState, MediaState::kCallUp, kWait);
        settle();
        QVERIFY(r.server->closed().empty());
    }

    // Closed, or replaced, before the server has said which number it gave:
    // the server is told to close it once the number is known.
    void closedBeforeTheServerAnsweredStillCloses()
    {
        PrivateBus bus;
        if (!bus.isUp())
            QSKIP("no private session bus");
        FakeNotifications server(bus.connect());
        QVERIFY(server.registered());
        CallNotification notification(bus.connect());
        notification.show("Ann", "Oslo", true);
        notification.close();
        QVERIFY(!notification.isShown());
        QTRY_COMPARE_WITH_TIMEOUT(server.closed().size(), size_t(1), kWait);
        QCOMPARE(server.closed().front(), server.shown().front().id);

        notification.show("Ann", "Oslo", true);
        notification.show("Cy", "Rome", true);
        QTRY_COMPARE_WITH_TIMEOUT(server.shown().size(), size_t(3), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(server.closed().size(), size_t(2), kWait);
        QCOMPARE(server.closed().back(), server.shown()[1].id);
        QVERIFY(notification.isShown());
        QCOMPARE(server.shown().back().summary, "Incoming call from Cy");
    }

    // A notification server is often started by the bus on the first
    // Notify: its actions reach a program that was there before it.
    void serverStartedAfterTheProgramStillAnswers()
    {
        PrivateBus bus;
        if (!bus.isUp())
            QSKIP("no private session bus");
        CallNotification notification(bus.connect());
        FakeNotifications server(bus.connect());
        QVERIFY(server.registered());
        QSignalSpy accepted(&notification, &CallNotification::acceptRequested);
        QSignalSpy declined(&notification, &CallNotification::declineRequested);
        notification.show("Ann", "Oslo", true);
        QTRY_COMPARE_WITH_TIMEOUT(server.shown().size(), size_t(1), kWait);
        settle();  // the number is known
        server.invoke(server.shown().front().id, CallNotification::kAccept);
        QTRY_COMPARE_WITH_TIMEOUT(accepted.size(), 1, kWait);
        QCOMPARE(declined.size(), 0);
    }

    void bodyIsEscapedForAServerThatReadsMarkup()
    {
        PrivateBus bus;
        if (!bus.isUp())
            QSKIP("no private session bus");
        FakeNotifications server(bus.connect());
        CallNotification notification(bus.connect());
        settle();  // the server's capabilities are known
        notification.show("Ann", "Oslo <b>&</b>", false);
        QTRY_COMPARE_WITH_TIMEOUT(server.shown().size(), size_t(1), kWait);
        QCOMPARE(server.shown().front().body, "Oslo &lt;b&gt;&amp;&lt;/b&gt;");
    }

    // No bus, or a bus without a notification server: the call rings and is
    // answered as without them.
    void withoutANotificationServerNothingBreaks_data()
    {
        QTest::addColumn<bool>("withBus");
        QTest::newRow("no session bus") << false;
        QTest::newRow("no server on the bus") << true;
    }
    void withoutANotificationServerNothingBreaks()
    {
        QFETCH(bool, withBus);
        PrivateBus bus;
        if (withBus && !bus.isUp())
            QSKIP("no private session bus");
        const QString unreachable = QStringLiteral("call-reach-nobus");
        CallNotification notification(
            withBus ? bus.connect() : QDBusConnection::connectToBus("unix:path=/nonexistent/bus", unreachable));
        QWidget main;
        Program ann("Ann", "Oslo");
        Program bob("Bob", "Bergen");
        bob.windows.setReach({&main, &notification, nullptr});
        ann.calls.placeCall(kLoopback, bob.port(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(bob.calls.ringing(), kWait);
        settle();
        bob.windows.incomingWindow()->findChild<QPushButton*>("cmdCallYes")->click();
        QTRY_COMPARE_WITH_TIMEOUT(ann.values.mediaState, MediaState::kCallUp, kWait);
        QVERIFY(!notification.isShown());
        if (!withBus)
            QDBusConnection::disconnectFromBus(unreachable);
    }

    void trayShowsTheCallState_data()
    {
        QTest::addColumn<bool>("ringing");
        QTest::addColumn<bool>("inCall");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QString>("toolTip");
        QTest::newRow("idle") << false << false << int(CallTray::State::Idle) << "Zorbi"
                              << "Zorbi";
        QTest::newRow("ringing") << true << false << int(CallTray::State::Ringing) << "Toolbar1(1)"
                                 << "Zorbi: incoming call from Ann, Oslo";
        QTest::newRow("in a call") << false << true << int(CallTray::State::InCall) << "imgConnectOn"
                                   << "Zorbi: in a call";
        // Calling oneself rings while the own call is up.
        QTest::newRow("ringing in a call") << true << true << int(CallTray::State::InCall) << "imgConnectOn"
                                           << "Zorbi: in a call";
    }
    void trayShowsTheCallState()
    {
        QFETCH(bool, ringing);
        QFETCH(bool, inCall);
        QFETCH(int, state);
        QFETCH(QString, picture);
        QFETCH(QString, toolTip);
        CallTray tray;
        tray.setRinging("Someone", "Else");
        tray.stopRinging();
        if (ringing)
            tray.setRinging("Ann", "Oslo");
        tray.setInCall(inCall);
        QCOMPARE(int(tray.state()), state);
        QCOMPARE(tray.pictureName(), picture);
        QCOMPARE(tray.toolTip(), toolTip);
        // Back to idle once it is all over.
        tray.stopRinging();
        tray.setInCall(false);
        QCOMPARE(tray.state(), CallTray::State::Idle);
        QCOMPARE(tray.toolTip(), "Zorbi");
    }

    void trayMenuShowsTheWindowOrQuits()
    {
        CallTray tray;
        QSignalSpy show(&tray, &CallTray::showWindowRequested);
        QSignalSpy quit(&tray, &CallTray::quitRequested);
        QStringList captions;
        for (QAction* action : tray.menu().actions())
            if (!action->isSeparator())
                captions << action->text();
        QCOMPARE(captions, QStringList({"&Show Zorbi", "&Quit"}));
        tray.menu().findChild<QAction*>("mnuTrayShow")->trigger();
        QCOMPARE(show.size(), 1);
        QCOMPARE(quit.size(), 0);
        tray.menu().findChild<QAction*>("mnuTrayQuit")->trigger();
        QCOMPARE(quit.size(), 1);
    }
};

QTEST_MAIN(CallReachTest)
#include "call_reach_test.moc"
