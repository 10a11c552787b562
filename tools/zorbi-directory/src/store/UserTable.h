// What the directory service asks of its table of users on line, whether the
// table is this process's alone or shared by several front-ends.
#pragma once

#include "store/SharedUser.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zorbi::directory {

class UserTable {
public:
    virtual ~UserTable() = default;

    // A login, a login again or a change of the in-call status on one of this
    // process's connections: the connection's user becomes `user`. A
    // connection keeps its place in the list from its first login.
    virtual void put(ConnectionId connection, const SharedUser& user) = 0;
    // The connection closed; nothing happens when it had not logged in.
    virtual void remove(ConnectionId connection) = 0;
    // The user logged in on one of this process's connections; null when none.
    virtual const SharedUser* find(ConnectionId connection) const = 0;

    // Every user on line, for the list's count and "Server full".
    virtual std::size_t size() const = 0;
    virtual std::size_t listedCount() const = 0;
    // The first `limit` users who show on the list, the earliest login first.
    // The pointers are valid until the table next changes.
    virtual std::vector<const SharedUser*> firstListed(std::size_t limit) const = 0;
    // The user with this e-mail (any case) who logged in first: logins carry no
    // proof of their address, so a later login cannot divert the calls of a
    // user who is already there. Null when none.
    virtual const SharedUser* findByEmail(std::string_view email) const = 0;
    // Goes up with every change of what the table answers, so a reply built
    // from it can be kept until the count moves.
    virtual std::uint64_t changeCount() const = 0;

    // The whole "LS1" reply with its terminator: both counts, then the first
    // kMaxListedRecords listed users, oldest login first. One buffer serves
    // every client that asks until the table changes.
    virtual std::shared_ptr<const std::string> listReply() const = 0;

    // Before an orderly stop: takes this process's users out of sight of
    // every other front-end, then calls `done`.
    virtual void withdraw(std::function<void()> done) { done(); }
};

}  // namespace zorbi::directory
