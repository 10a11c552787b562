// The user table of a directory that runs alone: this process's users only,
// with the list reply and the e-mail index kept up to date as they change.
#pragma once

#include "store/UserTable.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zorbi::directory {

// Every operation costs at most a logarithm of the users, apart from
// rebuilding the list's records, which hold at most kMaxListedRecords users
// and are built again only after one of them changes.
class LocalUserTable final : public UserTable {
public:
    void put(ConnectionId connection, const SharedUser& user) override;
    void remove(ConnectionId connection) override;
    const SharedUser* find(ConnectionId connection) const override;

    std::size_t size() const override { return users_.size(); }
    std::size_t listedCount() const override { return listed_.size(); }
    std::vector<const SharedUser*> firstListed(std::size_t limit) const override;
    const SharedUser* findByEmail(std::string_view email) const override;
    std::uint64_t changeCount() const override { return changes_; }
    std::shared_ptr<const std::string> listReply() const override;

private:
    // A login's place in time: lower numbers logged in earlier.
    using LoginOrder = std::uint64_t;

    void addEmail(LoginOrder order, const std::string& email);
    void removeEmail(LoginOrder order, const std::string& email);
    bool inList(LoginOrder order) const;
    void addListed(LoginOrder order);
    void removeListed(LoginOrder order);
    void changed();
    void rebuildRecords() const;

    std::unordered_map<ConnectionId, LoginOrder> logins_;
    std::map<LoginOrder, SharedUser> users_;
    std::set<LoginOrder> listed_;
    // The first listed user beyond the list (end when all fit), kept in step
    // so that a change is known to touch the records or not.
    std::set<LoginOrder>::iterator cut_ = listed_.end();
    std::unordered_map<std::string, std::set<LoginOrder>> byEmail_;
    LoginOrder nextLogin_ = 1;  // no clock is needed within one process
    std::uint64_t changes_ = 0;

    mutable std::string records_;
    mutable bool recordsStale_ = false;
    mutable std::shared_ptr<const std::string> reply_;
};

}  // namespace zorbi::directory
