// The built server against clients that would wear it down: many that ask for
// the list and never read it, idle sockets from one host, and a log that
// nobody reads. Plain sockets, so that the clients are exactly as hostile as
// written.
#include "LoadClient.h"
#include "support/TestClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace zorbi::directory;
using namespace zorbi::directory::load;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSmallBuffer = 4096;

// A blocking loopback client from `source` (127.0.0.1 unless told), closed with the object.
class RawClient {
public:
    // A small `receiveBuffer` makes the kernel hold little of what the server
    // sends; it is set before the connection, as TCP sizes its window then.
    explicit RawClient(std::uint16_t port, const char* source = "127.0.0.1", int receiveBuffer = 0)
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0)
            setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        inet_pton(AF_INET, source, &from.sin_addr);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0
                     && connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~RawClient()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return connected_; }
    bool send(const std::string& bytes)
    {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Reads until `messages` terminators arrived; what came, or less after `ms`.
    std::string receive(int messages, int ms = 10'000)
    {
        std::string got;
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        while (countTerminators(got) < messages && Clock::now() < deadline && readOnce(got)) {
        }
        return got;
    }
    // Counts the messages that arrive, up to `messages`, within `ms`.
    int countReplies(int messages, int ms)
    {
        std::string tail;
        int count = 0;
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        while (count < messages && Clock::now() < deadline && readOnce(tail)) {
            count += countTerminators(tail);
            // A terminator cut at the end of this piece is counted with the next.
            const std::size_t cut = tail.rfind("<ET>");
            tail = tail.substr(cut == std::string::npos ? std::max<std::size_t>(tail.size(), 3) - 3 : cut + 4);
        }
        return count;
    }
    // True once the server has closed the connection, within `ms`.
    bool closedByServer(int ms)
    {
        std::string ignored;
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < deadline)
            if (!readOnce(ignored))
                return true;
        return false;
    }

private:
    // What arrives within a short wait; false once the connection has ended.
    bool readOnce(std::string& into)
    {
        pollfd ready{fd_, POLLIN, 0};
        if (poll(&ready, 1, 50) <= 0)
            return true;
        char buffer[65536];
        const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        into.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    static int countTerminators(const std::string& text)
    {
        int count = 0;
        for (std::size_t at = text.find("<ET>"); at != std::string::npos; at = text.find("<ET>", at + 4))
            ++count;
        return count;
    }

    int fd_ = -1;
    bool connected_ = false;
};

std::string fileText(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool waitForFile(const std::string& path, const std::string& text, int ms = 10'000)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < deadline) {
        if (fileText(path).find(text) != std::string::npos)
            return true;
        QTest::qSleep(50);
    }
    return false;
}

std::string login(int n, const std::string& comment = "hi")
{
    const QByteArray i = QByteArray::number(n);
    return loginMessage("User" + i, "user" + i + "@example.org", "Room " + i, QByteArray::fromStdString(comment))
               .toStdString()
           + "<ET>";
}

}  // namespace

class HostileClientsTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::string logPath() const { return dir.filePath("server.log").toStdString(); }

private slots:
    // The list, up to 200 long records, is what clients ask for most. Each
    // that asks and never reads keeps its copy unsent; one buffer shared by
    // them all keeps the server's memory flat however many they are.
    void aListThatNobodyReadsIsHeldOnce()
    {
        SpawnedServer server(ZORBI_DIRECTORY_EXE, {"--max-per-address", "0"});
        std::string error;
        QVERIFY2(server.start(error), error.c_str());

        std::vector<std::unique_ptr<RawClient>> users;
        for (int i = 1; i <= 200; ++i) {
            users.push_back(std::make_unique<RawClient>(server.port()));
            QVERIFY(users.back()->send(login(i, std::string(3900, 'c')) + "INT<ET>"));
            QCOMPARE(users.back()->receive(2).substr(0, 4), std::string("INT;"));
        }
        RawClient reader(server.port());
        reader.send("LS1<ET>");
        const std::string list = reader.receive(1);
        QVERIFY2(list.size() > 750'000, std::to_string(list.size()).c_str());
        const long before = residentKb(server.pid());

        std::vector<std::unique_ptr<RawClient>> sleepers;
        for (int i = 0; i < 200; ++i) {
            sleepers.push_back(std::make_unique<RawClient>(server.port(), "127.0.0.1", kSmallBuffer));
            QVERIFY(sleepers.back()->send("LS1<ET>LS1<ET>LS1<ET>"));
        }
        QTest::qSleep(2000);
        const long grown = residentKb(server.pid()) - before;
        // Copies would be 200 times most of 800 KB.
        QVERIFY2(grown < 40'000, (std::to_string(grown) + " KB more").c_str());
        reader.send("LS1<ET>");
        QCOMPARE(reader.receive(1), list);
        QCOMPARE(server.stop(), 0);
    }

    // A client may send many requests before it reads: once its replies have
    // left, the requests still waiting in the kernel are read and answered too.
    void requestsSentAheadAreAllAnswered()
    {
        SpawnedServer server(ZORBI_DIRECTORY_EXE, {});
        std::string error;
        QVERIFY2(server.start(error), error.c_str());
        RawClient user(server.port());
        QVERIFY(user.send(login(1, std::string(3900, 'c')) + "INT<ET>"));
        QCOMPARE(user.receive(2).substr(0, 4), std::string("INT;"));

        // Far more than one wake-up reads, answered by far more than the
        // output limit while the client is not reading yet.
        constexpr int kRequests = 20'000;
        std::string requests;
        for (int i = 0; i < kRequests; ++i)
            requests += "LS1<ET>";
        RawClient client(server.port(), "127.0.0.1", kSmallBuffer);
        QVERIFY(client.send(requests));
        QTest::qSleep(500);
        QCOMPARE(client.countReplies(kRequests, 30'000), kRequests);
        QCOMPARE(server.stop(), 0);
    }

    // One host holds at most its share of connections, and connections that
    // never log in do not stay: a host with idle sockets cannot lock others out.
    void idleSocketsAndOneHostCannotLockOthersOut()
    {
        SpawnedServer server(ZORBI_DIRECTORY_EXE, {"--idle-timeout", "1", "--max-per-address", "3"}, logPath());
        std::string error;
        QVERIFY2(server.start(error), error.c_str());
        // start() tried one connection; it is closed at once but counted until the server sees it go.
        QVERIFY(waitForFile(logPath(), "disconnected"));

        std::vector<std::unique_ptr<RawClient>> idle;
        for (int i = 0; i < 3; ++i) {
            idle.push_back(std::make_unique<RawClient>(server.port()));
            QVERIFY(idle.back()->connected());
        }
        QVERIFY(waitForFile(logPath(), "3 connections"));
        RawClient fourth(server.port());
        QVERIFY(fourth.closedByServer(2000));
        QVERIFY(waitForFile(logPath(), "refused 127.0.0.1:"));

        // Another host is served meanwhile, and one that logs in stays.
        RawClient other(server.port(), "127.0.0.2");
        QVERIFY(other.send(login(7) + "INT<ET>"));
        QCOMPARE(other.receive(2).substr(0, 4), std::string("INT;"));

        // The idle ones go after their time, freeing the host's places.
        for (auto& client : idle)
            QVERIFY(client->closedByServer(5000));
        QVERIFY(waitForFile(logPath(), "closed: no login and no message for 1 s"));
        RawClient again(server.port());
        QVERIFY(again.send("INT<ET>"));
        QCOMPARE(again.receive(2).substr(0, 4), std::string("INT;"));

        QTest::qSleep(1500);
        QVERIFY(other.send("GEM;user7@example.org;<ET>"));
        QCOMPARE(other.receive(1), std::string("GER;user7@example.org;User7;Room 7;127.0.0.2;2000;<ET>"));
        QCOMPARE(server.stop(), 0);
    }

    // Standard error on a pipe that nobody reads: the server goes on serving,
    // drops the lines that do not fit and says how many once it can.
    void aLogNobodyReadsDoesNotStopTheServer()
    {
        const std::string fifo = dir.filePath("stderr").toStdString();
        QCOMPARE(mkfifo(fifo.c_str(), 0600), 0);
        const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(reader >= 0);
        SpawnedServer server(ZORBI_DIRECTORY_EXE, {}, fifo);
        std::string error;
        QVERIFY2(server.start(error), error.c_str());

        // Three log lines each, far beyond what the pipe holds.
        for (int i = 0; i < 3000; ++i) {
            RawClient client(server.port());
            QVERIFY(client.send("INT<ET>"));
            QVERIFY2(client.receive(2, 5000).rfind("INT;", 0) == 0, std::to_string(i).c_str());
        }

        std::string text;
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (text.find("log lines dropped") == std::string::npos && Clock::now() < deadline) {
            char buffer[65536];
            const ssize_t n = read(reader, buffer, sizeof buffer);
            if (n > 0)
                text.append(buffer, static_cast<std::size_t>(n));
            else
                QTest::qSleep(20);
        }
        QVERIFY2(text.find("log lines dropped") != std::string::npos,
                 text.substr(text.size() - std::min<std::size_t>(text.size(), 300)).c_str());
        close(reader);
        server.stop();
    }
};

QTEST_GUILESS_MAIN(HostileClientsTest)
#include "hostile_clients_test.moc"
