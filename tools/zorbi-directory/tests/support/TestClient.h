// Test support: a scripted directory client.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QTcpSocket>
#include <memory>
#include <vector>

#include "MessageFramer.h"

namespace zorbi::directory {

// A directory client for tests: a loopback socket whose arriving bytes are cut
// into messages at "<ET>" as a Zorbi program would.
class TestClient {
public:
    explicit TestClient(quint16 port);

    QTcpSocket& socket() { return *socket_; }
    bool waitConnected(int ms = 10'000);
    bool waitDisconnected(int ms = 10'000);
    void send(QByteArrayView bytes);
    // Sends `message` with its terminator and waits for one more message.
    // Returns it, or an empty array after the wait.
    QByteArray request(QByteArrayView message, int ms = 10'000);
    bool waitForMessages(std::size_t total, int ms = 10'000);

    const std::vector<QByteArray>& messages() const { return messages_; }
    QByteArray last() const { return messages_.empty() ? QByteArray() : messages_.back(); }

private:
    std::unique_ptr<QTcpSocket> socket_;
    MessageFramer framer_{1 << 20};
    std::vector<QByteArray> messages_;
};

// The login a Zorbi program sends, with the fields a test varies.
QByteArray loginMessage(QByteArrayView name, QByteArrayView email, QByteArrayView location = "Paris",
                        QByteArrayView comment = "hi", bool listed = true, int port = 2000, bool video = true,
                        bool audio = false);

}  // namespace zorbi::directory
