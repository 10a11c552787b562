// The directory's service logic: users, logins, lists and look-ups.
#pragma once

#include "DirectoryConfig.h"
#include "store/UserTable.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zorbi::directory {

// What the directory does with one client message.
struct ServiceReply {
    std::string bytes;  // whole messages, each ended by "<ET>"; may be empty
    // A reply shared with every client that asks for it (the list), sent after `bytes`.
    std::shared_ptr<const std::string> shared;
    bool closeAfterSending = false;
    std::string event;  // one line for the server's log; empty when nothing to tell

    // All that goes to the client, in order.
    std::string text() const { return shared ? bytes + *shared : bytes; }
    std::size_t size() const { return bytes.size() + (shared ? shared->size() : 0); }
};

// The directory's users and the answers to its clients' messages, apart from
// any socket: the server hands it each connection's address and whole
// messages, and sends back what it returns.
class DirectoryService {
public:
    // Without a table the users are kept in this process alone.
    explicit DirectoryService(DirectoryConfig config, std::unique_ptr<UserTable> users = {});

    // A connection came up from `address` (dotted IPv4, or IPv6 text).
    void open(ConnectionId id, std::string address);
    ServiceReply handle(ConnectionId id, std::string_view message);
    // The connection closed: its user is forgotten. Returns the user's name,
    // when it had logged in, for the log.
    std::optional<std::string> close(ConnectionId id);
    bool loggedIn(ConnectionId id) const;

    std::size_t usersOnLine() const { return users_->size(); }
    std::size_t usersListed() const { return users_->listedCount(); }
    std::size_t connections() const { return connections_.size(); }
    const DirectoryConfig& config() const { return config_; }
    UserTable& users() { return *users_; }

private:
    struct Connection {
        std::string address;
        bool inCall = false;
        bool loggedIn = false;
    };

    ServiceReply greet() const;
    ServiceReply login(ConnectionId id, Connection& connection, const std::vector<std::string_view>& fields);
    ServiceReply list() const;
    ServiceReply lookUp(const std::vector<std::string_view>& fields) const;
    ServiceReply status(ConnectionId id, Connection& connection, const std::vector<std::string_view>& fields);

    DirectoryConfig config_;
    std::unordered_map<ConnectionId, Connection> connections_;
    std::unique_ptr<UserTable> users_;
};

// The greeting text of "INT".
inline constexpr std::string_view kGreeting{"Welcome to the Zorbi User Directory"};

}  // namespace zorbi::directory
