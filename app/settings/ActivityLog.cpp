#include "settings/ActivityLog.h"

#include "platform/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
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

// A line in the file's encoding cut to kMaxLineLength bytes, at the start of
// a character so that no half character is left: an entry cut when added
// reads back from the file as it was.
void cutLine(QByteArray& line)
{
    if (line.size() <= ActivityLog::kMaxLineLength)
        return;
    qsizetype end = ActivityLog::kMaxLineLength;
    while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80)
        --end;
    line.truncate(end);
}

// What one entry takes in the file.
qsizetype fileBytes(const QString& entry)
{
    return entry.toLocal8Bit().size() + 2;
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
            if (line_.size() <= ActivityLog::kMaxLineLength)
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
        cutLine(line_);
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

ActivityLog::~ActivityLog()
{
    closeFile();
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
    QByteArray bytes = entryText(QDateTime::currentDateTime(), oneLine).toLocal8Bit();
    cutLine(bytes);
    const qsizetype dropped = append(QString::fromLocal8Bit(bytes));
    appendToFile(entries_.last());
    // The window adds one line, unless older entries went to make room.
    if (dropped == 0)
        emit entryAdded(entries_.last());
    else
        emit entriesReset();
}

qsizetype ActivityLog::append(QString entry)
{
    bytes_ += fileBytes(entry);
    entries_.append(std::move(entry));
    qsizetype dropped = 0;
    while (entries_.size() > 1 && (entries_.size() > kMaxEntries || bytes_ > kMaxBytes)) {
        bytes_ -= fileBytes(entries_.first());
        entries_.removeFirst();
        ++dropped;
    }
    return dropped;
}

void ActivityLog::appendTo(const QString& path)
{
    closeFile();
    appendPath_ = path;
    appended_ = 0;
    // Without waiting, so a pipe put there cannot hold us; only a plain file
    // is written to.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
    struct stat info {};
    if (fd < 0)
        return;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return;
    }
    appendFd_ = fd;
    // A file already past the bounds is rewritten at the first entry.
    if (info.st_size > kMaxBytes)
        appended_ = qsizetype(info.st_size);
}

void ActivityLog::appendToFile(const QString& entry)
{
    if (appendFd_ < 0)
        return;
    // One write per entry: with O_APPEND the line lands whole after the
    // last, whatever happens to the program next.
    const QByteArray line = entry.toLocal8Bit() + "\r\n";
    ssize_t written = -1;
    do
        written = ::write(appendFd_, line.constData(), size_t(line.size()));
    while (written < 0 && errno == EINTR);
    if (written > 0)
        appended_ += written;
    if (appended_ <= kMaxBytes)
        return;
    // The file keeps to the bounds too: it is rewritten from memory, which
    // they already hold, and appended to afresh.
    if (save(appendPath_).ok)
        appendTo(appendPath_);
    else
        appended_ = 0;
}

void ActivityLog::closeFile()
{
    if (appendFd_ >= 0)
        ::close(appendFd_);
    appendFd_ = -1;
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
    bytes_ = 0;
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
