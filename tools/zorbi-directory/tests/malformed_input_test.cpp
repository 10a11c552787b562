// Hostile and broken clients: random bytes, an endless message, a stream cut
// at every byte, a client that never reads. The server keeps serving others,
// answers only in well-formed messages and holds no more than its limits.
#include "MessageFields.h"
#include "MessageFramer.h"
#include "support/ByteService.h"
#include "support/ServerThread.h"
#include "support/TestClient.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>
#include <map>
#include <memory>

using namespace zorbi::directory;

namespace {

// Neither login carries its own "<ET>": a test appends it when the bytes go through a framer or a
// socket, and conversationReplies hands Bob's straight to the service without one.
const QByteArray kAnnLogin = loginMessage("Ann", "ann@example.org", "Paris", "hi", true, 2000, true, false);
const QByteArray kBobLogin = loginMessage("Bob", "bob@example.org", "Rome", "", true, 2002, true, true);

// Every message a client can receive: a known tag, no control characters, a
// list whose header is two four-digit counts and whose records have nine fields.
bool wellFormedReply(const QByteArray& bytes, QString& why)
{
    // No reply at all is legal, since some messages get no answer. Anything else must end in
    // "<ET>", and that check is what lets the loop below rely on indexOf finding a terminator on
    // each pass.
    if (bytes.isEmpty())
        return true;
    if (!bytes.endsWith("<ET>")) {
        why = "reply not ended by <ET>";
        return false;
    }
    // Static, so the pattern is compiled once although the random test calls this function for
    // thousands of messages.
    static const QRegularExpression listHeader(QStringLiteral("^LS1;\\d{4};\\d{4};"));
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype end = bytes.indexOf("<ET>", start);
        const QByteArray message = bytes.mid(start, end - start);
        start = end + 4;
        // cleanText turns control characters into blanks, so text that comes back changed held at
        // least one.
        if (cleanText(message.toStdString()) != message.toStdString()) {
            why = "control character in " + message;
            return false;
        }
        // Four characters are taken so that the ";" is part of the comparison and a longer word
        // such as "INTRO;" does not pass as "INT;".
        const QByteArray tag = message.left(4);
        const qsizetype separators = message.count(';');
        bool ok = tag == "INT;" || tag == "VCL;" || tag == "BSY;";
        if (tag == "GER;")
            ok = separators == 6;
        // The tag and the two counts end in three ";" and each record adds nine. A list of two
        // users has 21 separators: (21 - 3) / 9 = 2 records, remainder 0. A stray ";" inside a
        // field would break the remainder. No list may carry more than 200 records.
        if (tag == "LS1;")
            ok = listHeader.match(QString::fromLatin1(message)).hasMatch() && (separators - 3) % 9 == 0
                 && (separators - 3) / 9 <= 200;
        if (!ok) {
            why = "malformed " + message;
            return false;
        }
    }
    return true;
}

// One connection's bytes through a framer into the service, as the server
// does; returns everything the service answered.
QByteArray converse(ByteService& service, ConnectionId id, const QByteArrayList& chunks)
{
    // The framer lives as long as the whole conversation, so a message begun in one chunk is
    // completed by the next. It is drained after each append, as one arrival may complete several
    // messages or none.
    MessageFramer framer(kMaxMessageBytes);
    QByteArray replies;
    for (const QByteArray& chunk : chunks) {
        framer.append(chunk.toStdString());
        while (auto message = framer.next())
            replies += service.handle(id, QByteArray::fromStdString(*message)).bytes;
    }
    return replies;
}

// Mixes ordinary requests with awkward ones: a half terminator inside a look-up, line breaks
// around LS1, an empty message and a second login on the same connection. It is built from
// kAnnLogin during static initialization, so it must stay below that definition.
const QByteArray kConversation = "INT<ET>" + kAnnLogin + "<ET>LS1<ET>GEM;bob@example.org;<ET>STS;2;<ET>LS1<ET>"
                                 + "GEM;x<E;<ET>\r\nLS1\r\n<ET><ET>STS;1;<ET>" + kAnnLogin + "<ET>LS1<ET>";

// Builds a fresh service for each call, so that runs with different cuts start from the same state
// and their replies can be compared byte for byte. Bob is logged in on connection 2 first and his
// reply is dropped; only connection 1's answers are returned.
QByteArray conversationReplies(const QByteArrayList& chunks)
{
    DirectoryConfig config;
    config.peers = {{"10.0.0.5", 2010, "Main"}};
    ByteService service(config);
    service.open(1, "10.0.0.2");
    service.open(2, "10.0.0.3");
    service.handle(2, kBobLogin);
    return converse(service, 1, chunks);
}

// About one pick in three is a random byte, the others are protocol fragments, so that many
// streams get past the framing and reach the message handlers. "<E" and "T>" can also meet to form
// a terminator. The last piece may overshoot the length by up to three bytes.
QByteArray randomStream(QRandomGenerator& random, int length)
{
    static const QByteArrayList tokens{"<ET>", ";",  "LGN;", "LS1", "GEM;", "STS;", "INT", "YES;",
                                       "2;",   "1;", "<E",   "T>",  "@",    "a",    "\r\n"};
    QByteArray out;
    while (out.size() < length) {
        if (random.bounded(3) == 0)
            out.append(static_cast<char>(random.bounded(256)));
        else
            out.append(tokens[random.bounded(tokens.size())]);
    }
    return out;
}

}  // namespace

// The tests work at two levels. Those on ByteService feed bytes through a framer with no network,
// which makes thousands of rounds and cuts cheap; the others start a ServerThread and use real
// sockets, where arrival sizes, buffering and disconnects matter. The socket tests check the
// server's own counters and log as well as what clients receive.
class MalformedInputTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServerThread> server;

    void startServer()
    {
        server = std::make_unique<ServerThread>(DirectoryConfig{});
        QVERIFY(server->listening());
    }

    qsizetype logCount(const char* text) const { return static_cast<qsizetype>(server->logCount(text)); }

    // A well-behaved client still gets exact answers.
    void checkServesAGoodClient()
    {
        TestClient good(server->port());
        good.send("INT<ET>" + kAnnLogin + "<ET>");
        QVERIFY(good.waitForMessages(2));
        QCOMPARE(good.messages()[0], QByteArray("INT;Welcome to the Zorbi User Directory;"));
        QCOMPARE(good.request("GEM;ann@example.org;"), QByteArray("GER;ann@example.org;Ann;Paris;127.0.0.1;2000;"));
    }

private slots:
    // Runs after each test function, failed ones included, so no server, log or user carries over.
    // In the tests that never start a server the pointer is null and reset does nothing.
    void cleanup() { server.reset(); }

    void randomStreamsGetOnlyWellFormedReplies()
    {
        // The fixed seed gives the same streams on each run, so a failure can be repeated.
        QRandomGenerator random(20261221);
        DirectoryConfig config;
        // Three places for five connections, so logins also run into the user limit.
        config.maxUsers = 3;
        config.peers = {{"10.0.0.5", 2010, "Main"}};
        ByteService service(config);
        constexpr ConnectionId kConnections = 5;
        std::map<ConnectionId, MessageFramer> framers;
        // Closes before opening, which on the first pass means closing an id that was never
        // opened. The framer is replaced too, otherwise half a message from the old connection
        // would be joined to the first bytes of the new one.
        auto reopen = [&](ConnectionId id) {
            service.close(id);
            service.open(id, "10.0.0." + QByteArray::number(id));
            framers.insert_or_assign(id, MessageFramer(kMaxMessageBytes));
        };
        for (ConnectionId id = 1; id <= kConnections; ++id)
            reopen(id);

        for (int round = 0; round < 5000; ++round) {
            const ConnectionId id = 1 + random.bounded(static_cast<int>(kConnections));
            // One round in fifty drops the connection wherever it stands, possibly in the middle
            // of a message or while logged in.
            if (random.bounded(50) == 0) {
                reopen(id);
                continue;
            }
            MessageFramer& framer = framers.at(id);
            framer.append(randomStream(random, 1 + random.bounded(300)).toStdString());
            while (auto message = framer.next()) {
                const ByteReply reply = service.handle(id, QByteArray::fromStdString(*message));
                QString why;
                QVERIFY2(wellFormedReply(reply.bytes, why), qPrintable(why));
                // Whatever bytes the client sent, the event text must stay on one line.
                QVERIFY(!reply.event.contains('\n'));
                // Once the service asks for a close, the messages still in the framer belong to a
                // dead connection. reopen has already replaced the framer, so the loop ends here.
                if (reply.closeAfterSending) {
                    reopen(id);
                    break;
                }
            }
            if (framers.at(id).overflowed())
                reopen(id);
            QVERIFY(service.usersOnLine() <= config.maxUsers);
            QVERIFY(service.usersListed() <= service.usersOnLine());
        }
        // With each connection closed both counts must return to zero; a user left behind by one
        // of the many reopenings would show here.
        for (ConnectionId id = 1; id <= kConnections; ++id)
            service.close(id);
        QCOMPARE(service.usersOnLine(), 0u);
        QCOMPARE(service.usersListed(), 0u);
    }

    void aStreamCutAnywhereGetsTheSameReplies()
    {
        const QByteArray whole = conversationReplies({kConversation});
        QString why;
        QVERIFY2(wellFormedReply(whole, why), qPrintable(why));
        QCOMPARE(whole.count("<ET>"), 8);
        QVERIFY(whole.contains("GER;bob@example.org;Bob;Rome;10.0.0.3;2002;<ET>"));
        QVERIFY(whole.contains("LS1;0002;0002;Bob;Rome;10.0.0.3;;0;YES;YES;1;2002;Ann;Paris;10.0.0.2;hi;1;"));

        // Both ends are included, so one chunk is empty at cut 0 and at the full size. In between,
        // the cut falls inside each "<ET>" at each of its inner positions.
        for (qsizetype cut = 0; cut <= kConversation.size(); ++cut)
            QCOMPARE(conversationReplies({kConversation.left(cut), kConversation.mid(cut)}), whole);

        QByteArrayList bytes;
        for (char c : kConversation)
            bytes.append(QByteArray(1, c));
        QCOMPARE(conversationReplies(bytes), whole);
    }

    void byteByByteOverTheSocket()
    {
        startServer();
        TestClient client(server->port());
        QVERIFY(client.waitConnected());
        const QByteArray stream = "INT<ET>" + kAnnLogin + "<ET>LS1<ET>";
        for (char c : stream) {
            // Flushing and waiting after each byte keeps the socket from gathering the stream into
            // one write, so the server sees many small arrivals.
            client.send(QByteArray(1, c));
            client.socket().flush();
            QTest::qWait(1);
        }
        QVERIFY(client.waitForMessages(3));
        QCOMPARE(client.messages()[2], QByteArray("LS1;0001;0001;Ann;Paris;127.0.0.1;hi;0;YES;NO;1;2000;"));
    }

    void randomBytesFromManyClients()
    {
        startServer();
        QRandomGenerator random(7);
        std::vector<std::unique_ptr<TestClient>> hostile;
        for (int i = 0; i < 20; ++i) {
            auto client = std::make_unique<TestClient>(server->port());
            QByteArray bytes(64 * 1024, Qt::Uninitialized);
            // Even clients send protocol fragments, odd ones uniform bytes. Four given bytes in a
            // row have a chance of 1 in 256^4 at each position, so 64 KB of uniform bytes
            // practically never holds "<ET>" and runs over the message limit.
            if (i % 2 == 0)
                bytes = randomStream(random, 64 * 1024);
            else
                std::generate(bytes.begin(), bytes.end(), [&] { return static_cast<char>(random.bounded(256)); });
            client->send(bytes);
            hostile.push_back(std::move(client));
        }
        // Called while the hostile clients are still connected, then again after they have gone.
        checkServesAGoodClient();
        for (auto& client : hostile)
            client->socket().abort();
        // The server notices the aborts in its own time, so the user count is read only after the
        // last connection is gone.
        QVERIFY(QTest::qWaitFor([&] { return server->openConnections() == 0; }, 20'000));
        QCOMPARE(server->usersOnLine(), 0u);
        QVERIFY(logCount("dropped: sent more than 4096 bytes") >= 10);  // the uniform streams
        checkServesAGoodClient();
    }

    void anEndlessMessageIsCutOff()
    {
        startServer();
        TestClient endless(server->port());
        endless.send("LGN;" + QByteArray(8 * 1024 * 1024, 'A'));
        QVERIFY(endless.waitDisconnected(30'000));
        // Exactly one line: the rest of the 8 MB must not be reported again after the drop.
        QCOMPARE(logCount("dropped: sent more than 4096 bytes without \"<ET>\""), 1);
        QVERIFY(QTest::qWaitFor([&] { return server->openConnections() == 0; }, 10'000));
        QCOMPARE(server->usersOnLine(), 0u);
        checkServesAGoodClient();
    }

    void aClientThatNeverReadsIsNotBufferedWithoutEnd()
    {
        startServer();
        // Twenty listed users with long comments make each list reply large.
        std::vector<std::unique_ptr<TestClient>> users;
        for (int i = 0; i < 20; ++i) {
            auto user = std::make_unique<TestClient>(server->port());
            // The 3500-byte comment keeps the login below the 4096-byte message limit, while
            // twenty of them make a list of over 20 * 3500 = 70 000 bytes.
            const QByteArray login = loginMessage("U" + QByteArray::number(i), "", "L", QByteArray(3500, 'c'));
            // Login and list request travel together; waiting for an answer ensures the server has
            // handled this user before the next one joins.
            QVERIFY(!user->request(login + "<ET>LS1").isEmpty());
            users.push_back(std::move(user));
        }
        TestClient reader(server->port());
        const QByteArray firstList = reader.request("LS1");
        QVERIFY(firstList.size() > 70'000);

        TestClient sleeper(server->port());
        // With a one-byte read buffer the socket stops draining the kernel's buffer, which fills
        // until the server can send no more.
        sleeper.socket().setReadBufferSize(1);
        QByteArray requests;
        // Answered in full, 2000 lists of 70 KB would come to about 140 MB.
        for (int i = 0; i < 2000; ++i)
            requests += "LS1<ET>";
        sleeper.send(requests);
        QTest::qWait(2000);

        // The sleeper's replies stop at what the kernel and one high-water
        // mark hold; the rest of its requests wait unread.
        QVERIFY2(server->unsentBytes() <= 1024 * 1024, QByteArray::number(server->unsentBytes()).constData());
        const qsizetype served = logCount("list sent with 20 of 20");
        QVERIFY2(served < 1000, QByteArray::number(served).constData());
        // The stalled connection must not delay another client, nor change what it gets.
        QCOMPARE(reader.request("LS1", 5000), firstList);

        sleeper.socket().abort();
        // Replies held for the sleeper must be released when its connection goes.
        QVERIFY(QTest::qWaitFor([&] { return server->unsentBytes() == 0; }, 10'000));
    }
};

// The socket tests need an event loop but no display, hence the guiless main. The .moc include
// below it is needed because a class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(MalformedInputTest)
#include "malformed_input_test.moc"
