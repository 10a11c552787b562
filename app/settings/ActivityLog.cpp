#include "settings/ActivityLog.h"

#include "platform/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <functional>

namespace zorbi {

namespace {

// The locale's long time form names the time zone; the log's time stamp is
// the time of day alone, so the zone field ('t' outside quotes) is dropped.
QString longTimeFormatWithoutZone(const QLocale& locale)
{
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't')
            continue;
        out += c;
    }
    out = out.trimmed();
    while (out.contains(QStringLiteral("  ")))
        out.replace(QStringLiteral("  "), QStringLiteral(" "));
    return out;
}

// Splits a byte stream into lines at CR LF, LF or CR, cutting overlong lines.
class LineCollector {
public:
    explicit LineCollector(std::function<void(QString)> emitLine) : emit_(std::move(emitLine)) {}

    void feed(QByteArrayView bytes)
    {
        for (const char c : bytes) {
            if (c == '\n' && afterCr_) {
                afterCr_ = false;
                continue;
            }
            afterCr_ = c == '\r';
            if (c == '\r' || c == '\n') {
                finishLine();
                continue;
            }
            if (line_.size() < ActivityLog::kMaxLineLength)
                line_ += c;
            started_ = true;
        }
    }

    // A last line without a line end still counts.
    void finish()
    {
        if (started_)
            finishLine();
    }

private:
    void finishLine()
    {
        emit_(QString::fromLocal8Bit(line_));
        line_.clear();
        started_ = false;
    }

    std::function<void(QString)> emit_;
    QByteArray line_;
    bool started_ = false;
    bool afterCr_ = false;
};

}  // namespace

ActivityLog::ActivityLog(QObject* parent) : QObject(parent)
{
}

QString ActivityLog::entryText(const QDateTime& when, const QString& message)
{
    const QLocale locale = QLocale::system();
    return locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ')
           + locale.toString(when.time(), longTimeFormatWithoutZone(locale)) + QStringLiteral(": ") + message;
}

void ActivityLog::add(const QString& message)
{
    // Messages carry names and places that peers send; a line break in them
    // would turn one entry into several lines of the file.
    QString oneLine = message;
    for (QChar& c : oneLine) {
        if (c == u'\r' || c == u'\n')
            c = u' ';
    }
    const qsizetype before = entries_.size();
    append(entryText(QDateTime::currentDateTime(), oneLine));
    if (entries_.size() > before)
        emit entryAdded(entries_.last());
    else
        emit entriesReset();
}

void ActivityLog::append(QString entry)
{
    if (entries_.size() >= kMaxEntries)
        entries_.removeFirst();
    entries_.append(std::move(entry));
}

void ActivityLog::load(const QString& path)
{
    // Only a plain file is read: a device or pipe could block or never end.
    if (!QFileInfo(path).isFile())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    LineCollector lines([this](QString line) { append(std::move(line)); });
    for (;;) {
        const QByteArray chunk = file.read(64 * 1024);
        if (chunk.isEmpty())
            break;  // the end, or a read error: the lines so far stay
        lines.feed(chunk);
    }
    lines.finish();
    emit entriesReset();
}

void ActivityLog::loadFromBytes(const QByteArray& content)
{
    LineCollector lines([this](QString line) { append(std::move(line)); });
    lines.feed(content);
    lines.finish();
    emit entriesReset();
}

void ActivityLog::clear()
{
    entries_.clear();
    emit entriesReset();
}

QByteArray ActivityLog::toBytes() const
{
    QByteArray out;
    for (const QString& entry : entries_)
        out += entry.toLocal8Bit() + "\r\n";
    return out;
}

ActivityLog::SaveResult ActivityLog::save(const QString& path) const
{
    const FileWriteResult written = writeFileAtomically(path, toBytes());
    return {written.ok, written.errorNumber, written.description};
}

QString ActivityLog::SaveResult::failureMessage() const
{
    return QStringLiteral("Could not save Log File, ") + QString::number(errorNumber) + QStringLiteral(" : ")
           + description;
}

}  // namespace zorbi
