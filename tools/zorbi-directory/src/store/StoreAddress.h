// Where the shared user table lives (--store redis://HOST:PORT[/DB]) and how
// long a front-end's users stay there without a refresh (--store-ttl SECONDS).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorbi::directory {

struct StoreAddress {
    std::string host;  // a name or an address; IPv6 without its brackets
    std::uint16_t port = 0;
    unsigned database = 0;

    // The address written back as a URL, for messages.
    std::string url() const;
};

// "redis://HOST:PORT" or "redis://HOST:PORT/DB"; HOST may be "[IPv6]". User
// names, passwords and options are refused rather than ignored.
std::optional<StoreAddress> parseStoreUrl(std::string_view text, std::string& error);

inline constexpr std::chrono::seconds kDefaultStoreTtl{60};
inline constexpr std::chrono::seconds kMaxStoreTtl{86400};

// Whole seconds from 1 to a day.
std::optional<std::chrono::seconds> parseStoreTtl(std::string_view text, std::string& error);

}  // namespace zorbi::directory
