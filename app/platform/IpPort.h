#pragma once

#include "platform/IpError.h"
#include "platform/LineSplitter.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpSocket>

namespace zorbi {

// TCP client component: connects to a host and port over IPv4, cuts arriving
// data at its end-of-line string and reports connected / data-arrived /
// disconnected as signals. Sends are all or nothing and bounded (see send()).
class IpPort : public QObject {
    Q_OBJECT
public:
    explicit IpPort(QObject* parent = nullptr);
    ~IpPort() override;

    // End-of-line string; empty (the default) delivers each arrival whole.
    void setEol(const QByteArray& eol);
    QByteArray eol() const;
    void setMaxLineLength(qsizetype limit);
    // Most bytes left unsent before send() refuses new messages.
    void setSendQueueLimit(qint64 bytes);

    // Starts connecting; connected(status, ...) reports the outcome. Any
    // connection still open is closed first.
    void connectTo(const QString& host, quint16 port);
    bool isConnected() const;
    bool isConnecting() const;
    // Closes the connection (or the attempt). An open connection raises
    // disconnected() before this returns; isConnected() is already false then.
    void close();

    // Accepts the whole of `data` (returns its size) or nothing (returns 0):
    // 0 when not connected, or when the unsent bytes plus `data` would pass the
    // send queue limit while something is still unsent.
    qint64 send(QByteArrayView data);
    qint64 bytesUnsent() const;

    // The host given to connectTo(); after connecting, the peer's dotted IPv4
    // address. Kept after the connection closes.
    QString remoteHost() const { return remoteHost_; }
    quint16 remotePort() const { return remotePort_; }
    // Own dotted IPv4 address of the connection, empty when not connected.
    QString localAddress() const;
    // Own port of the connection, 0 when not connected.
    quint16 localPort() const;

    IpError lastError() const { return lastError_; }
    void clearError() { lastError_ = {}; }

signals:
    // status 0: the connection is up. Otherwise the attempt failed with that
    // error number and text (also kept as lastError()).
    void connected(int status, const QString& description);
    void dataIn(const QByteArray& text, bool eol);
    // The connection went down, by either side.
    void disconnected();

private:
    void onConnected();
    void onReadyRead();
    void onSocketError(QAbstractSocket::SocketError error);
    void onDisconnected();
    void setError(int number, const QString& description);

    QTcpSocket socket_;
    LineSplitter splitter_;
    QString remoteHost_;
    quint16 remotePort_ = 0;
    qint64 sendLimit_ = 256 * 1024;
    bool up_ = false;
    bool connecting_ = false;
    IpError lastError_;
};

}  // namespace zorbi
