// The built server under many clients at once: a thousand log in and list,
// half of them leave, and a server short of file descriptors keeps accepting
// once descriptors are free again; then 15 000 clients over several processes,
// with look-ups and lists timed against the same run at 100 users.
#include "FileLimit.h"
#include "LoadClient.h"
#include "support/ServerProcess.h"
#include "support/TestClient.h"

#include <QRegularExpression>
#include <QTest>
#include <algorithm>
#include <memory>
#include <vector>

using namespace zorbi::directory;

namespace {

constexpr int kClients = 1000;
constexpr int kGenerousMs = 120'000;

// Sanitized builds are several times slower and larger: their figures are not held to the goals.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

int recordsIn(const QByteArray& list)
{
    return static_cast<int>((list.count(';') - 3) / 9);
}

}  // namespace

class LoadTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Each client holds a descriptor here and one in the server.
        const unsigned long limit = raiseOpenFileLimit();
        if (limit < kClients + 100)
            QSKIP(qPrintable(QStringLiteral("the open-file limit is %1; the load test needs %2 (raise the hard limit)")
                                 .arg(limit)
                                 .arg(kClients + 100)));
    }

    void aThousandClientsLogInAndList()
    {
        ServerProcess server;
        // All of them come from 127.0.0.1.
        QVERIFY2(server.start({"--max-per-address", "0"}), server.log().constData());

        std::vector<std::unique_ptr<TestClient>> clients;
        for (int i = 0; i < kClients; ++i) {
            auto client = std::make_unique<TestClient>(server.port());
            const QByteArray n = QByteArray::number(i);
            client->send("INT<ET>" + loginMessage("User" + n, "user" + n + "@example.org", "Room " + n)
                         + "<ET>LS1<ET>");
            clients.push_back(std::move(client));
        }
        auto allAnswered = [&](std::size_t messages) {
            return std::all_of(clients.begin(), clients.end(),
                               [&](const auto& client) { return client->messages().size() >= messages; });
        };
        QVERIFY(QTest::qWaitFor([&] { return allAnswered(3); }, kGenerousMs));
        for (const auto& client : clients) {
            QCOMPARE(client->messages()[0], QByteArray("INT;Welcome to the Zorbi User Directory;"));
            QCOMPARE(client->messages()[1], QByteArray("VCL;"));
            QVERIFY(client->messages()[2].startsWith("LS1;"));
            QVERIFY(recordsIn(client->messages()[2]) <= 200);
        }

        // Everyone is in: the list counts them all and carries the first 200.
        const QByteArray full = clients.front()->request("LS1", kGenerousMs);
        QVERIFY(full.startsWith("LS1;1000;1000;User"));
        QCOMPARE(recordsIn(full), 200);
        QCOMPARE(clients.back()->request("GEM;user999@example.org;", kGenerousMs),
                 QByteArray("GER;user999@example.org;User999;Room 999;127.0.0.1;2000;"));

        // Half leave; the directory forgets them.
        for (int i = 0; i < kClients; i += 2)
            clients[i]->socket().abort();
        TestClient& stayer = *clients[1];
        QVERIFY(QTest::qWaitFor([&] { return stayer.request("LS1", kGenerousMs).startsWith("LS1;0500;0500;"); },
                                kGenerousMs));
        QVERIFY(!stayer.last().contains("User0;"));
        QCOMPARE(recordsIn(stayer.last()), 200);
        QCOMPARE(stayer.request("GEM;user0@example.org;"), QByteArray("GER;user0@example.org;;;0.0.0.0;0;"));
        QVERIFY(server.running());
        QVERIFY(!server.log().contains("cannot accept"));
        QVERIFY(!server.log().contains("at the limit"));
        // It closes down in order with 500 connections still open.
        QCOMPARE(server.stop(), 0);
    }

    void clientsBeyondTheDescriptorsWaitTheirTurn()
    {
        ServerProcess server;
        QVERIFY2(server.start({}, QStringLiteral("ulimit -n 48")), server.log().constData());
        const QRegularExpressionMatch room =
            QRegularExpression(QStringLiteral("open-file limit 48, room for (\\d+) connections"))
                .match(QString::fromLatin1(server.log()));
        QVERIFY2(room.hasMatch(), server.log().constData());
        const int places = room.captured(1).toInt();
        QVERIFY(places > 0 && places < 40);

        // More clients than places: those beyond wait, unserved, in the queue.
        std::vector<std::unique_ptr<TestClient>> clients;
        for (int i = 0; i < 60; ++i) {
            clients.push_back(std::make_unique<TestClient>(server.port()));
            clients.back()->send("INT<ET>");
        }
        const auto greeted = [](const auto& client) { return client->messages().size() >= 2; };
        const auto greetedCount = [&] { return std::count_if(clients.begin(), clients.end(), greeted); };
        QVERIFY(QTest::qWaitFor([&] { return greetedCount() >= places; }, kGenerousMs));
        QVERIFY(server.waitForLog("new clients wait until one leaves"));
        QTest::qWait(300);
        QCOMPARE(greetedCount(), places);

        // The served leave; the waiting ones are taken in turn.
        std::vector<std::unique_ptr<TestClient>> waiting;
        for (auto& client : clients) {
            if (greeted(client))
                client->socket().abort();
            else
                waiting.push_back(std::move(client));
        }
        for (auto& client : waiting) {
            QVERIFY(client->waitForMessages(2, kGenerousMs));
            client->socket().abort();
        }
        // The log is written off the event loop, so its line may follow the replies.
        QVERIFY(server.waitForLog("taking waiting clients again"));
        QVERIFY(!server.log().contains("cannot accept"));
        QCOMPARE(server.stop(), 0);
    }

    // Every request costs the same whatever the number on line: the look-up
    // and the list at 15 000 users stay near the look-up at 100, and the
    // server holds a few KB per user and sleeps while they are idle. The
    // bounds are wider than the benchmark's goals, for a busy machine.
    void fifteenThousandUsers()
    {
        using namespace zorbi::directory::load;
        SpawnedServer process(ZORBI_DIRECTORY_EXE, {"--max-users", "20000", "--max-per-address", "0"});
        std::string error;
        QVERIFY2(process.start(error), error.c_str());
        LoadPlan plan;
        plan.port = process.port();
        plan.server = process.pid();
        plan.idleSeconds = 2;
        QTest::qSleep(300);
        const LoadFigures figures = runLoad(plan);
        const std::string text = describe(plan, figures);
        qInfo("%s", text.c_str());
        QVERIFY2(figures.error.empty(), text.c_str());
        if (kSanitized)
            return;
        QVERIFY2(figures.loginsPerSecond >= 2'000, text.c_str());
        QVERIFY2(figures.lookUpMedianUs <= 3 * figures.lookUpFloorMedianUs + 100, text.c_str());
        QVERIFY2(figures.listMedianUs <= 3'000, text.c_str());
        QVERIFY2(figures.rssFullKb - figures.rssEmptyKb <= 4L * plan.users, text.c_str());
        QVERIFY2(figures.idleCpuPercent < 5, text.c_str());
        QCOMPARE(process.stop(), 0);
    }
};

QTEST_GUILESS_MAIN(LoadTest)
#include "load_test.moc"
