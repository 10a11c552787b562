// The bytes of the "LS1" reply, the same whichever table holds the users.
#pragma once

#include "store/SharedUser.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace zorbi::directory {

// One user's record of the list, appended to `out`.
void appendListRecord(std::string& out, const SharedUser& user);
// The whole reply: the head with both counts, the records as appended above,
// then the message terminator.
std::string listReplyText(std::size_t usersOnLine, std::size_t listedUsers, std::string_view records);
// The reply of the first listed users, built at once.
std::string listReplyText(std::size_t usersOnLine, std::size_t listedUsers, std::span<const SharedUser* const> records);

}  // namespace zorbi::directory
