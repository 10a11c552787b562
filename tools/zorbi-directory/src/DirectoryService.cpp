#include "DirectoryService.h"

#include "EventText.h"
#include "MessageFields.h"
#include "MessageFramer.h"

#include <utility>

namespace zorbi::directory {

namespace {

// Login fields, counted as message fields (the tag is field 1).
constexpr std::size_t kLoginName = 2;
constexpr std::size_t kLoginEmail = 3;
constexpr std::size_t kLoginLocation = 4;
constexpr std::size_t kLoginComment = 5;
constexpr std::size_t kLoginVideo = 7;
constexpr std::size_t kLoginAudio = 8;
constexpr std::size_t kLoginVersion = 9;
constexpr std::size_t kLoginShowOnList = 10;
constexpr std::size_t kLoginPort = 14;

// "STS" values a client reports, and the list's status values for them.
constexpr unsigned kReportAvailable = 1;
constexpr unsigned kReportInCall = 2;
constexpr QByteArrayView kListedAvailable{"0"};
constexpr QByteArrayView kListedInCall{"1"};
// Every user of this directory is of one kind.
constexpr QByteArrayView kUserKind{"1"};

QByteArrayView yesNo(bool value)
{
    return value ? QByteArrayView("YES") : QByteArrayView("NO");
}

void appendField(QByteArray& out, QByteArrayView field)
{
    out.append(field);
    out.append(';');
}

void endMessage(QByteArray& out)
{
    out.append(kMessageTerminator);
}

QByteArrayView withoutLineBlanks(QByteArrayView message)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!message.isEmpty() && blank(message.front()))
        message = message.sliced(1);
    while (!message.isEmpty() && blank(message.back()))
        message.chop(1);
    return message;
}

}  // namespace

DirectoryService::DirectoryService(DirectoryConfig config) : config_(std::move(config))
{
}

void DirectoryService::open(ConnectionId id, QByteArray address)
{
    close(id);
    connections_[id].address = std::move(address);
}

std::optional<QByteArray> DirectoryService::close(ConnectionId id)
{
    auto found = connections_.find(id);
    if (found == connections_.end())
        return std::nullopt;
    std::optional<QByteArray> name;
    if (const auto& user = found->second.user) {
        name = user->name;
        logins_.erase(found->second.loginOrder);
        if (user->listed)
            --listedCount_;
    }
    connections_.erase(found);
    return name;
}

ServiceReply DirectoryService::handle(ConnectionId id, QByteArrayView raw)
{
    auto found = connections_.find(id);
    if (found == connections_.end())
        return {};
    // Blanks and line ends around a message are tolerated (a typed session).
    const QByteArrayView message = withoutLineBlanks(raw);
    const QByteArrayView tag = messageTag(message);
    const std::vector<QByteArrayView> fields = splitFields(message);
    if (tag == "INT")
        return greet();
    if (tag == "LGN")
        return login(id, found->second, fields);
    if (tag == "LS1")
        return list();
    if (tag == "GEM")
        return lookUp(fields);
    if (tag == "STS")
        return status(found->second, fields);
    return {{}, false, "ignored message " + quoted(message)};
}

ServiceReply DirectoryService::greet() const
{
    ServiceReply reply;
    appendField(reply.bytes, "INT");
    appendField(reply.bytes, kGreeting);
    endMessage(reply.bytes);
    appendField(reply.bytes, "VCL");
    for (const PeerDirectory& peer : config_.peers) {
        appendField(reply.bytes, peer.host);
        appendField(reply.bytes, QByteArray::number(peer.port));
        appendField(reply.bytes, peer.description);
    }
    endMessage(reply.bytes);
    reply.event = "greeted, " + QByteArray::number(config_.peers.size()) + " other directories named";
    return reply;
}

ServiceReply DirectoryService::login(ConnectionId id, Connection& connection, const std::vector<QByteArrayView>& fields)
{
    const bool again = connection.user.has_value();
    if (!again && logins_.size() >= config_.maxUsers) {
        ServiceReply reply;
        appendField(reply.bytes, "BSY");
        appendField(reply.bytes, "Server full");
        endMessage(reply.bytes);
        reply.closeAfterSending = true;
        reply.event = "login refused: server full with " + QByteArray::number(logins_.size()) + " users";
        return reply;
    }

    User user;
    user.name = cleanText(fieldAt(fields, kLoginName));
    user.email = cleanText(trimmed(fieldAt(fields, kLoginEmail)));
    user.location = cleanText(fieldAt(fields, kLoginLocation));
    user.comment = cleanText(fieldAt(fields, kLoginComment));
    user.video = fieldAt(fields, kLoginVideo) == "YES";
    user.audio = fieldAt(fields, kLoginAudio) == "YES";
    user.version = cleanText(fieldAt(fields, kLoginVersion));
    user.listed = fieldAt(fields, kLoginShowOnList) == "YES";
    // A missing or malformed port is listed as 0: the directory cannot say where to call.
    user.port = static_cast<quint16>(decimalNumber(fieldAt(fields, kLoginPort), 65535).value_or(0));

    if (again && connection.user->listed)
        --listedCount_;
    if (user.listed)
        ++listedCount_;
    if (!again) {
        connection.loginOrder = nextLoginOrder_++;
        logins_.emplace(connection.loginOrder, id);
    }

    ServiceReply reply;
    reply.event = (again ? "login again " : "login ") + quoted(user.name) + " <" + printable(user.email) + "> "
                  + (user.listed ? "listed" : "not listed") + ", port " + QByteArray::number(user.port) + ", version "
                  + quoted(user.version, 16) + ", " + QByteArray::number(logins_.size()) + " users on line";
    connection.user = std::move(user);
    return reply;
}

ServiceReply DirectoryService::list() const
{
    ServiceReply reply;
    QByteArray& out = reply.bytes;
    appendField(out, "LS1");
    appendField(out, fourDigitCount(usersOnLine()));
    appendField(out, fourDigitCount(usersListed()));
    std::size_t records = 0;
    for (const auto& [order, id] : logins_) {
        if (records == kMaxListedRecords)
            break;
        const Connection& connection = connections_.at(id);
        if (!connection.user->listed)
            continue;
        appendRecord(out, connection);
        ++records;
    }
    endMessage(out);
    reply.event =
        "list sent with " + QByteArray::number(records) + " of " + QByteArray::number(usersListed()) + " listed users";
    return reply;
}

void DirectoryService::appendRecord(QByteArray& out, const Connection& connection) const
{
    const User& user = *connection.user;
    appendField(out, user.name);
    appendField(out, user.location);
    appendField(out, connection.address);
    appendField(out, user.comment);
    appendField(out, connection.inCall ? kListedInCall : kListedAvailable);
    appendField(out, yesNo(user.video));
    appendField(out, yesNo(user.audio));
    appendField(out, kUserKind);
    appendField(out, QByteArray::number(user.port));
}

// Logins carry no proof of their e-mail address, so when two users give the
// same one, the look-up keeps finding the one on line first: a later login
// cannot divert the calls of a user who is already there.
const DirectoryService::Connection* DirectoryService::longestOnLineWithEmail(QByteArrayView email) const
{
    if (email.isEmpty())
        return nullptr;
    for (const auto& [order, id] : logins_) {
        const Connection& connection = connections_.at(id);
        if (connection.user->email.compare(email, Qt::CaseInsensitive) == 0)
            return &connection;
    }
    return nullptr;
}

ServiceReply DirectoryService::lookUp(const std::vector<QByteArrayView>& fields) const
{
    const QByteArray email = cleanText(trimmed(fieldAt(fields, 2)));
    const Connection* match = longestOnLineWithEmail(email);
    ServiceReply reply;
    appendField(reply.bytes, "GER");
    appendField(reply.bytes, email);
    if (match) {
        appendField(reply.bytes, match->user->name);
        appendField(reply.bytes, match->user->location);
        appendField(reply.bytes, match->address);
        appendField(reply.bytes, QByteArray::number(match->user->port));
        reply.event = "look-up <" + printable(email) + "> found " + quoted(match->user->name) + " at " + match->address
                      + ":" + QByteArray::number(match->user->port);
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

ServiceReply DirectoryService::status(Connection& connection, const std::vector<QByteArrayView>& fields)
{
    const std::optional<unsigned> value = decimalNumber(fieldAt(fields, 2), 9);
    const QByteArray who = connection.user ? quoted(connection.user->name) : QByteArray("not logged in");
    if (value == kReportInCall) {
        connection.inCall = true;
        return {{}, false, "status of " + who + ": in a call"};
    }
    if (value == kReportAvailable) {
        connection.inCall = false;
        return {{}, false, "status of " + who + ": available"};
    }
    return {{}, false, "ignored status " + quoted(fieldAt(fields, 2)) + " of " + who};
}

}  // namespace zorbi::directory
