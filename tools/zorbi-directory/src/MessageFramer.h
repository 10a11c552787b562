// Message framing of a client connection at "<ET>", bounded in memory.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace zorbi::directory {

// Cuts a connection's arriving bytes into messages ended by "<ET>" (the
// terminator is removed). A terminator split across arrivals is still found.
// Holds at most one partial message: once a message is known to be longer
// than the limit, the framer is overflowed for good and yields nothing more,
// so a client streaming bytes without a terminator cannot make it grow.
class MessageFramer {
public:
    explicit MessageFramer(qsizetype maxMessageBytes);

    void append(QByteArrayView bytes);
    // The next whole message, or nothing until more bytes arrive.
    std::optional<QByteArray> next();
    bool overflowed() const { return overflowed_; }
    // Bytes held that do not yet form a whole message.
    qsizetype pendingBytes() const { return buffer_.size() - start_; }

private:
    void overflow();

    qsizetype maxMessage_;
    QByteArray buffer_;
    qsizetype start_ = 0;     // first byte of the message being collected
    qsizetype scanFrom_ = 0;  // where the terminator search resumes
    bool overflowed_ = false;
};

inline constexpr QByteArrayView kMessageTerminator{"<ET>"};

}  // namespace zorbi::directory
