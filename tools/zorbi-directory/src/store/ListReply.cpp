/*
 * Builds the text of the list reply: fields closed by semicolons, first a head with two counts,
 * then the users' records, then the message terminator. One overload takes records already written
 * as text, so a caller can keep them and renew just the head. The other writes the records first
 * and hands them to that one, which keeps the framing in a single place.
 */
#include "store/ListReply.h"

#include "MessageFields.h"
#include "MessageFramer.h"

namespace zorbi::directory {

namespace {

// The list's status values for a user available and in a call.
constexpr std::string_view kListedAvailable{"0"};
constexpr std::string_view kListedInCall{"1"};
// Every user of this directory is of one kind.
constexpr std::string_view kUserKind{"1"};

// The separator follows the last field of a record too, so records can be joined end to end with
// nothing between them.
void appendField(std::string& out, std::string_view field)
{
    out += field;
    out += ';';
}

}  // namespace

void appendListRecord(std::string& out, const SharedUser& user)
{
    appendField(out, user.name);
    appendField(out, user.location);
    appendField(out, user.address);
    appendField(out, user.comment);
    appendField(out, user.inCall ? kListedInCall : kListedAvailable);
    appendField(out, user.video ? "YES" : "NO");
    appendField(out, user.audio ? "YES" : "NO");
    appendField(out, kUserKind);
    appendField(out, std::to_string(user.port));
}

std::string listReplyText(std::size_t usersOnLine, std::size_t listedUsers, std::string_view records)
{
    std::string reply;
    // The 14 is the head: 4 bytes for "LS1;" and 5 for each count of four digits with its
    // separator.
    reply.reserve(14 + records.size() + kMessageTerminator.size());
    appendField(reply, "LS1");
    appendField(reply, fourDigitCount(usersOnLine));
    appendField(reply, fourDigitCount(listedUsers));
    reply += records;
    reply += kMessageTerminator;
    return reply;
}

std::string listReplyText(std::size_t usersOnLine, std::size_t listedUsers, std::span<const SharedUser* const> records)
{
    std::string text;
    for (const SharedUser* user : records)
        appendListRecord(text, *user);
    return listReplyText(usersOnLine, listedUsers, text);
}

}  // namespace zorbi::directory
