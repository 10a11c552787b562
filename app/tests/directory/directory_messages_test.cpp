// The directory messages as the program reads them: the worked examples of
// the protocol, the field reading rules, and servers that send too much,
// too little or nonsense.
#include "directory/ConnectController.h"
#include "directory/DirectoryFields.h"
#include "directory/DirectoryMessages.h"

#include <QRandomGenerator>
#include <QTest>

using namespace zorbi;

namespace {

// The reading rule word for word: drop up to and including the first ";"
// n - 1 times, stopping at the last field; the field is what remains up to
// the next ";". Nothing remaining leaves the destination alone.
bool referenceReadField(QString message, int n, QString& destination)
{
    // With n of 1 the loop does not run, so field 1 is whatever precedes the first ";". A message
    // with too few separators stops at its last field: "INT" asked for field 2 gives "INT" again.
    for (int i = 1; i < n; ++i) {
        const qsizetype sep = message.indexOf(';');
        if (sep < 0)
            break;
        message = message.mid(sep + 1);
    }
    // An exhausted message differs from an empty field. "MSG;" has nothing left for field 2 and
    // returns false, while "a;;b" still holds ";b" there, so field 2 reads as an empty string and
    // returns true.
    if (message.isEmpty())
        return false;
    const qsizetype end = message.indexOf(';');
    destination = end < 0 ? message : message.left(end);
    return true;
}

QString repeated(const QString& record, int times)
{
    QString out;
    for (int i = 0; i < times; ++i)
        out += record;
    return out;
}

}  // namespace

// Qt Test runs each function ending in _data first to fill a table, then calls its namesake once
// per row, where QFETCH picks the columns by name. A column's name and type must therefore agree
// in both functions.
class DirectoryMessagesTest : public QObject {
    Q_OBJECT

private slots:
    void userListExample()
    {
        // The header "LS1;0002;0005;" is 14 characters long, so the first record starts at
        // character 15. Each record has nine fields: name, location, address, comment, status,
        // video, audio, kind and port.
        const UserList list = parseUserList(
            u"LS1;0002;0005;UserA;Paris;10.0.0.2;hi;0;YES;NO;1;2000;UserB;Rome;10.0.0.3;;1;YES;YES;2;2002;", {});
        QCOMPARE(list.users.size(), 2u);
        const DirectoryUser& a = list.users[0];
        const DirectoryUser& b = list.users[1];
        QCOMPARE(a, (DirectoryUser{"UserA", "Paris", "10.0.0.2", "hi", 0, true, false, 1, 2000}));
        QCOMPARE(b, (DirectoryUser{"UserB", "Rome", "10.0.0.3", "", 1, true, true, 2, 2002}));
        // UserA has status 0, kind 1 and video only, which gives 3. UserB has status 1, which
        // gives 9 whatever the kind 2 and the two YES fields would have chosen.
        QCOMPARE(a.icon(), 3);
        QCOMPARE(b.icon(), 9);
        // The two texts come from the header counts, not from the number of records: five are
        // listed here although only two records follow.
        QCOMPARE(onlineText(list.counts), QString("2 Zorbis Online"));
        QCOMPARE(listedText(list.counts), QString("5 Zorbis Listed"));
    }

    void directoryListExample()
    {
        const auto entries = parseDirectoryList(u"VCL;10.0.0.5;2010;Main;10.0.0.6;2011;Backup;");
        QCOMPARE(entries.size(), 2u);
        // Two blanks separate the port from the description in parentheses. The "listed entry" row
        // of directoryChoices_data takes this same form apart again, so the two have to change
        // together.
        QCOMPARE(entries[0].text(), QString("10.0.0.5:2010  (Main)"));
        QCOMPARE(entries[1].text(), QString("10.0.0.6:2011  (Backup)"));
        QCOMPARE(entries[1], (DirectoryEntry{"10.0.0.6", 2011, "Backup"}));
    }

    void messageTexts_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("tag");
        QTest::addColumn<QString>("text");
        QTest::newRow("busy") << "BSY;Server full;" << int(DirectoryTag::Busy) << "Server full";
        QTest::newRow("greeting") << "INT;Welcome;" << int(DirectoryTag::Greeting) << "Welcome";
        QTest::newRow("message without ;") << "MSG;Hello there" << int(DirectoryTag::Message) << "Hello there";
        // Fewer fields than asked for: the reading stops at the last one.
        QTest::newRow("bare tag") << "INT" << int(DirectoryTag::Greeting) << "INT";
        // Unlike the bare tag, the separator is present here, so nothing remains for field 2 and
        // the text stays empty instead of repeating the tag.
        QTest::newRow("nothing after the tag") << "MSG;" << int(DirectoryTag::Message) << "";
        QTest::newRow("list") << "LS1;" << int(DirectoryTag::UserList) << "";
        QTest::newRow("look-up") << "GER;x;" << int(DirectoryTag::LookupResult) << "x";
        QTest::newRow("directories") << "VCL;" << int(DirectoryTag::DirectoryList) << "";
        QTest::newRow("unknown") << "XYZ;a;" << int(DirectoryTag::Other) << "a";
        // Too short for a known tag, and without a separator the whole message is also its last
        // field, so it comes back as the text.
        QTest::newRow("short") << "LS" << int(DirectoryTag::Other) << "LS";
        QTest::newRow("empty") << "" << int(DirectoryTag::Other) << "";
        // Tags are matched by exact case.
        QTest::newRow("lower case") << "bsy;x;" << int(DirectoryTag::Other) << "x";
    }

    void messageTexts()
    {
        QFETCH(QString, message);
        QFETCH(int, tag);
        QFETCH(QString, text);
        QCOMPARE(int(directoryTag(message)), tag);
        QCOMPARE(directoryMessageText(message), text);
    }

    void lookupResults_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("port");
        QTest::newRow("found") << "GER;ann@example.org;Ann;Oslo;10.0.0.7;2002;" << true << "Ann"
                               << "10.0.0.7" << 2002;
        QTest::newRow("not found") << "GER;bob@example.org;;;0.0.0.0;0;" << false << ""
                                   << "0.0.0.0" << 0;
        // Field 2 is empty and nothing remains after it, so name, address and port keep their
        // initial values.
        QTest::newRow("no address at all") << "GER;;" << false << ""
                                           << "" << 0;
        // An address of blanks alone counts as not found, yet the blank itself is kept in the
        // result.
        QTest::newRow("blank address") << "GER;a;B;C; ;2000;" << false << "B"
                                       << " " << 2000;
        // 70000 does not fit a 16-bit port and reads as 0. The result still counts as found,
        // because that depends on the address and not on the port.
        QTest::newRow("port too large") << "GER;a;B;C;10.0.0.1;70000;" << true << "B"
                                        << "10.0.0.1" << 0;
    }

    void lookupResults()
    {
        QFETCH(QString, message);
        QFETCH(bool, found);
        QFETCH(QString, name);
        QFETCH(QString, address);
        QFETCH(int, port);
        const LookupResult result = parseLookupResult(message);
        QCOMPARE(result.found(), found);
        QCOMPARE(result.name, name);
        QCOMPARE(result.address, address);
        QCOMPARE(int(result.port), port);
    }

    void icons_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("video");
        QTest::addColumn<bool>("audio");
        QTest::addColumn<int>("icon");
        const int kinds[] = {1, 2};
        // k is the offset within each pair of icons: kind 1 takes 1, 3, 5 and 7, kind 2 the number
        // after each. Kind 2 with audio only is 5 + 1 = 6.
        for (int k = 0; k < 2; ++k) {
            const int kind = kinds[k];
            QTest::addRow("kind %d both", kind) << 0 << kind << true << true << 1 + k;
            QTest::addRow("kind %d video", kind) << 0 << kind << true << false << 3 + k;
            QTest::addRow("kind %d audio", kind) << 0 << kind << false << true << 5 + k;
            QTest::addRow("kind %d neither", kind) << 0 << kind << false << false << 7 + k;
        }
        // Kind 0 shares the icons of kind 2, so both media give 2 and not 1.
        QTest::newRow("kind 0 is other") << 0 << 0 << true << true << 2;
        for (int status : {1, 2, 4})
            QTest::addRow("status %d", status) << status << 1 << true << true << 9;
        // These status values give 7, the icon of kind 1 with neither medium, even though video
        // and audio are both set in the row.
        for (int status : {3, 5, -1})
            QTest::addRow("status %d", status) << status << 1 << true << true << 7;
    }

    void icons()
    {
        QFETCH(int, status);
        QFETCH(int, kind);
        QFETCH(bool, video);
        QFETCH(bool, audio);
        QFETCH(int, icon);
        QCOMPARE(directoryUserIcon(qint16(status), qint16(kind), video, audio), icon);
    }

    void fieldReadingFollowsTheRule_data()
    {
        QTest::addColumn<QString>("message");
        // The empty message gets a label of its own, since its text would leave the row without a
        // name.
        for (const char* text : {"", ";", ";;", "a", "a;", "a;b", "a;b;", ";a;;b;", "LS1;0002;0005;x;;y;", "x;;;"})
            QTest::newRow(*text ? text : "(empty)") << QString(text);
    }

    void fieldReadingFollowsTheRule()
    {
        QFETCH(QString, message);
        // One reader serves all field numbers in rising order and carries its position along,
        // while readField starts from the beginning of the message each time. Both must agree with
        // the reference.
        FieldReader reader(message);
        // The longest message in the table has six fields, so 7 asks beyond the last field in
        // every row.
        for (int n = 1; n <= 7; ++n) {
            // The starting value shows whether a failed read left the destination alone; an empty
            // string could not be told from an empty field.
            QString expected = "previous";
            QString actual = "previous";
            QCOMPARE(readField(message, n, actual), referenceReadField(message, n, expected));
            QCOMPARE(actual, expected);
            QString sequential = "previous";
            reader.read(n, sequential);
            QCOMPARE(sequential, expected);
        }
    }

    void fieldReadingOnRandomMessages()
    {
        // The fixed seed produces the same messages on each run, so a failure can be repeated.
        QRandomGenerator random(20261221);
        // Three of the five characters are separators, which makes empty fields and trailing
        // separators frequent.
        const QString alphabet = "ab;;;";
        for (int round = 0; round < 2000; ++round) {
            QString message;
            // The bound is exclusive: lengths run from 0 to 11, so empty messages occur too.
            const int length = int(random.bounded(12));
            for (int i = 0; i < length; ++i)
                message += alphabet[int(random.bounded(int(alphabet.size())))];
            FieldReader reader(message);
            int n = 0;
            for (int step = 0; step < 4; ++step) {
                // Steps of 1 to 3 keep n rising and skip fields, which the test above does not do.
                // After four steps n lies between 4 and 12.
                n += 1 + int(random.bounded(3));
                QString expected = "kept";
                QString actual = "kept";
                const bool read = reader.read(n, actual);
                QCOMPARE(read, referenceReadField(message, n, expected));
                QCOMPARE(actual, expected);
            }
        }
    }

    void numbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("value");
        QTest::newRow("plain") << "2010" << qint64(2010);
        QTest::newRow("leading zeros") << "0002" << qint64(2);
        // Leading blanks are skipped and reading stops at the first character that is not a digit.
        QTest::newRow("blanks and tail") << "  12abc" << qint64(12);
        QTest::newRow("negative") << "-5" << qint64(-5);
        QTest::newRow("plus") << "+7" << qint64(7);
        QTest::newRow("no digits") << "YES" << qint64(0);
        QTest::newRow("sign only") << "-" << qint64(0);
        QTest::newRow("empty") << "" << qint64(0);
        // A value outside the given range becomes 0. It is neither clamped to 32767 nor wrapped to
        // -25536.
        QTest::newRow("past 16 bits") << "40000" << qint64(0);
        QTest::newRow("past 64 bits") << "99999999999999999999" << qint64(0);
    }

    void numbers()
    {
        QFETCH(QString, text);
        QFETCH(qint64, value);
        QCOMPARE(numberOrZero(text, -32768, 32767), value);
    }

    void countsKeepTheirValueWhenNothingRemains()
    {
        const UserCounts before{7, 9};
        // With "LS1;" nothing remains for either count, so both keep 7 and 9. With "LS1;0003;"
        // only the second has nothing left and keeps 9.
        QCOMPARE(parseUserList(u"LS1;", before).counts, before);
        QCOMPARE(parseUserList(u"LS1;0003;", before).counts, (UserCounts{3, 9}));
        // A bare tag reads as its own field 2 and 3: not a number.
        QCOMPARE(parseUserList(u"LS1", before).counts, (UserCounts{0, 0}));
        QVERIFY(parseUserList(u"LS1", before).users.empty());
        QCOMPARE(onlineText({-3, 0}), QString("-3 Zorbis Online"));
    }

    void narrowCountsShiftTheRecords()
    {
        // Records are read from character 15, here inside the first record.
        const UserList list = parseUserList(u"LS1;2;5;UserA;Paris;10.0.0.2;hi;0;YES;NO;1;2000;", {});
        QCOMPARE(list.counts, (UserCounts{2, 5}));
        QCOMPARE(list.users.size(), 1u);
        // "LS1;2;5;UserA;" fills characters 1 to 14, so the record begins at "Paris". Each field
        // moves up one place: "YES" becomes status 0, "1" is not YES, 2000 lands in the kind, and
        // nothing remains for the port.
        QCOMPARE(list.users[0], (DirectoryUser{"Paris", "10.0.0.2", "hi", "0", 0, false, false, 2000, 0}));
        // Status 0 with a kind other than 1 and neither medium gives 7 + 1 = 8.
        QCOMPARE(list.users[0].icon(), 8);
    }

    void wideCountsShiftTheRecords()
    {
        // The first record starts inside the header.
        const UserList list = parseUserList(u"LS1;00002;00005;UserA;Paris;10.0.0.2;hi;0;YES;NO;1;2000;", {});
        QCOMPARE(list.counts, (UserCounts{2, 5}));
        // The "2000;" left after the ninth field makes no second record, whereas the left-over
        // "B;M;" in recordsCutShort does.
        QCOMPARE(list.users.size(), 1u);
        // Character 15 is the last digit of "00005", so "5" becomes the name and the other fields
        // move down one place. "hi" reads as status 0, "YES" falls on audio, "NO" gives kind 0 and
        // "1" becomes the port.
        QCOMPARE(list.users[0], (DirectoryUser{"5", "UserA", "Paris", "10.0.0.2", 0, false, true, 0, 1}));
        QCOMPARE(list.users[0].icon(), 6);
    }

    void recordsCutShort()
    {
        // The second record lacks its last fields: nothing is taken over from
        // the first, so it cannot be called at someone else's address.
        const UserList list = parseUserList(u"LS1;0002;0002;A;L;10.0.0.1;c;0;YES;YES;1;2000;B;M;", {});
        QCOMPARE(list.users.size(), 2u);
        QCOMPARE(list.users[1], (DirectoryUser{"B", "M", "", "", 0, false, false, 0, 0}));
        // Without a single record field there is no record.
        QVERIFY(parseUserList(u"LS1;0001;0001;", {}).users.empty());
        QVERIFY(parseUserList(u"LS1;0001;0001", {}).users.empty());
    }

    void malformedNumbersReadAsZero()
    {
        const UserList list = parseUserList(u"LS1;0001;0001;N;L;A;C;busy;yes;YES;-70000;99999;", {});
        QCOMPARE(list.users.size(), 1u);
        // "busy" is no number, "yes" is not the exact "YES", -70000 lies below the 16-bit range of
        // the kind, and 99999 exceeds the largest port, 65535.
        QCOMPARE(list.users[0], (DirectoryUser{"N", "L", "A", "C", 0, false, true, 0, 0}));
    }

    void userListIsCutAt200()
    {
        const QString message = "LS1;9999;9999;" + repeated("Name;Place;10.0.0.1;Comment;0;YES;YES;1;2000;", 10000);
        const UserList list = parseUserList(message, {});
        QCOMPARE(list.users.size(), kMaxUsers);
        // The last record kept is complete: the cut falls between records. The counts below stay
        // as sent and are not lowered to the number of users kept.
        QCOMPARE(list.users.back().address, QString("10.0.0.1"));
        QCOMPARE(list.counts, (UserCounts{9999, 9999}));
    }

    void hugeFieldsSurvive()
    {
        const QString big(100 * 1000, QChar('x'));
        const UserList list = parseUserList("LS1;0001;0001;" + big + ";L;10.0.0.1;" + big + ";0;NO;NO;1;2000;", {});
        QCOMPARE(list.users.size(), 1u);
        QCOMPARE(list.users[0].name.size(), big.size());
        // The port follows both huge fields, so its value shows that the reading position is still
        // right after them.
        QCOMPARE(list.users[0].port, quint16(2000));
        const auto entries = parseDirectoryList("VCL;" + big + ";2010;" + big + ";");
        QCOMPARE(entries.size(), 1u);
        QCOMPARE(entries[0].host.size(), big.size());
    }

    void directoryListIsCutAt20()
    {
        const auto entries = parseDirectoryList("VCL;" + repeated("h;2010;d;", 50));
        QCOMPARE(entries.size(), kMaxDirectories);
    }

    void directoryTripleCutShortKeepsThePreviousValues()
    {
        const auto entries = parseDirectoryList(u"VCL;a;1;A;b;");
        QCOMPARE(entries.size(), 2u);
        // The second triple has only its host, so port 1 and description "A" carry over from the
        // first. User records behave the other way: there a missing field is left at its default.
        QCOMPARE(entries[1], (DirectoryEntry{"b", 1, "A"}));
        QVERIFY(parseDirectoryList(u"VCL;").empty());
        // Read as a field, a bare tag would yield itself, but here it must not turn into a host
        // named "VCL".
        QVERIFY(parseDirectoryList(u"VCL").empty());
        // Counts below the header: nothing, however the message ends.
        QVERIFY(parseDirectoryList(u"VCL;x").empty());
    }

    void directoryChoices_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        // At most four characters after the colon are taken as the port, which drops the
        // description behind "2010".
        QTest::newRow("listed entry") << "10.0.0.5:2010  (Main)"
                                      << "10.0.0.5" << 2010;
        QTest::newRow("typed") << "dir.example.org:2011"
                               << "dir.example.org" << 2011;
        // Without a colon the whole text is the host and the port defaults to 2010.
        QTest::newRow("no colon") << "Main server"
                                  << "Main server" << 2010;
        QTest::newRow("four characters at most") << "h:20105"
                                                 << "h" << 2010;
        QTest::newRow("blank before the port") << "h: 12"
                                               << "h" << 12;
        // The default applies only when the colon is missing. Here the port text is there but
        // empty, and reads as 0.
        QTest::newRow("no port") << "h:"
                                 << "h" << 0;
        // The split is at the first colon, leaving "b:7" as the port text, which does not start
        // with a number and reads as 0.
        QTest::newRow("first colon") << "a:b:7"
                                     << "a" << 0;
        QTest::newRow("empty") << ""
                               << "" << 2010;
    }

    void directoryChoices()
    {
        QFETCH(QString, text);
        QFETCH(QString, host);
        QFETCH(int, port);
        const DirectoryChoice choice = splitDirectoryChoice(text);
        QCOMPARE(choice.host, host);
        QCOMPARE(int(choice.port), port);
    }
};

// This main creates only a QCoreApplication, so the test runs without a display, and code that
// needs widgets cannot be added here. The .moc include below is needed because the Q_OBJECT class
// is defined in this source file.
QTEST_GUILESS_MAIN(DirectoryMessagesTest)
#include "directory_messages_test.moc"
