/*
 * Keeps each user once in `entries_` and orders them through sets of places that point at the
 * map's own keys. Every change takes the old places out, alters the entry and puts new places in,
 * because a place is found again only by the login time and key it was filed under.
 */
#include "store/UserMirror.h"

#include "store/EntryCodec.h"

namespace zorbi::directory {

UserMirror::Change UserMirror::put(const std::string& key, UserEntry entry)
{
    auto [found, added] = entries_.try_emplace(key);
    if (!added) {
        // An equal entry leaves the change count alone, so a mere refresh does not outdate replies
        // built from the table.
        if (found->second == entry)
            return Change::none;
        unindex(found->first, found->second);
    }
    found->second = std::move(entry);
    // Passes the map's own key, not the caller's `key`, since the index keeps its address.
    index(found->first, found->second);
    ++changes_;
    return added ? Change::added : Change::changed;
}

std::optional<UserEntry> UserMirror::erase(const std::string& key)
{
    auto found = entries_.find(key);
    if (found == entries_.end())
        return std::nullopt;
    // Must come before the entry is erased: the sets compare keys through pointers into it.
    unindex(found->first, found->second);
    std::optional<UserEntry> entry = std::move(found->second);
    entries_.erase(found);
    ++changes_;
    return entry;
}

const UserEntry* UserMirror::find(const std::string& key) const
{
    const auto found = entries_.find(key);
    return found == entries_.end() ? nullptr : &found->second;
}

std::vector<const SharedUser*> UserMirror::firstListed(std::size_t limit) const
{
    std::vector<const SharedUser*> users;
    users.reserve(std::min(limit, listed_.size()));
    for (auto place = listed_.begin(); place != listed_.end() && users.size() < limit; ++place)
        users.push_back(&entries_.at(*place->second).user);
    return users;
}

const UserEntry* UserMirror::oldestWithEmail(std::string_view email) const
{
    if (email.empty())
        return nullptr;
    const auto found = byEmail_.find(foldedEmail(email));
    if (found == byEmail_.end())
        return nullptr;
    // An e-mail's set is never left empty, so `begin()` is valid; of logins at 100 and 200 it
    // gives the one at 100.
    return &entries_.at(*found->second.begin()->second);
}

void UserMirror::forEach(const std::function<void(const std::string&, const UserEntry&)>& visit) const
{
    // The order is unspecified, and `visit` must not add or erase users during the walk.
    for (const auto& [key, entry] : entries_)
        visit(key, entry);
}

void UserMirror::index(const std::string& key, const UserEntry& entry)
{
    const Place place{entry.loginMicros, &key};
    if (entry.user.listed)
        listed_.insert(place);
    if (!entry.user.email.empty())
        byEmail_[foldedEmail(entry.user.email)].insert(place);
}

void UserMirror::unindex(const std::string& key, const UserEntry& entry)
{
    const Place place{entry.loginMicros, &key};
    // Does nothing for a user who was not listed.
    listed_.erase(place);
    const auto found = byEmail_.find(foldedEmail(entry.user.email));
    if (found == byEmail_.end())
        return;
    found->second.erase(place);
    if (found->second.empty())
        byEmail_.erase(found);
}

}  // namespace zorbi::directory
