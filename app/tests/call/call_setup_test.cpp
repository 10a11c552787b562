// Two programs' call logic calling each other over loopback: every outcome of
// placing a call, answering it and hanging up, and a call to oneself.
#include "support/CallPrograms.h"

#include "call/CallState.h"
#include "peer/DataMessage.h"
#include "windows/BusyNotifyWindow.h"
#include "windows/CallInWindow.h"
#include "windows/ConStatusWindow.h"

#include <QSignalSpy>
#include <QTest>

using namespace zorbi;
using calltest::Program;

namespace {

// Milliseconds. The waiting macros return as soon as their condition holds, so the full time is
// spent only on a failure.
constexpr int kWait = 5000;
const QString kLoopback = QStringLiteral("127.0.0.1");

// A places a call to B and waits until B's window rings.
void ring(Program& caller, Program& callee)
{
    caller.calls.placeCall(kLoopback, callee.port(), 0);
    // The macro runs the event loop while it waits, which lets both programs get on with the call.
    // As with every check in these helpers, a failure leaves only the helper, not the test that
    // called it.
    QTRY_VERIFY_WITH_TIMEOUT(callee.calls.ringing(), kWait);
}

// The program that placed the call must come up as Client and the one that answered as Listener.
// The lists are compared whole, so a second report on either side fails too.
void expectCallUp(Program& caller, Program& callee)
{
    QTRY_COMPARE_WITH_TIMEOUT(caller.values.mediaState, MediaState::kCallUp, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(callee.values.mediaState, MediaState::kCallUp, kWait);
    QCOMPARE(caller.ups, QList<DataSide>{DataSide::Client});
    QCOMPARE(callee.ups, QList<DataSide>{DataSide::Listener});
    QVERIFY(caller.logHas("Placed call to 127.0.0.1"));
}

// Waits for the report that the side went down, then expects the state, log and sound to be in
// place without more waiting.
void expectCallDown(Program& program, DataSide side)
{
    QTRY_COMPARE_WITH_TIMEOUT(program.downs, QList<DataSide>{side}, kWait);
    QCOMPARE(program.values.mediaState, MediaState::kDown);
    QVERIFY(program.logHas("Disconnected from 127.0.0.1"));
    QCOMPARE(program.sounds.played.last(), QStringLiteral("discon.wav"));
    // The directory was told STS;2; when the call came up and is told STS;1; now that it is over.
    // It gets its own wait, and a repeated message would fail the comparison.
    QTRY_COMPARE_WITH_TIMEOUT(program.directory, (QStringList{"STS;2;", "STS;1;"}), kWait);
}

}  // namespace

// Each test builds its own programs, so nothing carries over between them. Seconds are counted by
// calling incomingSecond and statusSecond by hand, so a countdown of twenty seconds takes no real
// time.
class CallSetupTest : public QObject {
    Q_OBJECT
private slots:
    // The two rows differ only in who hangs up; both programs must end in the same condition
    // either way.
    void acceptedByHandCarriesDataAndHangsUpFromEitherSide_data()
    {
        QTest::addColumn<bool>("callerHangsUp");
        QTest::newRow("caller hangs up") << true;
        QTest::newRow("callee hangs up") << false;
    }
    void acceptedByHandCarriesDataAndHangsUpFromEitherSide()
    {
        QFETCH(bool, callerHangsUp);
        Program ann("Ann", "Oslo");
        Program bob("Bob", "Bergen");
        ring(ann, bob);
        QCOMPARE(ann.state(), CallState::kRequesting);
        QCOMPARE(bob.windows.incomingWindow()->caller().name(), QStringLiteral("Ann"));
        QCOMPARE(bob.windows.incomingWindow()->caller().location(), QStringLiteral("Oslo"));
        QCOMPARE(bob.windows.incomingWindow()->message(), QStringLiteral("Would you like to accept this call?"));
        QCOMPARE(bob.sounds.played, QStringList{"ringin.wav"});
        // Only the start is compared here, and below only the start and end of the chat line,
        // because the text that remains depends on the time of the call.
        QVERIFY(bob.logStartsWith("Received Call from Ann, Oslo 127.0.0.1, "));
        QCOMPARE(bob.chat.size(), 1);
        QVERIFY(bob.chat.first().startsWith("Call: Ann, Time in Oslo is "));
        QVERIFY(bob.chat.first().endsWith(".\r\n"));

        // Bob's window stops ringing within this call. Ann learns of the answer over the
        // connection, so her state has to be waited for.
        bob.calls.acceptIncoming();
        QVERIFY(!bob.calls.ringing());
        QTRY_COMPARE_WITH_TIMEOUT(ann.state(), CallState::kAccepted, kWait);
        QVERIFY(ann.logStartsWith("Call Accepted from Bob, Bergen 127.0.0.1, "));
        QCOMPARE(ann.sounds.played, QStringList{"ringin.wav"});
        expectCallUp(ann, bob);
        QVERIFY(ann.values.keyFrameRequest && bob.values.keyFrameRequest);

        // Data both ways, every byte value unchanged, a payload holding "<E>".
        QByteArray payload("x<E>y");
        // With the five characters already there the payload is 261 bytes, zero bytes included. It
        // must arrive whole although it contains "<E>".
        for (int i = 0; i < 256; ++i)
            payload.append(char(i));
        const QByteArray message = composeDataMessage("VID", payload);
        // The spy has to exist before the message is sent, or it would miss the signal.
        QSignalSpy sent(&ann.link, &PeerLink::dataBytesSent);
        QCOMPARE(ann.link.sendData(message), qint64(message.size()));
        QCOMPARE(sent.size(), 1);
        // Three letters of type, five digits of length, the two bytes "hi" and three closing bytes
        // make 13. The receiver gets the message without the closing three, hence chopped(3) for
        // the long one below.
        QCOMPARE(bob.link.sendData(composeDataMessage("TXT", "hi")), qint64(13));
        QTRY_COMPARE_WITH_TIMEOUT(bob.received, QList<QByteArray>{message.chopped(3)}, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(ann.received, QList<QByteArray>{"TXT00002hi"}, kWait);

        (callerHangsUp ? ann : bob).calls.hangUp();
        expectCallDown(ann, DataSide::Client);
        expectCallDown(bob, DataSide::Listener);
    }

    // The window counts as ringing even after the automatic answer, until its four seconds are
    // over; that is why ring() works here too.
    void autoAcceptedAnswersAtOnceAndClosesAfterFourSeconds()
    {
        Program ann("Ann", "Oslo");
        Program bob("Bob", "Bergen");
        bob.settings.AutoAccept = true;
        ring(ann, bob);
        CallInWindow& window = *bob.windows.incomingWindow();
        QCOMPARE(window.message(), QStringLiteral("Auto Accepting this Call"));
        QVERIFY(!window.buttonsEnabled());
        QVERIFY(window.autoAcceptChecked());
        expectCallUp(ann, bob);
        // The automatic answer brings no name or place, so those fields stay empty in Ann's log
        // and chat. An answer by hand fills them.
        QVERIFY(ann.logHas("Call Accepted from ,  127.0.0.1, "));
        QVERIFY(ann.chat.contains("Call: , Time in  is .\r\n"));

        // Three seconds leave the window open and the fourth closes it.
        for (int second = 1; second < 4; ++second)
            bob.calls.incomingSecond();
        QVERIFY(bob.calls.ringing());
        bob.calls.incomingSecond();
        QVERIFY(!bob.calls.ringing());
        // Closing the window does not switch the option off, so the next call is answered the same
        // way.
        QVERIFY(bob.settings.AutoAccept);
    }

    void declinedByHandEndsTheAttempt()
    {
        Program ann("Ann", "Oslo");
        Program bob("Bob", "Bergen");
        ring(ann, bob);
        // The status window takes over the state only on its next second, so this call has to come
        // before its texts are read.
        ann.calls.statusSecond();
        QCOMPARE(ann.windows.statusWindow()->status(), QStringLiteral("Connection Made...Requesting"));
        QCOMPARE(ann.windows.statusWindow()->seconds(), QStringLiteral("1 sec"));
        // Bob has not named himself yet, so the window shows the address that was called in place
        // of a location.
        QCOMPARE(ann.windows.statusWindow()->caller().name(), QStringLiteral("Unknown"));
        QCOMPARE(ann.windows.statusWindow()->caller().location(), kLoopback);

        bob.calls.declineIncoming();
        QTRY_COMPARE_WITH_TIMEOUT(ann.state(), CallState::kDeclined, kWait);
        QVERIFY(ann.logHas("Call Not Accepted from 127.0.0.1"));
        QVERIFY(!ann.tcp.ippControl.isConnected());
        // Our own close of the control connection leaves the answer shown.
        ann.calls.statusSecond();
        QCOMPARE(ann.state(), CallState::kDeclined);
        QCOMPARE(ann.windows.statusWindow()->status(), QStringLiteral("Connection Response is NO"));
        // Once the attempt has ended the window no longer counts, and its button only dismisses
        // it.
        QCOMPARE(ann.windows.statusWindow()->seconds(), QStringLiteral("IDLE"));
        QCOMPARE(ann.windows.statusWindow()->buttonCaption(), QStringLiteral("OK"));
        QCOMPARE(ann.values.mediaState, MediaState::kDown);
    }

    void autoDeclineCountsDownThenSaysNo()
    {
        Program ann("Ann", "Oslo");
        Program bob("Bob", "Bergen");
        bob.settings.AutoDecTime = 20;
        ring(ann, bob);
        QStringList shown;
        // With a limit of 20, second 10 leaves 10 and still shows the question; second 11 leaves 9
        // and starts the countdown, which reaches 1 at second 19.
        for (int second = 1; second <= 19; ++second) {
            bob.calls.incomingSecond();
            shown << bob.windows.incomingWindow()->message();
        }
        QStringList expected;
        for (int second = 1; second <= 10; ++second)
            expected << "Would you like to accept this call?";
        for (int left = 9; left >= 1; --left)
            expected << QStringLiteral("Auto-Declining Call in %1 Seconds.").arg(left);
        QCOMPARE(shown, expected);
        QCOMPARE(ann.state(), CallState::kRequesting);

        // The twentieth second declines. Up to then Ann was still waiting for an answer.
        bob.calls.incomingSecond();
        QVERIFY(!bob.calls.ringing());
        QVERIFY(bob.logHas("Auto-Declined call from: Ann, Oslo"));
        QTRY_COMPARE_WITH_TIMEOUT(ann.state(), CallState::kDeclined, kWait);
    }

    // A limit of zero or below declines at the first second. A limit of 3 declines at the third,
    // so the countdown must also work when it starts below ten.
    void autoDeclineTimeBelowTenStillDeclines_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("seconds");
        QTest::newRow("zero") << 0 << 1;
        QTest::newRow("negative") << -5 << 1;
        QTest::newRow("three") << 3 << 3;
    }
    void autoDeclineTimeBelowTenStillDeclines()
    {
        QFETCH(int, limit);
        QFETCH(int, seconds);
        Program ann("Ann", "Oslo");
        Program bob("Bob", "Bergen");
        bob.settings.AutoDecTime = qint16(limit);
        ring(ann, bob);
        for (int second = 1; second < seconds; ++second) {
            bob.calls.incomingSecond();
            // "in -" would mean that the countdown had gone below zero.
            QVERIFY(!bob.windows.incomingWindow()->message().contains("in -"));
        }
        bob.calls.incomingSecond();
        QVERIFY(!bob.calls.ringing());
        QTRY_COMPARE_WITH_TIMEOUT(ann.state(), CallState::kDeclined, kWait);
    }

    // Covers the two reasons for a busy answer: a call that is already up, and a call of one's own
    // that is still being placed.
    void callerInACallOrPlacingOneAnswersBusy_data()
    {
        QTest::addColumn<bool>("bobInCall");
        QTest::newRow("call up, second caller gets connection 2") << true;
        QTest::newRow("placing a call to someone else") << false;
    }
    void callerInACallOrPlacingOneAnswersBusy()
    {
        QFETCH(bool, bobInCall);
        Program ann("Ann", "Oslo");
        Program bob("Bob", "Bergen");
        Program cy("Cy", "Cork");
        if (bobInCall) {
            // Lets Ann answer Bob without a step by hand, so that the call is up before Cy tries.
            ann.settings.AutoAccept = true;
            bob.calls.placeCall(kLoopback, ann.port(), 0);  // Bob is the caller: his listener is free
            expectCallUp(bob, ann);
            cy.calls.placeCall(kLoopback, ann.port(), 0);  // reaches Ann as connection 2
            QTRY_COMPARE_WITH_TIMEOUT(cy.state(), CallState::kBusy, kWait);
            QVERIFY(ann.logHas("Sent busy to :Cy, Cork 127.0.0.1"));
            QCOMPARE(ann.windows.busyWindow()->caller().name(), QStringLiteral("Cy"));
            // The second caller must not disturb the call that is running.
            QCOMPARE(ann.values.mediaState, MediaState::kCallUp);
        } else {
            // Bob's call is not up yet, but placing it is enough to turn Cy away, and Bob's window
            // never rings.
            ring(bob, ann);                                // Bob waits for Ann's answer
            cy.calls.placeCall(kLoopback, bob.port(), 0);  // connection 1 at Bob, but Bob is busy calling
            QTRY_COMPARE_WITH_TIMEOUT(cy.state(), CallState::kBusy, kWait);
            QVERIFY(bob.logHas("Sent busy to :Cy, Cork 127.0.0.1"));
            QVERIFY(!bob.calls.ringing());
        }
        QVERIFY(cy.logHas("User at 127.0.0.1 busy."));
        // After a busy answer the caller closes its side of the control connection.
        QVERIFY(!cy.tcp.ippControl.isConnected());
        cy.calls.statusSecond();
        QCOMPARE(cy.windows.statusWindow()->status(), QStringLiteral("Busy"));
    }

    void cancelWhileRequestingHangsUpTheRingingSide()
    {
        Program ann("Ann", "Oslo");
        Program bob("Bob", "Bergen");
        ring(ann, bob);
        // Cancelling takes effect on Ann's side within the call: state and window are checked at
        // once. Bob notices only through the connection, so his side is waited for.
        ann.calls.cancelPlacement();
        QCOMPARE(ann.state(), CallState::kCancelled);
        QVERIFY(!ann.windows.statusWindow()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!bob.calls.ringing(), kWait);
        // Bob's late YES goes nowhere and brings no call up.
        bob.calls.acceptIncoming();
        // Something that must not happen cannot be waited for, so the event loop runs for a moment
        // to give a late YES time to do harm.
        QTest::qWait(100);
        QCOMPARE(ann.values.mediaState, MediaState::kDown);
        QCOMPARE(ann.state(), CallState::kCancelled);
    }

    void cancelWhileConnectingEndsTheWait()
    {
        calltest::BlackHole hole;
        // The test needs an address where a connection attempt stays pending. Where the system
        // completes it all the same there is nothing to cancel, so the test is skipped.
        if (!hole.swallows())
            QSKIP("this machine completes connections to a full backlog");
        Program ann("Ann", "Oslo");
        // placeCall returns only when the connection attempt is decided, and runs the event loop
        // meanwhile. The cancelling therefore has to be scheduled before the call, or it would
        // never get its turn.
        QTimer::singleShot(100, &ann.calls, [&ann] {
            QCOMPARE(ann.state(), CallState::kConnecting);
            QCOMPARE(ann.windows.statusWindow()->status(), QString());
            ann.calls.statusSecond();
            QCOMPARE(ann.windows.statusWindow()->status(), QStringLiteral("Establishing Connection..."));
            ann.calls.cancelPlacement();
        });
        ann.calls.placeCall(kLoopback, hole.port(), 0);
        QCOMPARE(ann.state(), CallState::kCancelled);
        QVERIFY(!ann.tcp.ippControl.isConnecting());
    }

    void noConnectionInTwentySecondsTimesOut()
    {
        calltest::BlackHole hole;
        if (!hole.swallows())
            QSKIP("this machine completes connections to a full backlog");
        Program ann("Ann", "Oslo");
        // The twenty seconds are measured on this clock, so they pass after about twenty readings
        // and the test does not wait for real.
        ann.clock.step = 1000;  // every look at the clock is a second later
        ann.calls.placeCall(kLoopback, hole.port(), 0);
        QCOMPARE(ann.state(), CallState::kTimedOut);
        QVERIFY(!ann.tcp.ippControl.isConnecting());
        ann.calls.statusSecond();
        QCOMPARE(ann.windows.statusWindow()->status(), QStringLiteral("Connection Timed Out"));
        QCOMPARE(ann.windows.statusWindow()->buttonCaption(), QStringLiteral("OK"));
    }

    void refusedConnectionFails()
    {
        Program ann("Ann", "Oslo");
        // Gets a port that nobody listens on: the system picks a free one, and closing the server
        // makes connections to it fail. The number is read before close(), since a closed server
        // reports port 0.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        ann.calls.placeCall(kLoopback, port, 0);
        QCOMPARE(ann.state(), CallState::kFailed);
        ann.calls.statusSecond();
        QCOMPARE(ann.windows.statusWindow()->status(), QStringLiteral("Connection Failed"));
    }

    void addressesThatPlaceNoCall()
    {
        Program ann("Ann", "Oslo");
        // Blanks alone count as no address: the user gets a hint and the state stays idle, so no
        // attempt begins.
        ann.calls.placeCall("   ", 2000, 0);
        QCOMPARE(ann.messages,
                 QStringList{"Select a user on the list or enter an E-Mail or IP Address to place a call."});
        QCOMPARE(ann.state(), CallState::kIdle);

        // By e-mail: nothing while the directory is away, a look-up when it is there.
        QSignalSpy lookups(&ann.calls, &CallSetup::emailLookupRequested);
        // Without a directory the address cannot be looked up, so the call is dropped and the
        // state does not change.
        ann.calls.placeCall("ann@example.org", 2000, 0);
        QCOMPARE(ann.state(), CallState::kIdle);
        ann.calls.setDirectoryAvailable([] { return true; });
        // The blanks around the address must be gone by the time the look-up is requested.
        ann.calls.placeCall(" ann@example.org ", 2000, 0);
        QCOMPARE(ann.state(), CallState::kLookingUpEmail);
        QCOMPARE(lookups.size(), 1);
        QCOMPARE(lookups.first().first().toString(), QStringLiteral("ann@example.org"));
        QCOMPARE(ann.windows.statusWindow()->caller().location(), QStringLiteral("Unknown"));
        // Stands in for the directory's answer; the text again appears only with the next second.
        ann.calls.emailNotFound();
        ann.calls.statusSecond();
        QCOMPARE(ann.windows.statusWindow()->status(), QStringLiteral("Email address not found"));

        // Removes the hint from the blank address, so that the count below covers this call alone.
        ann.messages.clear();
        // Names under .invalid are reserved and never resolve. The attempt ends as cancelled, not
        // as failed, and the user is told why.
        ann.calls.placeCall("no-such-host.invalid", 2000, 0);
        QCOMPARE(ann.state(), CallState::kCancelled);
        QCOMPARE(ann.messages.size(), 1);
        QVERIFY(ann.messages.first().startsWith("You have entered an invalid Host Address: 21903 "));
    }

    // One program plays both ends, so it reports two sides up and two down, while the ring, the
    // call state and the directory messages must behave as for a single call.
    void callToOneselfRingsOnceAndHangsUp()
    {
        Program ann("Ann", "Oslo");
        ann.calls.placeCall(kLoopback, ann.port(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(ann.calls.ringing(), kWait);
        QVERIFY(ann.logStartsWith("Received Call from Ann, Oslo 127.0.0.1, "));
        ann.calls.acceptIncoming();
        QTRY_COMPARE_WITH_TIMEOUT(ann.ups.size(), 2, kWait);
        // The two sides may come up in either order, so only their presence is checked.
        QVERIFY(ann.ups.contains(DataSide::Listener) && ann.ups.contains(DataSide::Client));
        QCOMPARE(ann.values.mediaState, MediaState::kCallUp);
        // Ringing and being accepted each play this sound in a call between two programs; here it
        // is heard once.
        QCOMPARE(ann.sounds.played, QStringList{"ringin.wav"});
        QVERIFY(ann.logStartsWith("Call Accepted from Ann, Oslo 127.0.0.1, "));
        QVERIFY(ann.logHas("Placed call to 127.0.0.1"));
        // Two sides are up, but the directory hears of one call.
        QCOMPARE(ann.directory, QStringList{"STS;2;"});
        // Once the call is accepted, the next second hides the status window.
        ann.calls.statusSecond();
        QVERIFY(!ann.windows.statusWindow()->isVisible());

        // Sends go out on the listener side and come back on the client side.
        QSignalSpy arrived(&ann.link, &PeerLink::dataMessage);
        ann.link.sendData(composeDataMessage("TXT", "me"));
        QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), 1, kWait);
        // The second argument of the signal is the side the message came in on.
        QCOMPARE(arrived.first().at(1).value<DataSide>(), DataSide::Client);

        ann.calls.hangUp();
        QTRY_COMPARE_WITH_TIMEOUT(ann.downs.size(), 2, kWait);
        QCOMPARE(ann.values.mediaState, MediaState::kDown);
        // Unlike the ring, the closing sound is played for each side that goes down.
        QCOMPARE(ann.sounds.played.count("discon.wav"), 2);
        QTRY_COMPARE_WITH_TIMEOUT(ann.directory, (QStringList{"STS;2;", "STS;1;"}), kWait);
        // Both ends belong to this program, so neither connection may be left open.
        QVERIFY(!ann.tcp.ippControl.isConnected() && !ann.tcp.ippClient.isConnected());
    }
};

QTEST_MAIN(CallSetupTest)
#include "call_setup_test.moc"
