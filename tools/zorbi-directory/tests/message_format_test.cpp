// Framing at "<ET>" with its size limit, field splitting and the small field
// readers and writers the directory uses.
#include "EventText.h"
#include "MessageFields.h"
#include "MessageFramer.h"

#include <QTest>

using namespace zorbi::directory;

// Table-driven checks of the text layer, without service or sockets: each _data function supplies
// rows to the test of the same name, which runs once per row. The rows pin down the edges the rest
// of the directory relies on, such as where a message ends, when a stream is given up, what counts
// as a field or a number, and how unprintable bytes are written.
class MessageFormatTest : public QObject {
    Q_OBJECT

private slots:
    void framing_data()
    {
        QTest::addColumn<QByteArrayList>("chunks");
        QTest::addColumn<QByteArrayList>("messages");
        // Rows that overflow still list the messages completed before the limit was passed.
        QTest::addColumn<bool>("overflowed");
        // The limit is 8 bytes in these cases.
        QTest::newRow("one message") << QByteArrayList{"INT<ET>"} << QByteArrayList{"INT"} << false;
        QTest::newRow("two in one arrival")
            << QByteArrayList{"INT<ET>LS1<ET>"} << QByteArrayList{"INT", "LS1"} << false;
        QTest::newRow("terminator split after <") << QByteArrayList{"INT<", "ET>"} << QByteArrayList{"INT"} << false;
        QTest::newRow("terminator split after <E") << QByteArrayList{"INT<E", "T>"} << QByteArrayList{"INT"} << false;
        QTest::newRow("terminator split after <ET") << QByteArrayList{"INT<ET", ">"} << QByteArrayList{"INT"} << false;
        QTest::newRow("terminator in three arrivals")
            << QByteArrayList{"LS1<", "E", "T>GEM;a;<ET>"} << QByteArrayList{"LS1", "GEM;a;"} << false;
        // Two empty messages are expected, which is not the same as none: an empty message is
        // handed on and not swallowed by the framer.
        QTest::newRow("empty messages") << QByteArrayList{"<ET><ET>"} << QByteArrayList{"", ""} << false;
        // "GE" stays pending: it is neither returned as a message nor counted as an overflow.
        QTest::newRow("partial message kept") << QByteArrayList{"LS1<ET>GE"} << QByteArrayList{"LS1"} << false;
        // A false start must not hide the real terminator that follows it. In the next row the
        // first complete "<ET>" begins at the fourth byte, so "<ET" is the message and the last
        // ">" stays pending.
        QTest::newRow("look-alike before terminator") << QByteArrayList{"A<E<ET>"} << QByteArrayList{"A<E"} << false;
        QTest::newRow("nested look-alike") << QByteArrayList{"<ET<ET>>"} << QByteArrayList{"<ET"} << false;
        QTest::newRow("exactly the limit") << QByteArrayList{"12345678<ET>"} << QByteArrayList{"12345678"} << false;
        // Eleven bytes are held here without overflow, since the last three may be the start of a
        // terminator and do not yet count against the limit of 8.
        QTest::newRow("limit and a partial terminator waits")
            << QByteArrayList{"12345678<ET"} << QByteArrayList{} << false;
        // The limit holds even when the terminator is already there: nine bytes of content are
        // refused, not delivered.
        QTest::newRow("one over the limit, terminated") << QByteArrayList{"123456789<ET>"} << QByteArrayList{} << true;
        QTest::newRow("one over the limit, unterminated")
            << QByteArrayList{"123456789<E", "T"} << QByteArrayList{} << true;
        // The limit applies to the sum of the arrivals: 5 bytes fit, 10 do not.
        QTest::newRow("long stream in small arrivals")
            << QByteArrayList{"12345", "67890", "12"} << QByteArrayList{} << true;
        // INT is delivered, the nine-byte message trips the limit, and LS1 behind it is lost
        // although it is well formed.
        QTest::newRow("messages before the long one still count")
            << QByteArrayList{"INT<ET>123456789<ET>LS1<ET>"} << QByteArrayList{"INT"} << true;
        // Overflow is final: a later complete message does not revive the framer, so the
        // connection needs a new one.
        QTest::newRow("nothing after overflow")
            << QByteArrayList{"123456789012", "INT<ET>"} << QByteArrayList{} << true;
    }

    void framing()
    {
        QFETCH(QByteArrayList, chunks);
        QFETCH(QByteArrayList, messages);
        QFETCH(bool, overflowed);
        MessageFramer framer(8);
        QByteArrayList got;
        for (const QByteArray& chunk : chunks) {
            framer.append(chunk.toStdString());
            // Drained after each arrival, as the server does, so a terminator split between chunks
            // is met with the earlier part already examined.
            while (auto message = framer.next())
                got.append(QByteArray::fromStdString(*message));
        }
        QCOMPARE(got, messages);
        QCOMPARE(framer.overflowed(), overflowed);
        // After an overflow nothing may remain buffered, or a dropped stream would go on holding
        // memory.
        if (overflowed)
            QCOMPARE(framer.pendingBytes(), 0u);
    }

    void fields_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArrayList>("fields");
        // An empty tag means that the message has none.
        QTest::addColumn<QByteArray>("tag");
        QTest::newRow("tag only") << QByteArray("INT") << QByteArrayList{"INT"} << QByteArray("INT");
        QTest::newRow("tag and ;") << QByteArray("LS1;") << QByteArrayList{"LS1"} << QByteArray("LS1");
        QTest::newRow("fields each ended") << QByteArray("STS;2;") << QByteArrayList{"STS", "2"} << QByteArray("STS");
        QTest::newRow("last field without ;")
            << QByteArray("GEM;a@b") << QByteArrayList{"GEM", "a@b"} << QByteArray("GEM");
        // A ";" ends a field and does not separate two, so the five here give five fields: the
        // empty ones between and at the end are kept, but no sixth follows the last ";".
        QTest::newRow("empty fields kept")
            << QByteArray("LGN;a;;b;;") << QByteArrayList{"LGN", "a", "", "b", ""} << QByteArray("LGN");
        // The first three letters match a tag, but the fourth character is not ";", so no tag is
        // reported.
        QTest::newRow("longer word is no tag") << QByteArray("INTRO;") << QByteArrayList{"INTRO"} << QByteArray();
        QTest::newRow("too short") << QByteArray("IN") << QByteArrayList{"IN"} << QByteArray();
        QTest::newRow("empty") << QByteArray() << QByteArrayList{} << QByteArray();
    }

    void fields()
    {
        QFETCH(QByteArray, message);
        QFETCH(QByteArrayList, fields);
        QFETCH(QByteArray, tag);
        // splitFields returns views into this string, so it needs a name and must outlive them; a
        // temporary would leave them dangling.
        const std::string text = message.toStdString();
        QByteArrayList got;
        for (std::string_view field : splitFields(text))
            got.append(QByteArray(field.data(), static_cast<qsizetype>(field.size())));
        QCOMPARE(got, fields);
        QCOMPARE(QByteArray::fromStdString(std::string(messageTag(text))), tag);
        const auto split = splitFields(text);
        // Position 0 yields an empty view and not the tag, and a position past the end is empty
        // too, so a short message can be read without checking its length first. The empty message
        // tests this with no fields at all.
        QVERIFY(fieldAt(split, 0).empty());
        QVERIFY(fieldAt(split, split.size() + 1).empty());
    }

    void numbers_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("value");  // -1: none
        QTest::newRow("plain") << QByteArray("2000") << 2000;
        QTest::newRow("blanks around") << QByteArray(" 2002\t") << 2002;
        QTest::newRow("largest") << QByteArray("65535") << 65535;
        QTest::newRow("too large") << QByteArray("65536") << -1;
        // More digits than 64 bits can hold: the value must be refused, not wrapped round into the
        // range.
        QTest::newRow("many digits") << QByteArray("99999999999999999999999") << -1;
        QTest::newRow("trailing letters") << QByteArray("2000x") << -1;
        // Refused because of the sign. The -1 expected here is the mark for no value, which an
        // unsigned result never needs for itself.
        QTest::newRow("sign") << QByteArray("-1") << -1;
        QTest::newRow("empty") << QByteArray() << -1;
        QTest::newRow("inner blank") << QByteArray("20 00") << -1;
    }

    void numbers()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, value);
        // The maximum is inclusive: 65535 is accepted and 65536 is not.
        const std::optional<unsigned> got = decimalNumber(text.toStdString(), 65535);
        QCOMPARE(got ? static_cast<int>(*got) : -1, value);
    }

    void writtenForms()
    {
        QCOMPARE(fourDigitCount(0), std::string("0000"));
        QCOMPARE(fourDigitCount(42), std::string("0042"));
        QCOMPARE(fourDigitCount(9999), std::string("9999"));
        // Larger counts stop at 9999, as a fifth digit would break the fixed width of the list
        // header.
        QCOMPARE(fourDigitCount(10000), std::string("9999"));
        // Nine bytes go in and nine come out, one blank for each control byte. The length is
        // passed because the "\0" would otherwise end the string, and the literal is split because
        // "\x01B" and "\x7fD" would each be read as one longer hex escape.
        QCOMPARE(cleanText(std::string("A\x01"
                                       "B\0C\r\n\x7f"
                                       "D",
                                       9)),
                 std::string("A B C   D"));
        // Control bytes are replaced and not removed: removal would join the two halves into a
        // terminator inside a field.
        QCOMPARE(cleanText("<E\x01T>"), std::string("<E T>"));
        // Bytes from 0x80 up pass unchanged, so a letter of two UTF-8 bytes survives.
        QCOMPARE(cleanText("J\xc3\xbcrgen"), std::string("J\xc3\xbcrgen"));
        QCOMPARE(trimmed("  a@b \t"), std::string_view("a@b"));
        // Quotes and backslashes are escaped along with control bytes, so that text cannot end a
        // quoted value early or imitate an escape.
        QCOMPARE(printable("Ann\n\"x\"\\\x1b"), std::string("Ann\\x0a\\x22x\\x22\\x5c\\x1b"));
        // The limit counts the text kept; the three dots come on top of it.
        QCOMPARE(printable("abcdef", 3), std::string("abc..."));
        QCOMPARE(quoted("Bo"), std::string("\"Bo\""));
    }
};

QTEST_GUILESS_MAIN(MessageFormatTest)
#include "message_format_test.moc"
