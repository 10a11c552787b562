// Users on line by key, with the list order and an e-mail index kept as they
// change, so that a list or a look-up never walks every user.
#pragma once

#include "store/SharedUser.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zorbi::directory {

class UserMirror {
public:
    enum class Change { none, added, changed };

    Change put(const std::string& key, UserEntry entry);
    // The entry that was there.
    std::optional<UserEntry> erase(const std::string& key);
    const UserEntry* find(const std::string& key) const;

    std::size_t size() const { return entries_.size(); }
    std::size_t listedCount() const { return listed_.size(); }
    std::vector<const SharedUser*> firstListed(std::size_t limit) const;
    // The earliest login with this e-mail, compared without regard to ASCII case.
    const UserEntry* oldestWithEmail(std::string_view email) const;
    std::uint64_t changeCount() const { return changes_; }

    void forEach(const std::function<void(const std::string& key, const UserEntry&)>& visit) const;

private:
    // Login time, then key: one order for every front-end's users.
    using Place = std::pair<std::int64_t, const std::string*>;
    struct PlaceLess {
        bool operator()(const Place& a, const Place& b) const
        {
            return a.first != b.first ? a.first < b.first : *a.second < *b.second;
        }
    };
    using Places = std::set<Place, PlaceLess>;

    void unindex(const std::string& key, const UserEntry& entry);
    void index(const std::string& key, const UserEntry& entry);

    std::unordered_map<std::string, UserEntry> entries_;  // its keys do not move, so Places point at them
    Places listed_;
    std::unordered_map<std::string, Places> byEmail_;
    std::uint64_t changes_ = 0;
};

}  // namespace zorbi::directory
