// The INI file store behind zorb.ini: bounded reads and atomic writes.
#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

namespace zorbi {

// What became of reading an INI file.
enum class IniLoad {
    Read,
    Missing,
    NotAFile,  // a folder, pipe or device: never opened for reading
    TooLarge,  // over IniFile::kMaxFileSize
    Unreadable,
};

// The settings file format: [Section] lines and Key=Value lines. Reads work
// like the private-profile read: a value is copied into a buffer of fixed
// size, cut to one character less than the buffer. Writes replace a key's line
// in place, keep every other line as it was, append new keys at the end of
// their section and missing sections at the end of the file. Sections and keys
// match without regard to case; the first of duplicates counts.
class IniFile {
public:
    IniFile() = default;
    static IniFile fromBytes(QByteArray content);
    // Anything but IniLoad::Read leaves the content empty, so every read
    // gives its default. Only a plain file is read: a pipe or device could
    // block start-up for ever.
    IniLoad load(const QString& path);
    QByteArray toBytes() const;
    // Atomic; false when the file could not be written (the old one stays).
    bool save(const QString& path) const;

    // The key's value with blanks around it removed, or `fallback` when the
    // section or key is missing.
    QString value(const QString& section, const QString& key, const QString& fallback) const;

    // The buffer the profile read leaves: `size` characters, first filled with
    // blanks, then the value (or default) cut to size - 1 characters followed
    // by a terminating zero character.
    QString readBuffer(const QString& section, const QString& key, const QString& fallback, qsizetype size) const;
    // The value inside such a buffer: its first L characters, L being the
    // buffer's length without surrounding blanks, minus one for the zero.
    static QString bufferValue(const QString& buffer);

    // Sets the key; line breaks in the value become blanks so one value can
    // never turn into several lines.
    void write(const QString& section, const QString& key, const QString& value);

    // Larger files are not read (they cannot be settings).
    static constexpr qint64 kMaxFileSize = 4 * 1024 * 1024;

private:
    struct Line {
        QByteArray text;    // without its line end
        QByteArray ending;  // "\n", "\r\n" or empty for an unterminated last line
    };
    struct Range {
        qsizetype header = -1;  // index of the [Section] line, -1 when missing
        qsizetype end = 0;      // one past the section's last line
    };

    Range findSection(const QString& section) const;
    qsizetype findKey(const Range& range, const QString& key) const;
    QByteArray newLineEnding() const;

    std::vector<Line> lines_;
};

}  // namespace zorbi
