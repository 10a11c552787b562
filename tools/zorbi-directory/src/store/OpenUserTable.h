// The user table that the server's options ask for: this process's own, or
// one shared with other front-ends through a store.
#pragma once

#include "store/StoreAddress.h"
#include "store/UserTable.h"

#include <asio/io_context.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zorbi::directory {

struct UserTableChoice {
    std::optional<StoreAddress> store;            // --store; none keeps the users in this process
    std::chrono::seconds ttl = kDefaultStoreTtl;  // --store-ttl
};

// Null, with `error` set, when the store cannot be reached or used.
std::unique_ptr<UserTable> openUserTable(asio::io_context& io, const UserTableChoice& choice,
                                         std::function<void(std::string_view line)> log, std::string& error);

}  // namespace zorbi::directory
