// The directory's replies, byte for byte, to each client message after a
// short history of other messages; the limits on the list and on users.
#include "support/ByteService.h"
#include "support/TestClient.h"

#include <QTest>

using namespace zorbi::directory;

namespace {

// The order matters, since the expected greeting names the peers in the order they are configured.
DirectoryConfig twoPeers()
{
    DirectoryConfig config;
    config.peers = {{"10.0.0.5", 2010, "Main"}, {"10.0.0.6", 2011, "Backup"}};
    return config;
}

// Connection n comes from 10.0.0.(n+1).
QByteArray addressOf(ConnectionId id)
{
    return "10.0.0." + QByteArray::number(id + 1);
}

// "n:message" sends message on connection n, opening it first if needed.
ByteReply run(ByteService& service, const QByteArray& step)
{
    // Only the first colon splits the step, so later ones stay in the message. The step goes
    // straight to handle(); replies() has opened connections 1 to 3 beforehand.
    const qsizetype colon = step.indexOf(':');
    const ConnectionId id = step.left(colon).toULongLong();
    return service.handle(id, step.mid(colon + 1));
}

void openConnections(ByteService& service, ConnectionId count)
{
    for (ConnectionId id = 1; id <= count; ++id)
        service.open(id, addressOf(id));
}

// The fifth argument decides whether the user is listed, the sixth is the port, and the last two
// become the YES or NO fields of the list record. The e-mail address does not appear in the
// record; only a look-up uses it.
const QByteArray kAnn = loginMessage("Ann", "ann@example.org", "Paris", "hi", true, 2000, true, false);
const QByteArray kBob = loginMessage("Bob", "bob@example.org", "Rome", "", true, 2002, true, true);
// One INT is answered by two messages in a single reply, each with its own <ET>.
const QByteArray kGreetingReply =
    "INT;Welcome to the Zorbi User Directory;<ET>VCL;10.0.0.5;2010;Main;10.0.0.6;2011;Backup;<ET>";
const QByteArray kAnnRecord = "Ann;Paris;10.0.0.2;hi;0;YES;NO;1;2000;";
const QByteArray kBobRecord = "Bob;Rome;10.0.0.3;;0;YES;YES;1;2002;";
// Differs from kBobRecord only in the fifth field, which is 1 during a call and 0 otherwise.
const QByteArray kBobInCallRecord = "Bob;Rome;10.0.0.3;;1;YES;YES;1;2002;";

int recordsIn(const QByteArray& list)
{
    // The head "LS1;0260;0250;" has three semicolons and each record nine. A list of 200 records
    // therefore has 1803, and (1803 - 3) / 9 gives 200. This relies on no field containing a
    // semicolon.
    return static_cast<int>((list.count(';') - 3) / 9);
}

}  // namespace

// These tests drive ByteService directly, without sockets or timing. Messages go in without their
// closing <ET>, while replies come back with it, so expected bytes spell it out.
class ProtocolTest : public QObject {
    Q_OBJECT

private slots:
    // Each row gives the steps that build up the state, the one message under test and its exact
    // reply. An empty reply means that nothing is sent.
    void replies_data()
    {
        QTest::addColumn<QByteArrayList>("before");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("reply");

        QTest::newRow("INT greets and names the directories")
            << QByteArrayList{} << QByteArray("1:INT") << kGreetingReply;
        QTest::newRow("INT; the same") << QByteArrayList{} << QByteArray("1:INT;") << kGreetingReply;
        QTest::newRow("INT between line ends") << QByteArrayList{} << QByteArray("1:\r\nINT\r\n") << kGreetingReply;
        // The first number counts users on line and the second those listed, both padded to four
        // digits.
        QTest::newRow("LS1 with nobody on line")
            << QByteArrayList{} << QByteArray("1:LS1") << QByteArray("LS1;0000;0000;<ET>");
        QTest::newRow("LGN has no reply") << QByteArrayList{} << "1:" + kAnn << QByteArray();
        QTest::newRow("a login is listed with the address seen")
            << QByteArrayList{"1:" + kAnn} << QByteArray("1:LS1") << "LS1;0001;0001;" + kAnnRecord + "<ET>";
        // Bob is on the higher connection number but logs in first, so he is listed first; sorting
        // by connection would fail this row.
        QTest::newRow("two users in login order") << QByteArrayList{"2:" + kBob, "1:" + kAnn} << QByteArray("1:LS1")
                                                  << "LS1;0002;0002;" + kBobRecord + kAnnRecord + "<ET>";
        QTest::newRow("STS;2; lists the user as in a call")
            << QByteArrayList{"1:" + kAnn, "2:" + kBob, "2:STS;2;"} << QByteArray("1:LS1")
            << "LS1;0002;0002;" + kAnnRecord + kBobInCallRecord + "<ET>";
        QTest::newRow("STS;1; lists it available again")
            << QByteArrayList{"1:" + kAnn, "2:" + kBob, "2:STS;2;", "2:STS;1;"} << QByteArray("1:LS1")
            << "LS1;0002;0002;" + kAnnRecord + kBobRecord + "<ET>";
        // The status is remembered for a connection that has no user yet, and the login must not
        // reset it.
        QTest::newRow("STS before the login still counts") << QByteArrayList{
            "2:STS;2;", "2:" + kBob} << QByteArray("2:LS1") << "LS1;0001;0001;" + kBobInCallRecord + "<ET>";
        // Bob is put in a call first, so a value wrongly read as available would show. 3, x and a
        // missing value must all leave the 1 in place.
        QTest::newRow("other STS values change nothing")
            << QByteArrayList{"2:" + kBob, "2:STS;2;", "2:STS;3;", "2:STS;x;", "2:STS"} << QByteArray("2:LS1")
            << "LS1;0001;0001;" + kBobInCallRecord + "<ET>";
        QTest::newRow("an unlisted user is only counted")
            << QByteArrayList{"1:" + loginMessage("Ann", "ann@example.org", "Paris", "hi", false)}
            << QByteArray("1:LS1") << QByteArray("LS1;0001;0000;<ET>");
        // Ann was first and stays first as Anna, with the new city, text and port; the address
        // still comes from the connection. Removing and adding her again would put her after Bob.
        QTest::newRow("a second login replaces the fields and keeps the place")
            << QByteArrayList{"1:" + kAnn, "2:" + kBob,
                              "1:" + loginMessage("Anna", "ann@example.org", "Lyon", "back", true, 2004)}
            << QByteArray("2:LS1") << "LS1;0002;0002;Anna;Lyon;10.0.0.2;back;0;YES;NO;1;2004;" + kBobRecord + "<ET>";
        QTest::newRow("a second login may leave the list")
            << QByteArrayList{"1:" + kAnn, "1:" + loginMessage("Ann", "ann@example.org", "Paris", "hi", false)}
            << QByteArray("1:LS1") << QByteArray("LS1;0001;0000;<ET>");
        QTest::newRow("missing login fields are empty and not listed")
            << QByteArrayList{"1:LGN;Cy"} << QByteArray("1:GEM;;") << QByteArray("GER;;;;0.0.0.0;0;<ET>");
        // A bad field does not spoil the login: 20x0 becomes port 0 instead of 20, and "maybe" is
        // read as NO.
        QTest::newRow("a malformed port is listed as 0")
            << QByteArrayList{"1:LGN;Cy;cy@x;Oslo;;0;NO;maybe;2.10;YES;YES;v1.1;;20x0;"} << QByteArray("1:LS1")
            << QByteArray("LS1;0001;0001;Cy;Oslo;10.0.0.2;;0;NO;NO;1;0;<ET>");
        // The literal is split after \x01 because B is a hex digit and would be taken into the
        // escape. The zero byte is added separately because a C string would end there. Each
        // control character becomes one blank, so "L\r\n" is listed as L with two blanks.
        QTest::newRow("control characters reach others as blanks")
            << QByteArrayList{QByteArray("1:LGN;A\x01"
                                         "B")
                              + '\0' + "C;a@b;L\r\n;c\x7f;0;YES;YES;2.10;YES;YES;v1.1;;2000;"}
            << QByteArray("1:LS1") << QByteArray("LS1;0001;0001;A B C;L  ;10.0.0.2;c ;0;YES;YES;1;2000;<ET>");
        // Case is ignored only for the comparison. The reply repeats the address as the client
        // typed it, without the outer blanks, not as Bob registered it.
        QTest::newRow("GEM finds the user, blanks and case aside")
            << QByteArrayList{"1:" + kAnn, "2:" + kBob} << QByteArray("1:GEM; Bob@Example.ORG ;")
            << QByteArray("GER;Bob@Example.ORG;Bob;Rome;10.0.0.3;2002;<ET>");
        QTest::newRow("GEM without a match gives 0.0.0.0")
            << QByteArrayList{"1:" + kAnn} << QByteArray("1:GEM;nobody@example.org;")
            << QByteArray("GER;nobody@example.org;;;0.0.0.0;0;<ET>");
        QTest::newRow("GEM finds unlisted users too")
            << QByteArrayList{"2:" + loginMessage("Bob", "bob@example.org", "Rome", "", false, 2002)}
            << QByteArray("1:GEM;bob@example.org;") << QByteArray("GER;bob@example.org;Bob;Rome;10.0.0.3;2002;<ET>");
        // The question comes from connection 3, which has not logged in; a look-up needs no login.
        QTest::newRow("GEM finds the first of two users of an address")
            << QByteArrayList{"1:" + loginMessage("First", "same@x", "A"), "2:" + loginMessage("Later", "same@x", "B")}
            << QByteArray("3:GEM;same@x;") << QByteArray("GER;same@x;First;A;10.0.0.2;2000;<ET>");
        // The first user stays on line but logs in again with another address. The old address
        // must then lead to the later user, neither to the first nor to nobody.
        QTest::newRow("GEM finds the later user once the first is gone")
            << QByteArrayList{"1:" + loginMessage("First", "same@x", "A"), "2:" + loginMessage("Later", "same@x", "B"),
                              "1:" + loginMessage("First", "other@x", "A")}
            << QByteArray("3:GEM;same@x;") << QByteArray("GER;same@x;Later;B;10.0.0.3;2000;<ET>");
        // The blanks are trimmed to nothing, which would equal Cy's empty address in a plain
        // comparison.
        QTest::newRow("an empty GEM never matches a user without e-mail")
            << QByteArrayList{"1:" + loginMessage("Cy", "")} << QByteArray("2:GEM;  ;")
            << QByteArray("GER;;;;0.0.0.0;0;<ET>");
        QTest::newRow("logging in twice counts one user")
            << QByteArrayList{"1:" + kAnn, "1:" + kAnn} << QByteArray("2:LS1")
            << "LS1;0001;0001;" + kAnnRecord + "<ET>";
        QTest::newRow("unknown tags are ignored") << QByteArrayList{} << QByteArray("1:XYZ;1;") << QByteArray();
        QTest::newRow("a tag must end at ;") << QByteArrayList{} << QByteArray("1:LS1X") << QByteArray();
        QTest::newRow("tags are upper case") << QByteArrayList{} << QByteArray("1:ls1") << QByteArray();
        QTest::newRow("empty message") << QByteArrayList{} << QByteArray("1:") << QByteArray();
        // GER is a known tag, but only in the other direction, so it is treated like an unknown
        // one.
        QTest::newRow("server messages from a client are ignored")
            << QByteArrayList{} << QByteArray("1:GER;a;b;c;1.2.3.4;5;") << QByteArray();
    }

    void replies()
    {
        QFETCH(QByteArrayList, before);
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, reply);
        ByteService service(twoPeers());
        openConnections(service, 3);
        // No step of the history may ask for the connection to be closed, or the state under test
        // would not be the one the row describes.
        for (const QByteArray& step : before)
            QVERIFY(!run(service, step).closeAfterSending);
        const ByteReply got = run(service, message);
        QCOMPARE(got.bytes, reply);
        QVERIFY(!got.closeAfterSending);
        // Even a message that gets no reply must produce an event text, and that text must fit on
        // one line.
        QVERIFY(!got.event.isEmpty());
        QVERIFY(!got.event.contains('\n'));
    }

    void noDirectoriesGiveAnEmptyList()
    {
        ByteService service(DirectoryConfig{});
        service.open(1, "10.0.0.2");
        QCOMPARE(service.handle(1, "INT").bytes, QByteArray("INT;Welcome to the Zorbi User Directory;<ET>VCL;<ET>"));
    }

    void closingForgetsTheUser()
    {
        ByteService service(twoPeers());
        openConnections(service, 2);
        service.handle(1, kAnn);
        service.handle(2, kBob);
        // close() returns the name of the user it removed. A second close of the same connection
        // finds nobody and returns nothing, so closing twice does no harm.
        QCOMPARE(service.close(1), std::optional<QByteArray>("Ann"));
        QCOMPARE(service.close(1), std::nullopt);
        QCOMPARE(service.handle(2, "LS1").bytes, "LS1;0001;0001;" + kBobRecord + "<ET>");
        QCOMPARE(service.handle(2, "GEM;ann@example.org;").bytes, QByteArray("GER;ann@example.org;;;0.0.0.0;0;<ET>"));
        QCOMPARE(service.handle(1, "LS1").bytes, QByteArray());  // a closed connection is heard no more
        QCOMPARE(service.close(2), std::optional<QByteArray>("Bob"));
        QCOMPARE(service.usersOnLine(), 0u);
        QCOMPARE(service.usersListed(), 0u);
        QCOMPARE(service.connections(), 0u);
    }

    // The limit is on logged-in users, not on connections: both connections open although maxUsers
    // is 1.
    void fullServerRefusesNewLoginsOnly()
    {
        DirectoryConfig config;
        config.maxUsers = 1;
        ByteService service(config);
        openConnections(service, 2);
        QVERIFY(!service.handle(1, kAnn).closeAfterSending);

        const ByteReply refused = service.handle(2, kBob);
        QCOMPARE(refused.bytes, QByteArray("BSY;Server full;<ET>"));
        QVERIFY(refused.closeAfterSending);
        QCOMPARE(service.usersOnLine(), 1u);

        // The user already in may log in again, and a place freed is taken.
        const ByteReply again = service.handle(1, loginMessage("Anna", "ann@example.org"));
        QVERIFY(again.bytes.isEmpty() && !again.closeAfterSending);
        service.close(1);
        // closeAfterSending only asks the caller to close. This test does not, so Bob's connection
        // is still open and can try again once Ann's place is free.
        QVERIFY(!service.handle(2, kBob).closeAfterSending);
        QCOMPARE(service.handle(2, "LS1").bytes, "LS1;0001;0001;" + kBobRecord + "<ET>");
    }

    void listHoldsTheFirst200ListedUsers()
    {
        ByteService service(DirectoryConfig{});
        for (ConnectionId id = 1; id <= 260; ++id) {
            service.open(id, addressOf(id));
            // Ids 26, 52 and so on up to 260 are unlisted, which leaves 250 listed out of 260, as
            // the head of the list must say.
            const bool listed = id % 26 != 0;  // ten users stay off the list
            service.handle(id, loginMessage("U" + QByteArray::number(id), "", "L", "", listed));
        }
        const QByteArray list = service.handle(1, "LS1").bytes;
        QVERIFY(list.startsWith("LS1;0260;0250;U1;L;10.0.0.2;;0;YES;NO;1;2000;U2;"));
        // The list is cut at 200 records, while the head still gives the full 250.
        QCOMPARE(recordsIn(list), 200);
        QVERIFY(!list.contains(";U26;"));
        // The 200th listed user is U207: up to id 207 there are seven multiples of 26, the last
        // being 182, and 207 - 7 = 200. Unlisted users thus take up none of the 200 places.
        QVERIFY(list.endsWith(";U207;L;10.0.0.208;;0;YES;NO;1;2000;<ET>"));
    }

    void countsBeyondFourDigitsShowAs9999()
    {
        DirectoryConfig config;
        config.maxUsers = 10'001;
        ByteService service(config);
        for (ConnectionId id = 1; id <= 10'001; ++id) {
            // All connections share one address, which must not make them count as one user.
            service.open(id, "10.1.0.1");
            QVERIFY(service.handle(id, loginMessage("U", "")).bytes.isEmpty());
        }
        // The true count goes on past 9999. Only the number shown in the list is capped, so that
        // it keeps its four digits.
        QCOMPARE(service.usersOnLine(), 10'001u);
        const QByteArray list = service.handle(1, "LS1").bytes;
        QVERIFY(list.startsWith("LS1;9999;9999;U;"));
        QCOMPARE(recordsIn(list), 200);
        service.open(10'002, "10.1.0.2");
        // The limit works on the true count too: user 10,001 was let in and the next one is
        // refused.
        QCOMPARE(service.handle(10'002, loginMessage("V", "")).bytes, QByteArray("BSY;Server full;<ET>"));
    }
};

QTEST_GUILESS_MAIN(ProtocolTest)
#include "protocol_test.moc"
