#include "DirectoryServer.h"

#include "EventText.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <utility>

namespace zorbi::directory {

namespace {

constexpr qint64 kReadChunk = 16 * 1024;
// What Qt may buffer from one connection before we read it.
constexpr qint64 kReadBufferBytes = 64 * 1024;
// Above this much unsent output a connection's messages wait until it reads.
constexpr qint64 kOutputHighWater = 256 * 1024;
// After an accept failure (descriptors used up, a client gone before it was
// taken) Qt stops accepting; try again after this pause.
constexpr int kAcceptRetryMs = 250;
// A connection told to go that does not take its last bytes is cut off.
constexpr int kGracefulCloseMs = 10'000;

}  // namespace

QByteArray listedAddress(const QHostAddress& address)
{
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    if (isIpv4)
        return QHostAddress(ipv4).toString().toLatin1();
    return address.toString().toLatin1();
}

DirectoryServer::DirectoryServer(DirectoryConfig config, EventLog log)
    : service_(std::move(config)),
      log_(std::move(log)),
      server_(std::make_unique<QTcpServer>())
{
    // Many clients may connect at the same moment. Past the connection limit
    // the one connection Qt holds untaken stops it from accepting more, so
    // the others wait in the kernel's queue rather than use up descriptors.
    server_->setListenBacklogSize(1024);
    server_->setMaxPendingConnections(1);
    QObject::connect(server_.get(), &QTcpServer::newConnection, server_.get(), [this] { accept(); });
    QObject::connect(server_.get(), &QTcpServer::acceptError, server_.get(), [this](QAbstractSocket::SocketError) {
        log_.write("cannot accept a connection (" + server_->errorString().toUtf8() + "), trying again");
        QTimer::singleShot(kAcceptRetryMs, server_.get(), [this] { server_->resumeAccepting(); });
    });
}

DirectoryServer::~DirectoryServer()
{
    for (auto& [id, connection] : connections_)
        QObject::disconnect(connection.socket, nullptr, server_.get(), nullptr);
}

bool DirectoryServer::listen(const QHostAddress& address, quint16 port)
{
    if (!server_->listen(address, port))
        return false;
    const DirectoryConfig& config = service_.config();
    log_.write("listening on " + server_->serverAddress().toString().toUtf8() + ":"
               + QByteArray::number(server_->serverPort()) + " for at most " + QByteArray::number(config.maxUsers)
               + " users, naming " + QByteArray::number(config.peers.size()) + " other directories");
    return true;
}

quint16 DirectoryServer::port() const
{
    return server_->serverPort();
}

QString DirectoryServer::errorString() const
{
    return server_->errorString();
}

qint64 DirectoryServer::unsentBytes() const
{
    qint64 total = 0;
    for (const auto& [id, connection] : connections_)
        total += connection.socket->bytesToWrite();
    return total;
}

void DirectoryServer::accept()
{
    while (server_->hasPendingConnections()) {
        if (connections_.size() >= connectionLimit_) {
            if (!clientsWaiting_)
                log_.write("at the limit of " + QByteArray::number(connectionLimit_)
                           + " connections; new clients wait until one leaves");
            clientsWaiting_ = true;
            return;
        }
        if (clientsWaiting_)
            log_.write("taking waiting clients again");
        clientsWaiting_ = false;
        QTcpSocket* socket = server_->nextPendingConnection();
        const ConnectionId id = nextId_++;
        const QByteArray address = listedAddress(socket->peerAddress());
        socket->setReadBufferSize(kReadBufferBytes);
        // A client gone without a word (crash, lost network) is found out in time.
        socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);

        Connection& connection = connections_[id];
        connection.socket = socket;
        connection.who = '#' + QByteArray::number(id) + ' ' + address + ':' + QByteArray::number(socket->peerPort());
        service_.open(id, address);

        QObject::connect(socket, &QTcpSocket::readyRead, server_.get(), [this, id] { serve(id); });
        QObject::connect(socket, &QTcpSocket::bytesWritten, server_.get(), [this, id] { serve(id); });
        // Queued, so that a socket closing inside a write never removes the
        // connection under the code that is serving it.
        QObject::connect(
            socket, &QTcpSocket::disconnected, server_.get(), [this, id] { closed(id); }, Qt::QueuedConnection);
        logEvent(connection, "connected, " + QByteArray::number(connections_.size()) + " connections");
        serve(id);
    }
}

void DirectoryServer::acceptWaitingLater()
{
    if (clientsWaiting_)
        QMetaObject::invokeMethod(
            server_.get(), [this] { accept(); }, Qt::QueuedConnection);
}

void DirectoryServer::serve(ConnectionId id)
{
    const auto found = connections_.find(id);
    if (found == connections_.end())
        return;
    Connection& connection = found->second;
    QTcpSocket& socket = *connection.socket;
    while (!connection.closing && socket.bytesToWrite() <= kOutputHighWater) {
        if (std::optional<QByteArray> message = connection.framer.next()) {
            ServiceReply reply = service_.handle(id, *message);
            if (!reply.event.isEmpty())
                logEvent(connection, reply.event);
            if (!reply.bytes.isEmpty() && socket.state() == QAbstractSocket::ConnectedState)
                socket.write(reply.bytes);
            if (reply.closeAfterSending) {
                finish(id, "closing after its last reply", true);
                return;
            }
            continue;
        }
        if (connection.framer.overflowed()) {
            finish(id, "dropped: sent more than " + QByteArray::number(kMaxMessageBytes) + " bytes without \"<ET>\"",
                   false);
            return;
        }
        if (socket.bytesAvailable() <= 0)
            return;
        connection.framer.append(socket.read(kReadChunk));
    }
}

void DirectoryServer::finish(ConnectionId id, const QByteArray& reason, bool graceful)
{
    const auto found = connections_.find(id);
    if (found == connections_.end())
        return;
    Connection& connection = found->second;
    const std::optional<QByteArray> name = service_.close(id);
    logEvent(connection, reason + (name ? ", user " + quoted(*name) + " forgotten" : QByteArray()));
    if (graceful) {
        // The last reply still goes out; closed() removes the connection.
        connection.closing = true;
        connection.socket->disconnectFromHost();
        QTimer::singleShot(kGracefulCloseMs, server_.get(), [this, id] {
            if (connections_.count(id))
                finish(id, "cut off: did not take its last reply", false);
        });
        return;
    }
    QObject::disconnect(connection.socket, nullptr, server_.get(), nullptr);
    connection.socket->abort();
    connection.socket->deleteLater();
    connections_.erase(found);
    acceptWaitingLater();
}

void DirectoryServer::closed(ConnectionId id)
{
    const auto found = connections_.find(id);
    if (found == connections_.end())
        return;
    Connection& connection = found->second;
    const std::optional<QByteArray> name = service_.close(id);
    logEvent(connection, "disconnected" + (name ? ", user " + quoted(*name) + " forgotten" : QByteArray()) + ", "
                             + QByteArray::number(connections_.size() - 1) + " connections");
    QObject::disconnect(connection.socket, nullptr, server_.get(), nullptr);
    connection.socket->deleteLater();
    connections_.erase(found);
    acceptWaitingLater();
}

void DirectoryServer::logEvent(const Connection& connection, const QByteArray& text) const
{
    log_.write(connection.who + ' ' + text);
}

}  // namespace zorbi::directory
