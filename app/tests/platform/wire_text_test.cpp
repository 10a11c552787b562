// The one wire encoding: UTF-8 out, UTF-8 in when valid and the 8-bit Windows
// code page otherwise, with no byte lost or added, and cuts that never split
// a character.
#include "platform/WireText.h"
#include "support/ForeignName.h"

#include <QRandomGenerator>
#include <QTest>

#include <set>

using namespace zorbi;
using namespace zorbi::wiretest;

namespace {

// What one byte reads as when the bytes around it are not UTF-8.
QChar byteAlone(char byte)
{
    const QString text = wireTextFromBytes(QByteArray(1, byte) + "\xff");
    return text.at(0);
}

}  // namespace

class WireTextTest : public QObject {
    Q_OBJECT
private slots:
    // Valid UTF-8 both ways, up to the edges of what UTF-8 may hold.
    void writesAndReadsUtf8_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QString() << QByteArray();
        QTest::newRow("ascii") << "RQC;Ann;Oslo;9:05;" << QByteArray("RQC;Ann;Oslo;9:05;");
        QTest::newRow("name") << kName << kNameBytes;
        QTest::newRow("euro") << QString(QChar(0x20AC)) << QByteArray("\xe2\x82\xac");
        QTest::newRow("outside the basic plane")
            << QString::fromUcs4(U"\U0001F600", 1) << QByteArray("\xf0\x9f\x98\x80");
        QTest::newRow("zero byte") << QString(QChar(0)) << QByteArray(1, '\0');
        QTest::newRow("byte order mark kept") << QString(QChar(0xFEFF)) + "hi" << QByteArray("\xef\xbb\xbfhi");
        QTest::newRow("largest character") << QString::fromUcs4(U"\U0010FFFF", 1) << QByteArray("\xf4\x8f\xbf\xbf");
        QTest::newRow("last before surrogates") << QString(QChar(0xD7FF)) << QByteArray("\xed\x9f\xbf");
        QTest::newRow("first after surrogates") << QString(QChar(0xE000)) << QByteArray("\xee\x80\x80");
        QTest::newRow("smallest two-byte") << QString(QChar(0x80)) << QByteArray("\xc2\x80");
    }
    void writesAndReadsUtf8()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(wireBytesFromText(text), bytes);
        QCOMPARE(wireTextFromBytes(bytes), text);
    }

    void readsOldEightBitText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("latin-1 name") << QByteArray("Zo\xeb \xc5ngstr\xf6m")
                                      << QString::fromUtf8("Zo\xc3\xab \xc3\x85ngstr\xc3\xb6m");
        QTest::newRow("euro sign") << QByteArray("5 \x80") << QString::fromUtf8("5 \xe2\x82\xac");
        QTest::newRow("curly quotes and dash")
            << QByteArray("\x93hi\x94 \x96 ok") << QString::fromUtf8("\xe2\x80\x9chi\xe2\x80\x9d \xe2\x80\x93 ok");
        QTest::newRow("trade mark, y diaeresis") << QByteArray("\x99\x9f") << QString::fromUtf8("\xe2\x84\xa2\xc5\xb8");
        QTest::newRow("unassigned bytes stay themselves")
            << QByteArray("\x81\x8d\x8f\x90\x9d") << QString::fromUtf8("\xc2\x81\xc2\x8d\xc2\x8f\xc2\x90\xc2\x9d");
        QTest::newRow("no-break space, y umlaut") << QByteArray("\xa0\xff") << QString::fromUtf8("\xc2\xa0\xc3\xbf");
        // One stray byte makes the whole text 8-bit, also the bytes that
        // would have read as UTF-8 on their own.
        QTest::newRow("mixed") << QByteArray("\xc3\xab\xeb") << QString::fromUtf8("\xc3\x83\xc2\xab\xc3\xab");
    }
    void readsOldEightBitText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(wireTextFromBytes(bytes), text);
        // What was read goes on intact: written again and read back, it is the same.
        QCOMPARE(wireTextFromBytes(wireBytesFromText(text)), text);
    }

    // Bytes that break UTF-8 somewhere are read one character per byte.
    void invalidUtf8IsReadByteForByte_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("lone continuation") << QByteArray("a\x80z");
        QTest::newRow("overlong slash") << QByteArray("\xc0\xaf");
        QTest::newRow("overlong three bytes") << QByteArray("\xe0\x80\xaf");
        QTest::newRow("overlong four bytes") << QByteArray("\xf0\x8f\xbf\xbf");
        QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80");
        QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80");
        QTest::newRow("lead F5") << QByteArray("\xf5\x80\x80\x80");
        QTest::newRow("cut short at the end") << QByteArray("Li \xe6\x9d");
        QTest::newRow("cut short inside") << QByteArray("\xe6\x9dx");
        QTest::newRow("two leads") << QByteArray("\xc3\xc3\xab");
    }
    void invalidUtf8IsReadByteForByte()
    {
        QFETCH(QByteArray, bytes);
        const QString text = wireTextFromBytes(bytes);
        QCOMPARE(text.size(), bytes.size());
        for (qsizetype i = 0; i < bytes.size(); ++i)
            QCOMPARE(text.at(i), byteAlone(bytes[i]));
    }

    // Every byte value reads as its own character: none is lost, merged with
    // another or replaced by a stand-in.
    void everyByteIsDistinct()
    {
        std::set<char16_t> seen;
        for (int byte = 0; byte < 256; ++byte) {
            const QChar c = byteAlone(char(byte));
            QVERIFY(c != QChar::ReplacementCharacter);
            QVERIFY(byte == '?' || c != u'?');
            if (byte < 0x80 || byte >= 0xA0)
                QCOMPARE(c.unicode(), char16_t(byte));
            seen.insert(c.unicode());
        }
        QCOMPARE(seen.size(), std::size_t(256));
    }

    // Whatever arrives is either UTF-8, and written again gives the same
    // bytes, or read one character per byte.
    void randomBytesNeverLoseOrGainBytes()
    {
        QRandomGenerator random(21);
        for (int round = 0; round < 20000; ++round) {
            QByteArray bytes(random.bounded(12), Qt::Uninitialized);
            for (char& byte : bytes) {
                // Mostly bytes that can make up UTF-8, so both ways are tried.
                const quint32 pick = random.bounded(256);
                byte = char(pick < 128 ? 0x80 + random.bounded(0x40) : pick);
            }
            const QString text = wireTextFromBytes(bytes);
            if (wireBytesFromText(text) == bytes)
                continue;
            QCOMPARE(text.size(), bytes.size());
            for (qsizetype i = 0; i < bytes.size(); ++i)
                QCOMPARE(text.at(i), byteAlone(bytes[i]));
        }
    }

    void cutsAtACharacter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxBytes");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("fits") << kName << int(kNameBytes.size()) << kNameBytes;
        QTest::newRow("one short drops the last character")
            << kName << int(kNameBytes.size() - 1) << kNameBytes.chopped(3);
        QTest::newRow("inside a two-byte character") << kName << 3 << QByteArray("Zo");
        QTest::newRow("after a two-byte character") << kName << 4 << QByteArray("Zo\xc3\xab");
        QTest::newRow("nothing fits") << QString::fromUtf8("\xe6\x9d\x8e") << 2 << QByteArray();
        QTest::newRow("zero") << QString("abc") << 0 << QByteArray();
        QTest::newRow("four-byte character") << QString::fromUcs4(U"a\U0001F600", 2) << 4 << QByteArray("a");
        QTest::newRow("ascii") << QString("hello") << 3 << QByteArray("hel");
    }
    void cutsAtACharacter()
    {
        QFETCH(QString, text);
        QFETCH(int, maxBytes);
        QFETCH(QByteArray, bytes);
        QCOMPARE(wireBytesFromText(text, maxBytes), bytes);
    }

    // At every limit the cut is the longest whole-character start of the text.
    void everyCutIsAWholePrefix()
    {
        const QString text = kName + QString::fromUcs4(U"\U0001F600!", 2);
        const QByteArray whole = wireBytesFromText(text);
        for (qsizetype limit = 0; limit <= whole.size() + 1; ++limit) {
            const QByteArray cut = wireBytesFromText(text, limit);
            QVERIFY(cut.size() <= limit);
            QVERIFY(whole.startsWith(cut));
            QVERIFY(limit - cut.size() < 4 || cut == whole);
            QVERIFY(text.startsWith(wireTextFromBytes(cut)));
            QCOMPARE(wireBytesFromText(wireTextFromBytes(cut)), cut);  // read as UTF-8, not 8-bit
        }
    }
};

QTEST_MAIN(WireTextTest)
#include "wire_text_test.moc"
