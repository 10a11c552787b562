/*
 * Picks the user table: with no store chosen it makes the local one and leaves the error text
 * alone, otherwise it opens the shared one and passes on its result and error.
 */
#include "store/OpenUserTable.h"

#include "store/LocalUserTable.h"
#include "store/SharedUserTable.h"

namespace zorbi::directory {

std::unique_ptr<UserTable> openUserTable(asio::io_context& io, const UserTableChoice& choice,
                                         std::function<void(std::string_view)> log, std::string& error)
{
    if (!choice.store)
        return std::make_unique<LocalUserTable>();
    SharedUserTableOptions options;
    options.address = *choice.store;
    options.ttl = choice.ttl;
    options.log = std::move(log);
    return SharedUserTable::open(io, std::move(options), error);
}

}  // namespace zorbi::directory
