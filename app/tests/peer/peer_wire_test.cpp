// The program against peers that write the wire format by hand: answers a
// second program never gives, old-version and silent callers, broken
// connections, unexpected data connections and the file notice.
#include "support/CallPrograms.h"
#include "support/ForeignName.h"

#include "call/CallState.h"
#include "call/RequestLogGate.h"
#include "peer/ControlDispatch.h"
#include "peer/DataMessage.h"
#include "tools/FileTransfer.h"
#include "tools/FileTransferWindow.h"
#include "windows/BusyNotifyWindow.h"
#include "windows/CallInWindow.h"

#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace zorbi;
using calltest::Program;
using wiretest::kName;
using wiretest::kNameBytes;

namespace {

// Milliseconds. This is the limit for things that should happen; the polling checks return as soon
// as they do.
constexpr int kWait = 5000;
const QString kLoopback = QStringLiteral("127.0.0.1");

// Listener connection 1 of `callee` is the other end of `caller`'s control
// connection.
bool connectionOneIsFrom(Program& callee, Program& caller)
{
    // Both programs run on one host, so the port the callee sees as remote is the very port the
    // caller holds locally. Connection ids alone would not tell who is at the other end.
    return callee.tcp.ipdControl.remotePort(1) == caller.tcp.ippControl.localPort();
}

// Returns null if the connection is not made in time. Success only means that the system has
// completed the connection; the program may not have accepted it yet, which is why some tests then
// wait for its connection list. The returned pointer owns the socket, and letting it go closes the
// connection.
std::unique_ptr<QTcpSocket> rawConnect(quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, port);
    if (!socket->waitForConnected(kWait))
        return nullptr;
    return socket;
}

// Reads what the peer has sent, letting the program's events run meanwhile.
QByteArray readSome(QTcpSocket& socket)
{
    // The loop must run events, since the program under test lives in the same process and could
    // not answer a blocking read. It returns with the first bytes that arrive, or with an empty
    // array when the time is up.
    QDeadlineTimer deadline(kWait);
    while (socket.bytesAvailable() == 0 && !deadline.hasExpired())
        QTest::qWait(5);
    return socket.readAll();
}

// A hand-written callee: a control and a data listener on P and P + 1.
struct RawCallee {
    QTcpServer control;
    QTcpServer data;
    // The server is the parent of the sockets it hands out. This member is declared after the
    // server and so is destroyed before it; the other way round the server would delete the socket
    // while this pointer still held it.
    std::unique_ptr<QTcpSocket> controlPeer;
    std::unique_ptr<QTcpSocket> dataPeer;

    RawCallee()
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            // The base is even, from 30000 to 57998, so base + 1 stays in range and two callees
            // with different bases never overlap.
            const quint16 base = quint16(30000 + 2 * QRandomGenerator::global()->bounded(14000));
            if (control.listen(QHostAddress::AnyIPv4, base) && data.listen(QHostAddress::AnyIPv4, base + 1))
                return;
            // Both are closed even if only the second listen failed, because a server that is
            // already listening cannot listen on another port. If all attempts fail, neither
            // listens and port() gives 0.
            control.close();
            data.close();
        }
    }
    quint16 port() const { return control.serverPort(); }
    // Accepts the caller's control connection and returns its call request.
    QByteArray takeRequest()
    {
        // An empty result means that nobody connected or that nothing was sent in time. Tests
        // check for it before they use controlPeer, which stays null in the first case.
        QDeadlineTimer deadline(kWait);
        while (!control.hasPendingConnections() && !deadline.hasExpired())
            QTest::qWait(5);
        if (!control.hasPendingConnections())
            return {};
        controlPeer.reset(control.nextPendingConnection());
        return readSome(*controlPeer);
    }
    // Needs a takeRequest() that got a connection. The flush hands the bytes to the system at
    // once, without waiting for the event loop.
    void answer(const QByteArray& text)
    {
        controlPeer->write(text);
        controlPeer->flush();
    }
};

}  // namespace

// Each test runs one or two whole programs in this process and talks to them over loopback
// sockets. What should happen is polled for up to kWait; what should not happen gets a short fixed
// wait, as there is no event to wait for. Idle times and log windows are passed by moving a
// program's own clock by hand, so no test has to sit through them.
class PeerWireTest : public QObject {
    Q_OBJECT
private slots:
    // Each message is judged twice, once as received by the listening side and once by the calling
    // side. Requests count only for the first and answers only for the second, while key, file and
    // remote control messages mean the same to both. The actions are stored as int to fit a plain
    // column.
    void dispatchTables_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("listener");
        QTest::addColumn<int>("client");
        using A = ControlAction;
        QTest::newRow("call request") << "RQC;Ann;Oslo;9:05;" << int(A::CallRequest) << int(A::Ignore);
        // The number of fields tells the versions apart: three, without the time, is version 1,
        // four is the current request, and any other count tried here is wrong.
        QTest::newRow("version 1 request") << "RQC;Ann;Oslo;" << int(A::OldVersionRequest) << int(A::Ignore);
        QTest::newRow("request, too few fields") << "RQC;Ann;" << int(A::WrongCallRequest) << int(A::Ignore);
        QTest::newRow("request, too many fields")
            << "RQC;Ann;Oslo;9:05;x;" << int(A::WrongCallRequest) << int(A::Ignore);
        // Without a separator the count is 0, yet the tag still marks it as a call request, so it
        // is a wrong one and not an unknown message.
        QTest::newRow("request, keyword alone") << "RQC" << int(A::WrongCallRequest) << int(A::Ignore);
        QTest::newRow("acceptance alone") << "RRS;YES;" << int(A::Ignore) << int(A::CallAnswer);
        // An answer needs its second field. With "RRS;" alone there is neither a yes nor a no, so
        // the caller does nothing.
        QTest::newRow("answer, one field") << "RRS;" << int(A::Ignore) << int(A::Ignore);
        QTest::newRow("busy") << "BSY" << int(A::Ignore) << int(A::Busy);
        QTest::newRow("key frame") << "KEY" << int(A::KeyFrame) << int(A::KeyFrame);
        QTest::newRow("file notice") << "FST;plan.txt;;" << int(A::FileNotice) << int(A::FileNotice);
        // The "<E>" stands after the last separator and does not change the action.
        QTest::newRow("remote control") << "RMC;ZOOM;20;<E>" << int(A::RemoteControl) << int(A::RemoteControl);
        QTest::newRow("unknown") << "XYZ;1;2;3;" << int(A::Ignore) << int(A::Ignore);
        QTest::newRow("empty") << "" << int(A::Ignore) << int(A::Ignore);
        QTest::newRow("short") << "RQ" << int(A::Ignore) << int(A::Ignore);
        // The first three characters say what a message is, whatever follows.
        QTest::newRow("tag run on") << "RQCX;Ann;Oslo;" << int(A::OldVersionRequest) << int(A::Ignore);
        QTest::newRow("busy run on") << "BSYZ" << int(A::Ignore) << int(A::Busy);
    }
    void dispatchTables()
    {
        QFETCH(QString, message);
        QFETCH(int, listener);
        QFETCH(int, client);
        const ControlMessage parsed = parseControlMessage(message);
        QCOMPARE(int(listenerControlAction(parsed)), listener);
        QCOMPARE(int(clientControlAction(parsed)), client);
    }

    void oldVersionCallerIsSentBusyWithANotice()
    {
        Program bob("Bob", "Bergen");
        auto peer = rawConnect(bob.port());
        QVERIFY(peer);
        peer->write("RQC;Ann;Oslo;");
        // Waiting for the answer also runs Bob's events. The checks that follow do not wait any
        // further, so the notice, the log line and the busy window must be there by the time the
        // answer has been read.
        QCOMPARE(readSome(*peer), QByteArray("BSY"));
        QCOMPARE(bob.messages,
                 QStringList{"Zorbi v2.0 is not compatible with v1.0.  This user has been sent a busy signal."});
        QVERIFY(bob.logHas("Zorbi v1.0 User:Ann, Oslo 127.0.0.1"));
        QCOMPARE(bob.windows.busyWindow()->caller().name(), QStringLiteral("Ann"));
        QCOMPARE(bob.windows.busyWindow()->caller().location(), QStringLiteral("Oslo"));
        // The sound is played once although nothing is ringing: the user hears of the attempt but
        // has no call to accept.
        QCOMPARE(bob.sounds.played, QStringList{"ringin.wav"});
        QVERIFY(!bob.calls.ringing());
    }

    // Not answered; a call request with the wrong number of fields (a ";" in
    // the caller's name or location) is logged with the caller's address.
    void malformedRequestsAreIgnored_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("logged");
        QTest::newRow("two fields") << QByteArray("RQC;Ann;")
                                    << "Ignored call request with 2 fields instead of 4 from 127.0.0.1";
        // The extra separator splits the name in two, which gives five fields. The request is
        // refused as a whole, since nothing in it tells which field was split.
        QTest::newRow("; in the name") << QByteArray("RQC;Ann;Marie;Oslo;9:05;")
                                       << "Ignored call request with 5 fields instead of 4 from 127.0.0.1";
        // Four fields in the right shape do not help: the tag decides first, and an unknown one is
        // not even logged.
        QTest::newRow("unknown keyword") << QByteArray("HEY;Ann;Oslo;9:05;") << "";
        QTest::newRow("an answer sent to the listener") << QByteArray("RRS;YES;Ann;Oslo;9:05;") << "";
        // The length is given because the data starts with a zero byte, where a constructor
        // reading a C string would stop.
        QTest::newRow("binary") << QByteArray("\0\xff;;;\x80", 7) << "";
    }
    void malformedRequestsAreIgnored()
    {
        QFETCH(QByteArray, message);
        QFETCH(QString, logged);
        Program bob("Bob", "Bergen");
        auto peer = rawConnect(bob.port());
        QVERIFY(peer);
        peer->write(message);
        // Silence cannot be polled for, so Bob gets a fixed time in which a wrong answer, ring or
        // log line would show.
        QTest::qWait(200);
        QCOMPARE(peer->bytesAvailable(), qint64(0));
        QVERIFY(!bob.calls.ringing());
        if (logged.isEmpty()) {
            QVERIFY(bob.log.entries().isEmpty());
        } else {
            // The entry count is checked as well as the text, so a second line about the same
            // request would fail the test.
            QCOMPARE(bob.log.entries().size(), 1);
            QVERIFY2(bob.logHas(logged), qPrintable(bob.log.entries().first()));
        }
        QVERIFY(bob.sounds.played.isEmpty());
        QVERIFY(bob.messages.isEmpty());
    }

    // One line for a caller that repeats itself; a new connection is a new
    // attempt and is logged again. The connection still closes when idle.
    void wrongCallRequestIsLoggedOncePerConnection()
    {
        Program bob("Bob", "Bergen");
        const QString line = "Ignored call request with 5 fields instead of 4 from 127.0.0.1";
        // Counts the entries that contain the text anywhere, so whatever else an entry holds does
        // not matter.
        const auto lines = [&] { return bob.log.entries().filter(line).size(); };
        auto peer = rawConnect(bob.port());
        QVERIFY(peer);
        peer->write("RQC;Ann;Marie;Oslo;9:05;");
        QTRY_COMPARE_WITH_TIMEOUT(lines(), 1, kWait);
        // The time differs from the first request, so it is the connection and not an identical
        // text that keeps this one out of the log.
        peer->write("RQC;Ann;Marie;Oslo;9:06;");
        QTest::qWait(200);
        QCOMPARE(lines(), 1);

        // Moving the clock closes nothing by itself; the call that follows compares the idle time
        // with the limit. The wrong requests have not turned the connection into a call, so it
        // still counts as idle.
        bob.clock.now += CallAnswering::kIdleControlMs;
        bob.calls.closeIdleControlConnections();
        QTRY_COMPARE_WITH_TIMEOUT(peer->state(), QAbstractSocket::UnconnectedState, kWait);
        QCOMPARE(peer->bytesAvailable(), qint64(0));
        // Bob must have let go of the old connection before the next one is made, or the second
        // line could not be put down to a fresh connection.
        QTRY_VERIFY_WITH_TIMEOUT(bob.tcp.ipdControl.connectionIds().isEmpty(), kWait);

        auto again = rawConnect(bob.port());
        QVERIFY(again);
        again->write("RQC;Ann;Marie;Oslo;9:07;");
        QTRY_COMPARE_WITH_TIMEOUT(lines(), 2, kWait);
        QVERIFY(!bob.calls.ringing());
    }

    // A name or location stored with ";" in it goes out with "," instead, so
    // the callee still reads the four fields of a call request.
    void storedSeparatorGoesOutAsAComma()
    {
        RawCallee eve;
        Program ann("Ann;Marie", "Oslo; Norway");
        ann.calls.placeCall(kLoopback, eve.port(), 0);
        const QString request = QString::fromLatin1(eve.takeRequest());
        // Sent as stored, the text would have had six separators, and the callee would have
        // refused it as a wrong request. With commas it has the four that kCallRequestFields asks
        // for.
        QVERIFY2(QRegularExpression("^RQC;Ann,Marie;Oslo, Norway;\\d{1,2}:\\d\\d;$").match(request).hasMatch(),
                 qPrintable(request));
        QCOMPARE(parseControlMessage(request).fieldCount(), kCallRequestFields);
        // Only the outgoing text is changed; the stored name keeps its separator.
        QCOMPARE(ann.settings.Name, QString("Ann;Marie"));
    }

    void answersFromAHandWrittenCallee_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<CallState>("state");
        QTest::addColumn<QString>("logged");
        // Name, location and time are missing from the answer, so their places in the log line
        // stay empty and only the punctuation and the address remain.
        QTest::newRow("acceptance alone")
            << QByteArray("RRS;YES;") << CallState::kAccepted << "Call Accepted from ,  127.0.0.1, ";
        QTest::newRow("acceptance with fields") << QByteArray("RRS;YES;Eve;Rome;9:05;") << CallState::kAccepted
                                                << "Call Accepted from Eve, Rome 127.0.0.1, 9:05";
        // Only YES accepts. Another word in the second field is taken as a refusal, not as a
        // message to be ignored.
        QTest::newRow("maybe is a no") << QByteArray("RRS;MAYBE;") << CallState::kDeclined
                                       << "Call Not Accepted from 127.0.0.1";
        QTest::newRow("busy") << QByteArray("BSY") << CallState::kBusy << "User at 127.0.0.1 busy.";
        // The state kRequesting marks the row in which the answer must change nothing; the test
        // takes a separate path for it.
        QTest::newRow("answer with one field") << QByteArray("RRS;") << CallState::kRequesting << "";
        // Names in every encoding a callee may write.
        QTest::newRow("utf-8 names") << "RRS;YES;" + kNameBytes + ";Troms\xc3\xb8;9:05;" << CallState::kAccepted
                                     << "Call Accepted from " + kName
                                            + QString::fromUtf8(", Troms\xc3\xb8 127.0.0.1, 9:05");
        // These bytes are not valid UTF-8, since each high byte is followed by a plain character,
        // so they are read one byte to a character.
        QTest::newRow("latin-1 names") << QByteArray("RRS;YES;Zo\xeb;K\xf6ln;9:05;") << CallState::kAccepted
                                       << QString::fromUtf8(
                                              "Call Accepted from Zo\xc3\xab, K\xc3\xb6ln 127.0.0.1, 9:05");
        // In Latin-1 these high bytes would be control characters; the expected text has the
        // quotation marks and the euro sign that the Windows code page puts there. The literal is
        // split before "Eve" because a hex escape runs on through hex digits, and E is one.
        QTest::newRow("code page names") << QByteArray(
            "RRS;YES;\x93"
            "Eve\x94;\x80rope;9:05;") << CallState::kAccepted
                                         << QString::fromUtf8(
                                                "Call Accepted from \xe2\x80\x9c"
                                                "Eve\xe2\x80\x9d, \xe2\x82\xac"
                                                "rope 127.0.0.1, 9:05");
    }
    void answersFromAHandWrittenCallee()
    {
        QFETCH(QByteArray, answer);
        QFETCH(CallState, state);
        QFETCH(QString, logged);
        RawCallee eve;
        Program ann("Ann", "Oslo");
        ann.calls.placeCall(kLoopback, eve.port(), 0);
        const QByteArray request = eve.takeRequest();
        // The time is matched only by its shape, as it depends on when the test runs.
        QVERIFY2(QRegularExpression("^RQC;Ann;Oslo;\\d{1,2}:\\d\\d;$").match(QString::fromLatin1(request)).hasMatch(),
                 request.constData());
        eve.answer(answer);
        // Nothing is expected to change, so there is nothing to poll for: after a fixed wait the
        // call must still be open and the log empty.
        if (state == CallState::kRequesting) {
            QTest::qWait(200);
            QCOMPARE(ann.state(), state);
            QVERIFY(ann.log.entries().isEmpty());
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(ann.state(), state, kWait);
        QVERIFY(ann.logHas(logged));
        if (state == CallState::kAccepted) {
            // The data connection goes to the callee's port + 1.
            QTRY_VERIFY_WITH_TIMEOUT(eve.data.hasPendingConnections(), kWait);
            // The media state goes up once the data connection is made; the hand-written callee
            // never sends anything on it.
            QTRY_COMPARE_WITH_TIMEOUT(ann.values.mediaState, MediaState::kCallUp, kWait);
        } else {
            // After a refusal or a busy signal it is Ann who closes the control connection, since
            // Eve leaves her end open.
            QTRY_COMPARE_WITH_TIMEOUT(eve.controlPeer->state(), QAbstractSocket::UnconnectedState, kWait);
        }
    }

    // The call request is written as UTF-8, whatever the names hold.
    void callRequestCarriesNamesAsUtf8()
    {
        RawCallee eve;
        Program ann(kName, QString::fromUtf8("Troms\xc3\xb8"));
        ann.calls.placeCall(kLoopback, eve.port(), 0);
        const QByteArray request = eve.takeRequest();
        // Only the start is compared, because the time at the end varies.
        QVERIFY2(request.startsWith("RQC;" + kNameBytes + ";Troms\xc3\xb8;"), request.constData());
    }

    void callRequestsFromOldPeersReadRight_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("location");
        QTest::newRow("utf-8") << "RQC;" + kNameBytes + ";Troms\xc3\xb8;9:05;" << kName
                               << QString::fromUtf8("Troms\xc3\xb8");
        QTest::newRow("latin-1") << QByteArray("RQC;Zo\xeb;K\xf6ln;9:05;") << QString::fromUtf8("Zo\xc3\xab")
                                 << QString::fromUtf8("K\xc3\xb6ln");
        // The literals are split before "ara" because a is a hex digit and would be drawn into the
        // escape before it. Before "rope" the request needs no split, as r is not one.
        QTest::newRow("code page") << QByteArray(
            "RQC;\x8a"
            "ara;\x80rope;9:05;")
                                   << QString::fromUtf8(
                                          "\xc5\xa0"
                                          "ara")
                                   << QString::fromUtf8(
                                          "\xe2\x82\xac"
                                          "rope");
    }
    void callRequestsFromOldPeersReadRight()
    {
        QFETCH(QByteArray, request);
        QFETCH(QString, name);
        QFETCH(QString, location);
        Program bob("Bob", "Bergen");
        auto peer = rawConnect(bob.port());
        QVERIFY(peer);
        peer->write(request);
        // Ringing means that the request was taken as a current one with four fields. Only then
        // does the incoming window hold a caller whose names can be compared.
        QTRY_VERIFY_WITH_TIMEOUT(bob.calls.ringing(), kWait);
        QCOMPARE(bob.windows.incomingWindow()->caller().name(), name);
        QCOMPARE(bob.windows.incomingWindow()->caller().location(), location);
        QVERIFY(bob.logStartsWith("Received Call from " + name + ", " + location + " 127.0.0.1, 9:05"));
    }

    // Two programs with names outside Latin-1: each reads the other's intact.
    void namesOutsideLatin1TravelBothWays()
    {
        const QString bobName = QString::fromUtf8("Bj\xc3\xb8rn \xe7\x8e\x8b");
        Program ann(kName, QString::fromUtf8("Troms\xc3\xb8"));
        // Split before the d, which is a hex digit and would otherwise be read as part of the
        // escape.
        Program bob(bobName, QString::fromUtf8("\xc5\x81\xc3\xb3"
                                               "d\xc5\xba"));
        ann.calls.placeCall(kLoopback, bob.port(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(bob.calls.ringing(), kWait);
        QCOMPARE(bob.windows.incomingWindow()->caller().name(), kName);
        QCOMPARE(bob.windows.incomingWindow()->caller().location(), ann.settings.Location);
        bob.calls.acceptIncoming();
        QTRY_COMPARE_WITH_TIMEOUT(ann.state(), CallState::kAccepted, kWait);
        // Bob's name and location come back in his acceptance, so this checks the way from callee
        // to caller, while his incoming window checks the other way. The comparison stops before
        // the time, which varies.
        QVERIFY(ann.logStartsWith("Call Accepted from " + bobName + ", " + bob.settings.Location + " 127.0.0.1, "));
        bob.calls.hangUp();
    }

    void calleeThatGoesAwayFailsTheCall()
    {
        RawCallee eve;
        Program ann("Ann", "Oslo");
        ann.calls.placeCall(kLoopback, eve.port(), 0);
        QVERIFY(!eve.takeRequest().isEmpty());
        // Eve has read the request but not answered it, so the connection breaks while the call is
        // still being requested. That is a failed call, not a declined one.
        eve.controlPeer->close();
        QTRY_COMPARE_WITH_TIMEOUT(ann.state(), CallState::kFailed, kWait);
        // The whole list is compared, so exactly these two status messages may have been sent, in
        // this order.
        QCOMPARE(ann.directory, (QStringList{"STS;2;", "STS;1;"}));
    }

    void acceptanceWithoutADataListenerIsReported()
    {
        RawCallee eve;
        // Closed before the call is placed, so that nobody listens on the port above the control
        // port when the acceptance sends Ann there.
        eve.data.close();
        Program ann("Ann", "Oslo");
        ann.calls.placeCall(kLoopback, eve.port(), 0);
        QVERIFY(!eve.takeRequest().isEmpty());
        eve.answer("RRS;YES;");
        QTRY_COMPARE_WITH_TIMEOUT(ann.messages, QStringList{"Data Connection to 127.0.0.1 Timed out."}, kWait);
        QCOMPARE(ann.values.mediaState, MediaState::kDown);
        // The control connection stays until someone hangs up.
        QVERIFY(ann.tcp.ippControl.isConnected());
    }

    void keyRequestFromEitherSideRaisesTheFlag()
    {
        RawCallee eve;
        Program ann("Ann", "Oslo");
        ann.calls.placeCall(kLoopback, eve.port(), 0);
        QVERIFY(!eve.takeRequest().isEmpty());
        // Cleared after the call is placed, so a flag found set later comes from the KEY message
        // and not from placing the call. Eve has not accepted yet, so a key request counts even
        // while the call is only being requested.
        ann.values.keyFrameRequest = false;
        eve.answer("KEY");
        QTRY_VERIFY_WITH_TIMEOUT(ann.values.keyFrameRequest, kWait);

        Program bob("Bob", "Bergen");
        auto peer = rawConnect(bob.port());
        bob.values.keyFrameRequest = false;
        // No call has been made to Bob here, and the request still counts. With a call up, one
        // from another connection does not, as remoteControlOnlyFromThePeerOfTheCall shows.
        peer->write("KEY");
        QTRY_VERIFY_WITH_TIMEOUT(bob.values.keyFrameRequest, kWait);
    }

    void remoteControlOnlyFromThePeerOfTheCall()
    {
        Program bob("Bob", "Bergen");
        // Bob answers YES by himself, so the test needs no step to accept the call.
        bob.settings.AutoAccept = true;
        QSignalSpy commands(&bob.calls, &CallSetup::remoteControl);
        auto stranger = rawConnect(bob.port());
        QVERIFY(stranger);
        stranger->write("RMC;AUD;ON;");
        QTest::qWait(100);
        QVERIFY(commands.isEmpty());

        // Once Bob has said YES on that connection, its commands count ...
        stranger->write("RQC;Cy;Cork;9:05;");
        // Waiting for the YES matters: a command sent before it would come from a connection that
        // is not yet the peer of the call.
        QCOMPARE(readSome(*stranger), QByteArray("RRS;YES;"));
        stranger->write("RMC;VID;OFF;<E>");
        QTRY_COMPARE_WITH_TIMEOUT(commands.size(), 1, kWait);
        // The signal carries the whole message, including the "<E>" after the last separator, not
        // just the fields.
        QCOMPARE(commands.first().first().value<ControlMessage>().text(), QStringLiteral("RMC;VID;OFF;<E>"));

        // ... but not those of a further connection, nor its key requests.
        auto second = rawConnect(bob.port());
        // Both connections must be known to Bob before the second one speaks; otherwise the
        // silence that follows could just mean that he had not accepted it yet.
        QTRY_COMPARE_WITH_TIMEOUT(bob.tcp.ipdControl.connectionIds().size(), 2, kWait);
        bob.values.keyFrameRequest = false;
        second->write("RMC;AUD;ON;");
        // The pause keeps the two writes apart. Read as one piece they would start with RMC, and
        // the key request would not be tested.
        QTest::qWait(50);
        second->write("KEY");
        QTest::qWait(100);
        QCOMPARE(commands.size(), 1);
        QVERIFY(!bob.values.keyFrameRequest);
    }

    void secondCallerWhileACallIsUpIsSentBusy()
    {
        Program ann("Ann", "Oslo");
        Program bob("Bob", "Bergen");
        bob.settings.AutoAccept = true;
        ann.calls.placeCall(kLoopback, bob.port(), 0);
        // Only once the media state is up is the first call complete, so the next request surely
        // meets a call in progress.
        QTRY_COMPARE_WITH_TIMEOUT(bob.values.mediaState, MediaState::kCallUp, kWait);
        auto second = rawConnect(bob.port());
        QVERIFY(second);
        // The request is complete and current, so the busy answer can only be due to the call that
        // is already up.
        second->write("RQC;Cy;Cork;9:05;");
        QCOMPARE(readSome(*second), QByteArray("BSY"));
        QVERIFY(bob.logHas("Sent busy to :Cy, Cork 127.0.0.1"));
        // The same notice and ring as for a version-1 caller.
        QCOMPARE(bob.windows.busyWindow()->caller().name(), QStringLiteral("Cy"));
        QCOMPARE(bob.windows.busyWindow()->caller().location(), QStringLiteral("Cork"));
        // One sound for Ann's call and one for Cy's.
        QCOMPARE(bob.sounds.played, (QStringList{"ringin.wav", "ringin.wav"}));
        QCOMPARE(bob.values.mediaState, MediaState::kCallUp);
    }

    // A connection that says nothing valid is not a call: callers are not
    // sent busy because of it, and it makes way for them.
    void silentPeersDoNotMakeTheProgramBusy_data()
    {
        QTest::addColumn<QByteArray>("said");
        QTest::newRow("silent") << QByteArray();
        QTest::newRow("half a request, slowly") << QByteArray("RQC;An");
        // The length is given because the data contains zero bytes, which would end a C string
        // early.
        QTest::newRow("junk") << QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11);
    }
    void silentPeersDoNotMakeTheProgramBusy()
    {
        QFETCH(QByteArray, said);
        Program ann("Ann", "Oslo");
        Program bob("Bob", "Bergen");
        bob.settings.AutoAccept = true;
        // Three real calls in a row, each while idle connections are held,
        // the first of them on connection 1.
        std::vector<std::unique_ptr<QTcpSocket>> idle;
        for (int call = 0; call < 3; ++call) {
            for (int i = 0; i < 3; ++i) {
                idle.push_back(rawConnect(bob.port()));
                QVERIFY(idle.back());
                idle.back()->write(said);
            }
            // Bob must hold idle connections before Ann calls, or the round would only test an
            // ordinary call.
            QTRY_VERIFY_WITH_TIMEOUT(bob.tcp.ipdControl.connectionIds().size() >= 3, kWait);
            ann.calls.placeCall(kLoopback, bob.port(), 0);
            QTRY_COMPARE_WITH_TIMEOUT(ann.values.mediaState, MediaState::kCallUp, kWait);
            QCOMPARE(ann.state(), CallState::kAccepted);
            QVERIFY(!bob.logStartsWith("Sent busy"));
            // The call is connection 1 now, and the idle ones do not touch it.
            QVERIFY(connectionOneIsFrom(bob, ann));
            ann.link.sendData(composeDataMessage("TXT", "hi"));
            QTRY_VERIFY_WITH_TIMEOUT(bob.received.contains("TXT00002hi"), kWait);
            ann.calls.hangUp();
            // Bob has to be down before the next round, or Ann's next call could meet the old one
            // and be sent busy.
            QTRY_COMPARE_WITH_TIMEOUT(bob.values.mediaState, MediaState::kDown, kWait);
            // Every round sends the same text, so without this the next round would find the
            // message of this one and pass at once.
            bob.received.clear();
        }
        // While others wait, they are closed after a few seconds.
        bob.clock.now += CallAnswering::kCrowdedIdleMs;
        bob.calls.closeIdleControlConnections();
        QTRY_VERIFY_WITH_TIMEOUT(bob.tcp.ipdControl.connectionIds().isEmpty(), kWait);
        for (const auto& socket : idle)
            QTRY_COMPARE_WITH_TIMEOUT(socket->state(), QAbstractSocket::UnconnectedState, kWait);
    }

    void aLoneSilentPeerIsDroppedAfterItsTime()
    {
        Program ann("Ann", "Oslo");
        Program bob("Bob", "Bergen");
        auto silent = rawConnect(bob.port());
        QVERIFY(silent);
        QTRY_COMPARE_WITH_TIMEOUT(bob.tcp.ipdControl.connectionIds(), QList<int>{1}, kWait);
        // One second short of the limit the connection must stay. The further second brings it
        // exactly to the limit, which is already enough to close it.
        bob.clock.now += CallAnswering::kIdleControlMs - 1000;
        bob.calls.closeIdleControlConnections();
        QTest::qWait(50);
        QCOMPARE(silent->state(), QAbstractSocket::ConnectedState);
        bob.clock.now += 1000;
        bob.calls.closeIdleControlConnections();
        QTRY_COMPARE_WITH_TIMEOUT(silent->state(), QAbstractSocket::UnconnectedState, kWait);
        ann.calls.placeCall(kLoopback, bob.port(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(bob.calls.ringing(), kWait);
        // A ringing call is not idle, however long it rings, and the caller
        // it rings for keeps the line: a later caller is sent busy.
        auto late = rawConnect(bob.port());
        QVERIFY(late);
        // Far beyond the idle limit, so the ringing connection is kept because of its state and
        // not because its time has not come.
        bob.clock.now += 10 * CallAnswering::kIdleControlMs;
        bob.calls.closeIdleControlConnections();
        QVERIFY(bob.tcp.ipdControl.isConnected(1));
        // The later caller connected before the clock was moved and may have waited long itself,
        // yet it still gets its busy signal rather than a silent close.
        late->write("RQC;Cy;Cork;9:05;");
        QCOMPARE(readSome(*late), QByteArray("BSY"));
        QVERIFY(bob.calls.ringing());
    }

    // However many connections are made, a bounded number stay open.
    void aFloodOfConnectionsIsBounded()
    {
        Program bob("Bob", "Bergen");
        std::vector<std::unique_ptr<QTcpSocket>> flood;
        // Three times as many as may wait. The connects are started without waiting for each in
        // turn, so they reach Bob close together instead of one by one.
        for (int i = 0; i < 3 * CallAnswering::kMaxWaiting; ++i) {
            flood.push_back(std::make_unique<QTcpSocket>());
            flood.back()->connectToHost(QHostAddress::LocalHost, bob.port());
        }
        // Each attempt must have ended, whether in a connection or not. Counting earlier would
        // only show that some were still on their way.
        QTRY_VERIFY_WITH_TIMEOUT(
            std::all_of(flood.begin(), flood.end(),
                        [](const auto& s) { return s->state() != QAbstractSocket::ConnectingState; }),
            kWait);
        QTest::qWait(200);
        QVERIFY(bob.tcp.ipdControl.connectionIds().size() <= CallAnswering::kMaxWaiting);
        auto caller = rawConnect(bob.port());
        QVERIFY(caller);
        // Keeping the number down must not shut out real callers: a request made after the flood
        // still rings.
        caller->write("RQC;Cy;Cork;9:05;");
        QTRY_VERIFY_WITH_TIMEOUT(bob.calls.ringing(), kWait);
    }

    // A peer that repeats requests adds a bounded number of lines, and
    // says how many it held back once the next minute begins.
    void requestsFromOneAddressAreLoggedAtABoundedRate_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QString>("line");
        QTest::newRow("old version") << QByteArray("RQC;Ann;Oslo;") << "Zorbi v1.0 User:Ann, Oslo 127.0.0.1";
        QTest::newRow("wrong fields") << QByteArray("RQC;Ann;Marie;Oslo;9:05;")
                                      << "Ignored call request with 5 fields instead of 4 from 127.0.0.1";
        QTest::newRow("busy") << QByteArray("RQC;Cy;Cork;9:05;") << "Sent busy to :Cy, Cork 127.0.0.1";
    }
    void requestsFromOneAddressAreLoggedAtABoundedRate()
    {
        QFETCH(QByteArray, request);
        QFETCH(QString, line);
        Program bob("Bob", "Bergen");
        const bool busy = line.startsWith("Sent busy");
        std::unique_ptr<QTcpSocket> call;
        // The busy answer needs a call to be busy with, so this row first makes one ring. The
        // socket is declared outside the block to keep that call alive during the flood.
        if (busy) {
            call = rawConnect(bob.port());
            call->write("RQC;Ann;Oslo;9:05;");
            QTRY_VERIFY_WITH_TIMEOUT(bob.calls.ringing(), kWait);
        }
        const auto lines = [&] { return bob.log.entries().filter(line).size(); };
        const auto flood = [&](int count) {
            for (int i = 0; i < count; ++i) {
                // Each request comes on a connection of its own, closed at the end of the turn.
                // The limit of one wrong request line per connection therefore does not come into
                // play, and only the limit per address is tested.
                auto peer = rawConnect(bob.port());
                QVERIFY(peer);
                peer->write(request);
                peer->flush();
                // Version-1 and busy callers get an answer to wait for. The request with five
                // fields gets none, so a short wait gives Bob time to read it before the socket
                // goes.
                if (busy || request.count(';') == 3)
                    QVERIFY(!readSome(*peer).isEmpty());
                else
                    QTest::qWait(20);
            }
        };
        // The ringing call's own line counts in the same window.
        const int earlier = busy ? 1 : 0;
        flood(20);
        // The gate counts lines per address whatever their kind. In the busy row the ringing call
        // has used one, so one fewer is left for the flood.
        QCOMPARE(lines(), RequestLogGate::kLinesPerWindow - earlier);
        // The rest is announced by a single line, not by one for each request held back.
        QCOMPARE(bob.log.entries().filter("come too often").size(), 1);
        // A new window opens only when the clock has moved; the next request then gets its own
        // line and brings the count of those left out.
        bob.clock.now += RequestLogGate::kWindowMs;
        flood(1);
        QCOMPARE(lines(), RequestLogGate::kLinesPerWindow - earlier + 1);
        // Of the 20 requests 5 were logged and 15 held back. In the busy row only 4 were logged,
        // so 16 were held back, which is 15 + 1.
        QVERIFY(bob.logHas(QString("%1 more requests from 127.0.0.1 were not logged").arg(15 + earlier)));
    }

    void peerGoneHalfWayLeavesTheProgramReady()
    {
        Program ann("Ann", "Oslo");
        Program bob("Bob", "Bergen");
        bob.settings.AutoAccept = true;
        {
            // Half a request, then gone.
            auto peer = rawConnect(bob.port());
            peer->write("RQC;An");
            peer->flush();
            // Gives Bob time to read the half request before the end of the block destroys the
            // socket and closes the connection.
            QTest::qWait(50);
        }
        QTRY_VERIFY_WITH_TIMEOUT(bob.tcp.ipdControl.connectionIds().isEmpty(), kWait);
        QVERIFY(!bob.calls.ringing());
        {
            // A whole request, the data connection, half a message, then gone.
            auto control = rawConnect(bob.port());
            control->write("RQC;Cy;Cork;9:05;");
            // The data connection is accepted only after the YES, so the answer must be read
            // before it is made.
            QCOMPARE(readSome(*control), QByteArray("RRS;YES;"));
            auto data = rawConnect(bob.tcp.ipdZorb.localPort());
            QTRY_COMPARE_WITH_TIMEOUT(bob.values.mediaState, MediaState::kCallUp, kWait);
            // Announces ten bytes and sends three, so Bob is left in the middle of a payload when
            // the connection ends.
            data->write("TXT00010hel");
            data->flush();
            QTest::qWait(50);
        }
        QTRY_COMPARE_WITH_TIMEOUT(bob.values.mediaState, MediaState::kDown, kWait);
        QVERIFY(bob.logHas("Disconnected from 127.0.0.1"));
        QTRY_VERIFY_WITH_TIMEOUT(bob.tcp.ipdControl.connectionIds().isEmpty(), kWait);

        ann.calls.placeCall(kLoopback, bob.port(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(ann.values.mediaState, MediaState::kCallUp, kWait);
        ann.link.sendData(composeDataMessage("TXT", "hi"));
        // The list must hold just this message. Had the rest of the broken one been kept, the
        // first seven bytes of the new frame would have been taken for its missing payload and
        // "hi" would have been lost.
        QTRY_COMPARE_WITH_TIMEOUT(bob.received, QList<QByteArray>{"TXT00002hi"}, kWait);
    }

    void dataConnectionWithoutAnAcceptedCallIsRefused()
    {
        Program bob("Bob", "Bergen");
        // The connect itself succeeds, because the port is open for calls to come. Bob refuses by
        // closing the connection afterwards.
        auto data = rawConnect(bob.tcp.ipdZorb.localPort());
        QVERIFY(data);
        QTRY_COMPARE_WITH_TIMEOUT(data->state(), QAbstractSocket::UnconnectedState, kWait);
        QCOMPARE(bob.values.mediaState, MediaState::kDown);
        // The refused connection must not show up as a call that came and went either, so both
        // lists stay empty.
        QVERIFY(bob.ups.isEmpty() && bob.downs.isEmpty());

        // Ringing but not yet accepted: still refused.
        auto control = rawConnect(bob.port());
        control->write("RQC;Cy;Cork;9:05;");
        // Bob must have seen the request first, or this would only repeat the case without any
        // call.
        QTRY_VERIFY_WITH_TIMEOUT(bob.calls.ringing(), kWait);
        auto early = rawConnect(bob.tcp.ipdZorb.localPort());
        QTRY_COMPARE_WITH_TIMEOUT(early->state(), QAbstractSocket::UnconnectedState, kWait);
        QCOMPARE(bob.values.mediaState, MediaState::kDown);
    }

    void sendsWithoutAConnectionSendNothing()
    {
        Program ann("Ann", "Oslo");
        QSignalSpy sent(&ann.link, &PeerLink::dataBytesSent);
        // Without a connection both sends return 0 bytes, and no dataBytesSent signal is given for
        // bytes that never left.
        QCOMPARE(ann.link.sendControl("KEY"), qint64(0));
        QCOMPARE(ann.link.sendData(composeDataMessage("TXT", "x")), qint64(0));
        QVERIFY(sent.isEmpty());
        QVERIFY(!ann.link.controlConnected());
    }

    void fileNoticeGoesOnTheControlConnection()
    {
        RawCallee eve;
        Program ann("Ann", "Oslo");
        FileTransfer transfer(ann.link);
        ann.calls.placeCall(kLoopback, eve.port(), 0);
        // The request has to be read first, or it would be mixed up with the notice on the same
        // connection.
        QVERIFY(!eve.takeRequest().isEmpty());
        transfer.offer("/home/ann/some dir/report.doc");
        // Only the file name goes out, without its folders, and the third field is sent empty.
        QCOMPARE(readSome(*eve.controlPeer), QByteArray("FST;report.doc;;"));
        QCOMPARE(transfer.window()->status(), QStringLiteral("Notifying Remote user of File transfer"));
        QCOMPARE(transfer.window()->transferred(), QStringLiteral("(0K/10004K)"));
        QVERIFY(transfer.window()->isVisible());
    }

    void fileOfferWithoutACallShowsTheWindowOnly()
    {
        Program ann("Ann", "Oslo");
        FileTransfer transfer(ann.link);
        QSignalSpy sentNothing(&ann.link, &PeerLink::dataBytesSent);
        // The chooser is replaced so that no dialog opens and waits for a user during the test.
        transfer.setFileChooser([] { return QString(); });
        transfer.start();
        QVERIFY(!transfer.window());  // a cancelled dialog changes nothing
        transfer.setFileChooser([] { return QStringLiteral("/tmp/plan.txt"); });
        // The window is shown with its usual status even though there is no connection for the
        // notice to go out on.
        transfer.start();
        QVERIFY(transfer.window()->isVisible());
        QCOMPARE(transfer.window()->status(), QStringLiteral("Notifying Remote user of File transfer"));
        // The name is what follows the last slash, for a path with a drive letter too.
        QCOMPARE(FileTransfer::noticeFor("C:/docs/plan.txt"), QStringLiteral("FST;plan.txt;;"));
        // The button is found by its object name, so renaming it gives a null pointer here. Cancel
        // hides the window, while the transfer still holds it.
        transfer.window()->findChild<QPushButton*>("cmdCancel")->click();
        QVERIFY(!transfer.window()->isVisible());
    }
};

// The programs open windows, so these tests need a full application object, unlike the message
// tests.
QTEST_MAIN(PeerWireTest)
#include "peer_wire_test.moc"
