/*
 * Keeps a settings file as a list of lines, each with its own line ending, so that whatever is not
 * changed is written back byte for byte. load or fromBytes fills the list; findSection and findKey
 * turn names into line indexes on every lookup, and both value and write go through them, so a
 * read and a write of the same key meet the same line. Changes stay in memory until save.
 */
#include "platform/IniFile.h"

#include "platform/AtomicFile.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <optional>

namespace zorbi {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

QByteArrayView trimBlanks(QByteArrayView text)
{
    while (!text.isEmpty() && isBlank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);
    return text;
}

// The section name of a "[Name]" line, or an empty optional for other lines.
std::optional<QByteArrayView> sectionName(QByteArrayView line)
{
    line = trimBlanks(line);
    if (line.isEmpty() || line.front() != '[')
        return std::nullopt;
    line = line.sliced(1);
    // A missing closing bracket is tolerated: "[Main" and "[ Main ]" both name the section Main.
    const qsizetype close = line.indexOf(']');
    if (close >= 0)
        line = line.first(close);
    return trimBlanks(line);
}

bool sameName(QByteArrayView a, const QString& b)
{
    return QString::fromUtf8(a).compare(b, Qt::CaseInsensitive) == 0;
}

// Key of a "Key=Value" line and the position of its "=", or -1.
qsizetype equalsSign(QByteArrayView line)
{
    const QByteArrayView trimmed = trimBlanks(line);
    if (trimmed.isEmpty() || trimmed.front() == ';' || trimmed.front() == '[')
        return -1;
    // The position counts from the start of the untrimmed line, since findKey cuts that line with
    // it. A line without "=" gives -1 here too.
    return line.indexOf('=');
}

}  // namespace

IniFile IniFile::fromBytes(QByteArray content)
{
    IniFile ini;
    qsizetype start = 0;
    while (start < content.size()) {
        const qsizetype newline = content.indexOf('\n', start);
        Line line;
        if (newline < 0) {
            line.text = content.mid(start);
            start = content.size();
        } else {
            line.text = content.mid(start, newline - start);
            line.ending = "\n";
            start = newline + 1;
        }
        // Only a terminated line can end in "\r\n"; a lone carriage return at the very end of the
        // file stays in the text. "A=1\r\nB=2" becomes two lines, the second with an empty ending.
        if (!line.ending.isEmpty() && line.text.endsWith('\r')) {
            line.text.chop(1);
            line.ending = "\r\n";
        }
        ini.lines_.push_back(std::move(line));
    }
    return ini;
}

IniLoad IniFile::load(const QString& path)
{
    lines_.clear();
    // Opened without waiting, so that a pipe with no writer cannot hold us in
    // open(); what was opened is then checked to be a plain file.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? IniLoad::Missing : IniLoad::Unreadable;
    struct stat info {};
    IniLoad outcome = IniLoad::Read;
    // The check is on the open descriptor, not the path, so it concerns the same file that is read
    // below.
    if (::fstat(fd, &info) != 0)
        outcome = IniLoad::Unreadable;
    else if (!S_ISREG(info.st_mode))
        outcome = IniLoad::NotAFile;
    else if (info.st_size > kMaxFileSize)
        outcome = IniLoad::TooLarge;
    QByteArray content;
    if (outcome == IniLoad::Read) {
        // One byte past the limit tells a file that grew from one at the limit.
        content.resize(kMaxFileSize + 1);
        qsizetype filled = 0;
        while (filled < content.size()) {
            const ssize_t got = ::read(fd, content.data() + filled, size_t(content.size() - filled));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                outcome = IniLoad::Unreadable;
            if (got <= 0)
                break;
            filled += got;
        }
        content.truncate(filled);
        if (filled > kMaxFileSize)
            outcome = IniLoad::TooLarge;
    }
    ::close(fd);
    if (outcome == IniLoad::Read)
        *this = fromBytes(std::move(content));
    return outcome;
}

QByteArray IniFile::toBytes() const
{
    QByteArray out;
    for (const Line& line : lines_)
        out += line.text + line.ending;
    return out;
}

bool IniFile::save(const QString& path) const
{
    return writeFileAtomically(path, toBytes()).ok;
}

IniFile::Range IniFile::findSection(const QString& section) const
{
    Range range;
    for (qsizetype i = 0; i < qsizetype(lines_.size()); ++i) {
        const auto name = sectionName(lines_[size_t(i)].text);
        if (!name)
            continue;
        // The next header, whatever its name, closes the range. A second section with the same
        // name is therefore never searched.
        if (range.header >= 0) {
            range.end = i;
            return range;
        }
        if (sameName(*name, section))
            range.header = i;
    }
    range.end = qsizetype(lines_.size());
    return range;
}

qsizetype IniFile::findKey(const Range& range, const QString& key) const
{
    if (range.header < 0)
        return -1;
    for (qsizetype i = range.header + 1; i < range.end; ++i) {
        const QByteArray& text = lines_[size_t(i)].text;
        const qsizetype equals = equalsSign(text);
        if (equals >= 0 && sameName(trimBlanks(QByteArrayView(text).first(equals)), key))
            return i;
    }
    return -1;
}

QString IniFile::value(const QString& section, const QString& key, const QString& fallback) const
{
    const qsizetype at = findKey(findSection(section), key);
    if (at < 0)
        return fallback;
    // The value starts after the first "=", so "Key=a=b" gives "a=b", and "Key=" gives an empty
    // string, not the fallback.
    const QByteArray& text = lines_[size_t(at)].text;
    QByteArrayView value = QByteArrayView(text).sliced(text.indexOf('=') + 1);
    // The value is read as a C string: it ends at a zero byte.
    const qsizetype zero = value.indexOf('\0');
    if (zero >= 0)
        value = value.first(zero);
    return QString::fromUtf8(trimBlanks(value));
}

QString IniFile::readBuffer(const QString& section, const QString& key, const QString& fallback, qsizetype size) const
{
    if (size <= 0)
        return {};
    QString buffer = value(section, key, fallback).left(size - 1);
    buffer += QChar(u'\0');
    // For size 8 and the value "abc" this gives abc, the zero and four blanks.
    buffer += QString(size - buffer.size(), u' ');
    return buffer;
}

QString IniFile::bufferValue(const QString& buffer)
{
    qsizetype first = 0;
    qsizetype last = buffer.size();
    while (first < last && buffer[first] == u' ')
        ++first;
    while (last > first && buffer[last - 1] == u' ')
        --last;
    // The zero is not a blank, so it ends the trimmed span: for abc, the zero and four blanks,
    // last stops at 4 and the length is 4 - 0 - 1 = 3. An empty value leaves the zero alone and
    // gives length 0.
    const qsizetype length = last - first - 1;
    return length > 0 ? buffer.left(length) : QString();
}

QByteArray IniFile::newLineEnding() const
{
    for (const Line& line : lines_) {
        if (!line.ending.isEmpty())
            return line.ending;
    }
    return "\n";
}

void IniFile::write(const QString& section, const QString& key, const QString& value)
{
    QString flat = value;
    for (QChar& c : flat) {
        if (c == u'\r' || c == u'\n' || c == u'\0')
            c = u' ';
    }
    const QByteArray text = key.toUtf8() + '=' + flat.toUtf8();
    const QByteArray ending = newLineEnding();

    const Range range = findSection(section);
    const qsizetype at = findKey(range, key);
    if (at >= 0) {
        // The line's own ending is kept, but its text is rebuilt, so the key takes the caller's
        // spelling and blanks around "=" go.
        lines_[size_t(at)].text = text;
        return;
    }

    // A new key goes after the section's last non-blank line; a new section
    // at the end of the file.
    qsizetype insertAt = qsizetype(lines_.size());
    if (range.header >= 0) {
        insertAt = range.end;
        // Blank lines that separate sections stay below the new key: with the header at 0, a key
        // at 1 and a blank at 2, insertAt moves from 3 to 2. The header itself is never passed.
        while (insertAt > range.header + 1 && trimBlanks(lines_[size_t(insertAt - 1)].text).isEmpty())
            --insertAt;
    }
    // Without an ending here, "A=1" as the last line and a new "B=2" would be written as "A=1B=2".
    if (insertAt > 0 && lines_[size_t(insertAt - 1)].ending.isEmpty())
        lines_[size_t(insertAt - 1)].ending = ending;
    if (range.header < 0) {
        lines_.push_back({'[' + section.toUtf8() + ']', ending});
        insertAt = qsizetype(lines_.size());
    }
    lines_.insert(lines_.begin() + insertAt, Line{text, ending});
}

}  // namespace zorbi
