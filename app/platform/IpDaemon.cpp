/*
 * Accepts TCP connections and passes their data to signal handlers, which may close or renumber a
 * connection while it is being served. Socket signals therefore carry a serial that never changes;
 * idOf() turns it into the present number, or 0 once the connection is closing, and is asked again
 * after connected and dataIn handlers have run. Arriving bytes go from onReadyRead() through the
 * connection's own splitter to dataIn. closeConnection() and the socket's own disconnected signal
 * both end in finish(), which marks the entry, announces the end and then erases it.
 */
#include "platform/IpDaemon.h"

#include "platform/TcpSupport.h"

namespace zorbi {

IpDaemon::IpDaemon(QObject* parent) : QObject(parent)
{
    connect(&server_, &QTcpServer::newConnection, this, &IpDaemon::onNewConnection);
}

IpDaemon::~IpDaemon()
{
    // abort() can raise the socket's disconnected signal, which would enter finish() and erase
    // from the map being walked, so each socket is cut off from this object first. The map is
    // declared after server_ and so is destroyed before it: the deleters still reach live sockets,
    // which are children of the server.
    for (auto& [id, connection] : connections_) {
        connection.socket->disconnect(this);
        connection.socket->abort();
    }
}

bool IpDaemon::listen(quint16 port)
{
    // Closing first lets a second call change the port. If the new port fails, the old one is not
    // taken up again and localPort() gives 0.
    server_.close();
    if (server_.listen(QHostAddress::AnyIPv4, port))
        return true;
    setError(socketErrorNumber(server_.serverError()), server_.errorString());
    return false;
}

void IpDaemon::stopListening()
{
    server_.close();
}

bool IpDaemon::isListening() const
{
    return server_.isListening();
}

quint16 IpDaemon::localPort() const
{
    // After listen(0) the system has picked the port, and this is how the caller learns which.
    return server_.isListening() ? server_.serverPort() : 0;
}

void IpDaemon::setEol(int id, const QByteArray& eol)
{
    if (Connection* connection = find(id))
        connection->splitter->setEol(eol);
}

void IpDaemon::setMaxLineLength(qsizetype limit)
{
    // Kept for connections accepted later. A splitter raises a limit below 1 to 1, while maxLine_
    // holds the value as given.
    maxLine_ = limit;
    for (auto& [id, connection] : connections_)
        connection.splitter->setMaxLineLength(limit);
}

void IpDaemon::setSendQueueLimit(qint64 bytes)
{
    sendLimit_ = bytes;
}

IpDaemon::Connection* IpDaemon::find(int id)
{
    const auto it = connections_.find(id);
    return it == connections_.end() ? nullptr : &it->second;
}

const IpDaemon::Connection* IpDaemon::find(int id) const
{
    const auto it = connections_.find(id);
    return it == connections_.end() ? nullptr : &it->second;
}

bool IpDaemon::isCurrent(int id, quint64 serial) const
{
    const Connection* connection = find(id);
    return connection && connection->serial == serial && !connection->closing;
}

int IpDaemon::idOf(quint64 serial) const
{
    // 0 can stand for "none" because numbers start at 1: lowestFreeId() begins there and
    // renumber() refuses anything lower.
    for (const auto& [id, connection] : connections_) {
        if (connection.serial == serial && !connection.closing)
            return id;
    }
    return 0;
}

bool IpDaemon::renumber(int from, int to)
{
    // A closing entry must keep its number, because finish() erases it by that number after the
    // handlers have run. Asking for the number a connection already has also gives false, as that
    // number is taken.
    const auto it = connections_.find(from);
    if (it == connections_.end() || it->second.closing || to < 1 || connections_.contains(to))
        return false;
    // Re-keying the map node leaves the Connection at its address, so a reference held further up
    // the call stack, as in onReadyRead(), stays valid.
    auto node = connections_.extract(it);
    node.key() = to;
    connections_.insert(std::move(node));
    return true;
}

bool IpDaemon::isConnected(int id) const
{
    const Connection* connection = find(id);
    return connection && !connection->closing;
}

QList<int> IpDaemon::connectionIds() const
{
    QList<int> ids;
    for (const auto& [id, connection] : connections_) {
        if (!connection.closing)
            ids.append(id);
    }
    return ids;
}

int IpDaemon::lowestFreeId() const
{
    // With 1, 2 and 4 in the map the result is 3. Entries that are closing still count as taken.
    int id = 1;
    while (connections_.contains(id))
        ++id;
    return id;
}

void IpDaemon::onNewConnection()
{
    // One signal may stand for several waiting connections, so the queue is emptied here.
    while (QTcpSocket* accepted = server_.nextPendingConnection()) {
        const int id = lowestFreeId();
        const quint64 serial = nextSerial_++;
        Connection& connection = connections_[id];
        connection.socket.reset(accepted);
        connection.serial = serial;
        connection.splitter->setMaxLineLength(maxLine_);
        connection.remoteHost = dottedAddress(accepted->peerAddress());
        connection.remotePort = accepted->peerPort();
        watchForDeadLink(*accepted);
        // The number may change (renumber()); the serial stays.
        connect(accepted, &QTcpSocket::readyRead, this, [this, serial] { onReadyRead(serial); });
        connect(accepted, &QTcpSocket::errorOccurred, this, [this, serial] { onSocketError(serial); });
        connect(accepted, &QTcpSocket::disconnected, this, [this, serial] { finish(idOf(serial), serial, false); });
        emit connected(id);
        // Data may already be waiting; it is read once the handler has had the
        // chance to set the end-of-line string.
        if (idOf(serial) != 0 && accepted->bytesAvailable() > 0)
            onReadyRead(serial);
    }
}

void IpDaemon::onReadyRead(quint64 serial)
{
    const int id = idOf(serial);
    if (id == 0)
        return;
    Connection& connection = *find(id);
    const QByteArray data = connection.socket->readAll();
    // A handler may renumber the connection: each piece goes out under the
    // number it has then.
    connection.splitter->feed(data, [this, serial](const QByteArray& piece, bool ended) {
        emit dataIn(idOf(serial), piece, ended);
        return idOf(serial) != 0;  // a handler that closed it ends the delivery
    });
}

void IpDaemon::onSocketError(quint64 serial)
{
    const int id = idOf(serial);
    if (id == 0)
        return;
    const QTcpSocket& socket = *find(id)->socket;
    // A peer that hangs up is a normal end and leaves lastError_ alone. The entry is not removed
    // here; the socket's disconnected signal does that through finish().
    if (socket.error() != QAbstractSocket::RemoteHostClosedError)
        setError(socketErrorNumber(socket.error()), socket.errorString());
}

void IpDaemon::closeConnection(int id)
{
    if (const Connection* connection = find(id); connection && !connection->closing)
        finish(id, connection->serial, true);
    else
        setError(IpErrorNumber::kNoSuchConnection, QStringLiteral("No connection %1").arg(id));
}

void IpDaemon::closeAll()
{
    // connectionIds() returns a separate list, so finish() can erase entries while this loop runs.
    for (const int id : connectionIds())
        closeConnection(id);
}

void IpDaemon::finish(int id, quint64 serial, bool graceful)
{
    if (!isCurrent(id, serial))
        return;
    Connection& connection = *find(id);
    // Set before the signal goes out, so that inside the handler send(), closeConnection() and
    // renumber() already refuse this connection and a second finish() stops at isCurrent().
    connection.closing = true;
    connection.socket->disconnect(this);
    if (graceful)
        connection.socket->disconnectFromHost();  // what was sent still goes out
    else
        connection.socket->abort();
    // The handler still sees the peer's address; the number is free afterwards.
    // While it runs the number stays taken, so it cannot be handed out again.
    emit disconnected(id);
    connections_.erase(id);
}

qint64 IpDaemon::send(int id, QByteArrayView data)
{
    Connection* connection = find(id);
    if (!connection || connection->closing) {
        setError(IpErrorNumber::kNotConnected, QStringLiteral("Connection %1 is not connected").arg(id));
        return 0;
    }
    // The limit is read at each send, so a new one applies at once to connections already open.
    return sendWhole(*connection->socket, data, sendLimit_, lastError_);
}

qint64 IpDaemon::bytesUnsent(int id) const
{
    const Connection* connection = find(id);
    return connection && !connection->closing ? connection->socket->bytesToWrite() : 0;
}

QString IpDaemon::remoteHost(int id) const
{
    const Connection* connection = find(id);
    // Closing entries are not filtered out as they are in localAddress(): the stored text does not
    // depend on the socket, and the disconnected handler may still ask for it.
    return connection ? connection->remoteHost : QString();
}

quint16 IpDaemon::remotePort(int id) const
{
    const Connection* connection = find(id);
    return connection ? connection->remotePort : 0;
}

QString IpDaemon::localAddress(int id) const
{
    const Connection* connection = find(id);
    return connection && !connection->closing ? dottedAddress(connection->socket->localAddress()) : QString();
}

void IpDaemon::setError(int number, const QString& description)
{
    lastError_ = {number, description};
}

}  // namespace zorbi
