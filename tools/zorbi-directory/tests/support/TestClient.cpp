/*
 * Plays a directory client over a loopback socket. Arriving bytes go through the framer into
 * messages_, which only grows; the waiting functions run the Qt event loop until the socket state
 * or the number of messages is as wanted.
 */
#include "TestClient.h"

#include <QTest>

namespace zorbi::directory {

TestClient::TestClient(quint16 port) : socket_(std::make_unique<QTcpSocket>())
{
    QObject::connect(socket_.get(), &QTcpSocket::readyRead, socket_.get(), [this] {
        framer_.append(socket_->readAll().toStdString());
        // One read may bring several messages or part of one. An unfinished rest stays in the
        // framer for the next read.
        while (auto message = framer_.next())
            messages_.push_back(QByteArray::fromStdString(*message));
    });
    socket_->connectToHost(QHostAddress::LocalHost, port);
}

bool TestClient::waitConnected(int ms)
{
    return QTest::qWaitFor([this] { return socket_->state() == QAbstractSocket::ConnectedState; }, ms);
}

bool TestClient::waitDisconnected(int ms)
{
    return QTest::qWaitFor([this] { return socket_->state() == QAbstractSocket::UnconnectedState; }, ms);
}

void TestClient::send(QByteArrayView bytes)
{
    socket_->write(bytes.data(), bytes.size());
}

QByteArray TestClient::request(QByteArrayView message, int ms)
{
    // The answer is the first message to arrive after this point, so its index is fixed before
    // sending.
    const std::size_t before = messages_.size();
    send(message);
    send(QByteArrayView(kMessageTerminator.data(), static_cast<qsizetype>(kMessageTerminator.size())));
    if (!waitForMessages(before + 1, ms))
        return {};
    return messages_[before];
}

bool TestClient::waitForMessages(std::size_t total, int ms)
{
    return QTest::qWaitFor([this, total] { return messages_.size() >= total; }, ms);
}

QByteArray loginMessage(QByteArrayView name, QByteArrayView email, QByteArrayView location, QByteArrayView comment,
                        bool listed, int port, bool video, bool audio)
{
    auto yesNo = [](bool value) { return QByteArray(value ? "YES" : "NO"); };
    // Leaves out the terminator, which request() adds. Ann with a@x and the defaults gives
    // "LGN;Ann;a@x;Paris;hi;0;YES;NO;2.10;YES;YES;v1.1;;2000;".
    return "LGN;" + name.toByteArray() + ';' + email.toByteArray() + ';' + location.toByteArray() + ';'
           + comment.toByteArray() + ";0;" + yesNo(video) + ';' + yesNo(audio) + ";2.10;" + yesNo(listed)
           + ";YES;v1.1;;" + QByteArray::number(port) + ';';
}

}  // namespace zorbi::directory
