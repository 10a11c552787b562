/*
 * Runs the line splitter, the numbered-connection daemon, the single outgoing port and the search
 * for listening ports, the networked parts over real local sockets. Bytes written by a raw
 * QTcpSocket peer reach a daemon or port, which cuts them at its end-of-line bytes and signals
 * pieces; a QSignalSpy records these for comparison. Socket work needs the event loop, so the
 * tests wait with QTRY macros or qWait wherever the other side has to act first. Checks made
 * without waiting right after a local call show that its effect is there on return.
 */
#include "peer/ListenPorts.h"
#include "platform/IpDaemon.h"
#include "platform/IpPort.h"
#include "platform/LineSplitter.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

using namespace zorbi;

using Piece = std::pair<QByteArray, bool>;
// QTest keeps table columns in type-erased storage, so both list types must be known to the
// meta-type system before addColumn and QFETCH can use them.
Q_DECLARE_METATYPE(QList<QByteArray>)
Q_DECLARE_METATYPE(QList<Piece>)

namespace {

// Blocks for at most five seconds and gives null on failure. Success only means that the TCP
// connection is up: the daemon may not have taken it yet, so callers wait for its connected signal
// before they use a number.
std::unique_ptr<QTcpSocket> connectRaw(quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, port);
    if (!socket->waitForConnected(5000))
        return nullptr;
    return socket;
}

// Turns recorded dataIn signals into (bytes, ended) pairs, where ended tells that a terminator
// closed the piece. textColumn is 1 for IpDaemon, whose signal starts with the connection number,
// and 0 for IpPort; the flag is in the column after the text.
QList<Piece> piecesOf(const QSignalSpy& spy, int textColumn)
{
    QList<Piece> pieces;
    for (const QList<QVariant>& call : spy)
        pieces.append({call.at(textColumn).toByteArray(), call.at(textColumn + 1).toBool()});
    return pieces;
}

// A base port P where P .. P + 11 are all free, so the search can run on a
// copy of the 2000..2011 layout without meeting other programs.
quint16 freePortBlock()
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        // The base is even and runs from 20000 to 49998, so even the last port tried, 50009, fits
        // in a quint16.
        const quint16 base = quint16(20000 + 2 * QRandomGenerator::global()->bounded(15000));
        // The probes stay open together until the attempt ends, which shows that all twelve ports
        // are free at once. Leaving the loop body closes them, so the caller can bind the ports
        // itself.
        std::vector<std::unique_ptr<QTcpServer>> probes;
        bool free = true;
        for (int i = 0; i < 12 && free; ++i) {
            probes.push_back(std::make_unique<QTcpServer>());
            free = probes.back()->listen(QHostAddress::AnyIPv4, quint16(base + i));
        }
        if (free)
            return base;
    }
    // Zero stands for no block found in 200 attempts; the caller checks for it.
    return 0;
}

}  // namespace

class IpComponentsTest : public QObject {
    Q_OBJECT
private slots:
    void splitterCutsAtEndOfLine_data();
    void splitterCutsAtEndOfLine();
    void splitterFedAgainFromItsHandler();
    void daemonNumbersConnectionsFromOne();
    void localCloseRaisesDisconnectedOnce();
    void renumberedConnectionKeepsItsStream();
    void daemonSplitsAcrossChunks();
    void portConnectsSendsAndSplits();
    void refusedConnectionReportsStatus();
    void sendIsAllOrNothingWithSlowPeer_data();
    void sendIsAllOrNothingWithSlowPeer();
    void sendOnClosedConnectionAcceptsNothing();
    void portInUseHasItsOwnNumber();
    void portSearch_data();
    void portSearch();
    void ownAddressIsDottedOrAnError();
};

// Each row feeds its chunks in order to one splitter. The bool of an expected piece is true when a
// terminator ended it and false when it was handed on without one.
void IpComponentsTest::splitterCutsAtEndOfLine_data()
{
    QTest::addColumn<QByteArray>("eol");
    QTest::addColumn<int>("maxLine");
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QList<Piece>>("expected");

    QTest::newRow("message in two arrivals") << QByteArray("<E>") << 32767 << QList<QByteArray>{"TXT000", "05hello<E>"}
                                             << QList<Piece>{{"TXT00005hello", true}};
    // "a<E" delivers nothing yet. The next arrival completes "a", then gives "b", and the second
    // of two adjacent terminators gives an empty piece that still counts as ended.
    QTest::newRow("terminator split across arrivals")
        << QByteArray("<E>") << 32767 << QList<QByteArray>{"a<E", ">b<E><E>"}
        << QList<Piece>{{"a", true}, {"b", true}, {"", true}};
    QTest::newRow("terminator one byte at a time")
        << QByteArray("<E>") << 32767 << QList<QByteArray>{"x<", "E", ">"} << QList<Piece>{{"x", true}};
    QTest::newRow("tail waits for its terminator")
        << QByteArray("<E>") << 32767 << QList<QByteArray>{"x<E>y<"} << QList<Piece>{{"x", true}};
    // The stream is "a<<EE>", which nowhere contains "<E>", so nothing comes out. A splitter that
    // dropped its partial match wrongly would see a terminator here.
    QTest::newRow("false start of a terminator")
        << QByteArray("<E>") << 32767 << QList<QByteArray>{"a<", "<E", "E>"} << QList<Piece>{};
    QTest::newRow("no end-of-line: each arrival whole")
        << QByteArray() << 32767 << QList<QByteArray>{"RQC;Ann;", "Oslo;"}
        << QList<Piece>{{"RQC;Ann;", false}, {"Oslo;", false}};
    // With a limit of 8, the twelve bytes "0123456789<E" are too long to hold. The ten bytes
    // before the possible terminator go out as not ended, "<E" is kept, and the later ">"
    // completes it, which leaves an empty ended piece.
    QTest::newRow("long piece handed on, terminator start kept")
        << QByteArray("<E>") << 8 << QList<QByteArray>{"0123456789<E", ">"}
        << QList<Piece>{{"0123456789", false}, {"", true}};
    QTest::newRow("directory terminator")
        << QByteArray("<ET>") << 32767 << QList<QByteArray>{"USR;a;<E", "T>USR;b;<ET>"}
        << QList<Piece>{{"USR;a;", true}, {"USR;b;", true}};
}

void IpComponentsTest::splitterCutsAtEndOfLine()
{
    QFETCH(QByteArray, eol);
    QFETCH(int, maxLine);
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<Piece>, expected);
    LineSplitter splitter;
    splitter.setEol(eol);
    splitter.setMaxLineLength(maxLine);
    QList<Piece> pieces;
    // All chunks of a row go to the same splitter, since the tail kept from one feed has to join
    // the start of the next.
    for (const QByteArray& chunk : chunks)
        splitter.feed(chunk, [&](const QByteArray& piece, bool ended) {
            pieces.append({piece, ended});
            return true;
        });
    QCOMPARE(pieces, expected);
}

// A handler that lets events run (a call waiting for its data connection)
// can see more data arrive on the same connection: every piece is still
// delivered once, in arrival order.
void IpComponentsTest::splitterFedAgainFromItsHandler()
{
    LineSplitter splitter;
    splitter.setEol("<E>");
    QList<QByteArray> pieces;
    bool nested = false;
    // The handler passes itself to the nested feed, so it needs a named std::function that it can
    // capture by reference.
    std::function<bool(const QByteArray&, bool)> handler = [&](const QByteArray& piece, bool) {
        pieces.append(piece);
        // Without this flag every delivered piece would feed more data and the recursion would not
        // end.
        if (!nested) {
            nested = true;
            // This arrives while "a" is being handled and "b" still waits in the outer feed. The
            // new pieces must queue behind it, giving a, b, c, d and not a, c, d, b.
            splitter.feed("c<E>d<E>", handler);
        }
        return true;
    };
    splitter.feed("a<E>b<E>", handler);
    QCOMPARE(pieces, (QList<QByteArray>{"a", "b", "c", "d"}));
    // A feed after the nested one must work as usual: one more piece, five in all, with nothing
    // delivered twice.
    splitter.feed("e<E>", handler);
    QCOMPARE(pieces.size(), 5);
}

// Numbers start at 1, and a number freed by either side is given out again before a new, higher
// one is used.
void IpComponentsTest::daemonNumbersConnectionsFromOne()
{
    IpDaemon daemon;
    // Port 0 lets the system choose a free port, which localPort() then reports.
    QVERIFY(daemon.listen(0));
    QSignalSpy connected(&daemon, &IpDaemon::connected);
    QSignalSpy disconnected(&daemon, &IpDaemon::disconnected);

    std::vector<std::unique_ptr<QTcpSocket>> peers;
    // Each peer is accepted before the next one connects, so peers[i] is known to be connection i
    // + 1.
    for (int i = 0; i < 3; ++i) {
        peers.push_back(connectRaw(daemon.localPort()));
        QVERIFY(peers.back());
        QTRY_COMPARE(connected.size(), i + 1);
        QCOMPARE(connected.last().at(0).toInt(), i + 1);
    }
    QCOMPARE(daemon.connectionIds(), (QList<int>{1, 2, 3}));
    QCOMPARE(daemon.remoteHost(1), QStringLiteral("127.0.0.1"));
    // The daemon's remote port is the peer's local port, which ties number 2 to peers[1].
    QCOMPARE(daemon.remotePort(2), peers[1]->localPort());
    QCOMPARE(daemon.localAddress(3), QStringLiteral("127.0.0.1"));

    // The peer of connection 1 goes: the next connection is 1 again.
    peers[0]->disconnectFromHost();
    QTRY_COMPARE(disconnected.size(), 1);
    QCOMPARE(disconnected.last().at(0).toInt(), 1);
    QVERIFY(!daemon.isConnected(1));
    peers.push_back(connectRaw(daemon.localPort()));
    QTRY_COMPARE(connected.size(), 4);
    QCOMPARE(connected.last().at(0).toInt(), 1);

    // A local close frees the number too.
    daemon.closeConnection(2);
    // No waiting here: closeConnection raises disconnected before it returns, while the peer's own
    // close above is noticed only once events run.
    QCOMPARE(disconnected.size(), 2);
    peers.push_back(connectRaw(daemon.localPort()));
    QTRY_COMPARE(connected.size(), 5);
    QCOMPARE(connected.last().at(0).toInt(), 2);
    QCOMPARE(daemon.connectionIds(), (QList<int>{1, 2, 3}));
}

// A connection given another number goes on as before under it: data, even
// in the middle of a line, the peer's address, sends and its going down.
void IpComponentsTest::renumberedConnectionKeepsItsStream()
{
    IpDaemon daemon;
    QVERIFY(daemon.listen(0));
    // The terminator is set inside the connected handler, so it is in place before the first data
    // of that connection is split.
    connect(&daemon, &IpDaemon::connected, this, [&](int id) { daemon.setEol(id, "<E>"); });
    QSignalSpy connected(&daemon, &IpDaemon::connected);
    QSignalSpy data(&daemon, &IpDaemon::dataIn);
    QSignalSpy disconnected(&daemon, &IpDaemon::disconnected);
    auto first = connectRaw(daemon.localPort());
    auto second = connectRaw(daemon.localPort());
    QTRY_COMPARE(connected.size(), 2);
    second->write("half");
    QTRY_COMPARE(daemon.bytesUnsent(2), 0);
    // Gives "half" time to reach the daemon, so that an unfinished line is being held when the
    // number changes.
    QTest::qWait(50);

    QVERIFY(!daemon.renumber(2, 1));  // taken
    QVERIFY(!daemon.renumber(3, 4));  // no such connection
    // Frees number 1 for the renumbering and counts as the first of the two disconnected events
    // expected at the end.
    daemon.closeConnection(1);
    QVERIFY(daemon.renumber(2, 1));
    QCOMPARE(daemon.connectionIds(), QList<int>{1});
    QCOMPARE(daemon.remotePort(1), second->localPort());
    second->write(" a line<E>");
    QTRY_COMPARE(data.size(), 1);
    QCOMPARE(data.at(0).at(0).toInt(), 1);
    // "half" came in under number 2 and " a line" under number 1; one joined piece shows that the
    // held tail moved with the connection.
    QCOMPARE(piecesOf(data, 1), (QList<Piece>{{"half a line", true}}));
    QCOMPARE(daemon.send(1, "back"), qint64(4));
    QVERIFY(second->waitForReadyRead(5000));
    QCOMPARE(second->readAll(), QByteArray("back"));
    second->disconnectFromHost();
    QTRY_COMPARE(disconnected.size(), 2);
    QCOMPARE(disconnected.last().at(0).toInt(), 1);
    QVERIFY(daemon.connectionIds().isEmpty());
}

void IpComponentsTest::localCloseRaisesDisconnectedOnce()
{
    IpDaemon daemon;
    QVERIFY(daemon.listen(0));
    IpPort port;
    QSignalSpy up(&port, &IpPort::connected);
    QSignalSpy accepted(&daemon, &IpDaemon::connected);
    port.connectTo("127.0.0.1", daemon.localPort());
    QTRY_COMPARE(up.size(), 1);
    QTRY_COMPARE(accepted.size(), 1);

    // Inside the handler the connection is already down and its peer known.
    QString seenHost;
    // Starts as true so that the check below fails if the handler never ran.
    bool seenConnected = true;
    int daemonEvents = 0;
    connect(&daemon, &IpDaemon::disconnected, this, [&](int id) {
        ++daemonEvents;
        seenHost = daemon.remoteHost(id);
        seenConnected = daemon.isConnected(id);
    });
    QSignalSpy portDown(&port, &IpPort::disconnected);
    daemon.closeConnection(1);
    // The event comes during closeConnection itself, so it is counted without running the event
    // loop.
    QCOMPARE(daemonEvents, 1);
    QCOMPARE(seenHost, QStringLiteral("127.0.0.1"));
    QVERIFY(!seenConnected);
    QTRY_COMPARE(portDown.size(), 1);  // the peer saw it close

    // Closing again is an error, not a second event.
    daemon.closeConnection(1);
    QCOMPARE(daemonEvents, 1);
    QCOMPARE(daemon.lastError().number, IpErrorNumber::kNoSuchConnection);
    port.close();
    // Leaves time for a stray second event to show up; closing a port whose peer has already gone
    // must add none.
    QTest::qWait(50);
    QCOMPARE(portDown.size(), 1);
}

// The payload is five bytes: 0x00, 0xff, "<", 0x01 and "E". Its length is given explicitly because
// of the zero byte, and the literal is split so that "E" is not read as part of the hex escape.
void IpComponentsTest::daemonSplitsAcrossChunks()
{
    IpDaemon daemon;
    QVERIFY(daemon.listen(0));
    connect(&daemon, &IpDaemon::connected, this, [&](int id) { daemon.setEol(id, "<E>"); });
    QSignalSpy data(&daemon, &IpDaemon::dataIn);
    auto peer = connectRaw(daemon.localPort());
    QVERIFY(peer);

    // Binary payload bytes travel unchanged; the terminator is cut across writes.
    const QByteArray payload(
        "\x00\xff<\x01"
        "E",
        5);
    // The terminator is cut between the second and third write. "KEN" after it has no terminator
    // of its own, so it stays held and only one piece is expected.
    for (const QByteArray& part : {QByteArray("TXT000"), QByteArray("05") + payload + "<", QByteArray("E>KEN")}) {
        peer->write(part);
        QVERIFY(peer->waitForBytesWritten(5000));
        // Lets the daemon read each part by itself; written back to back they could arrive as one
        // chunk and the cut would go untested.
        QTest::qWait(20);
    }
    QTRY_COMPARE(data.size(), 1);
    QCOMPARE(data.at(0).at(0).toInt(), 1);
    QCOMPARE(piecesOf(data, 1), (QList<Piece>{{"TXT00005" + payload, true}}));
}

void IpComponentsTest::portConnectsSendsAndSplits()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    IpPort port;
    port.setEol("<ET>");
    QSignalSpy up(&port, &IpPort::connected);
    QSignalSpy data(&port, &IpPort::dataIn);
    port.connectTo("localhost", server.serverPort());
    QTRY_VERIFY(server.hasPendingConnections());
    // The server is the parent of this socket. The pointer is declared after the server and so is
    // destroyed first, which keeps the socket from being deleted twice.
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
    QTRY_COMPARE(up.size(), 1);
    // The first argument of connected is a status, and 0 means success.
    QCOMPARE(up.at(0).at(0).toInt(), 0);
    QVERIFY(port.isConnected());
    QCOMPARE(port.remoteHost(), QStringLiteral("127.0.0.1"));  // resolved, dotted
    QCOMPARE(port.remotePort(), server.serverPort());

    // The count covers the terminator given by the caller, 3 + 4 bytes; send adds none of its own.
    QCOMPARE(port.send("INT<ET>"), qint64(7));
    QTRY_COMPARE(peer->bytesAvailable(), qint64(7));
    QCOMPARE(peer->readAll(), QByteArray("INT<ET>"));

    peer->write("USR;a;<E");
    peer->flush();
    QTest::qWait(20);
    peer->write("T>");
    QTRY_COMPARE(data.size(), 1);
    QCOMPARE(piecesOf(data, 0), (QList<Piece>{{"USR;a;", true}}));

    QSignalSpy down(&port, &IpPort::disconnected);
    peer->disconnectFromHost();
    QTRY_COMPARE(down.size(), 1);
    QVERIFY(!port.isConnected());
    QCOMPARE(port.remoteHost(), QStringLiteral("127.0.0.1"));  // still known afterwards
}

void IpComponentsTest::refusedConnectionReportsStatus()
{
    // The probe takes a port and gives it up at the end of its scope, which leaves a port number
    // where nothing listens.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    IpPort port;
    QSignalSpy up(&port, &IpPort::connected);
    QSignalSpy down(&port, &IpPort::disconnected);
    port.connectTo("127.0.0.1", closedPort);
    QVERIFY(port.isConnecting());
    // A failed attempt is reported through connected too, with a non-zero status, so a handler
    // must look at the status before it treats the port as up.
    QTRY_COMPARE(up.size(), 1);
    // Qt's ConnectionRefusedError is 0, so the number expected here is the base itself.
    QCOMPARE(up.at(0).at(0).toInt(), IpErrorNumber::kSocketErrorBase + QAbstractSocket::ConnectionRefusedError);
    QVERIFY(!up.at(0).at(1).toString().isEmpty());
    QCOMPARE(port.lastError().number, up.at(0).at(0).toInt());
    QVERIFY(!port.isConnected() && !port.isConnecting());
    // A connection that never came up raises no disconnected.
    QCOMPARE(down.size(), 0);
}

void IpComponentsTest::sendIsAllOrNothingWithSlowPeer_data()
{
    QTest::addColumn<bool>("daemonSide");
    QTest::newRow("IpPort") << false;
    QTest::newRow("IpDaemon") << true;
}

// A message is either queued whole or refused whole with kWouldBlock, and the unsent bytes never
// pass the limit. The same steps run for IpPort and IpDaemon through the three function objects.
void IpComponentsTest::sendIsAllOrNothingWithSlowPeer()
{
    QFETCH(bool, daemonSide);
    // 262144 bytes hold four whole messages of 60000; a fifth would make 300000 and has to be
    // refused.
    constexpr qint64 kLimit = 256 * 1024;
    QTcpServer server;
    IpPort port;
    IpDaemon daemon;
    std::unique_ptr<QTcpSocket> peer;
    std::function<qint64(QByteArrayView)> send;
    std::function<qint64()> unsent;
    std::function<IpError()> lastError;
    if (daemonSide) {
        daemon.setSendQueueLimit(kLimit);
        QVERIFY(daemon.listen(0));
        QSignalSpy in(&daemon, &IpDaemon::connected);
        peer = connectRaw(daemon.localPort());
        QVERIFY(peer);
        // Connection 1 exists for the daemon only after this signal, and the sends below use that
        // number.
        QTRY_COMPARE(in.size(), 1);
        send = [&](QByteArrayView data) { return daemon.send(1, data); };
        unsent = [&] { return daemon.bytesUnsent(1); };
        lastError = [&] { return daemon.lastError(); };
    } else {
        QVERIFY(server.listen(QHostAddress::LocalHost));
        port.setSendQueueLimit(kLimit);
        QSignalSpy up(&port, &IpPort::connected);
        port.connectTo("127.0.0.1", server.serverPort());
        QVERIFY(server.waitForNewConnection(5000));
        peer.reset(server.nextPendingConnection());
        QTRY_COMPARE(up.size(), 1);
        send = [&](QByteArrayView data) { return port.send(data); };
        unsent = [&] { return port.bytesUnsent(); };
        lastError = [&] { return port.lastError(); };
    }
    peer->setReadBufferSize(1);  // the peer hardly reads: the kernel buffers fill

    QByteArray sent;
    QByteArray message(60000, Qt::Uninitialized);
    int refusals = 0;
    for (int i = 0; i < 2000 && refusals < 20; ++i) {
        // The letters shift by one with each message: message 0 starts with "a", message 1 with
        // "b". A lost, repeated or swapped message therefore shows up in the final comparison.
        for (qsizetype j = 0; j < message.size(); ++j)
            message[j] = char('a' + (i + j) % 26);
        const qint64 accepted = send(message);
        QVERIFY(accepted == 0 || accepted == message.size());
        if (accepted == 0) {
            ++refusals;
            QCOMPARE(lastError().number, IpErrorNumber::kWouldBlock);
        } else {
            sent += message;
        }
        QVERIFY(unsent() <= kLimit);
        // Lets the socket pass queued bytes on to the kernel, so that the refusals come from a
        // peer that does not read and not from an idle event loop.
        QCoreApplication::processEvents();
    }
    QCOMPARE(refusals, 20);  // the queue filled and stayed bounded

    // Once the peer reads, exactly the accepted messages arrive, in order.
    peer->setReadBufferSize(0);
    QByteArray received;
    // The lambda runs again at each try and adds what has arrived since. It stops at "at least"
    // the expected size, and the exact comparison after it catches surplus bytes.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            received += peer->readAll();
            return received.size() >= sent.size();
        }(),
        20000);
    QCOMPARE(received.size(), sent.size());
    QVERIFY(received == sent);
    // The queue has drained, so a whole message is accepted again after the refusals.
    QCOMPARE(send(message), message.size());
}

// Sending to a connection that never existed gives kNotConnected on both classes, whereas closing
// one on the daemon gives kNoSuchConnection.
void IpComponentsTest::sendOnClosedConnectionAcceptsNothing()
{
    IpPort port;
    QCOMPARE(port.send("BSY"), qint64(0));
    QCOMPARE(port.lastError().number, IpErrorNumber::kNotConnected);
    IpDaemon daemon;
    QCOMPARE(daemon.send(1, "BSY"), qint64(0));
    QCOMPARE(daemon.lastError().number, IpErrorNumber::kNotConnected);
    QVERIFY(!daemon.isConnected(1));
}

void IpComponentsTest::portInUseHasItsOwnNumber()
{
    IpDaemon first;
    QVERIFY(first.listen(0));
    IpDaemon second;
    QVERIFY(!second.listen(first.localPort()));
    QCOMPARE(second.lastError().number, IpErrorNumber::kPortInUse);
    QVERIFY(!second.lastError().description.isEmpty());
    // Clears the recorded failure so that isSet() can be checked for going back to false.
    second.clearError();
    QVERIFY(!second.lastError().isSet());

    const quint16 port = first.localPort();
    first.stopListening();
    // The daemon that failed before can listen once the port is given up, with no new object
    // needed.
    QVERIFY(second.listen(port));
    QCOMPARE(second.localPort(), port);
}

// Control ports sit at even offsets, each with its data port one above. A pair with either port
// taken is passed over, except the last, where a free control port is kept without its data port.
void IpComponentsTest::portSearch_data()
{
    QTest::addColumn<QList<int>>("taken");     // offsets from the first port
    QTest::addColumn<int>("expectedControl");  // offset, -1 when none
    QTest::addColumn<bool>("dataListening");

    QTest::newRow("all free") << QList<int>{} << 0 << true;
    QTest::newRow("first control port taken") << QList<int>{0} << 2 << true;
    QTest::newRow("first data port taken") << QList<int>{1} << 2 << true;
    // Offset 0 rules out the pair 0/1, offset 2 the pair 2/3 and offset 5 the pair 4/5, so the
    // search ends at 6.
    QTest::newRow("several taken") << QList<int>{0, 2, 5} << 6 << true;
    QTest::newRow("all control ports taken") << QList<int>{0, 2, 4, 6, 8, 10} << -1 << false;
    // Control offset 10 is free but 11 is not, and no later pair is left to try: control listens
    // and data does not.
    QTest::newRow("last data port taken") << QList<int>{0, 2, 4, 6, 8, 11} << 10 << false;
}

void IpComponentsTest::portSearch()
{
    QFETCH(QList<int>, taken);
    QFETCH(int, expectedControl);
    QFETCH(bool, dataListening);
    // Pins the real range here, since the search itself runs on a moved copy of it.
    QCOMPARE(kFirstControlPort, quint16(2000));
    QCOMPARE(kLastControlPort, quint16(2010));

    // The same layout as 2000..2011, moved to a block nobody else uses.
    const quint16 base = freePortBlock();
    QVERIFY(base != 0);
    // These servers stay open until the test ends and so hold the taken ports during the search.
    std::vector<std::unique_ptr<QTcpServer>> others;
    for (const int offset : taken) {
        others.push_back(std::make_unique<QTcpServer>());
        QVERIFY(others.back()->listen(QHostAddress::AnyIPv4, quint16(base + offset)));
    }

    IpDaemon control;
    IpDaemon data;
    // The last argument is the last control port; its data port, base + 11, is still inside the
    // block.
    const ListenResult result = startListening(control, data, base, quint16(base + 10));
    if (expectedControl < 0) {
        QVERIFY(!result.controlListening && !control.isListening() && !data.isListening());
        QCOMPARE(result.controlError.number, IpErrorNumber::kPortInUse);
        QCOMPARE(result.controlFailureMessage(),
                 "Failed to start Listen Daemon 1: " + QString::number(IpErrorNumber::kPortInUse) + " "
                     + result.controlError.description);
        QVERIFY(result.dataFailureMessage().isEmpty());
        return;
    }
    QVERIFY(result.controlListening);
    QCOMPARE(control.localPort(), quint16(base + expectedControl));
    QCOMPARE(result.controlPort, control.localPort());
    // The data port is filled in even when listening on it failed.
    QCOMPARE(result.dataPort, quint16(result.controlPort + 1));
    QCOMPARE(result.dataListening, dataListening);
    QVERIFY(result.controlFailureMessage().isEmpty());
    if (dataListening) {
        QCOMPARE(data.localPort(), result.dataPort);
        QCOMPARE(result.summary(), QStringLiteral("zorbi21: listening on control port %1, data port %2")
                                       .arg(result.controlPort)
                                       .arg(result.dataPort));
    } else {
        QVERIFY(result.dataFailureMessage().startsWith(
            "Failed to start Listen Daemon 2: " + QString::number(IpErrorNumber::kPortInUse) + " "));
    }
}

// A machine may be unable to look up its own address, so both outcomes pass, but a failure must
// come with an empty address and an address without a failure message.
void IpComponentsTest::ownAddressIsDottedOrAnError()
{
    const OwnAddress own = lookUpOwnAddress();
    if (own.error.isSet()) {
        QVERIFY(own.address.isEmpty());
        QVERIFY(own.failureMessage().startsWith("Could not look myself up "));
        return;
    }
    QHostAddress parsed;
    QVERIFY(parsed.setAddress(own.address));
    QCOMPARE(parsed.protocol(), QAbstractSocket::IPv4Protocol);
    QVERIFY(own.failureMessage().isEmpty());
}

// Needs no display, but still creates the application object whose event loop the sockets depend
// on.
QTEST_GUILESS_MAIN(IpComponentsTest)
#include "ip_components_test.moc"
