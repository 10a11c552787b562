/*
 * Answers directory messages without touching a socket: handle() takes one whole message, chooses
 * the answer by its tag and returns a ServiceReply with the bytes to send, a log line and whether
 * to close. An id must go through open() first, because handle() gives an empty reply for an
 * unknown one. Address, login flag and call flag are kept per connection in connections_, while
 * the user's details go into the user table under the same id. login(), status() and close() keep
 * the two in step.
 */
#include "DirectoryService.h"

#include "EventText.h"
#include "MessageFields.h"
#include "MessageFramer.h"
#include "store/LocalUserTable.h"

#include <algorithm>
#include <utility>

namespace zorbi::directory {

namespace {

// Login fields, counted as message fields (the tag is field 1).
constexpr std::size_t kLoginName = 2;
constexpr std::size_t kLoginEmail = 3;
constexpr std::size_t kLoginLocation = 4;
constexpr std::size_t kLoginComment = 5;
// The numbers skipped here, 6 and 11 to 13, are fields that login() does not read.
constexpr std::size_t kLoginVideo = 7;
constexpr std::size_t kLoginAudio = 8;
constexpr std::size_t kLoginVersion = 9;
constexpr std::size_t kLoginShowOnList = 10;
constexpr std::size_t kLoginPort = 14;

// "STS" values a client reports.
constexpr unsigned kReportAvailable = 1;
constexpr unsigned kReportInCall = 2;

void appendField(std::string& out, std::string_view field)
{
    out += field;
    out += ';';
}

void endMessage(std::string& out)
{
    out += kMessageTerminator;
}

// Needed because messageTag() looks for the tag at the very first byte: a line end typed after one
// message arrives at the front of the next, and "\r\nINT;" must still be read as "INT;".
std::string_view withoutLineBlanks(std::string_view message)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!message.empty() && blank(message.front()))
        message.remove_prefix(1);
    while (!message.empty() && blank(message.back()))
        message.remove_suffix(1);
    return message;
}

ServiceReply event(std::string text)
{
    ServiceReply reply;
    reply.event = std::move(text);
    return reply;
}

}  // namespace

// A null table is replaced here, so users_ starts out non-null and the other methods use it
// without a check.
DirectoryService::DirectoryService(DirectoryConfig config, std::unique_ptr<UserTable> users)
    : config_(std::move(config)),
      users_(users ? std::move(users) : std::make_unique<LocalUserTable>())
{
}

void DirectoryService::open(ConnectionId id, std::string address)
{
    // An id that is still known is closed first, which removes its user and resets its flags; a
    // stale loggedIn would let login() skip the check for a full server.
    close(id);
    connections_[id].address = std::move(address);
}

std::optional<std::string> DirectoryService::close(ConnectionId id)
{
    auto found = connections_.find(id);
    if (found == connections_.end())
        return std::nullopt;
    std::optional<std::string> name;
    // Only a logged-in connection has a user in the table. The name is copied before remove(), as
    // the pointer from find() refers to the table's own record.
    if (found->second.loggedIn) {
        if (const SharedUser* user = users_->find(id))
            name = user->name;
        users_->remove(id);
    }
    connections_.erase(found);
    return name;
}

bool DirectoryService::loggedIn(ConnectionId id) const
{
    const auto found = connections_.find(id);
    return found != connections_.end() && found->second.loggedIn;
}

ServiceReply DirectoryService::handle(ConnectionId id, std::string_view raw)
{
    auto found = connections_.find(id);
    if (found == connections_.end())
        return {};
    // Blanks and line ends around a message are tolerated (a typed session).
    const std::string_view message = withoutLineBlanks(raw);
    const std::string_view tag = messageTag(message);
    // Tag and fields are views into `raw` and hold only during this call, so whatever is kept must
    // be copied, as cleanText() does.
    const std::vector<std::string_view> fields = splitFields(message);
    if (tag == "INT")
        return greet();
    if (tag == "LGN")
        return login(id, found->second, fields);
    if (tag == "LS1")
        return list();
    if (tag == "GEM")
        return lookUp(fields);
    if (tag == "STS")
        return status(id, found->second, fields);
    // Also reached when messageTag() returns an empty tag, as for "LGNX;". Tags are
    // case-sensitive, and an ignored message sends nothing and leaves the connection open.
    return event("ignored message " + quoted(message));
}

// Builds two messages in one reply, INT with the greeting and VCL with three fields for each peer.
// Without peers the second is just "VCL;" and the terminator.
ServiceReply DirectoryService::greet() const
{
    ServiceReply reply;
    appendField(reply.bytes, "INT");
    appendField(reply.bytes, kGreeting);
    endMessage(reply.bytes);
    appendField(reply.bytes, "VCL");
    for (const PeerDirectory& peer : config_.peers) {
        appendField(reply.bytes, peer.host);
        appendField(reply.bytes, std::to_string(peer.port));
        appendField(reply.bytes, peer.description);
    }
    endMessage(reply.bytes);
    reply.event = "greeted, " + std::to_string(config_.peers.size()) + " other directories named";
    return reply;
}

ServiceReply DirectoryService::login(ConnectionId id, Connection& connection,
                                     const std::vector<std::string_view>& fields)
{
    const bool again = connection.loggedIn;
    // Only a first login is refused: with maxUsers at 100 and 100 users present, a new client gets
    // BSY, but one of the 100 may still log in again because it is already counted.
    if (!again && users_->size() >= config_.maxUsers) {
        ServiceReply reply;
        appendField(reply.bytes, "BSY");
        appendField(reply.bytes, "Server full");
        endMessage(reply.bytes);
        // loggedIn stays false on this path, so the later close() has no user to remove.
        reply.closeAfterSending = true;
        reply.event = "login refused: server full with " + std::to_string(users_->size()) + " users";
        return reply;
    }

    // Fields the client left out read as empty, so a short login is accepted with empty texts,
    // false flags and port 0.
    SharedUser user;
    user.name = cleanText(fieldAt(fields, kLoginName));
    user.email = cleanText(trimmed(fieldAt(fields, kLoginEmail)));
    user.location = cleanText(fieldAt(fields, kLoginLocation));
    user.comment = cleanText(fieldAt(fields, kLoginComment));
    // Only the exact text "YES" sets a flag; "yes", " YES" or a missing field leaves it false.
    user.video = fieldAt(fields, kLoginVideo) == "YES";
    user.audio = fieldAt(fields, kLoginAudio) == "YES";
    user.listed = fieldAt(fields, kLoginShowOnList) == "YES";
    // A missing or malformed port is listed as 0: the directory cannot say where to call.
    user.port = static_cast<std::uint16_t>(decimalNumber(fieldAt(fields, kLoginPort), 65535).value_or(0));
    // Taken from open(), not from the message, so a client cannot choose the address it is listed
    // with.
    user.address = connection.address;
    // A status may arrive before the login; status() keeps it in the connection and it takes
    // effect here.
    user.inCall = connection.inCall;
    user.version = cleanText(fieldAt(fields, kLoginVersion));

    // A login again keeps the user's place in the login order.
    connection.loggedIn = true;
    std::string text = (again ? "login again " : "login ") + quoted(user.name) + " <" + printable(user.email) + "> "
                       + (user.listed ? "listed" : "not listed") + ", port " + std::to_string(user.port) + ", version "
                       + quoted(user.version, 16) + ", ";
    users_->put(id, user);
    // The count is read after put(), so that it can include this user.
    return event(std::move(text) + std::to_string(users_->size()) + " users on line");
}

ServiceReply DirectoryService::list() const
{
    ServiceReply reply;
    // The reply text is shared rather than copied into `bytes`, so many clients can be sent one
    // list.
    reply.shared = users_->listReply();
    const std::size_t listed = users_->listedCount();
    reply.event = "list sent with " + std::to_string(std::min(listed, kMaxListedRecords)) + " of "
                  + std::to_string(listed) + " listed users";
    return reply;
}

ServiceReply DirectoryService::lookUp(const std::vector<std::string_view>& fields) const
{
    // Cleaned and trimmed just as login() stores the address, so that both sides compare alike.
    const std::string email = cleanText(trimmed(fieldAt(fields, 2)));
    const SharedUser* match = users_->findByEmail(email);
    ServiceReply reply;
    appendField(reply.bytes, "GER");
    appendField(reply.bytes, email);
    if (match) {
        appendField(reply.bytes, match->name);
        appendField(reply.bytes, match->location);
        appendField(reply.bytes, match->address);
        appendField(reply.bytes, std::to_string(match->port));
        reply.event = "look-up <" + printable(email) + "> found " + quoted(match->name) + " at " + match->address + ":"
                      + std::to_string(match->port);
    } else {
        appendField(reply.bytes, "");
        appendField(reply.bytes, "");
        appendField(reply.bytes, "0.0.0.0");
        appendField(reply.bytes, "0");
        reply.event = "look-up <" + printable(email) + "> not found";
    }
    endMessage(reply.bytes);
    return reply;
}

ServiceReply DirectoryService::status(ConnectionId id, Connection& connection,
                                      const std::vector<std::string_view>& fields)
{
    const std::optional<unsigned> value = decimalNumber(fieldAt(fields, 2), 9);
    const SharedUser* user = connection.loggedIn ? users_->find(id) : nullptr;
    const std::string who = user ? quoted(user->name) : std::string("not logged in");
    // An empty optional differs from both values, so text such as "x" or "10" (above the maximum
    // of 9) ends here too.
    if (value != kReportInCall && value != kReportAvailable)
        return event("ignored status " + quoted(fieldAt(fields, 2)) + " of " + who);
    connection.inCall = value == kReportInCall;
    // The table is written only when the state really changes. find() gives a const record, so a
    // copy is altered and put back.
    if (user && user->inCall != connection.inCall) {
        SharedUser changed = *user;
        changed.inCall = connection.inCall;
        users_->put(id, changed);
    }
    return event("status of " + who + (connection.inCall ? ": in a call" : ": available"));
}

}  // namespace zorbi::directory
