// The shared table's layout in the store: each user is a hash under a key made
// of its e-mail, front-end and connection; changes go out on one channel as
// messages of length-prefixed fields.
#pragma once

#include "store/SharedUser.h"

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorbi::directory {

using Field = std::pair<std::string_view, std::string>;

// The store's key of an entry; the e-mail is folded to lower case.
std::string entryKey(const UserEntry& entry);
// The pattern that matches every entry key, for SCAN.
std::string_view entryKeyPattern();
// The channel for changes; channels span a server's databases, so it names one.
std::string changeChannel(unsigned database);

// The entry as the hash's field names and values.
std::vector<Field> entryFields(const UserEntry& entry);
// The entry back from field names and values (an HGETALL in order); nothing
// when a field is missing or malformed.
std::optional<UserEntry> entryFromFields(std::span<const std::string_view> namesAndValues);

// Messages on the change channel.
struct ChangeMessage {
    enum class Kind { set, removed, alive };
    Kind kind = Kind::alive;
    std::string key;                   // set, removed
    std::optional<UserEntry> entry;    // set
    std::string frontEnd;              // every kind: who sent it
    std::chrono::milliseconds ttl{0};  // set, alive: how long the sender's entries live unrefreshed
};
std::string encodeChange(const ChangeMessage& message);
std::optional<ChangeMessage> decodeChange(std::string_view text);

// ASCII lower case: e-mail addresses match without regard to case.
std::string foldedEmail(std::string_view email);

}  // namespace zorbi::directory
