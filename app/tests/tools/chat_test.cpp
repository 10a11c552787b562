// Text chat: the outgoing queue, the transcript rules of typed, received and
// linked lines, the window's close box, and the external text link on a
// private session bus.
#include "media/ChatQueue.h"
#include "media/ChatText.h"
#include "peer/DataMessage.h"
#include "platform/WireText.h"
#include "program/CommandLine.h"
#include "support/PrivateBus.h"
#include "tools/ChatLink.h"
#include "tools/ChatWindow.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

using namespace zorbi;

namespace {

// Checks text chat from the queue of outgoing lines up to the window and the D-Bus link that lets
// another program hand in text. The window tests share one ChatQueue between window and test: the
// window puts lines in, and takeAll drains them as a sender would, reading oldest() before
// advanceRead() until the queue is empty. Other tests feed bytes, long lines and argument lists
// straight to the conversion and parsing functions. The link tests start a bus daemon of their own
// and are skipped when it does not come up.
QStringList takeAll(ChatQueue& queue)
{
    QStringList lines;
    while (!queue.empty()) {
        lines << queue.oldest();
        queue.advanceRead();
    }
    return lines;
}

}  // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table for
// its namesake, which then runs once per row. Queues, windows and buses are locals of each test,
// so nothing carries over from one to the next.
class ChatTest : public QObject {
    Q_OBJECT
private slots:
    void queueKeepsWaitingLinesWhenFull()
    {
        ChatQueue queue;
        QVERIFY(queue.empty());
        // add() tells whether it took the line, so the sum counts the accepted ones: 29 of 31,
        // with 30 and 31 refused.
        int accepted = 0;
        for (int i = 1; i <= 31; ++i)
            accepted += queue.add(QString::number(i));
        // 29 wait (one slot tells full from empty); the rest were dropped,
        // not the waiting lines.
        QCOMPARE(accepted, 29);
        QStringList expected;
        for (int i = 1; i <= 29; ++i)
            expected << QString::number(i);
        QCOMPARE(takeAll(queue), expected);
        // The indices wrap from 30 to 1.
        for (const char* line : {"a", "b", "c"})
            queue.add(line);
        // 32 lines have been accepted by now. On slots 1 to 30 the first 29 leave the write index
        // at 30, then "a" moves it to 1, "b" to 2 and "c" to 3.
        QCOMPARE(queue.writeIndex(), 3);
        QCOMPARE(takeAll(queue), QStringList({"a", "b", "c"}));
    }

    void transcriptTrim_data()
    {
        // The limit and the size after a cut differ: 12000 characters stay as they are, while one
        // more brings the text down to 8000, so a cut leaves room for many lines before the next.
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("kept");
        QTest::newRow("12000: kept") << 12000 << 12000;
        QTest::newRow("12001: last 8000") << 12001 << 8000;
        QTest::newRow("short") << 10 << 10;
    }
    void transcriptTrim()
    {
        QFETCH(int, length);
        QFETCH(int, kept);
        // The last character differs from the filler, so the check on the ending proves that the
        // oldest text is what goes.
        QString transcript(length - 1, u'x');
        transcript += u'!';
        const QString trimmed = trimmedTranscript(transcript);
        QCOMPARE(trimmed.size(), kept);
        QVERIFY(trimmed.endsWith(u'!'));
    }

    void typedReceivedAndLinkedLines()
    {
        // Four sources with different rules: a typed line is shown with "> " but queued without
        // it, link text is queued and shown bare, and a received line or a notice is shown and
        // never queued. A notice brings its own line end; the others are given one.
        ChatQueue queue;
        ChatWindow window(queue);
        window.txtInput().setText("hi there");
        QTest::keyClick(&window.txtInput(), Qt::Key_Return);
        window.txtInput().setText("");
        QTest::keyClick(&window.txtInput(), Qt::Key_Enter);  // an empty line goes too
        window.receiveLine("hello back");
        window.takeLinkText("from a script");
        window.showNotice("Call: Ann, Time in Oslo is 10:00.\r\n");
        QCOMPARE(window.transcript(),
                 "> hi there\r\n> \r\nhello back\r\nfrom a script\r\nCall: Ann, Time in Oslo is 10:00.\r\n");
        QVERIFY(window.txtInput().text().isEmpty());
        QCOMPARE(takeAll(queue), QStringList({"hi there", "", "from a script"}));
        const auto* output = window.findChild<QPlainTextEdit*>("txtOutput");
        // The transcript ends its lines with CR LF, but the text box gives them back with a bare
        // LF, hence the two expected strings.
        QCOMPARE(output->toPlainText(),
                 "> hi there\n> \nhello back\nfrom a script\nCall: Ann, Time in Oslo is 10:00.\n");
    }

    void longHistoryIsTrimmedBeforeTypedAndReceivedLinesOnly()
    {
        ChatQueue queue;
        ChatWindow window(queue);
        // 12500 characters plus CR LF make 12502, already over the limit. The trim comes before
        // the received line is added: the last 8000 characters are 7998 letters and the CR LF, and
        // "in" with its line end brings the total to 8004.
        const QString long1(12500, u'a');
        window.takeLinkText(long1);  // the link never trims
        QCOMPARE(window.transcript().size(), 12502);
        window.receiveLine("in");
        QCOMPARE(window.transcript(), QString(7998, u'a') + "\r\nin\r\n");
        QCOMPARE(window.transcript().size(), 8004);
    }

    // A peer's long lines: the box shows each cut, adds lines instead of
    // re-setting all it shows, and so keeps up with a flood of them.
    void longLinesAreCutOnScreenAndAdded()
    {
        ChatQueue queue;
        ChatWindow window(queue);
        const auto* output = window.findChild<QPlainTextEdit*>("txtOutput");
        window.receiveLine("short");
        // Watching starts after the first line, so just the second is counted. The signal's
        // arguments are position, characters removed and characters added; setting the whole text
        // again would report a removal.
        QSignalSpy changes(output->document(), &QTextDocument::contentsChange);
        window.receiveLine("next");
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes[0][0].toInt(), 6);  // after "short\n", nothing removed
        QCOMPARE(changes[0][1].toInt(), 0);

        // About 21 million characters arrive in all. The time limit catches a box whose work grows
        // with everything received so far.
        const QString huge(99999, u'w');
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < 211; ++i)
            window.receiveLine(huge);
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(window.transcript().endsWith(huge + "\r\n"));  // kept whole, as received
        // The text ends with a line break, so without SkipEmptyParts the last entry would be empty
        // instead of the newest line.
        const QStringList shown = output->toPlainText().split(u'\n', Qt::SkipEmptyParts);
        QVERIFY(output->toPlainText().size() < 12000);
        // A long line is shown as its first 2000 characters and an ellipsis, 2001 in all, while
        // the transcript checked above holds it uncut.
        QCOMPARE(shown.last(), QString(2000, u'w') + QChar(0x2026));
        for (const QString& line : shown)
            QVERIFY(line.size() <= 2001);
    }

    void receivedLineOpensTheWindowBelowTheMainOneAndTheCloseBoxHides()
    {
        QWidget main;
        main.setGeometry(200, 100, 300, 250);
        ChatQueue queue;
        ChatWindow window(queue);
        // Only notes where to go; the window stays hidden until the first line arrives.
        window.placeBelowOnFirstShow(main);
        QSignalSpy shown(&window, &ChatWindow::shownChanged);
        window.receiveLine("knock");
        QVERIFY(window.isVisible());
        // QRect::bottom() is the last row inside the rectangle, so the first free row below the
        // main window's frame is one further down.
        QCOMPARE(window.frameGeometry().topLeft(),
                 QPoint(main.frameGeometry().left(), main.frameGeometry().bottom() + 1));
        QVERIFY(!shown.isEmpty() && shown.last().first().toBool());
        // Closing must only hide the window, as the next received line has to show the same object
        // again.
        window.close();
        QVERIFY(!window.isVisible());
        QCOMPARE(shown.last().first().toBool(), false);
        window.receiveLine("again");
        QVERIFY(window.isVisible());
        window.unload();
        QVERIFY(!window.isVisible());
    }

    void chatBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        // Bytes are read as UTF-8 when they are valid as such. A lone E9 is not, so it falls back
        // to a single-byte reading, and 80 must then give the euro sign, as in Windows-1252, not
        // the control character Latin-1 has there.
        QTest::newRow("ascii") << QByteArray("hello") << "hello";
        QTest::newRow("utf-8") << QByteArray("\xc3\xa9t\xc3\xa9") << QString::fromUtf8("\xc3\xa9t\xc3\xa9");
        QTest::newRow("latin-1 fallback") << QByteArray("\xe9t\xe9") << QString::fromLatin1("\xe9t\xe9");
        QTest::newRow("code page fallback") << QByteArray("\x80 5") << QString::fromUtf8("\xe2\x82\xac 5");
    }
    void chatBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(wireTextFromBytes(bytes), text);
    }

    // A line too long for one message is cut after its last whole character.
    void longLinesAreCutAtACharacter_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QByteArray>("payload");
        const QString li = QString::fromUtf8("\xe6\x9d\x8e");
        // One byte short of the limit, so the rows differ only in what follows: a one-byte letter
        // still fits, whereas a three-byte character has a single byte left and must be dropped
        // whole, or the peer would receive broken UTF-8.
        const QString ascii(kMaxDataPayload - 1, 'a');
        QTest::newRow("fits") << "hello" << QByteArray("hello");
        QTest::newRow("exactly full") << ascii + "b" << QByteArray(kMaxDataPayload - 1, 'a') + "b";
        QTest::newRow("ascii past the end") << ascii + "bc" << QByteArray(kMaxDataPayload - 1, 'a') + "b";
        QTest::newRow("three-byte character across the end") << ascii + li << QByteArray(kMaxDataPayload - 1, 'a');
        // 1 + 3 * 33332 bytes fit; the next character would take the 99999th to 100001st.
        QTest::newRow("many three-byte characters")
            << "b" + li.repeated(kMaxDataPayload) << "b" + li.repeated(33332).toUtf8();
    }
    void longLinesAreCutAtACharacter()
    {
        QFETCH(QString, line);
        QFETCH(QByteArray, payload);
        QCOMPARE(chatPayload(line), payload);
    }

    void commandLineTalkAndChatLink()
    {
        // chatLinkSet is kept apart from the text so that an empty line can be told from no option
        // at all; the option without a value is an error.
        const CommandLine plain = CommandLine::parse({"zorbi21"});
        QVERIFY(!plain.talk && !plain.chatLinkSet);
        const CommandLine line = CommandLine::parse({"zorbi21", "--talk", "--chat-link", "hi there"});
        QVERIFY(line.error.isEmpty());
        QVERIFY(line.talk);
        QVERIFY(line.chatLinkSet);
        QCOMPARE(line.chatLink, "hi there");
        QVERIFY(CommandLine::parse({"zorbi21", "--chat-link", ""}).chatLinkSet);  // an empty line is a line
        QVERIFY(!CommandLine::parse({"zorbi21", "--chat-link"}).error.isEmpty());
    }

    void linkIsAbsentWithoutABus()
    {
        // The failed connection stays registered under its name, which lets the send below pick it
        // up again; the name is released at the end.
        ChatLink link(QDBusConnection::connectToBus("unix:path=/nonexistent/bus", "chat-test-nobus"));
        QVERIFY(!link.isAvailable());
        QString error;
        QVERIFY(!ChatLink::sendToRunningProgram("x", &error, QDBusConnection("chat-test-nobus")));
        QVERIFY(error.contains("session bus"));
        QDBusConnection::disconnectFromBus("chat-test-nobus");
    }

    void linkOnTheSessionBus()
    {
        // Declared before the links so that it is destroyed after them: its destructor drops the
        // connections and stops the daemon. Each connect() makes a separate client, so one process
        // can play several programs.
        PrivateBus bus;
        if (!bus.isUp())
            QSKIP("dbus-daemon could not be started");
        QString error;
        QVERIFY(!ChatLink::sendToRunningProgram("nobody", &error, bus.connect()));
        QVERIFY(error.contains("No running Zorbi"));

        ChatLink link(bus.connect());
        QVERIFY(link.isAvailable());
        // A second program on the same bus finds the name taken: no link.
        ChatLink second(bus.connect());
        QVERIFY(!second.isAvailable());

        QSignalSpy changed(&link, &ChatLink::textChanged);
        QDBusConnection sender = bus.connect();
        for (const char* text : {"from outside", "from outside"})
            QVERIFY2(ChatLink::sendToRunningProgram(text, &error, sender), qPrintable(error));
        // Delivery needs the event loop, so the count is waited for instead of read at once.
        QTRY_COMPARE(changed.size(), 2);  // the same text twice still counts
        QCOMPARE(changed.first().first().toString(), "from outside");
        QCOMPARE(link.text(), "from outside");
    }

    // A second program on the same folder asks the first to come to the
    // front; it must reach only the process that holds that folder.
    void raiseReachesTheProgramOfThatProcess()
    {
        PrivateBus bus;
        if (!bus.isUp())
            QSKIP("dbus-daemon could not be started");
        // Link and caller both live in this process, so its own id is the right holder and any
        // other number, such as the next one, must be refused.
        const qint64 self = QCoreApplication::applicationPid();
        QVERIFY(!ChatLink::raiseRunningProgram(self, bus.connect()));  // nobody holds the name yet

        ChatLink link(bus.connect());
        QVERIFY(link.isAvailable());
        QSignalSpy raised(&link, &ChatLink::raiseRequested);
        QDBusConnection caller = bus.connect();
        QVERIFY(!ChatLink::raiseRunningProgram(self + 1, caller));  // the name's holder is another process
        QVERIFY(ChatLink::raiseRunningProgram(self, caller));
        QTRY_COMPARE(raised.size(), 1);
    }
};

// Makes the QApplication that the widgets need before any test runs. The moc output is included
// below because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(ChatTest)
#include "chat_test.moc"
