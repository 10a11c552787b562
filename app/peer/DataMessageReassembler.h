// Reassembles data messages from the bytes of one data connection.
//
// Messages are cut by their declared length, not at the first "<E>": a binary
// payload may itself contain those bytes. Whatever a peer sends, the buffer
// never grows beyond one largest message, and nothing past what arrived is read.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <functional>

namespace zorbi {

class DataMessageReassembler {
public:
    // Receives one complete message: header and payload, without the trailer.
    using Handler = std::function<void(QByteArrayView message)>;

    static constexpr int kCapacity = 8 + 99999 + 3;

    // Feeds arrived bytes; calls `handler` for each complete message in order.
    // Returns the bytes to count as received (all that arrived, less the
    // trailers of the messages completed).
    int64_t feed(QByteArrayView bytes, const Handler& handler);

    // Drops a partial message, for a connection that closed or a new one.
    void reset();

    qsizetype pending() const { return buffer_.size() - start_; }

private:
    enum class Step { Wait, Consumed, Resync };
    Step takeMessage(const Handler& handler, int64_t& trailers);
    void resynchronise();
    void compact();

    QByteArray buffer_;
    qsizetype start_ = 0;  // first unconsumed byte of buffer_
};

}  // namespace zorbi
