// The --store URL and the --store-ttl value: what is taken and what is refused.
#include "store/StoreAddress.h"

#include <gtest/gtest.h>

namespace zorbi::directory {
namespace {

struct GoodUrl {
    const char* text;
    const char* host;
    std::uint16_t port;
    unsigned database;
};

TEST(StoreUrl, TakesHostPortAndDatabase)
{
    const GoodUrl cases[] = {
        {"redis://127.0.0.1:6379", "127.0.0.1", 6379, 0},
        {"redis://localhost:7000/3", "localhost", 7000, 3},
        {"redis://store-1.example.net:1/0", "store-1.example.net", 1, 0},
        {"redis://[::1]:6380/15", "::1", 6380, 15},
        {"redis://[fe80::1:2]:65535", "fe80::1:2", 65535, 0},
        {"redis://h:6379/2147483647", "h", 6379, 2147483647u},
    };
    for (const GoodUrl& c : cases) {
        std::string error;
        const std::optional<StoreAddress> address = parseStoreUrl(c.text, error);
        ASSERT_TRUE(address) << c.text << ": " << error;
        EXPECT_EQ(address->host, c.host) << c.text;
        EXPECT_EQ(address->port, c.port) << c.text;
        EXPECT_EQ(address->database, c.database) << c.text;
        // Written back, it reads the same.
        const std::optional<StoreAddress> again = parseStoreUrl(address->url(), error);
        ASSERT_TRUE(again) << address->url();
        EXPECT_EQ(again->host, address->host);
        EXPECT_EQ(again->port, address->port);
        EXPECT_EQ(again->database, address->database);
    }
}

TEST(StoreUrl, RefusesWhatItCannotUse)
{
    const char* cases[] = {
        "",
        "127.0.0.1:6379",           // no scheme
        "rediss://127.0.0.1:6379",  // TLS is not offered
        "http://127.0.0.1:6379",
        "redis://",
        "redis://:6379",      // no host
        "redis://127.0.0.1",  // no port
        "redis://127.0.0.1:",
        "redis://127.0.0.1:0",
        "redis://127.0.0.1:65536",
        "redis://127.0.0.1:63a9",
        "redis://127.0.0.1:+6379",
        "redis://127.0.0.1:6379/",  // empty database
        "redis://127.0.0.1:6379/x",
        "redis://127.0.0.1:6379/-1",
        "redis://127.0.0.1:6379/2147483648",
        "redis://127.0.0.1:6379/1/2",
        "redis://user:secret@127.0.0.1:6379",
        "redis://127.0.0.1:6379?db=1",
        "redis://127.0.0.1:6379#x",
        "redis://[::1:6379",  // unclosed bracket
        "redis://[]:6379",
        "redis://[::g]:6379",
        "redis://::1:6379",  // IPv6 without brackets
        "redis://host name:6379",
        "redis://host;x:6379",
    };
    for (const char* text : cases) {
        std::string error;
        EXPECT_FALSE(parseStoreUrl(text, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(StoreTtl, TakesWholeSecondsUpToADay)
{
    const std::pair<const char*, std::optional<long>> cases[] = {
        {"1", 1},
        {"2", 2},
        {"60", 60},
        {"86400", 86400},
        {"0", std::nullopt},
        {"86401", std::nullopt},
        {"", std::nullopt},
        {"-5", std::nullopt},
        {"1.5", std::nullopt},
        {" 60", std::nullopt},
        {"60s", std::nullopt},
        {"99999999999", std::nullopt},
    };
    for (const auto& [text, seconds] : cases) {
        std::string error;
        const auto ttl = parseStoreTtl(text, error);
        ASSERT_EQ(ttl.has_value(), seconds.has_value()) << '"' << text << '"';
        if (ttl)
            EXPECT_EQ(ttl->count(), *seconds) << text;
        else
            EXPECT_FALSE(error.empty()) << text;
    }
}

}  // namespace
}  // namespace zorbi::directory
