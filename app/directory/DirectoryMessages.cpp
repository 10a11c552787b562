/*
 * Turns whole directory messages into tags, texts and records, and builds the display texts and
 * icon numbers. The parsers read through FieldReader and rely on its rule that an empty remainder
 * leaves the destination alone: what a variable holds beforehand is its default. That is a fresh
 * record for a user or a look-up, the caller's earlier counts for "LS1" and the preceding triple
 * for "VCL". Nothing is kept here between calls.
 */
#include "directory/DirectoryMessages.h"

#include "directory/DirectoryFields.h"

#include <limits>

namespace zorbi {

namespace {

constexpr qint64 kInt16Min = std::numeric_limits<qint16>::min();
constexpr qint64 kInt16Max = std::numeric_limits<qint16>::max();
constexpr qint64 kPortMax = std::numeric_limits<quint16>::max();

// Where the records of "LS1" start: after "LS1;" and two four-character
// counts, each with its ";" (0-based index of character 15).
constexpr qsizetype kFirstRecordAt = 14;
constexpr int kRecordFields = 9;
constexpr int kEntryFields = 3;

bool isYes(const QString& field)
{
    return field == QLatin1String("YES");
}

// A 16-bit field: keeps its value when the remainder is empty.
template <typename Number>
void readNumberInto(FieldReader& reader, int n, qint64 minimum, qint64 maximum, Number& destination)
{
    // The cast below loses nothing as long as the caller's range fits Number, since a value
    // outside that range has already become 0: port 70000 is stored as 0.
    qint64 value = destination;
    if (reader.readNumber(n, minimum, maximum, value))
        destination = Number(value);
}

// The match is exact and case-sensitive; other text, or an empty field with more text after it,
// clears the flag.
void readFlagInto(FieldReader& reader, int n, bool& destination)
{
    QString field;
    if (reader.read(n, field))
        destination = isYes(field);
}

}  // namespace

DirectoryTag directoryTag(QStringView message)
{
    const QStringView tag = message.first(qMin<qsizetype>(3, message.size()));
    if (tag == u"INT")
        return DirectoryTag::Greeting;
    if (tag == u"MSG")
        return DirectoryTag::Message;
    if (tag == u"BSY")
        return DirectoryTag::Busy;
    if (tag == u"VCL")
        return DirectoryTag::DirectoryList;
    if (tag == u"LS1")
        return DirectoryTag::UserList;
    if (tag == u"GER")
        return DirectoryTag::LookupResult;
    return DirectoryTag::Other;
}

// The text stops at the next ";", so "MSG;a;b" gives "a". Without any ";" the only piece is the
// tag, and "MSG" gives "MSG".
QString directoryMessageText(QStringView message)
{
    QString text;
    readField(message, 2, text);
    return text;
}

// For status 0 the devices choose a pair and the kind chooses within it: video alone gives 3 for
// kind 1 and 4 for other kinds. Status 1, 2 and 4 ignore both.
int directoryUserIcon(qint16 status, qint16 kind, bool video, bool audio)
{
    switch (status) {
    case 0: {
        const int firstKind = kind == 1 ? 0 : 1;
        if (video && audio)
            return 1 + firstKind;
        if (video)
            return 3 + firstKind;
        if (audio)
            return 5 + firstKind;
        return 7 + firstKind;
    }
    case 1:
    case 2:
    case 4:
        return 9;
    default:
        return 7;
    }
}

int DirectoryUser::icon() const
{
    return directoryUserIcon(status, kind, video, audio);
}

UserList parseUserList(QStringView message, UserCounts previous)
{
    UserList list;
    list.counts = previous;
    FieldReader header(message);
    header.readNumber(2, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), list.counts.online);
    header.readNumber(3, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), list.counts.listed);

    // The records are read at a fixed place, so counts of another width shift
    // them; how many there are follows from the ";" of the whole message.
    const QStringView records = message.size() > kFirstRecordAt ? message.sliced(kFirstRecordAt) : QStringView();
    FieldReader reader(records);
    // Three separators belong to the tag and the counts. One record closed by ";" makes 12 in all,
    // so 9 fields and one pass; without that last ";" 8 remain, still one pass.
    const int fields = header.separators() - 3;
    for (int first = 1; first <= fields && list.users.size() < kMaxUsers; first += kRecordFields) {
        // Fields with nothing left keep this new record's defaults, not the values of the user
        // before.
        DirectoryUser& user = list.users.emplace_back();
        reader.read(first, user.name);
        reader.read(first + 1, user.location);
        reader.read(first + 2, user.address);
        reader.read(first + 3, user.comment);
        readNumberInto(reader, first + 4, kInt16Min, kInt16Max, user.status);
        readFlagInto(reader, first + 5, user.video);
        readFlagInto(reader, first + 6, user.audio);
        readNumberInto(reader, first + 7, kInt16Min, kInt16Max, user.kind);
        readNumberInto(reader, first + 8, 0, kPortMax, user.port);
    }
    return list;
}

QString onlineText(const UserCounts& counts)
{
    return QString::number(counts.online) + QLatin1String(" Zorbis Online");
}

QString listedText(const UserCounts& counts)
{
    return QString::number(counts.listed) + QLatin1String(" Zorbis Listed");
}

QString DirectoryEntry::text() const
{
    return host + QLatin1Char(':') + QString::number(port) + QLatin1String("  (") + description + QLatin1Char(')');
}

std::vector<DirectoryEntry> parseDirectoryList(QStringView message)
{
    std::vector<DirectoryEntry> entries;
    const QStringView rest = message.size() > 4 ? message.sliced(4) : QStringView();
    FieldReader reader(rest);
    // One set of values for the whole message: a triple cut short keeps what
    // the one before it read.
    DirectoryEntry entry;
    // "VCL;a;5;x;b;" has five separators, hence four fields and two passes; the second finds only
    // a host and yields b with port 5 and description x.
    const int fields = countSeparators(message) - 1;
    for (int first = 1; first <= fields && entries.size() < kMaxDirectories; first += kEntryFields) {
        reader.read(first, entry.host);
        readNumberInto(reader, first + 1, 0, kPortMax, entry.port);
        reader.read(first + 2, entry.description);
        entries.push_back(entry);
    }
    return entries;
}

bool LookupResult::found() const
{
    const QString trimmedAddress = address.trimmed();
    return !trimmedAddress.isEmpty() && trimmedAddress != QLatin1String("0.0.0.0");
}

// Field 2 is skipped. An answer such as "GER;0;" leaves nothing for the later fields, so the
// address stays empty and found() is false.
LookupResult parseLookupResult(QStringView message)
{
    LookupResult result;
    FieldReader reader(message);
    reader.read(3, result.name);
    reader.read(4, result.location);
    reader.read(5, result.address);
    readNumberInto(reader, 6, 0, kPortMax, result.port);
    return result;
}

}  // namespace zorbi
