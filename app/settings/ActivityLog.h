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
// The log window only shows entries() and follows the signals.
class ActivityLog : public QObject {
    Q_OBJECT
public:
    explicit ActivityLog(QObject* parent = nullptr);

    const QStringList& entries() const { return entries_; }

    // Appends "<short date> <long time>: <message>" in the user's locale; line
    // breaks in the message become blanks, so an entry stays one line.
    void add(const QString& message);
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

    // Bounds that keep a damaged or endless file from exhausting memory: longer
    // lines are cut, and beyond the entry limit the oldest entries go.
    static constexpr qsizetype kMaxEntries = 100000;
    static constexpr qsizetype kMaxLineLength = 4096;

signals:
    void entryAdded(const QString& entry);
    // The whole list changed (loaded, cleared, oldest entries dropped).
    void entriesReset();

private:
    void append(QString entry);

    QStringList entries_;
};

}  // namespace zorbi
