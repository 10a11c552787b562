// One user on line as every front-end of a directory sees it, and the entry
// that carries it in the shared table.
#pragma once

#include <cstdint>
#include <string>

namespace zorbi::directory {

// A front-end's number for one of its client connections.
using ConnectionId = std::uint64_t;

// What a list record and a look-up reply need of a user.
struct SharedUser {
    std::string name;
    std::string email;
    std::string location;
    std::string comment;
    std::string address;  // the client's IP address as the list shows it
    std::string version;
    std::uint16_t port = 0;
    bool video = false;
    bool audio = false;
    bool listed = false;
    bool inCall = false;

    bool operator==(const SharedUser&) const = default;
};

// A user with where it is connected and when it first logged in there; the
// login time orders every front-end's users in one list.
struct UserEntry {
    SharedUser user;
    std::string frontEnd;
    ConnectionId connection = 0;
    std::int64_t loginMicros = 0;  // wall clock, microseconds since 1970

    bool operator==(const UserEntry&) const = default;
};

}  // namespace zorbi::directory
