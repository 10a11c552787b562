// The directory's TCP server: connections, message framing, output limits.
#pragma once

#include "DirectoryService.h"
#include "EventLog.h"
#include "MessageFramer.h"

#include <QHostAddress>
#include <QString>
#include <cstdint>
#include <memory>
#include <unordered_map>

class QTcpServer;
class QTcpSocket;

namespace zorbi::directory {

// The directory on TCP: accepts connections, cuts each one's bytes into
// messages for the DirectoryService and sends back its replies. Every
// connection is bounded: a partial message of at most kMaxMessageBytes, a
// limited read buffer, and no reading while too much of its output is unsent,
// so a client that never reads its replies stops being served instead of
// making the server grow.
class DirectoryServer {
public:
    DirectoryServer(DirectoryConfig config, EventLog log);
    ~DirectoryServer();
    DirectoryServer(const DirectoryServer&) = delete;
    DirectoryServer& operator=(const DirectoryServer&) = delete;

    // Connections served at once; further clients wait in the listen queue
    // until one leaves. Keeps the server within its open-file limit.
    void setConnectionLimit(std::size_t limit) { connectionLimit_ = limit; }

    // Port 0 picks a free port; port() then tells which.
    bool listen(const QHostAddress& address, quint16 port);
    quint16 port() const;
    QString errorString() const;

    const DirectoryService& service() const { return service_; }
    std::size_t openConnections() const { return connections_.size(); }
    // Replies accepted for sending that have not yet left, over all connections.
    qint64 unsentBytes() const;

private:
    struct Connection {
        QTcpSocket* socket = nullptr;  // owned by the listening server, deleted later
        QByteArray who;                // "#id address:port" for the log
        MessageFramer framer{kMaxMessageBytes};
        bool closing = false;  // told to go; waiting for the last bytes to leave
    };

    void accept();
    void acceptWaitingLater();
    void serve(ConnectionId id);
    void finish(ConnectionId id, const QByteArray& reason, bool graceful);
    void closed(ConnectionId id);
    void logEvent(const Connection& connection, const QByteArray& text) const;

    DirectoryService service_;
    EventLog log_;
    std::unique_ptr<QTcpServer> server_;
    std::unordered_map<ConnectionId, Connection> connections_;
    ConnectionId nextId_ = 1;
    std::size_t connectionLimit_ = SIZE_MAX;
    bool clientsWaiting_ = false;
};

// The address a client is listed with: dotted IPv4 also for an IPv4 client
// that reached an IPv6 socket, IPv6 text otherwise.
QByteArray listedAddress(const QHostAddress& address);

}  // namespace zorbi::directory
