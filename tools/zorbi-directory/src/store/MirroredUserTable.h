// The answering half of a user table: list, look-up and counts straight from
// the mirror of its users that the table keeps.
#pragma once

#include "store/UserMirror.h"
#include "store/UserTable.h"

namespace zorbi::directory {

class MirroredUserTable : public UserTable {
public:
    std::size_t size() const override { return users_.size(); }
    std::size_t listedCount() const override { return users_.listedCount(); }
    std::vector<const SharedUser*> firstListed(std::size_t limit) const override { return users_.firstListed(limit); }
    const SharedUser* findByEmail(std::string_view email) const override
    {
        const UserEntry* entry = users_.oldestWithEmail(email);
        return entry ? &entry->user : nullptr;
    }
    std::uint64_t changeCount() const override { return users_.changeCount(); }
    // Built again only when the change count has moved since the last one.
    std::shared_ptr<const std::string> listReply() const override;

protected:
    UserMirror users_;

private:
    mutable std::shared_ptr<const std::string> reply_;
    mutable std::uint64_t replyChangeCount_ = 0;
};

}  // namespace zorbi::directory
