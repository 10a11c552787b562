/*
 * Keeps the users on line in login order and serves the list of them as one shared text. put and
 * remove keep three structures in step: the entries, the keys of the listed users, and the keys
 * under each e-mail address. cut_ marks the first listed user beyond the kMaxListedRecords that
 * fit, so a change beyond it leaves the record text standing. changed() drops the finished reply
 * after each change, and listReply builds it anew when next asked, redoing the records only when
 * they are stale.
 */
#include "UserTable.h"

#include "DirectoryConfig.h"
#include "MessageFields.h"
#include "MessageFramer.h"

#include <algorithm>
#include <iterator>

namespace zorbi::directory {

namespace {

// The list's status values for a user available and in a call.
constexpr std::string_view kListedAvailable{"0"};
constexpr std::string_view kListedInCall{"1"};
// Every user of this directory is of one kind.
constexpr std::string_view kUserKind{"1"};

void appendField(std::string& out, std::string_view field)
{
    out += field;
    out += ';';
}

// Nothing is escaped, so a ';' within a field would shift those after it. A user in a call with
// audio only, at port 5000, ends in "1;NO;YES;1;5000;".
void appendRecord(std::string& out, const UserEntry& user)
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

}  // namespace

std::string emailKey(std::string_view email)
{
    std::string key(email);
    std::transform(key.begin(), key.end(), key.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return key;
}

void UserTable::put(const LoginKey& key, UserEntry entry)
{
    const auto found = users_.find(key);
    if (found == users_.end()) {
        // The e-mail address and the listed flag are read before the entry is moved into the map.
        if (!entry.email.empty())
            byEmail_[emailKey(entry.email)].insert(key);
        if (entry.listed)
            addListed(key);
        users_.emplace(key, std::move(entry));
        changed();
        return;
    }
    UserEntry& old = found->second;
    // A change of case alone leaves the index as it is.
    if (emailKey(old.email) != emailKey(entry.email)) {
        if (!old.email.empty()) {
            const auto index = byEmail_.find(emailKey(old.email));
            index->second.erase(key);
            // No empty set may stay, as findByEmail takes the first key of a set unchecked.
            if (index->second.empty())
                byEmail_.erase(index);
        }
        if (!entry.email.empty())
            byEmail_[emailKey(entry.email)].insert(key);
    }
    if (old.listed && !entry.listed)
        removeListed(key);
    else if (!old.listed && entry.listed)
        addListed(key);
    else if (entry.listed && inList(key))
        recordsStale_ = true;
    old = std::move(entry);
    changed();
}

bool UserTable::remove(const LoginKey& key)
{
    const auto found = users_.find(key);
    if (found == users_.end())
        return false;
    // Refers into the map, so the entry is erased last.
    const UserEntry& entry = found->second;
    if (!entry.email.empty()) {
        const auto index = byEmail_.find(emailKey(entry.email));
        index->second.erase(key);
        if (index->second.empty())
            byEmail_.erase(index);
    }
    if (entry.listed)
        removeListed(key);
    users_.erase(found);
    changed();
    return true;
}

const UserEntry* UserTable::find(const LoginKey& key) const
{
    const auto found = users_.find(key);
    return found == users_.end() ? nullptr : &found->second;
}

const UserEntry* UserTable::findByEmail(std::string_view email) const
{
    if (email.empty())
        return nullptr;
    const auto index = byEmail_.find(emailKey(email));
    if (index == byEmail_.end())
        return nullptr;
    return find(*index->second.begin());
}

std::size_t UserTable::recordsInList() const
{
    return std::min(listed_.size(), kMaxListedRecords);
}

bool UserTable::inList(const LoginKey& key) const
{
    return cut_ == listed_.end() || key < *cut_;
}

// The key must not be listed yet. With room for 3, adding 15 to 10, 20, 30 puts cut_ on 30 and
// makes the records stale; adding 40 instead puts cut_ on 40, the newcomer, and leaves them valid.
void UserTable::addListed(const LoginKey& key)
{
    const auto added = listed_.insert(key).first;
    if (cut_ == listed_.end()) {
        if (listed_.size() <= kMaxListedRecords) {
            recordsStale_ = true;
            return;
        }
        // The list was full: the latest of its users, or the newcomer, now falls out.
        cut_ = std::prev(listed_.end());
        recordsStale_ = recordsStale_ || added != cut_;
        return;
    }
    if (key < *cut_) {
        // The latest user of the list, or the newcomer, falls out.
        cut_ = std::prev(cut_);
        recordsStale_ = recordsStale_ || added != cut_;
    }
}

// With 10, 20, 30 in the list and 40, 50 beyond, removing 20 lets 40 in and puts cut_ on 50.
void UserTable::removeListed(const LoginKey& key)
{
    const auto found = listed_.find(key);
    if (found == listed_.end())
        return;
    if (cut_ == listed_.end() || key < *cut_) {
        // A user of the list leaves; the first one beyond moves in.
        recordsStale_ = true;
        if (cut_ != listed_.end())
            ++cut_;
    } else if (found == cut_) {
        // Erasing the element cut_ points to would leave it dangling, so it moves on first.
        ++cut_;
    }
    listed_.erase(found);
}

void UserTable::changed()
{
    // The counts at the head of the reply change with every user.
    reply_.reset();
}

void UserTable::rebuildRecords() const
{
    records_.clear();
    std::size_t written = 0;
    for (auto key = listed_.begin(); key != listed_.end() && written < kMaxListedRecords; ++key, ++written)
        appendRecord(records_, users_.at(*key));
    recordsStale_ = false;
}

std::shared_ptr<const std::string> UserTable::listReply() const
{
    if (reply_)
        return reply_;
    if (recordsStale_)
        rebuildRecords();
    std::string reply;
    // 14 is "LS1;" and two four-digit counts with their ';': 4 + 5 + 5.
    reply.reserve(14 + records_.size() + kMessageTerminator.size());
    appendField(reply, "LS1");
    appendField(reply, fourDigitCount(users_.size()));
    appendField(reply, fourDigitCount(listed_.size()));
    reply += records_;
    reply += kMessageTerminator;
    reply_ = std::make_shared<const std::string>(std::move(reply));
    return reply_;
}

}  // namespace zorbi::directory
