// The directory's service logic: users, logins, lists and look-ups.
#pragma once

#include "DirectoryConfig.h"

#include <QByteArray>
#include <QByteArrayView>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

namespace zorbi::directory {

using ConnectionId = std::uint64_t;

// What the directory does with one client message.
struct ServiceReply {
    QByteArray bytes;  // whole messages, each ended by "<ET>"; may be empty
    bool closeAfterSending = false;
    QByteArray event;  // one line for the server's log; empty when nothing to tell
};

// The directory's users and the answers to its clients' messages, apart from
// any socket: the server hands it each connection's address and whole
// messages, and sends back what it returns.
class DirectoryService {
public:
    explicit DirectoryService(DirectoryConfig config);

    // A connection came up from `address` (dotted IPv4, or IPv6 text).
    void open(ConnectionId id, QByteArray address);
    ServiceReply handle(ConnectionId id, QByteArrayView message);
    // The connection closed: its user is forgotten. Returns the user's name,
    // when it had logged in, for the log.
    std::optional<QByteArray> close(ConnectionId id);

    std::size_t usersOnLine() const { return logins_.size(); }
    std::size_t usersListed() const { return listedCount_; }
    std::size_t connections() const { return connections_.size(); }
    const DirectoryConfig& config() const { return config_; }

private:
    struct User {
        QByteArray name;
        QByteArray email;
        QByteArray location;
        QByteArray comment;
        bool video = false;
        bool audio = false;
        bool listed = false;
        quint16 port = 0;
        QByteArray version;
    };
    struct Connection {
        QByteArray address;
        bool inCall = false;
        std::optional<User> user;
        std::uint64_t loginOrder = 0;
    };

    ServiceReply greet() const;
    ServiceReply login(ConnectionId id, Connection& connection, const std::vector<QByteArrayView>& fields);
    ServiceReply list() const;
    ServiceReply lookUp(const std::vector<QByteArrayView>& fields) const;
    ServiceReply status(Connection& connection, const std::vector<QByteArrayView>& fields);
    void appendRecord(QByteArray& out, const Connection& connection) const;
    const Connection* longestOnLineWithEmail(QByteArrayView email) const;

    DirectoryConfig config_;
    std::unordered_map<ConnectionId, Connection> connections_;
    std::map<std::uint64_t, ConnectionId> logins_;  // logged-in users, oldest login first
    std::uint64_t nextLoginOrder_ = 1;
    std::size_t listedCount_ = 0;
};

// The greeting text of "INT".
inline constexpr QByteArrayView kGreeting{"Welcome to the Zorbi User Directory"};

}  // namespace zorbi::directory
