// The directory server's message handling without sockets: the input drives
// four client connections, each a byte stream cut into messages at "<ET>" and
// answered by the service. Every reply must be whole, well-formed messages,
// and the user counts must stay within the configured limit.
#include "DirectoryService.h"
#include "MessageFields.h"
#include "MessageFramer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

using namespace zorbi::directory;

namespace {

// Each input is a script of steps against a fresh service, with one framer per connection between
// the raw bytes and the handler. A step's bytes go into its connection's framer, whole messages
// come out and go to the service, and each reply is checked before the next message is taken.
// Connection and framer are renewed together, so half a message cannot leak into the next
// connection. The service's ids are one above the array's indexes.
constexpr ConnectionId kConnections = 4;

void require(bool condition)
{
    if (!condition)
        std::abort();
}

bool allDigits(std::string_view text)
{
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

void checkReply(const std::string& bytes)
{
    if (bytes.empty())
        return;
    // With the terminator at the very end, the last pass below leaves start exactly at the size
    // and the loop ends.
    require(bytes.ends_with(kMessageTerminator));
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find(kMessageTerminator, start);
        require(end != std::string::npos);
        const std::string_view message = std::string_view(bytes).substr(start, end - start);
        start = end + kMessageTerminator.size();
        // Cleaning must change nothing, so text taken from a peer cannot carry into a reply what
        // cleanText would alter.
        require(cleanText(message) == message);
        const std::vector<std::string_view> fields = splitFields(message);
        require(!fields.empty());
        const std::string_view tag = messageTag(message);
        if (tag == "LS1") {
            // The head has a fixed width: "LS1;0002;0001;" is 14 characters with separators at 8
            // and 13. The length is tested first to keep the indexing in bounds.
            require(message.size() >= 14 && message[8] == ';' && message[13] == ';');
            require(allDigits(message.substr(4, 4)) && allDigits(message.substr(9, 4)));
            // Three fields do not belong to records; 21 fields leave 18, which is two records of
            // nine.
            const std::size_t records = fields.size() - 3;
            require(records % 9 == 0 && records / 9 <= kMaxListedRecords);
        } else if (tag == "GER") {
            require(std::count(message.begin(), message.end(), ';') == 6);
        } else {
            require(tag == "INT" || tag == "VCL" || tag == "BSY");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    DirectoryConfig config;
    // Fewer than the four connections, so short inputs can reach the limit.
    config.maxUsers = 2;
    config.peers = {{"10.0.0.5", 2010, "Main"}};
    DirectoryService service(config);
    std::array<std::optional<MessageFramer>, kConnections> framers;
    auto reopen = [&](ConnectionId id) {
        service.close(id + 1);
        service.open(id + 1, "10.0.0." + std::to_string(id + 2));
        framers[id].emplace(kMaxMessageBytes);
    };
    for (ConnectionId id = 0; id < kConnections; ++id)
        reopen(id);

    // Each step: a control byte (connection in the low two bits, the rest a
    // length; the largest value closes the connection), then that many bytes.
    std::size_t at = 0;
    while (at < size) {
        const std::uint8_t control = data[at++];
        const ConnectionId id = control & 3;
        const std::size_t length = control >> 2;
        if (length == 63) {
            reopen(id);
            continue;
        }
        // Control byte 10 picks connection 2 and length 2, so three bytes are taken, or fewer at
        // the end of the input.
        const std::size_t taken = std::min(length + 1, size - at);
        MessageFramer& framer = *framers[id];
        framer.append(std::string_view(reinterpret_cast<const char*>(data + at), taken));
        at += taken;
        while (std::optional<std::string> message = framer.next()) {
            const ServiceReply reply = service.handle(id + 1, *message);
            checkReply(reply.text());
            require(reply.event.find('\n') == std::string::npos);
            if (reply.closeAfterSending) {
                reopen(id);
                // The framer was just replaced, so messages still waiting in the old one are
                // dropped with its connection.
                break;
            }
        }
        if (framers[id]->overflowed())
            reopen(id);
        require(service.usersOnLine() <= config.maxUsers);
        require(service.usersListed() <= service.usersOnLine());
    }
    // These are service ids, hence 1 to 4; closing them all must bring every count back to zero.
    for (ConnectionId id = 1; id <= kConnections; ++id)
        service.close(id);
    require(service.usersOnLine() == 0 && service.usersListed() == 0 && service.connections() == 0);
    return 0;
}
