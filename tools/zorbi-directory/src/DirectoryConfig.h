// The directory server's limits and the other directories it names.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zorbi::directory {

// Another directory that this one names to its clients in "VCL".
struct PeerDirectory {
    std::string host;
    std::uint16_t port = 0;
    std::string description;
};

struct DirectoryConfig {
    std::size_t maxUsers = 10000;
    std::vector<PeerDirectory> peers;
    // A connection that has not logged in is closed after this long without
    // a message, so idle sockets cannot hold places for ever.
    std::chrono::seconds idleTimeout{120};
    // Connections one address may hold at once (0: no cap), so one host
    // cannot take every place.
    std::size_t maxPerAddress = 64;
};

// A client message longer than this (without its terminator) ends the
// connection; a login of thirteen typed fields is far shorter.
inline constexpr std::size_t kMaxMessageBytes = 4096;

// Clients show at most this many users, so a list carries no more records.
inline constexpr std::size_t kMaxListedRecords = 200;

}  // namespace zorbi::directory
