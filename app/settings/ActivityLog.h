// The activity log and its zorb.log file.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

namespace zorbi {

// The activity log: time-stamped entries, oldest first, kept in memory while
// the program runs and in zorb.log between runs (one entry per line, CRLF).
// Each entry added is appended to the file at once, so that a crash loses
// nothing; at exit the file is rewritten from memory, within the bounds.
// The log window only shows entries() and follows the signals.
class ActivityLog : public QObject {
    Q_OBJECT
public:
    explicit ActivityLog(QObject* parent = nullptr);
    ~ActivityLog() override;

    const QStringList& entries() const { return entries_; }

    // Appends "<short date> <long time>: <message>" in the user's locale; line
    // breaks in the message become blanks, so an entry stays one line, and
    // the entry is cut as a line read from the file is.
    void add(const QString& message);
    // From now on every entry added is also appended to the file at `path`
    // in one write of its own. When what was appended passes kMaxBytes the
    // file is rewritten from memory. Nothing is appended to what is not a
    // plain file; the save at exit still reports it.
    void appendTo(const QString& path);
    // The entry add() would make at `when`.
    static QString entryText(const QDateTime& when, const QString& message);

    // Appends the file's lines unchanged. A file that cannot be opened (first
    // run) adds nothing and says nothing; a read error keeps the lines so far.
    void load(const QString& path);
    // The same for content already in memory.
    void loadFromBytes(const QByteArray& content);
    void clear();

    struct SaveResult {
        bool ok = false;
        int errorNumber = 0;
        QString description;
        // "Could not save Log File, " + number + " : " + description.
        QString failureMessage() const;
    };
    // Replaces the file with every entry, each followed by CR LF. Atomic: on
    // failure the old file stays as it was.
    SaveResult save(const QString& path) const;
    QByteArray toBytes() const;

    // Bounds that keep a damaged or endless file, or a peer's long names,
    // from exhausting memory and disk: lines longer than kMaxLineLength bytes
    // in the file's encoding are cut at a character, and beyond kMaxEntries
    // entries or kMaxBytes bytes the oldest entries go.
    static constexpr qsizetype kMaxEntries = 100000;
    static constexpr qsizetype kMaxLineLength = 4096;
    static constexpr qsizetype kMaxBytes = 4 * 1024 * 1024;

signals:
    void entryAdded(const QString& entry);
    // The whole list changed (loaded, cleared, oldest entries dropped).
    void entriesReset();

private:
    // The number of oldest entries that went to make room.
    qsizetype append(QString entry);
    void appendToFile(const QString& entry);
    void closeFile();

    QStringList entries_;
    qsizetype bytes_ = 0;  // of entries_ in the file's encoding, line ends counted
    QString appendPath_;
    int appendFd_ = -1;
    qsizetype appended_ = 0;  // bytes appended since the file was last rewritten
};

}  // namespace zorbi
