// The directory server's limits and the other directories it names.
#pragma once

#include <QByteArray>
#include <cstddef>
#include <vector>

namespace zorbi::directory {

// Another directory that this one names to its clients in "VCL".
struct PeerDirectory {
    QByteArray host;
    quint16 port = 0;
    QByteArray description;
};

struct DirectoryConfig {
    std::size_t maxUsers = 10000;
    std::vector<PeerDirectory> peers;
};

// A client message longer than this (without its terminator) ends the
// connection; a login of thirteen typed fields is far shorter.
inline constexpr qsizetype kMaxMessageBytes = 4096;

// Clients show at most this many users, so a list carries no more records.
inline constexpr std::size_t kMaxListedRecords = 200;

}  // namespace zorbi::directory
