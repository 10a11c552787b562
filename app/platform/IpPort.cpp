/*
 * Runs one client connection at a time on a single reused socket, with the flags connecting_ and
 * up_ deciding what the socket's signals mean. An attempt started by connectTo() reports success
 * or failure through connected, unless close() ends it first. The flags change before a signal
 * goes out, so a handler may close or connect again from inside it. close() and onDisconnected()
 * both go by up_, so the end of a connection is reported once.
 */
#include "platform/IpPort.h"

#include "platform/TcpSupport.h"

#include <QSignalBlocker>

namespace zorbi {

IpPort::IpPort(QObject* parent) : QObject(parent)
{
    connect(&socket_, &QTcpSocket::connected, this, &IpPort::onConnected);
    connect(&socket_, &QTcpSocket::readyRead, this, &IpPort::onReadyRead);
    connect(&socket_, &QTcpSocket::errorOccurred, this, &IpPort::onSocketError);
    connect(&socket_, &QTcpSocket::disconnected, this, &IpPort::onDisconnected);
}

IpPort::~IpPort()
{
    // Without this, abort() on an open connection would lead through onDisconnected() to a
    // disconnected signal in the middle of destruction.
    const QSignalBlocker quiet(socket_);
    socket_.abort();
}

void IpPort::setEol(const QByteArray& eol)
{
    splitter_.setEol(eol);
}

QByteArray IpPort::eol() const
{
    return splitter_.eol();
}

void IpPort::setMaxLineLength(qsizetype limit)
{
    splitter_.setMaxLineLength(limit);
}

void IpPort::setSendQueueLimit(qint64 bytes)
{
    sendLimit_ = bytes;
}

void IpPort::connectTo(const QString& host, quint16 port)
{
    close();
    {
        const QSignalBlocker quiet(socket_);
        socket_.abort();  // also ends an attempt still under way
    }
    splitter_.clear();
    remoteHost_ = host;
    remotePort_ = port;
    // Set before connectToHost(), so that onSocketError() recognises even an immediate failure as
    // a failed attempt.
    connecting_ = true;
    socket_.connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::IPv4Protocol);
}

bool IpPort::isConnected() const
{
    return up_;
}

bool IpPort::isConnecting() const
{
    return connecting_;
}

void IpPort::close()
{
    // Remembered before the flags fall; a handler that calls close() again finds up_ false and
    // raises nothing more.
    const bool wasUp = up_;
    up_ = false;
    connecting_ = false;
    {
        // What was sent still goes out; the socket's own signals are ours to
        // raise, once.
        const QSignalBlocker quiet(socket_);
        if (socket_.state() == QAbstractSocket::ConnectedState)
            socket_.disconnectFromHost();
        else
            socket_.abort();
    }
    splitter_.clear();
    if (wasUp)
        emit disconnected();
}

qint64 IpPort::send(QByteArrayView data)
{
    if (!up_) {
        setError(IpErrorNumber::kNotConnected, QStringLiteral("Not connected"));
        return 0;
    }
    return sendWhole(socket_, data, sendLimit_, lastError_);
}

qint64 IpPort::bytesUnsent() const
{
    // After close() this gives 0, even if the socket still holds bytes to write.
    return up_ ? socket_.bytesToWrite() : 0;
}

QString IpPort::localAddress() const
{
    return up_ ? dottedAddress(socket_.localAddress()) : QString();
}

quint16 IpPort::localPort() const
{
    return up_ ? socket_.localPort() : 0;
}

void IpPort::onConnected()
{
    connecting_ = false;
    up_ = true;
    remoteHost_ = dottedAddress(socket_.peerAddress());
    watchForDeadLink(socket_);
    emit connected(0, QString());
}

void IpPort::onReadyRead()
{
    // Read before the test, so that bytes arriving after close() are taken out of the socket and
    // dropped.
    const QByteArray data = socket_.readAll();
    if (!up_)
        return;  // closed by us: what still arrives is not wanted
    splitter_.feed(data, [this](const QByteArray& piece, bool ended) {
        emit dataIn(piece, ended);
        return up_;  // a handler that closed the connection ends the delivery
    });
}

void IpPort::onSocketError(QAbstractSocket::SocketError error)
{
    setError(socketErrorNumber(error), socket_.errorString());
    // A refused connection, Qt error code 0, arrives as connected(21000, text). On an open
    // connection the error is only recorded here, and onDisconnected() reports the end.
    if (connecting_) {
        // The attempt failed: the connected event reports it.
        connecting_ = false;
        emit connected(lastError_.number, lastError_.description);
    }
}

void IpPort::onDisconnected()
{
    if (!up_)
        return;
    up_ = false;
    splitter_.clear();
    emit disconnected();
}

void IpPort::setError(int number, const QString& description)
{
    lastError_ = {number, description};
}

}  // namespace zorbi
