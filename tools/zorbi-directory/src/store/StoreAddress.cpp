/*
 * Turns the text of the store's command-line settings into checked values and an address back into
 * text. Both parsers pass their numbers through one strict digit check and report a refusal as an
 * empty result with a message in `error`, which stays untouched on success. The URL is consumed
 * from left to right: scheme, host, port, then an optional database, each step cutting off what it
 * has read.
 */
#include "store/StoreAddress.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace zorbi::directory {

namespace {

constexpr std::string_view kScheme = "redis://";

// Only digits, and a value within `maximum`.
std::optional<std::uint64_t> plainNumber(std::string_view text, std::uint64_t maximum)
{
    // Ten digits at most keep the value below 10,000,000,000, so the conversion below cannot
    // overflow and its result needs no check. Signs, spaces and empty text fail here; leading
    // zeros pass while they fit, so "0080" gives 80.
    if (text.empty() || text.size() > 10
        || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    if (value > maximum)
        return std::nullopt;
    return value;
}

bool isHostNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'
           || c == '_';
}

bool isIpv6Char(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

}  // namespace

std::string StoreAddress::url() const
{
    const bool ipv6 = host.find(':') != std::string::npos;
    std::string text{kScheme};
    text += ipv6 ? "[" + host + "]" : host;
    text += ":" + std::to_string(port) + "/" + std::to_string(database);
    return text;
}

std::optional<StoreAddress> parseStoreUrl(std::string_view text, std::string& error)
{
    auto fail = [&](std::string why) -> std::optional<StoreAddress> {
        error = "store address \"" + std::string(text) + "\": " + why;
        return std::nullopt;
    };
    if (!text.starts_with(kScheme))
        return fail("expected redis://HOST:PORT[/DB]");
    std::string_view rest = text.substr(kScheme.size());
    // Refused before the split, so that "user@host" gets this message and not the one about a
    // malformed host.
    if (rest.find_first_of("@?#") != std::string_view::npos)
        return fail("user names, passwords and options are not supported");

    StoreAddress address;
    std::string_view host;
    if (rest.starts_with('[')) {
        const auto close = rest.find(']');
        if (close == std::string_view::npos)
            return fail("unclosed [ around the host");
        host = rest.substr(1, close - 1);
        if (host.empty() || !std::all_of(host.begin(), host.end(), isIpv6Char))
            return fail("not an IPv6 address between [ and ]");
        rest = rest.substr(close + 1);
    } else {
        // Without a colon the whole rest is taken as the host: "name" then fails for its missing
        // port, "name/2" for its slash. An unbracketed "::1" leaves an empty host and is refused
        // too.
        const auto colon = rest.find(':');
        host = rest.substr(0, colon);
        if (host.empty() || !std::all_of(host.begin(), host.end(), isHostNameChar))
            return fail("missing or malformed host");
        rest = rest.substr(host.size());
    }
    address.host = std::string(host);

    if (!rest.starts_with(':'))
        return fail("missing :PORT");
    rest = rest.substr(1);
    const auto slash = rest.find('/');
    const std::optional<std::uint64_t> port = plainNumber(rest.substr(0, slash), 65535);
    if (!port || *port == 0)
        return fail("the port must be a number from 1 to 65535");
    address.port = static_cast<std::uint16_t>(*port);

    // A slash must be followed by a number, so "7000/" is refused, while no slash at all leaves
    // database 0. The upper bound makes the narrowing cast lossless.
    if (slash != std::string_view::npos) {
        const std::optional<std::uint64_t> database =
            plainNumber(rest.substr(slash + 1), std::numeric_limits<std::int32_t>::max());
        if (!database)
            return fail("the database after / must be a number");
        address.database = static_cast<unsigned>(*database);
    }
    return address;
}

std::optional<std::chrono::seconds> parseStoreTtl(std::string_view text, std::string& error)
{
    const std::optional<std::uint64_t> seconds = plainNumber(text, kMaxStoreTtl.count());
    if (!seconds || *seconds == 0) {
        error = "store time-to-live \"" + std::string(text) + "\": expected whole seconds from 1 to "
                + std::to_string(kMaxStoreTtl.count());
        return std::nullopt;
    }
    return std::chrono::seconds(*seconds);
}

}  // namespace zorbi::directory
