// Control-message fields, parsed or not, data-message framing and reassembly.
#include "peer/ControlMessage.h"
#include "peer/DataMessage.h"
#include "peer/DataMessageReassembler.h"

#include <QRandomGenerator>
#include <QTest>

using namespace zorbi;

namespace {

// The handler captures this, so a Collected must stay where it is for as long as the handler can
// be called. Each message is copied out of its view, since a view owns no bytes.
struct Collected {
    QList<QByteArray> messages;
    DataMessageReassembler::Handler handler()
    {
        return [this](QByteArrayView m) { messages.append(m.toByteArray()); };
    }
};

// Byte i has the value i, so zero and high bytes are covered. The characters of "<E>" all occur,
// but never next to each other.
QByteArray allByteValues()
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    return bytes;
}

}  // namespace

class PeerMessagesTest : public QObject {
    Q_OBJECT
private slots:
    // The count is the number of separators, not of texts between them, and n is numbered from 1.
    // A number outside the message gives an empty field, not an error.
    void fields_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("field");
        QTest::newRow("keyword") << "RQC;Ann;Oslo;" << 3 << 1 << "RQC";
        QTest::newRow("middle") << "RQC;Ann;Oslo;9:05;" << 4 << 4 << "9:05";
        QTest::newRow("past the end") << "RQC;Ann;Oslo;" << 3 << 5 << "";
        QTest::newRow("after last separator") << "RQC;Ann;Oslo;" << 3 << 4 << "";
        // Two separators give a count of 2, yet field 3 still reads the unclosed "20". A caller
        // that goes by the count alone misses such a last field.
        QTest::newRow("no closing separator") << "RMC;ZOOM;20" << 2 << 3 << "20";
        QTest::newRow("no separator at all") << "BSY" << 0 << 1 << "BSY";
        QTest::newRow("empty field") << "FST;name;;" << 3 << 3 << "";
        QTest::newRow("field zero") << "RRS;YES;" << 2 << 0 << "";
        QTest::newRow("empty message") << "" << 0 << 1 << "";
        // The tag and field 1 differ here: the tag is cut after three characters, "RQC", while
        // field 1 runs to the first separator.
        QTest::newRow("tag longer than three") << "RQCX;Ann;" << 2 << 1 << "RQCX";
        QTest::newRow("only separators") << ";;;" << 3 << 4 << "";
    }
    void fields()
    {
        QFETCH(QString, message);
        QFETCH(int, count);
        QFETCH(int, n);
        QFETCH(QString, field);
        // Parsed once, the message gives its fields and comes back whole.
        const ControlMessage parsed = parseControlMessage(message);
        QCOMPARE(parsed.fieldCount(), count);
        QCOMPARE(parsed.field(n), field);
        QCOMPARE(parsed.tag, message.left(3));
        QCOMPARE(parsed.text(), message);
    }

    // The hour has no leading zero, the minutes have two digits, and midnight is hour 0 of a
    // 24-hour clock.
    void timeOfDay()
    {
        QCOMPARE(timeOfDayField(QTime(9, 5)), QStringLiteral("9:05"));
        QCOMPARE(timeOfDayField(QTime(14, 30)), QStringLiteral("14:30"));
        QCOMPARE(timeOfDayField(QTime(0, 0)), QStringLiteral("0:00"));
    }

    // A frame is a three-character tag, five decimal digits of payload length, the payload and the
    // trailer "<E>". For 256 payload bytes that makes 8 + 256 + 3 = 267.
    void composeFramesEveryByteValue()
    {
        QCOMPARE(composeDataMessage("TXT", "hello"), QByteArray("TXT00005hello<E>"));
        const QByteArray payload = allByteValues();
        const QByteArray message = composeDataMessage("VID", payload);
        QCOMPARE(message.size(), 8 + 256 + 3);
        QCOMPARE(message.mid(0, 8), QByteArray("VID00256"));
        QCOMPARE(message.mid(8, 256), payload);
        // A payload one byte too long gives an empty array instead of a shortened message. The
        // limit is 99999, the largest number the five digits can hold.
        QVERIFY(composeDataMessage("VID", QByteArray(kMaxDataPayload + 1, 'x')).isEmpty());
        QCOMPARE(composeDataMessage("VID", QByteArray(kMaxDataPayload, 'x')).mid(3, 5), QByteArray("99999"));
    }

    // Every way of cutting a stream of messages gives the same messages, in
    // order, each once; a payload holding "<E>" is not cut short.
    void reassemblySplitAtEveryByte()
    {
        const QByteArray stream = composeDataMessage("TXT", "hello") + composeDataMessage("DEN", "a<E>b<E>")
                                  + composeDataMessage("AUD", allByteValues());
        // Both ends are included, so the first and last cut each leave one feed with no bytes at
        // all.
        for (int cut = 0; cut <= stream.size(); ++cut) {
            DataMessageReassembler r;
            Collected got;
            const int64_t counted = r.feed(QByteArrayView(stream).first(cut), got.handler())
                                    + r.feed(QByteArrayView(stream).sliced(cut), got.handler());
            QCOMPARE(got.messages.size(), 3);
            QCOMPARE(got.messages[0], QByteArray("TXT00005hello"));
            // The length field, not the first "<E>", ends the payload: eight bytes are taken, and
            // only then is the trailer expected. The handler gets header and payload without it.
            QCOMPARE(got.messages[1], QByteArray("DEN00008a<E>b<E>"));
            QCOMPARE(got.messages[2].sliced(8), allByteValues());
            // The frames are 16, 19 and 267 bytes, 302 together, so 302 - 9 = 293 are counted.
            QCOMPARE(counted, stream.size() - 3 * 3);  // trailers are not counted
            QCOMPARE(r.pending(), 0);
        }
    }

    void reassemblyOneByteAtATime()
    {
        // The payload repeats "<", the first character of the trailer, so a search for the trailer
        // inside the payload would keep starting in vain.
        const QByteArray stream = composeDataMessage("KEN", QByteArray(5000, '\x3c')) + composeDataMessage("TXT", "x");
        DataMessageReassembler r;
        Collected got;
        // The view points at the loop variable, which changes on the next turn, so feed has to
        // keep its own copy of unfinished bytes.
        for (char c : stream)
            r.feed(QByteArrayView(&c, 1), got.handler());
        QCOMPARE(got.messages.size(), 2);
        QCOMPARE(got.messages[0].size(), 8 + 5000);
    }

    void reassemblyRecoversFromBadInput_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QList<QByteArray>>("expected");
        const QByteArray good = composeDataMessage("TXT", "hello");
        QTest::newRow("garbage prefix") << QByteArray("\x01\xffzz<EX") + good << QList<QByteArray>{"TXT00005hello"};
        QTest::newRow("unknown tag") << QByteArray("ABC00003xyz<E>") + good << QList<QByteArray>{"TXT00005hello"};
        // "0x005" would be 5, the true payload length, to a parser that takes hexadecimal. Only
        // decimal digits count, so this message is dropped.
        QTest::newRow("length of no digits")
            << QByteArray("TXT0x005hello<E>") + good << QList<QByteArray>{"TXT00005hello"};
        QTest::newRow("wrong trailer") << QByteArray("TXT00002hi<F>") + good << QList<QByteArray>{"TXT00005hello"};
        QTest::newRow("empty message dropped")
            << QByteArray("TXT00000<E>") + good << QList<QByteArray>{"TXT00005hello"};
        QTest::newRow("engine tag passed on")
            << composeDataMessage("DT1", "z") + good << QList<QByteArray>{"DT100001z", "TXT00005hello"};
    }
    void reassemblyRecoversFromBadInput()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QList<QByteArray>, expected);
        DataMessageReassembler r;
        Collected got;
        r.feed(stream, got.handler());
        QCOMPARE(got.messages, expected);
    }

    // A peer that never ends a message cannot make the buffer grow.
    void reassemblyBoundsUnterminatedStream()
    {
        DataMessageReassembler r;
        Collected got;
        // 204800 bytes are more than the announced 99999, so the place of the trailer is reached
        // and holds something else.
        QByteArray junk(200 * 1024, 'q');
        r.feed(QByteArray("VID99999") + junk, got.handler());
        QVERIFY(got.messages.isEmpty());
        QVERIFY(r.pending() <= DataMessageReassembler::kCapacity);
        r.reset();
        r.feed(composeDataMessage("TXT", "after"), got.handler());
        QCOMPARE(got.messages, QList<QByteArray>{"TXT00005after"});
    }

    void reassemblySurvivesRandomBytes()
    {
        // The fixed seed makes each run feed the same bytes, so a failure can be repeated.
        QRandomGenerator rng(1234);
        DataMessageReassembler r;
        Collected got;
        for (int round = 0; round < 200; ++round) {
            QByteArray chunk(int(rng.bounded(1, 3000)), Qt::Uninitialized);
            for (auto& c : chunk)
                c = char(rng.bounded(256));
            r.feed(chunk, got.handler());
            QVERIFY(r.pending() <= DataMessageReassembler::kCapacity);
        }
        // A good message after the noise and its trailer is still delivered.
        r.feed(QByteArray("<E>") + QByteArray(8 + 99999 + 3, 'n') + composeDataMessage("TXT", "ok"), got.handler());
        QVERIFY(!got.messages.isEmpty());
        QCOMPARE(got.messages.last(), QByteArray("TXT00002ok"));
    }
};

// These tests need no windows, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(PeerMessagesTest)
#include "peer_messages_test.moc"
