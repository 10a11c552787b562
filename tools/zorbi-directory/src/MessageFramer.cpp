#include "MessageFramer.h"

#include <algorithm>

namespace zorbi::directory {

MessageFramer::MessageFramer(qsizetype maxMessageBytes) : maxMessage_(maxMessageBytes)
{
}

void MessageFramer::append(QByteArrayView bytes)
{
    if (overflowed_)
        return;
    if (start_ > 0) {
        buffer_.remove(0, start_);
        scanFrom_ -= start_;
        start_ = 0;
    }
    buffer_.append(bytes);
}

std::optional<QByteArray> MessageFramer::next()
{
    if (overflowed_)
        return std::nullopt;
    const qsizetype end = buffer_.indexOf(kMessageTerminator, scanFrom_);
    if (end < 0) {
        // Up to three trailing bytes may be the start of a split terminator.
        const qsizetype partialTerminator = kMessageTerminator.size() - 1;
        scanFrom_ = std::max(start_, buffer_.size() - partialTerminator);
        if (pendingBytes() > maxMessage_ + partialTerminator)
            overflow();
        return std::nullopt;
    }
    if (end - start_ > maxMessage_) {
        overflow();
        return std::nullopt;
    }
    QByteArray message = buffer_.mid(start_, end - start_);
    start_ = end + kMessageTerminator.size();
    scanFrom_ = start_;
    return message;
}

void MessageFramer::overflow()
{
    overflowed_ = true;
    buffer_ = QByteArray();
    start_ = scanFrom_ = 0;
}

}  // namespace zorbi::directory
