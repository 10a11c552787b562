// The users on line: entries by login order, the list reply and the e-mail index.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zorbi::directory {

// Where a user stands in the login order: lower keys logged in earlier.
// `order` is the login's place in time and `owner` tells apart two logins of
// the same moment; a table fed by several front-ends takes both from the
// login's time stamp and its front-end and connection, so all agree.
struct LoginKey {
    std::uint64_t order = 0;
    std::uint64_t owner = 0;
    auto operator<=>(const LoginKey&) const = default;
};

// What the directory tells about one user on line.
struct UserEntry {
    std::string name;
    std::string email;  // compared with ASCII case ignored
    std::string location;
    std::string comment;
    std::string address;  // where to call: dotted IPv4 or IPv6 text
    std::uint16_t port = 0;
    bool video = false;
    bool audio = false;
    bool listed = false;
    bool inCall = false;
};

// The directory's users on line. Every operation costs at most a logarithm of
// the users, apart from rebuilding the list reply, which holds at most
// kMaxListedRecords users and is built only after they change.
class UserTable {
public:
    // Adds the user, or replaces the entry under the same key (a login again).
    void put(const LoginKey& key, UserEntry entry);
    // False when no entry has the key.
    bool remove(const LoginKey& key);

    const UserEntry* find(const LoginKey& key) const;
    // The user with this e-mail address who has been on line the longest;
    // nothing for an empty address. Logins carry no proof of their address,
    // so a later login cannot divert the calls of a user already there.
    const UserEntry* findByEmail(std::string_view email) const;

    std::size_t count() const { return users_.size(); }
    std::size_t listedCount() const { return listed_.size(); }
    // Records in the list reply: the listed users up to kMaxListedRecords.
    std::size_t recordsInList() const;

    // The whole "LS1" reply with its terminator: both counts, then the first
    // kMaxListedRecords listed users, oldest login first. One buffer serves
    // every client that asks until the table changes.
    std::shared_ptr<const std::string> listReply() const;

private:
    bool inList(const LoginKey& key) const;
    void addListed(const LoginKey& key);
    void removeListed(const LoginKey& key);
    void changed();
    void rebuildRecords() const;

    std::map<LoginKey, UserEntry> users_;
    std::set<LoginKey> listed_;
    // The first listed user beyond the list (end when all fit), kept in step
    // so that a change is known to touch the records or not.
    std::set<LoginKey>::iterator cut_ = listed_.end();
    std::unordered_map<std::string, std::set<LoginKey>> byEmail_;

    mutable std::string records_;
    mutable bool recordsStale_ = false;
    mutable std::shared_ptr<const std::string> reply_;
};

// An e-mail address as the index holds it: ASCII letters in lower case.
std::string emailKey(std::string_view email);

}  // namespace zorbi::directory
