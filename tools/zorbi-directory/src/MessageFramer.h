// Message framing of a client connection at "<ET>", bounded in memory.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zorbi::directory {

// Cuts a connection's arriving bytes into messages ended by "<ET>" (the
// terminator is removed). A terminator split across arrivals is still found.
// Holds at most one partial message: once a message is known to be longer
// than the limit, the framer is overflowed for good and yields nothing more,
// so a client streaming bytes without a terminator cannot make it grow. Its
// buffer is let go whenever it is empty, so an idle connection holds none.
class MessageFramer {
public:
    explicit MessageFramer(std::size_t maxMessageBytes);

    void append(std::string_view bytes);
    // The next whole message, or nothing until more bytes arrive.
    std::optional<std::string> next();
    bool overflowed() const { return overflowed_; }
    // Bytes held that do not yet form a whole message.
    std::size_t pendingBytes() const { return buffer_.size() - start_; }

private:
    void overflow();

    std::size_t maxMessage_;
    std::string buffer_;
    std::size_t start_ = 0;     // first byte of the message being collected
    std::size_t scanFrom_ = 0;  // where the terminator search resumes
    bool overflowed_ = false;
};

inline constexpr std::string_view kMessageTerminator{"<ET>"};

}  // namespace zorbi::directory
