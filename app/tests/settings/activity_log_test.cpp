/*
 * Checks how the activity log stamps, bounds and stores its entries, comparing the list in memory
 * with the bytes on disk. Entries come in through load(), loadFromBytes() or add(), and reach the
 * file in two ways: save() writes the whole list, while appendTo() makes each later add() write
 * its entry at once. Failures are brought about for real, with a process-wide file size limit, a
 * missing folder and a pipe in place of the log. The expected time stamps and byte counts rest on
 * the locale that main() sets before Qt starts.
 */
#include "settings/ActivityLog.h"
#include "support/FileBytes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <sys/stat.h>
#include <csignal>

using namespace zorbi;
using namespace zorbi::filebytes;

namespace {

// Makes every file write past `bytes` fail (EFBIG) for the scope, even for root.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // By default SIGXFSZ ends the process. Ignored, it lets the write return EFBIG, which the
        // log can report. It stays ignored after the scope; the destructor puts back only the
        // limit.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        // Only the soft limit is lowered. The hard limit stays, so the destructor may raise the
        // soft one again without special rights.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

private:
    rlimit saved_{};
};

// Saves the log and reads it back into a new one: the same entries.
void savedAndReadBack(const ActivityLog& log, const QString& path)
{
    QVERIFY(log.save(path).ok);
    // A second log shares nothing with the first, so equal lists can only have come through the
    // file.
    ActivityLog reloaded;
    reloaded.load(path);
    QCOMPARE(reloaded.entries(), log.entries());
}

}  // namespace

class ActivityLogTest : public QObject {
    Q_OBJECT
private slots:
    void entryUsesLocaleShortDateAndLongTime();
    void firstRunCreatesTheFile();
    void loadKeepsLinesAsStored();
    void clearThenSaveKeepsOnlyNewEntries();
    void peerTextCannotAddLines();
    void saveFailureLeavesOldFileIntact();
    void saveFailureInMissingFolder();
    void hostileFilesLoadWithinBounds();
    void oldestEntriesGoBeyondTheLimit();
    void entriesAreCutWhenAddedAsWhenRead_data();
    void entriesAreCutWhenAddedAsWhenRead();
    void entriesReachTheFileAsTheyAreAdded();
    void memoryAndFileKeepToTheBounds();
    void aPipeAsTheLogIsNotWaitedFor();
};

void ActivityLogTest::entryUsesLocaleShortDateAndLongTime()
{
    // main() runs the test in a United States locale.
    const QDateTime when(QDate(1997, 12, 20), QTime(11, 35, 12));
    QCOMPARE(ActivityLog::entryText(when, "Zorbi Power Up"), QStringLiteral("12/20/97 11:35:12 AM: Zorbi Power Up"));
    QCOMPARE(ActivityLog::entryText(QDateTime(QDate(2026, 1, 2), QTime(17, 4, 9)), "x"),
             QStringLiteral("1/2/26 5:04:09 PM: x"));
}

void ActivityLogTest::firstRunCreatesTheFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("zorb.log");
    ActivityLog log;
    QSignalSpy added(&log, &ActivityLog::entryAdded);
    log.load(path);
    QVERIFY(log.entries().isEmpty());

    log.add("Zorbi Power Up");
    log.add("Zorbi Power Down");
    QCOMPARE(added.size(), 2);
    // The signal carries the finished line with its time stamp, the same text the list holds, not
    // the bare message.
    QCOMPARE(added.at(0).at(0).toString(), log.entries().at(0));
    QVERIFY(log.entries().at(0).endsWith(": Zorbi Power Up"));

    QVERIFY(log.save(path).ok);
    QCOMPARE(readAll(path), (log.entries().at(0) + "\r\n" + log.entries().at(1) + "\r\n").toUtf8());
}

void ActivityLogTest::loadKeepsLinesAsStored()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("zorb.log");
    // CRLF, LF and CR each end a line, and a blank line counts as an entry, so these bytes give
    // five entries. Saving then writes CRLF after each, also after the last, which had no line
    // end.
    writeAll(path, "12/20/97 11:35:12 AM: one\r\n\r\nLF only\nCR only\rlast, no line end");
    ActivityLog log;
    QSignalSpy reset(&log, &ActivityLog::entriesReset);
    log.load(path);
    QCOMPARE(reset.size(), 1);
    const QStringList expected = {"12/20/97 11:35:12 AM: one", "", "LF only", "CR only", "last, no line end"};
    QCOMPARE(log.entries(), expected);

    QVERIFY(log.save(path).ok);
    QCOMPARE(readAll(path), QByteArray("12/20/97 11:35:12 AM: one\r\n\r\nLF only\r\nCR only\r\nlast, no line end\r\n"));
}

void ActivityLogTest::clearThenSaveKeepsOnlyNewEntries()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("zorb.log");
    writeAll(path, "old 1\r\nold 2\r\n");
    ActivityLog log;
    log.load(path);
    log.add("Zorbi Power Up");
    QSignalSpy reset(&log, &ActivityLog::entriesReset);
    log.clear();
    QCOMPARE(reset.size(), 1);
    QVERIFY(log.entries().isEmpty());
    QCOMPARE(readAll(path), QByteArray("old 1\r\nold 2\r\n"));  // untouched until the save

    log.add("Zorbi Power Down");
    QVERIFY(log.save(path).ok);
    const QByteArray saved = readAll(path);
    QVERIFY(saved.endsWith(": Zorbi Power Down\r\n"));
    QCOMPARE(saved.count("\r\n"), 1);
}

void ActivityLogTest::peerTextCannotAddLines()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("zorb.log");
    ActivityLog log;
    // Each CR and each LF becomes one blank, so the CRLF after Ann turns into two blanks and the
    // forged power-down stays inside a single entry.
    log.add("Received Call from Ann\r\n12/20/97 11:35:12 AM: Zorbi Power Down\rx\ny, Oslo");
    QCOMPARE(log.entries().size(), 1);
    QVERIFY(log.entries().at(0).endsWith(": Received Call from Ann  12/20/97 11:35:12 AM: Zorbi Power Down x y, Oslo"));
    savedAndReadBack(log, path);
}

void ActivityLogTest::saveFailureLeavesOldFileIntact()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("zorb.log");
    const QByteArray old = "kept entry\r\n";
    writeAll(path, old);
    ActivityLog log;
    log.loadFromBytes(QByteArray(5000, 'e'));

    ActivityLog::SaveResult result;
    {
        // The limit holds for the whole process, test output to a file included, so this scope
        // covers the save and nothing more.
        const FileSizeLimit limit(1000);
        result = log.save(path);
    }
    QVERIFY(!result.ok);
    QCOMPARE(result.errorNumber, EFBIG);
    QCOMPARE(result.failureMessage(),
             "Could not save Log File, " + QString::number(EFBIG) + " : " + result.description);
    QVERIFY(!result.description.isEmpty());
    QCOMPARE(readAll(path), old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"zorb.log"});  // no temporary left
}

void ActivityLogTest::saveFailureInMissingFolder()
{
    QTemporaryDir dir;
    ActivityLog log;
    log.add("x");
    const ActivityLog::SaveResult result = log.save(dir.filePath("gone/zorb.log"));
    QVERIFY(!result.ok);
    QCOMPARE(result.errorNumber, ENOENT);
    QVERIFY(result.failureMessage().startsWith("Could not save Log File, " + QString::number(ENOENT) + " : "));
}

void ActivityLogTest::hostileFilesLoadWithinBounds()
{
    QTemporaryDir dir;
    ActivityLog log;
    log.load(dir.path());  // a folder is not a log
    QVERIFY(log.entries().isEmpty());

    // What lies past the line limit is dropped, not carried into further entries: three times the
    // limit still gives one entry.
    QByteArray content = QByteArray(ActivityLog::kMaxLineLength * 3, 'L') + "\r\n";
    // The length is given because the zero byte would end a C string after bin; 11 counts every
    // byte up to the line feed.
    content += QByteArray("bin\0ary\xff\xfe\r\n", 11);
    log.loadFromBytes(content);
    QCOMPARE(log.entries().size(), 2);
    QCOMPARE(log.entries().at(0), QString(ActivityLog::kMaxLineLength, u'L'));
    QVERIFY(log.entries().at(1).startsWith(QStringLiteral("bin")));
}

void ActivityLogTest::oldestEntriesGoBeyondTheLimit()
{
    QByteArray content;
    for (qsizetype i = 0; i < ActivityLog::kMaxEntries + 5; ++i)
        content += QByteArray::number(i) + "\n";
    ActivityLog log;
    // The content runs from 0 to kMaxEntries + 4, five too many, so 0 to 4 go and 5 comes first.
    // The list is then full, and one more entry pushes out 5.
    log.loadFromBytes(content);
    QCOMPARE(log.entries().size(), ActivityLog::kMaxEntries);
    QCOMPARE(log.entries().first(), QStringLiteral("5"));

    QSignalSpy reset(&log, &ActivityLog::entriesReset);
    log.add("newest");
    QCOMPARE(reset.size(), 1);  // the window must redraw: the first entry went
    QCOMPARE(log.entries().first(), QStringLiteral("6"));
    QVERIFY(log.entries().last().endsWith(": newest"));
}

void ActivityLogTest::entriesAreCutWhenAddedAsWhenRead_data()
{
    QTest::addColumn<QString>("message");
    QTest::newRow("30000 letters") << QString(30000, u'n');
    QTest::newRow("two-byte characters") << QString(5000, QChar(0xe9));
    QTest::newRow("three-byte characters") << QString(3000, QChar(0x20ac));
    QTest::newRow("a character across the cut") << QString(4060, u'a') + QString(100, QChar(0x20ac));
}

// A peer's name of any length: the entry is cut when added, at a character,
// to what the file reads back; memory never holds the whole of it.
void ActivityLogTest::entriesAreCutWhenAddedAsWhenRead()
{
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString path = dir.filePath("zorb.log");
    ActivityLog log;
    log.add("Sent busy to :" + message);
    const QByteArray bytes = log.entries().at(0).toLocal8Bit();
    QVERIFY(bytes.size() <= ActivityLog::kMaxLineLength);
    // The limit counts bytes, not characters. Cutting in front of a whole character of up to four
    // bytes leaves at most three bytes unused, hence the 4.
    QVERIFY(bytes.size() > ActivityLog::kMaxLineLength - 4);
    QVERIFY(!log.entries().at(0).contains(QChar::ReplacementCharacter));
    savedAndReadBack(log, path);
}

// Without a save at exit (a crash, kill -9) the run's entries are in the file.
void ActivityLogTest::entriesReachTheFileAsTheyAreAdded()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("zorb.log");
    writeAll(path, "old 1\r\n");
    {
        ActivityLog log;
        log.load(path);
        // Called after load(), so the list already holds the old line when the save at exit
        // replaces the file with it.
        log.appendTo(path);
        log.add("Zorbi Power Up");
        log.add("Received Call from Ann, Oslo 10.0.0.2, 9:05");
        QCOMPARE(readAll(path), ("old 1\r\n" + log.entries().at(1) + "\r\n" + log.entries().at(2) + "\r\n").toUtf8());
        // The save at exit still writes the whole list once.
        log.add("Zorbi Power Down");
        QVERIFY(log.save(path).ok);
        // One old line and three new ones. A save that added to the file instead of replacing it
        // would leave eight.
        QCOMPARE(readAll(path).count("\r\n"), 4);
    }
    // A missing file is made by the first entry.
    const QString fresh = dir.filePath("fresh.log");
    ActivityLog log;
    log.appendTo(fresh);
    log.add("Zorbi Power Up");
    QCOMPARE(readAll(fresh), (log.entries().at(0) + "\r\n").toUtf8());
}

void ActivityLogTest::memoryAndFileKeepToTheBounds()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("zorb.log");
    ActivityLog log;
    log.appendTo(path);
    const QString field(30000, u'f');
    for (int i = 0; i < 3000; ++i) {
        log.add(QString::number(i) + " " + field);
        // Appending may take the file past kMaxBytes for a while, but not beyond twice that plus
        // one full line and its CRLF, the 2 here. The final save brings it back under kMaxBytes.
        QVERIFY(QFileInfo(path).size() <= 2 * ActivityLog::kMaxBytes + ActivityLog::kMaxLineLength + 2);
    }
    qsizetype bytes = 0;
    for (const QString& entry : log.entries())
        bytes += entry.toLocal8Bit().size() + 2;
    QVERIFY(bytes <= ActivityLog::kMaxBytes);
    QVERIFY(log.entries().last().contains(": 2999 fff"));
    savedAndReadBack(log, path);
    QVERIFY(QFileInfo(path).size() <= ActivityLog::kMaxBytes);
}

void ActivityLogTest::aPipeAsTheLogIsNotWaitedFor()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("zorb.log");
    // No process holds the other end of this pipe, so a plain blocking open would not return. The
    // entry must still be kept in memory.
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    ActivityLog log;
    log.load(path);
    log.appendTo(path);  // with no reader, opening it to write would wait
    log.add("Zorbi Power Up");
    QCOMPARE(log.entries().size(), 1);
}

// Written out in place of a QTEST macro because LC_ALL has to be set before QCoreApplication takes
// the locale from the environment. The UTF-8 part matters too: toLocal8Bit() is used to count
// bytes.
int main(int argc, char** argv)
{
    qputenv("LC_ALL", "en_US.UTF-8");
    QCoreApplication app(argc, argv);
    ActivityLogTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "activity_log_test.moc"
