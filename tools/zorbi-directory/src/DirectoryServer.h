// The directory's TCP server: connections, message framing, output limits.
#pragma once

#include "DirectoryService.h"
#include "EventLog.h"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zorbi::directory {

// The directory on TCP, on the caller's event loop: accepts connections,
// cuts each one's bytes into messages for the DirectoryService and sends back
// its replies. Every connection is bounded: a partial message of at most
// kMaxMessageBytes, a read buffer only while a message is incomplete, and no
// reading while too much of its output is unsent (checked after every reply),
// so a client that never reads its replies stops being served instead of
// making the server grow. Connections that do not log in are closed after the
// configured idle time, and one address holds at most the configured number.
class DirectoryServer {
public:
    // Without a table the users are kept in this process alone.
    DirectoryServer(asio::io_context& io, DirectoryConfig config, EventLog log, std::unique_ptr<UserTable> users = {});
    ~DirectoryServer();
    DirectoryServer(const DirectoryServer&) = delete;
    DirectoryServer& operator=(const DirectoryServer&) = delete;

    // Connections served at once; further clients wait in the listen queue
    // until one leaves. Keeps the server within its open-file limit.
    void setConnectionLimit(std::size_t limit) { connectionLimit_ = limit; }

    // Port 0 picks a free port; port() then tells which.
    bool listen(const asio::ip::address& address, std::uint16_t port);
    std::uint16_t port() const;
    std::string errorString() const { return error_; }
    // Stops listening and drops every connection, for an orderly end.
    void close();

    const DirectoryService& service() const { return service_; }
    DirectoryService& service() { return service_; }
    std::size_t openConnections() const { return connections_.size(); }
    // Replies accepted for sending that have not yet left, over all connections.
    std::size_t unsentBytes() const;

private:
    struct Connection;
    using Clock = std::chrono::steady_clock;

    void accept();
    void accepted(const std::error_code& error, asio::ip::tcp::socket socket);
    void waitReadable(ConnectionId id, Connection& connection);
    void await(ConnectionId id, Connection& connection, asio::socket_base::wait_type type, bool Connection::*pending,
               void (DirectoryServer::*ready)(ConnectionId));
    void readable(ConnectionId id);
    void readLater(ConnectionId id);
    bool serveMessages(ConnectionId id, Connection& connection);
    bool flush(ConnectionId id, Connection& connection);
    void resume(ConnectionId id);
    void finishAfterReply(ConnectionId id, Connection& connection, std::string_view reason);
    void drop(ConnectionId id, std::string_view reason);
    void closedByClient(ConnectionId id);
    void remove(ConnectionId id);
    void heard(ConnectionId id, Connection& connection);
    void sweepIdle();
    void logEvent(ConnectionId id, const Connection& connection, std::string_view text) const;

    asio::io_context& io_;
    DirectoryService service_;
    EventLog log_;
    asio::ip::tcp::acceptor acceptor_;
    asio::ip::tcp::endpoint acceptedPeer_;
    asio::steady_timer acceptRetry_;
    asio::steady_timer idleSweep_;
    std::unordered_map<ConnectionId, std::unique_ptr<Connection>> connections_;
    std::unordered_map<std::string, std::size_t> perAddress_;
    // Connections that have not logged in, the longest silent first.
    std::list<ConnectionId> awaitingLogin_;
    std::vector<char> readBuffer_;  // one for all: bytes stay only in a framer
    ConnectionId nextId_ = 1;
    std::size_t connectionLimit_ = SIZE_MAX;
    bool atLimit_ = false;
    std::string error_;
};

// The address a client is listed with: dotted IPv4 also for an IPv4 client
// that reached an IPv6 socket, IPv6 text otherwise.
std::string listedAddress(const asio::ip::address& address);

}  // namespace zorbi::directory
