// The command line: defaults, each option, repeated directories, the
// mistakes that must stop the server before it listens, and what the built
// server prints for help, version and mistakes.
#include "DirectoryServer.h"
#include "ServerOptions.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>

using namespace zorbi::directory;

namespace {

// The tables below hold QStringList, but the parser takes standard strings. Order is kept, and
// each argument becomes UTF-8.
std::vector<std::string> argumentsOf(const QStringList& list)
{
    std::vector<std::string> arguments;
    for (const QString& argument : list)
        arguments.push_back(argument.toStdString());
    return arguments;
}

bool contains(const std::string& text, const QString& part)
{
    return text.find(part.toStdString()) != std::string::npos;
}

}  // namespace

// The parser cases call parseCommandLine in process and inspect what it returns, while
// builtServerAnswers runs the executable and so also covers exit codes and the two output streams.
// Qt Test pairs a slot with the slot of the same name ending in _data and runs it once per row, so
// a new case usually needs only a new row.
class OptionsTest : public QObject {
    Q_OBJECT

private slots:
    void defaults()
    {
        // The program's own name comes first, as in argv, and must not be taken for a stray
        // argument.
        const ParsedCommandLine parsed = parseCommandLine({"zorbi-directory"});
        // The error is checked before any option, so a failed parse shows the parser's own message
        // rather than a puzzling value.
        QVERIFY2(parsed.error.empty(), parsed.error.c_str());
        QCOMPARE(parsed.options.port, 2010);
        QVERIFY(parsed.options.listenAddress == asio::ip::address_v4::any());
        QCOMPARE(parsed.options.directory.maxUsers, 10000u);
        QVERIFY(parsed.options.directory.peers.empty());
        // Without --store there is no store at all, yet the time to live already has its default.
        QVERIFY(!parsed.options.users.store);
        QCOMPARE(parsed.options.users.ttl, kDefaultStoreTtl);
    }

    void store()
    {
        const ParsedCommandLine parsed =
            parseCommandLine({"zorbi-directory", "--store", "redis://10.0.0.5:6380/3", "--store-ttl=2"});
        QVERIFY2(parsed.error.empty(), parsed.error.c_str());
        QVERIFY(parsed.options.users.store);
        QCOMPARE(parsed.options.users.store->host, std::string("10.0.0.5"));
        QCOMPARE(parsed.options.users.store->port, 6380);
        QCOMPARE(parsed.options.users.store->database, 3u);
        QCOMPARE(parsed.options.users.ttl, std::chrono::seconds(2));
    }

    void everyOption()
    {
        // A repeated --peer adds to the list instead of replacing the earlier one, and the order
        // given is kept.
        const ParsedCommandLine parsed = parseCommandLine(
            {"zorbi-directory", "--port", "2020", "--listen", "127.0.0.1", "--max-users", "5", "--peer",
             "10.0.0.5:2010:Main", "--peer", "dir.example.org:2011:Backup: east", "--peer", "10.0.0.7:2012"});
        QVERIFY2(parsed.error.empty(), parsed.error.c_str());
        QCOMPARE(parsed.options.port, 2020);
        QVERIFY(parsed.options.listenAddress == asio::ip::address_v4::loopback());
        QCOMPARE(parsed.options.directory.maxUsers, 5u);
        const auto& peers = parsed.options.directory.peers;
        QCOMPARE(peers.size(), 3u);
        QCOMPARE(peers[0].host, std::string("10.0.0.5"));
        QCOMPARE(peers[0].port, 2010);
        QCOMPARE(peers[0].description, std::string("Main"));
        QCOMPARE(peers[1].host, std::string("dir.example.org"));
        // Just the first two colons separate fields, so "dir.example.org:2011:Backup: east" keeps
        // its third colon inside the description.
        QCOMPARE(peers[1].description, std::string("Backup: east"));
        QCOMPARE(peers[2].port, 2012);
        // The description may be left out together with its colon and is then empty.
        QCOMPARE(peers[2].description, std::string());
    }

    // The rows leave out the program name, which mistakes() puts in front. errorPart is a fragment
    // the message must contain, so the rest of the wording may change freely.
    void mistakes_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("errorPart");
        // The whole value must be a number; reading up to the first other character would accept
        // this as port 20.
        QTest::newRow("port not a number") << QStringList{"--port", "20x"} << "--port";
        // One more than the highest port, 65535. Stored unchecked in 16 bits it would wrap to 0.
        QTest::newRow("port too large") << QStringList{"--port", "65536"} << "--port";
        QTest::newRow("listen on a name") << QStringList{"--listen", "somewhere"} << "--listen";
        QTest::newRow("no users") << QStringList{"--max-users", "0"} << "--max-users";
        QTest::newRow("users not a number") << QStringList{"--max-users", "many"} << "--max-users";
        QTest::newRow("peer without port") << QStringList{"--peer", "10.0.0.5"} << "HOST:PORT";
        QTest::newRow("peer without host") << QStringList{"--peer", ":2010:Main"} << "HOST:PORT";
        QTest::newRow("peer port zero") << QStringList{"--peer", "h:0:Main"} << "port";
        // A semicolon separates fields and <ET> ends a message in the replies that name the peers,
        // so either one inside a peer would break the reply for its readers.
        QTest::newRow("peer with ;") << QStringList{"--peer", "h:2010:Main;x"} << "may not";
        QTest::newRow("peer with <ET>") << QStringList{"--peer", "h<ET>:2010:Main"} << "may not";
        QTest::newRow("peer with a line end") << QStringList{"--peer", "h:2010:Ma\nin"} << "may not";
        // The expected part has no dashes because the message quotes the bare name, 'colour'.
        QTest::newRow("unknown option") << QStringList{"--colour"} << "colour";
        QTest::newRow("stray argument") << QStringList{"2010"} << "2010";
        QTest::newRow("option without value") << QStringList{"--port"} << "port";
        QTest::newRow("store not redis") << QStringList{"--store", "http://h:6379"} << "--store";
        QTest::newRow("store without port") << QStringList{"--store", "redis://h"} << "--store";
        // The store itself is valid here, so the zero is the only possible cause of the error.
        QTest::newRow("store ttl zero") << QStringList{"--store", "redis://h:6379", "--store-ttl", "0"}
                                        << "--store-ttl";
        QTest::newRow("store ttl without store") << QStringList{"--store-ttl", "2"} << "needs --store";
    }

    void mistakes()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, errorPart);
        const ParsedCommandLine parsed = parseCommandLine(argumentsOf(QStringList{"zorbi-directory"} + arguments));
        // No errorPart is empty, so a command line that is wrongly accepted, with an empty error,
        // fails here too.
        QVERIFY2(contains(parsed.error, errorPart), parsed.error.c_str());
        // One line, then the hint.
        const std::string text = usageErrorText(parsed.error);
        // Two line ends must also come out for the peer containing one; repeated raw in the
        // message, it would make three.
        QCOMPARE(std::count(text.begin(), text.end(), '\n'), 2);
        QVERIFY(!parsed.helpRequested && !parsed.versionRequested);
    }

    void help_data()
    {
        QTest::addColumn<QString>("option");
        QTest::newRow("--help") << "--help";
        QTest::newRow("-h") << "-h";
    }

    void help()
    {
        QFETCH(QString, option);
        // Both spellings must give the same result, and the help text is returned for the caller
        // to print.
        const ParsedCommandLine parsed = parseCommandLine({"zorbi-directory", option.toStdString()});
        QVERIFY(parsed.helpRequested);
        QVERIFY(contains(parsed.helpText, "--max-users"));
        QVERIFY(contains(parsed.helpText, "HOST:PORT:DESCRIPTION"));
        QVERIFY(contains(parsed.helpText, "-v, --version"));
    }

    // The built server, as a user meets it.
    void builtServerAnswers_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QByteArray>("errors");

        // ZORBI_VERSION_TEXT is a string literal from the build, joined to its neighbours at
        // compile time, so a new version needs no change here.
        const QByteArray version = "zorbi-directory " ZORBI_VERSION_TEXT "\n";
        const QByteArray hint = "Try 'zorbi-directory --help'.\n";
        QTest::newRow("--version") << QStringList{"--version"} << 0 << version << QByteArray();
        QTest::newRow("-v") << QStringList{"-v"} << 0 << version << QByteArray();
        QTest::newRow("unknown option") << QStringList{"--colour"} << 2 << QByteArray()
                                        << "zorbi-directory: Unknown option 'colour'.\n" + hint;
        QTest::newRow("stray argument") << QStringList{"2010"} << 2 << QByteArray()
                                        << "zorbi-directory: unexpected argument \"2010\"\n" + hint;
        QTest::newRow("missing value") << QStringList{"--port"} << 2 << QByteArray()
                                       << "zorbi-directory: Missing value after '--port'.\n" + hint;
        // The line end inside the argument must be printed as the four characters \x0a, which
        // keeps the error on one line.
        QTest::newRow("argument with a line end") << QStringList{"20\n10"} << 2 << QByteArray()
                                                  << "zorbi-directory: unexpected argument \"20\\x0a10\"\n" + hint;
    }

    void builtServerAnswers()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, output);
        QFETCH(QByteArray, errors);
        QProcess server;
        server.start(ZORBI_DIRECTORY_EXE, arguments);
        // Each row must make the server exit by itself. If it accepted the arguments and began to
        // serve, this wait would run out after ten seconds and fail.
        QVERIFY(server.waitForFinished(10000));
        QCOMPARE(server.exitCode(), exitCode);
        // Both streams are compared whole: the version goes to standard output with nothing on the
        // error stream, and mistakes do the reverse.
        QCOMPARE(server.readAllStandardOutput(), output);
        QCOMPARE(server.readAllStandardError(), errors);
    }

    void versionIsTheSystemsVersion()
    {
        QVERIFY(parseCommandLine({"zorbi-directory", "--version"}).versionRequested);
        QCOMPARE(versionText(), std::string("zorbi-directory " ZORBI_VERSION_TEXT));
        // Exactly two groups of digits with one dot: 1.2 passes, 1.2.3 does not.
        QVERIFY(QString(ZORBI_VERSION_TEXT).contains(QRegularExpression(R"(^\d+\.\d+$)")));
    }

    void listedAddresses_data()
    {
        QTest::addColumn<QString>("seen");
        QTest::addColumn<QByteArray>("listed");
        QTest::newRow("IPv4") << "192.168.1.20" << QByteArray("192.168.1.20");
        // A socket serving both families reports an IPv4 client in this mapped form. The listed
        // address must be the plain dotted one, while a true IPv6 address stays as it is.
        QTest::newRow("IPv4 through an IPv6 socket") << "::ffff:10.1.2.3" << QByteArray("10.1.2.3");
        QTest::newRow("loopback through an IPv6 socket") << "::ffff:127.0.0.1" << QByteArray("127.0.0.1");
        QTest::newRow("IPv6") << "2001:db8::7" << QByteArray("2001:db8::7");
    }

    void listedAddresses()
    {
        QFETCH(QString, seen);
        QFETCH(QByteArray, listed);
        QCOMPARE(QByteArray::fromStdString(listedAddress(asio::ip::make_address(seen.toStdString()))), listed);
    }
};

// This main needs no display. The moc include below it is required because the Q_OBJECT class is
// defined in a source file rather than a header.
QTEST_GUILESS_MAIN(OptionsTest)
#include "options_test.moc"
