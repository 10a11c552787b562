#include "store/LocalUserTable.h"

#include <string>

namespace zorbi::directory {

void LocalUserTable::put(ConnectionId connection, const SharedUser& user)
{
    const std::string key = std::to_string(connection);
    UserEntry entry{user, {}, connection, 0};
    const UserEntry* before = users_.find(key);
    entry.loginMicros = before ? before->loginMicros : nextLogin_++;
    users_.put(key, std::move(entry));
}

void LocalUserTable::remove(ConnectionId connection)
{
    users_.erase(std::to_string(connection));
}

}  // namespace zorbi::directory
