// The directory server's messages as the program reads them: the tag, the
// user list ("LS1"), the list of other directories ("VCL"), the e-mail
// look-up answer ("GER") and the texts of "INT", "MSG" and "BSY". Each
// message arrives whole, without its "<ET>" terminator.
#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <vector>

namespace zorbi {

enum class DirectoryTag { Greeting, Message, Busy, DirectoryList, UserList, LookupResult, Other };

// The tag is the message's first three characters.
DirectoryTag directoryTag(QStringView message);

// Field 2 of "INT", "MSG" and "BSY": the text to show.
QString directoryMessageText(QStringView message);

// One user of the list, the nine fields of an "LS1" record.
struct DirectoryUser {
    QString name;
    QString location;
    QString address;  // where to call
    QString comment;
    qint16 status = 0;
    bool video = false;
    bool audio = false;
    qint16 kind = 0;
    quint16 port = 0;  // the user's control listening port

    // 1..9, the picture shown beside the user in the list.
    int icon() const;

    bool operator==(const DirectoryUser&) const = default;
};

// The list picture for a user's status, kind and devices.
int directoryUserIcon(qint16 status, qint16 kind, bool video, bool audio);

struct UserCounts {
    qint64 online = 0;
    qint64 listed = 0;

    bool operator==(const UserCounts&) const = default;
};

struct UserList {
    UserCounts counts;
    std::vector<DirectoryUser> users;  // at most kMaxUsers, in arrival order
};

inline constexpr std::size_t kMaxUsers = 200;
inline constexpr std::size_t kMaxDirectories = 20;

// "LS1": the counts of fields 2 and 3, then nine-field records from
// character 15 on. A count whose field is empty keeps its value from
// `previous`. Records past the 200th are ignored.
UserList parseUserList(QStringView message, UserCounts previous);

// Panel texts of the counts.
QString onlineText(const UserCounts& counts);
QString listedText(const UserCounts& counts);

// One entry of the "VCL" list of directories.
struct DirectoryEntry {
    QString host;
    quint16 port = 0;
    QString description;

    // host ":" port "  (" description ")", as the directory box lists it.
    QString text() const;

    bool operator==(const DirectoryEntry&) const = default;
};

// "VCL": host, port, description triples after the tag; at most 20.
std::vector<DirectoryEntry> parseDirectoryList(QStringView message);

// "GER": the answer to an e-mail look-up.
struct LookupResult {
    QString name;
    QString location;
    QString address;
    quint16 port = 0;

    // The directory answers "0.0.0.0" for an address it does not know. An
    // answer without any address cannot be called either.
    bool found() const;
};

LookupResult parseLookupResult(QStringView message);

}  // namespace zorbi
