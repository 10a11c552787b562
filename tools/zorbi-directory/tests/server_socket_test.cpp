// The server on real loopback sockets: in-process for login, list, status,
// look-up, a full server and forgetting on close; the built program for its
// command line, its greeting and its log.
#include "support/ServerProcess.h"
#include "support/ServerThread.h"
#include "support/TestClient.h"

#include <QTest>
#include <algorithm>
#include <memory>

using namespace zorbi::directory;

namespace {

const QByteArray kAnnLogin = loginMessage("Ann", "ann@example.org", "Paris", "hi", true, 2000, true, false);
const QByteArray kBobLogin = loginMessage("Bob", "bob@example.org", "Rome", "", true, 2002, true, true);
// The address is the one the server sees on the socket, here loopback, while the port is the one
// given in the login.
const QByteArray kAnnRecord = "Ann;Paris;127.0.0.1;hi;0;YES;NO;1;2000;";
const QByteArray kBobRecord = "Bob;Rome;127.0.0.1;;0;YES;YES;1;2002;";
const QByteArray kBobInCallRecord = "Bob;Rome;127.0.0.1;;1;YES;YES;1;2002;";

}  // namespace

// The in-process tests share the server member, which startServer fills and cleanup empties. They
// can read its counters and log directly. The tests of the built program see only its sockets,
// output and exit code.
class ServerSocketTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServerThread> server;

    void startServer(std::size_t maxUsers = 10000)
    {
        DirectoryConfig config;
        config.maxUsers = maxUsers;
        config.peers = {{"10.0.0.5", 2010, "Main"}};
        server = std::make_unique<ServerThread>(config);
        QVERIFY(server->listening());
    }

    // Greeting and login go out in one send, so the server has to split them at <ET>. The login
    // has no reply, which leaves three messages: INT, VCL and LS1. The caller must keep the
    // returned client for as long as the user should stay on line.
    std::unique_ptr<TestClient> loggedIn(const QByteArray& login)
    {
        auto client = std::make_unique<TestClient>(server->port());
        client->send("INT<ET>" + login + "<ET>");
        // The list is answered after the login on the same connection, so
        // once it is back the user is in (callers check the three replies).
        client->request("LS1");
        return client;
    }

    bool logHas(const char* text) const { return server->logHas(text); }

private slots:
    // Qt Test calls this after each test function, also after a failed one, so no users or log
    // lines carry over to the next.
    void cleanup() { server.reset(); }

    void loginListStatusAndLookUp()
    {
        startServer();
        auto ann = loggedIn(kAnnLogin);
        QCOMPARE(ann->messages()[0], QByteArray("INT;Welcome to the Zorbi User Directory;"));
        QCOMPARE(ann->messages()[1], QByteArray("VCL;10.0.0.5;2010;Main;"));
        QCOMPARE(ann->messages()[2], "LS1;0001;0001;" + kAnnRecord);

        auto bob = loggedIn(kBobLogin);
        QCOMPARE(bob->messages().size(), 3u);
        QCOMPARE(ann->request("LS1"), "LS1;0002;0002;" + kAnnRecord + kBobRecord);

        bob->send("STS;2;<ET>");
        // Bob asks first because a status change has no reply. His list comes after it on the same
        // connection and proves it was applied; asking on Ann's connection first could overtake
        // it.
        QCOMPARE(bob->request("LS1"), "LS1;0002;0002;" + kAnnRecord + kBobInCallRecord);
        QCOMPARE(ann->request("LS1"), "LS1;0002;0002;" + kAnnRecord + kBobInCallRecord);
        bob->send("STS;1;<ET>");
        QCOMPARE(bob->request("LS1"), "LS1;0002;0002;" + kAnnRecord + kBobRecord);

        QCOMPARE(ann->request("GEM;bob@example.org;"), QByteArray("GER;bob@example.org;Bob;Rome;127.0.0.1;2002;"));
        QCOMPARE(ann->request("GEM;carol@example.org;"), QByteArray("GER;carol@example.org;;;0.0.0.0;0;"));
        QCOMPARE(server->usersOnLine(), 2u);
        QVERIFY(logHas("login \"Bob\" <bob@example.org> listed, port 2002"));
        QVERIFY(logHas("status of \"Bob\": in a call"));
        QVERIFY(logHas("look-up <carol@example.org> not found"));
    }

    void forgetsAUserWhenItsConnectionCloses()
    {
        startServer();
        auto ann = loggedIn(kAnnLogin);
        auto bob = loggedIn(kBobLogin);
        bob->socket().disconnectFromHost();
        QVERIFY(bob->waitDisconnected());
        // The client sees the disconnection before the server has necessarily dealt with it, so
        // the count is polled for up to ten seconds before the list is compared.
        QVERIFY(QTest::qWaitFor([&] { return server->usersOnLine() == 1; }, 10'000));
        QCOMPARE(ann->request("LS1"), "LS1;0001;0001;" + kAnnRecord);
        QCOMPARE(ann->request("GEM;bob@example.org;"), QByteArray("GER;bob@example.org;;;0.0.0.0;0;"));
        QCOMPARE(server->openConnections(), 1u);
        QVERIFY(logHas("disconnected, user \"Bob\" forgotten"));
    }

    void fullServerAnswersBusyAndCloses()
    {
        startServer(1);
        auto ann = loggedIn(kAnnLogin);
        TestClient bob(server->port());
        // Login and list request are sent together, so the second is probably already waiting when
        // the first is refused.
        bob.send(kBobLogin + "<ET>LS1<ET>");
        QVERIFY(bob.waitDisconnected());
        // Only the refusal arrives: the list request after it is not served.
        QCOMPARE(bob.messages(), std::vector<QByteArray>{"BSY;Server full;"});
        // The refused login must leave the user already in untouched.
        QCOMPARE(ann->request("LS1"), "LS1;0001;0001;" + kAnnRecord);
        QVERIFY(logHas("login refused: server full with 1 users"));

        // Once Ann leaves, Bob finds a place.
        ann->socket().disconnectFromHost();
        // Bob may log in only after the server has forgotten Ann; earlier he would be refused
        // again.
        QVERIFY(QTest::qWaitFor([&] { return server->usersOnLine() == 0; }, 10'000));
        auto again = loggedIn(kBobLogin);
        QCOMPARE(again->last(), "LS1;0001;0001;" + kBobRecord);
    }

    void ipv4ClientsOfADualStackSocketAreListedDotted()
    {
        // A socket on the IPv6 any address takes IPv4 clients only where the system allows both on
        // one socket, so a failure to listen skips the test instead of failing it.
        server = std::make_unique<ServerThread>(DirectoryConfig{}, asio::ip::address_v6::any());
        if (!server->listening())
            QSKIP("no dual-stack socket on this machine");
        auto ann = loggedIn(kAnnLogin);
        QCOMPARE(ann->last(), "LS1;0001;0001;" + kAnnRecord);
    }

    void builtProgramGreetsLogsAndRefuses()
    {
        ServerProcess process;
        QVERIFY2(process.start({"--max-users", "1", "--peer", "10.0.0.5:2010:Main", "--peer", "10.0.0.6:2011:Backup"}),
                 process.log().constData());
        TestClient ann(process.port());
        ann.send("INT<ET>" + kAnnLogin + "<ET>");
        // Only the two greeting messages are awaited, as the login has no reply. The list request
        // below then proves that Ann holds the only place before Bob tries.
        QVERIFY(ann.waitForMessages(2));
        QCOMPARE(ann.messages()[0], QByteArray("INT;Welcome to the Zorbi User Directory;"));
        QCOMPARE(ann.messages()[1], QByteArray("VCL;10.0.0.5;2010;Main;10.0.0.6;2011;Backup;"));
        QCOMPARE(ann.request("LS1"), "LS1;0001;0001;" + kAnnRecord);

        TestClient bob(process.port());
        bob.send(kBobLogin + "<ET>");
        QVERIFY(bob.waitDisconnected());
        QCOMPARE(bob.last(), QByteArray("BSY;Server full;"));

        // The log comes from another process and may lag behind the sockets. The refusal is the
        // latest of the events checked, so once it is there the greeting and Ann's login are too.
        QVERIFY(process.waitForLog("login refused: server full"));
        const QByteArray& text = process.log();
        QVERIFY(text.contains("for at most 1 users, naming 2 other directories"));
        QVERIFY(text.contains("greeted"));
        QVERIFY(text.contains("login \"Ann\""));
        // The stamp is recognised by the first two digits of the year. Splitting leaves an empty
        // piece after the last line end, which is allowed.
        for (const QByteArray& line : text.split('\n'))
            QVERIFY2(line.isEmpty() || line.startsWith("20"), line.constData());  // each line stamped

        // A stop by signal 15 is an orderly end with exit code 0. Ann is still connected at this
        // point, hence the one user in the last log line; the refused Bob is not counted.
        QCOMPARE(process.stop(), 0);
        QVERIFY(process.log().contains("stopping on signal 15"));
        QVERIFY(process.log().contains("stopped with 1 users on line"));
    }

    void builtProgramStopsOnABadCommandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("bad peer") << QStringList{"--peer", "nowhere"};
        QTest::newRow("bad listen address") << QStringList{"--listen", "not-an-address"};
    }

    void builtProgramStopsOnABadCommandLine()
    {
        QFETCH(QStringList, arguments);
        QProcess process;
        process.start(QStringLiteral(ZORBI_DIRECTORY_EXE), arguments);
        QVERIFY(process.waitForFinished(10'000));
        // Exit code 2 stands for a bad command line, as opposed to the 1 expected when a valid one
        // cannot be carried out.
        QCOMPARE(process.exitCode(), 2);
        QVERIFY(process.readAllStandardError().contains("zorbi-directory: "));
    }

    void builtProgramReportsAPortInUse()
    {
        // The in-process server holds its port for the whole test, so the built program is certain
        // to find it taken.
        startServer();
        QProcess process;
        process.start(QStringLiteral(ZORBI_DIRECTORY_EXE),
                      {"--listen", "127.0.0.1", "--port", QString::number(server->port())});
        QVERIFY(process.waitForFinished(10'000));
        QCOMPARE(process.exitCode(), 1);
        // The expected text stops at the colon because the port differs from run to run.
        QVERIFY(process.readAllStandardError().contains("cannot listen on 127.0.0.1:"));
    }
};

QTEST_GUILESS_MAIN(ServerSocketTest)
#include "server_socket_test.moc"
