#pragma once

#include "platform/IpError.h"
#include "platform/LineSplitter.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <map>
#include <memory>

namespace zorbi {

// TCP listening component: listens on an IPv4 port and numbers each accepted
// connection with the lowest free number from 1, so a connection accepted
// after connection 1 closed is 1 again. Each connection cuts its data at its
// own end-of-line string; sends are all or nothing and bounded.
class IpDaemon : public QObject {
    Q_OBJECT
public:
    explicit IpDaemon(QObject* parent = nullptr);
    ~IpDaemon() override;

    // Listens on every IPv4 address of this machine. false on failure, with
    // lastError() set; a port taken by someone else gives IpErrorNumber::kPortInUse.
    bool listen(quint16 port);
    // Stops accepting; open connections stay.
    void stopListening();
    bool isListening() const;
    quint16 localPort() const;

    // End-of-line string of an accepted connection (none at accept time).
    void setEol(int id, const QByteArray& eol);
    void setMaxLineLength(qsizetype limit);
    void setSendQueueLimit(qint64 bytes);

    bool isConnected(int id) const;
    QList<int> connectionIds() const;
    // Closes one connection; disconnected(id) is raised before this returns.
    void closeConnection(int id);
    void closeAll();
    // Gives open connection `from` the free number `to`; false when either
    // does not hold. Signals from then on carry the new number.
    bool renumber(int from, int to);

    // All or nothing, as IpPort::send().
    qint64 send(int id, QByteArrayView data);
    qint64 bytesUnsent(int id) const;

    // Peer's dotted IPv4 address and port, own address; empty/0 for unknown ids.
    // Still readable inside the disconnected(id) handler.
    QString remoteHost(int id) const;
    quint16 remotePort(int id) const;
    QString localAddress(int id) const;

    IpError lastError() const { return lastError_; }
    void clearError() { lastError_ = {}; }

signals:
    void connected(int id);
    void dataIn(int id, const QByteArray& text, bool eol);
    void disconnected(int id);

private:
    // Accepted sockets are deleted later: they may be closed from inside
    // one of their own signals.
    struct DeleteLater {
        void operator()(QTcpSocket* socket) const { socket->deleteLater(); }
    };
    struct Connection {
        std::unique_ptr<QTcpSocket, DeleteLater> socket;
        quint64 serial = 0;  // tells a reused number from the connection it had
        // Apart from the entry, which renumbering moves, so that a delivery
        // under way goes on with the same splitter.
        std::unique_ptr<LineSplitter> splitter = std::make_unique<LineSplitter>();
        QString remoteHost;
        quint16 remotePort = 0;
        bool closing = false;
    };

    void onNewConnection();
    void onReadyRead(quint64 serial);
    void onSocketError(quint64 serial);
    // The number the connection has now; 0 when it is closed or closing.
    int idOf(quint64 serial) const;
    void finish(int id, quint64 serial, bool graceful);
    bool isCurrent(int id, quint64 serial) const;
    int lowestFreeId() const;
    Connection* find(int id);
    const Connection* find(int id) const;
    void setError(int number, const QString& description);

    QTcpServer server_;
    std::map<int, Connection> connections_;
    quint64 nextSerial_ = 1;
    qsizetype maxLine_ = 32767;
    qint64 sendLimit_ = 256 * 1024;
    IpError lastError_;
};

}  // namespace zorbi
