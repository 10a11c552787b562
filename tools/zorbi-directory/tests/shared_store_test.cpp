// Front-ends of one directory on one Redis store, as separate zorbi-directory
// processes and through the wire protocol only: a user logged in at one is
// listed and found at the other, "Server full" counts the users of all, the
// users of a front-end killed outright leave the others' lists within the
// time-to-live, a store restarted gets every user written back, and a store
// that cannot be reached at start stops the server.
#include "RedisServer.h"
#include "ServerProcess.h"
#include "TestClient.h"

#include <hiredis/hiredis.h>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <memory>

using namespace zorbi::directory;

namespace {

// Short, so that a front-end's death shows within the test.
constexpr int kTtlSeconds = 2;

QStringList storeArguments(const RedisServer& redis)
{
    return {"--store", QString::fromStdString(redis.url()), "--store-ttl", QString::number(kTtlSeconds), "--max-users",
            "3"};
}

// The list record of a user logged in with loginMessage()'s defaults from loopback.
QByteArray record(QByteArrayView name)
{
    return name.toByteArray() + ";Paris;127.0.0.1;hi;0;YES;NO;1;2000;";
}

// Waits until the list at `client` is `expected`, and returns the last one seen.
QByteArray listBecomes(TestClient& client, const QByteArray& expected, int ms = 10'000)
{
    QByteArray list;
    const bool seen = QTest::qWaitFor(
        [&] {
            list = client.request("LS1");
            return list == expected;
        },
        ms);
    return seen ? expected : list;
}

// The user entries the store holds just now.
std::size_t entriesInStore(const RedisServer& redis)
{
    const timeval timeout{2, 0};
    const std::unique_ptr<redisContext, decltype(&redisFree)> context(
        redisConnectWithTimeout("127.0.0.1", redis.port(), timeout), redisFree);
    if (!context || context->err)
        return 0;
    const std::unique_ptr<redisReply, decltype(&freeReplyObject)> reply(
        static_cast<redisReply*>(redisCommand(context.get(), "KEYS zorbi:directory:user:*")), freeReplyObject);
    return reply && reply->type == REDIS_REPLY_ARRAY ? reply->elements : 0;
}

}  // namespace

class SharedStoreTest : public QObject {
    Q_OBJECT

private slots:
    void frontEndsServeOneDirectory()
    {
        RedisServer redis;
        QVERIFY(redis.start());
        ServerProcess a;
        ServerProcess b;
        QVERIFY(a.start(storeArguments(redis)));
        QVERIFY(b.start(storeArguments(redis)));

        TestClient ann(a.port());
        TestClient bob(a.port());
        TestClient watcher(b.port());
        for (TestClient* client : {&ann, &bob, &watcher})
            QVERIFY(client->waitConnected());
        ann.send(loginMessage("Ann", "Ann@Example.org") + "<ET>");
        bob.send(loginMessage("Bob", "bob@example.org") + "<ET>");
        // A's own list shows both at once; B's as soon as A's changes reach it.
        const QByteArray both = "LS1;0002;0002;" + record("Ann") + record("Bob");
        QCOMPARE(listBecomes(ann, both), both);
        QCOMPARE(listBecomes(watcher, both), both);
        QCOMPARE(watcher.request("GEM;ann@EXAMPLE.org;"), QByteArray("GER;ann@EXAMPLE.org;Ann;Paris;127.0.0.1;2000;"));
        QCOMPARE(watcher.request("GEM;nobody@example.org;"), QByteArray("GER;nobody@example.org;;;0.0.0.0;0;"));

        // Three users may be on line in the whole directory: one more at B
        // fills it, and A then refuses the next.
        TestClient cy(b.port());
        QVERIFY(cy.waitConnected());
        cy.send(loginMessage("Cy", "cy@example.org", "Paris", "hi", false) + "<ET>");
        const QByteArray three = "LS1;0003;0002;" + record("Ann") + record("Bob");
        QCOMPARE(listBecomes(ann, three), three);
        TestClient late(a.port());
        QVERIFY(late.waitConnected());
        late.send(loginMessage("Late", "late@example.org") + "<ET>");
        QVERIFY(late.waitForMessages(1));
        QCOMPARE(late.last(), QByteArray("BSY;Server full;"));
        QVERIFY(late.waitDisconnected());

        // A store that comes back empty gets every front-end's users written
        // back, and a front-end started after it sees them all.
        redis.stop();
        QVERIFY(redis.start());
        QVERIFY(QTest::qWaitFor([&] { return entriesInStore(redis) == 3; }, 10'000));
        ServerProcess c;
        QVERIFY(c.start(storeArguments(redis)));
        TestClient third(c.port());
        QVERIFY(third.waitConnected());
        QCOMPARE(third.request("LS1"), three);
        QVERIFY(a.log().contains("store redis://127.0.0.1:" + QByteArray::number(redis.port()) + "/0 lost"));
        QVERIFY(a.log().contains("is back: writing 2 users back"));

        // A front-end killed outright takes nothing out: its users leave the
        // others' lists once their time-to-live has run out.
        a.kill();
        QElapsedTimer sinceKill;
        sinceKill.start();
        const QByteArray onlyCy = "LS1;0001;0000;";
        QCOMPARE(listBecomes(watcher, onlyCy), onlyCy);
        QCOMPARE(listBecomes(third, onlyCy), onlyCy);
        QVERIFY2(sinceKill.elapsed() < (kTtlSeconds + 2) * 1000, qPrintable(QString::number(sinceKill.elapsed())));

        // One stopped in order takes its users out at once.
        QCOMPARE(b.stop(), 0);
        QElapsedTimer sinceStop;
        sinceStop.start();
        const QByteArray empty = "LS1;0000;0000;";
        QCOMPARE(listBecomes(third, empty), empty);
        QVERIFY2(sinceStop.elapsed() < kTtlSeconds * 1000, qPrintable(QString::number(sinceStop.elapsed())));
        QCOMPARE(entriesInStore(redis), 0u);
    }

    void aStoreOutOfReachStopsTheServer()
    {
        const std::uint16_t port = RedisServer::freePort();
        QProcess server;
        server.start(ZORBI_DIRECTORY_EXE,
                     {"--listen", "127.0.0.1", "--port", "0", "--store", "redis://127.0.0.1:" + QString::number(port)});
        QVERIFY(server.waitForFinished(20'000));
        QCOMPARE(server.exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.exitCode(), 1);
        const QByteArray errors = server.readAllStandardError();
        QVERIFY2(errors.contains("zorbi-directory: cannot reach the store at redis://127.0.0.1:"
                                 + QByteArray::number(port) + "/0: "),
                 errors.constData());
        QVERIFY(!errors.contains("listening on"));
    }
};

QTEST_GUILESS_MAIN(SharedStoreTest)
#include "shared_store_test.moc"
