/*
 * Collects stream bytes through append() and cuts them into messages, one for each next() call
 * until it returns nothing. An overflow is final: both methods then do nothing.
 */
#include "MessageFramer.h"

#include <algorithm>

namespace zorbi::directory {

MessageFramer::MessageFramer(std::size_t maxMessageBytes) : maxMessage_(maxMessageBytes)
{
}

void MessageFramer::append(std::string_view bytes)
{
    if (overflowed_)
        return;
    // Bytes already handed out are erased only here, so several messages from one append() cost a
    // single shift.
    if (start_ > 0) {
        buffer_.erase(0, start_);
        scanFrom_ -= start_;
        start_ = 0;
    }
    buffer_.append(bytes);
}

std::optional<std::string> MessageFramer::next()
{
    if (overflowed_)
        return std::nullopt;
    const std::size_t end = buffer_.find(kMessageTerminator, scanFrom_);
    if (end == std::string::npos) {
        // Up to three trailing bytes may be the start of a split terminator.
        const std::size_t partialTerminator = kMessageTerminator.size() - 1;
        // With "INT;<E" buffered, the next search starts at byte 3, so a following "T>" still
        // completes the terminator at byte 4.
        scanFrom_ = std::max(start_, buffer_.size() > partialTerminator ? buffer_.size() - partialTerminator : 0);
        // The extra three bytes allow for a message of full length whose terminator is still
        // arriving.
        if (pendingBytes() > maxMessage_ + partialTerminator) {
            overflow();
        } else if (pendingBytes() == 0) {
            std::string().swap(buffer_);
            start_ = scanFrom_ = 0;
        }
        return std::nullopt;
    }
    if (end - start_ > maxMessage_) {
        overflow();
        return std::nullopt;
    }
    std::string message = buffer_.substr(start_, end - start_);
    start_ = end + kMessageTerminator.size();
    scanFrom_ = start_;
    return message;
}

void MessageFramer::overflow()
{
    overflowed_ = true;
    std::string().swap(buffer_);
    start_ = scanFrom_ = 0;
}

}  // namespace zorbi::directory
