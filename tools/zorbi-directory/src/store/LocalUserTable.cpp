/*
 * Keeps users under login numbers that only grow, so ordered containers give the list and the
 * oldest holder of an e-mail without sorting. put() and remove() keep the e-mail index, the set of
 * listed users and the cut in step with the users, then changed() drops the finished reply.
 * listReply() rebuilds lazily in two layers: the record text when a user within the list was
 * touched, the head after any change.
 */
#include "store/LocalUserTable.h"

#include "DirectoryConfig.h"
#include "store/EntryCodec.h"
#include "store/ListReply.h"

#include <algorithm>
#include <iterator>

namespace zorbi::directory {

void LocalUserTable::put(ConnectionId connection, const SharedUser& user)
{
    // The next number is offered but used up only when the connection is new.
    const auto [login, added] = logins_.try_emplace(connection, nextLogin_);
    if (added) {
        // A connection keeps its place in the login order from its first login.
        const LoginOrder order = nextLogin_++;
        if (!user.email.empty())
            addEmail(order, user.email);
        // Before the user is stored, which works because addListed() only marks the records stale
        // and does not read users_.
        if (user.listed)
            addListed(order);
        users_.emplace(order, user);
        changed();
        return;
    }
    const LoginOrder order = login->second;
    SharedUser& old = users_.at(order);
    // An identical put leaves the change count and the cached reply as they are.
    if (old == user)
        return;
    // The index is keyed by the folded address, so a change of case alone needs no move there.
    if (foldedEmail(old.email) != foldedEmail(user.email)) {
        removeEmail(order, old.email);
        if (!user.email.empty())
            addEmail(order, user.email);
    }
    // Compares with the old flag, so it must run before the old user is overwritten. A listed user
    // beyond the cut changes without making the records stale.
    if (old.listed && !user.listed)
        removeListed(order);
    else if (!old.listed && user.listed)
        addListed(order);
    else if (user.listed && inList(order))
        recordsStale_ = true;
    old = user;
    changed();
}

void LocalUserTable::remove(ConnectionId connection)
{
    const auto login = logins_.find(connection);
    if (login == logins_.end())
        return;
    const auto found = users_.find(login->second);
    removeEmail(found->first, found->second.email);
    if (found->second.listed)
        removeListed(found->first);
    users_.erase(found);
    logins_.erase(login);
    changed();
}

const SharedUser* LocalUserTable::find(ConnectionId connection) const
{
    const auto login = logins_.find(connection);
    return login == logins_.end() ? nullptr : &users_.at(login->second);
}

std::vector<const SharedUser*> LocalUserTable::firstListed(std::size_t limit) const
{
    std::vector<const SharedUser*> users;
    users.reserve(std::min(limit, listed_.size()));
    for (auto order = listed_.begin(); order != listed_.end() && users.size() < limit; ++order)
        users.push_back(&users_.at(*order));
    return users;
}

const SharedUser* LocalUserTable::findByEmail(std::string_view email) const
{
    if (email.empty())
        return nullptr;
    const auto index = byEmail_.find(foldedEmail(email));
    if (index == byEmail_.end())
        return nullptr;
    // The lowest number is the earliest login. The set has at least one member, since
    // removeEmail() erases a set it has emptied.
    return &users_.at(*index->second.begin());
}

void LocalUserTable::addEmail(LoginOrder order, const std::string& email)
{
    byEmail_[foldedEmail(email)].insert(order);
}

void LocalUserTable::removeEmail(LoginOrder order, const std::string& email)
{
    if (email.empty())
        return;
    // The order must have been indexed under this address; the result is used without a check.
    const auto index = byEmail_.find(foldedEmail(email));
    index->second.erase(order);
    if (index->second.empty())
        byEmail_.erase(index);
}

bool LocalUserTable::inList(LoginOrder order) const
{
    return cut_ == listed_.end() || order < *cut_;
}

void LocalUserTable::addListed(LoginOrder order)
{
    // With room for two and users 1 and 2 listed, adding 3 makes 3 the cut and leaves the records
    // alone. Had 1 and 3 been listed, adding 2 would make 3 the cut, and the records would change.
    const auto added = listed_.insert(order).first;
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
    // The cut still points at the first user who was out, so the one just before it, newcomer
    // included, is now one too many. A newcomer behind the cut changes nothing here.
    if (order < *cut_) {
        // The latest user of the list, or the newcomer, falls out.
        cut_ = std::prev(cut_);
        recordsStale_ = recordsStale_ || added != cut_;
    }
}

void LocalUserTable::removeListed(LoginOrder order)
{
    const auto found = listed_.find(order);
    if (found == listed_.end())
        return;
    if (cut_ == listed_.end() || order < *cut_) {
        // A user of the list leaves; the first one beyond moves in.
        recordsStale_ = true;
        if (cut_ != listed_.end())
            ++cut_;
    } else if (found == cut_) {
        // The cut must step off this element before the erase below invalidates its iterator.
        ++cut_;
    }
    listed_.erase(found);
}

void LocalUserTable::changed()
{
    ++changes_;
    // The counts at the head of the reply change with every user.
    reply_.reset();
}

void LocalUserTable::rebuildRecords() const
{
    records_.clear();
    std::size_t written = 0;
    for (auto order = listed_.begin(); order != listed_.end() && written < kMaxListedRecords; ++order, ++written)
        appendListRecord(records_, users_.at(*order));
    recordsStale_ = false;
}

std::shared_ptr<const std::string> LocalUserTable::listReply() const
{
    if (reply_)
        return reply_;
    if (recordsStale_)
        rebuildRecords();
    // A caller still holding an earlier reply keeps its string; changed() gives up just this
    // table's share of it.
    reply_ = std::make_shared<const std::string>(listReplyText(users_.size(), listed_.size(), records_));
    return reply_;
}

}  // namespace zorbi::directory
