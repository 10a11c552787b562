/*
 * Turns a user's entry into the texts the front-ends share and back. entryKey and entryFields give
 * the key and the names and values of an entry, and entryFromFields rebuilds it from them.
 * encodeChange packs such fields, after a head of kind, sender, lifetime and key, into one run of
 * netstrings; decodeChange splits it and reads it with the same helpers. Decoding is strict: a
 * missing or malformed part that it needs gives nothing rather than a half-filled result.
 */
#include "store/EntryCodec.h"

#include <algorithm>
#include <charconv>

namespace zorbi::directory {

namespace {

constexpr std::string_view kKeyPrefix = "zorbi:directory:user:";
// Must begin with kKeyPrefix, or a search by pattern would miss the entries' keys.
constexpr std::string_view kKeyPattern = "zorbi:directory:user:*";

std::string_view yesNo(bool value)
{
    return value ? "1" : "0";
}

// from_chars stops at the first character it cannot use, so the end is checked too: "12x" is
// refused. So are an empty text, a leading blank and a number too large for the type, such as
// 70000 for 16 unsigned bits.
template <typename Number>
std::optional<Number> number(std::string_view text)
{
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Accepts exactly what yesNo writes; other text is an error, not false.
std::optional<bool> flag(std::string_view text)
{
    if (text == "1")
        return true;
    if (text == "0")
        return false;
    return std::nullopt;
}

// The value after `name` in a list of names and values.
std::optional<std::string_view> valueOf(std::span<const std::string_view> namesAndValues, std::string_view name)
{
    for (std::size_t i = 0; i + 1 < namesAndValues.size(); i += 2)
        if (namesAndValues[i] == name)
            return namesAndValues[i + 1];
    return std::nullopt;
}

// The size in bytes comes first, so the text may hold ':' or ',' itself: "kind" becomes "4:kind,".
void appendNetstring(std::string& out, std::string_view text)
{
    out += std::to_string(text.size());
    out += ':';
    out += text;
    out += ',';
}

// The parts are views into the text, which must outlive them. Empty text gives an empty list.
std::optional<std::vector<std::string_view>> splitNetstrings(std::string_view text)
{
    std::vector<std::string_view> parts;
    while (!text.empty()) {
        const auto colon = text.find(':');
        if (colon == std::string_view::npos)
            return std::nullopt;
        const std::optional<std::size_t> size = number<std::size_t>(text.substr(0, colon));
        // The order matters: the size is compared with what is left before it is subtracted, as
        // the unsigned result would wrap round. In "4:kind,", 5 bytes follow the colon, 4 for the
        // text and 1 for the comma.
        if (!size || *size > text.size() - colon - 1 || text.size() - colon - 1 - *size < 1
            || text[colon + 1 + *size] != ',')
            return std::nullopt;
        parts.push_back(text.substr(colon + 1, *size));
        text.remove_prefix(colon + 2 + *size);
    }
    return parts;
}

}  // namespace

std::string foldedEmail(std::string_view email)
{
    std::string folded(email);
    std::transform(folded.begin(), folded.end(), folded.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return folded;
}

// Front-end and connection keep two logins with one e-mail address apart: "Ann" from "f1" on
// connection 7 gives "zorbi:directory:user:ann:f1:7".
std::string entryKey(const UserEntry& entry)
{
    return std::string(kKeyPrefix) + foldedEmail(entry.user.email) + ":" + entry.frontEnd + ":"
           + std::to_string(entry.connection);
}

std::string_view entryKeyPattern()
{
    return kKeyPattern;
}

// Redis channels are not divided by database, so the number in the name keeps the changes of two
// databases apart.
std::string changeChannel(unsigned database)
{
    return "zorbi:directory:" + std::to_string(database) + ":changes";
}

// entryFromFields looks for these same names and needs them all. None may be "kind", "from", "ttl"
// or "key", which encodeChange puts in the same list.
std::vector<Field> entryFields(const UserEntry& entry)
{
    const SharedUser& user = entry.user;
    return {
        {"name", user.name},
        {"email", user.email},
        {"location", user.location},
        {"comment", user.comment},
        {"address", user.address},
        {"version", user.version},
        {"port", std::to_string(user.port)},
        {"video", std::string(yesNo(user.video))},
        {"audio", std::string(yesNo(user.audio))},
        {"listed", std::string(yesNo(user.listed))},
        {"incall", std::string(yesNo(user.inCall))},
        {"frontend", entry.frontEnd},
        {"connection", std::to_string(entry.connection)},
        {"login", std::to_string(entry.loginMicros)},
    };
}

std::optional<UserEntry> entryFromFields(std::span<const std::string_view> namesAndValues)
{
    auto text = [&](std::string_view name, std::string& out) {
        const auto value = valueOf(namesAndValues, name);
        if (value)
            out = std::string(*value);
        return value.has_value();
    };
    auto yes = [&](std::string_view name, bool& out) {
        const auto value = valueOf(namesAndValues, name);
        const std::optional<bool> parsed = value ? flag(*value) : std::nullopt;
        if (parsed)
            out = *parsed;
        return parsed.has_value();
    };
    UserEntry entry;
    SharedUser& user = entry.user;
    // A missing field becomes an empty text, which number refuses.
    const auto port = number<std::uint16_t>(valueOf(namesAndValues, "port").value_or(""));
    const auto connection = number<ConnectionId>(valueOf(namesAndValues, "connection").value_or(""));
    const auto login = number<std::int64_t>(valueOf(namesAndValues, "login").value_or(""));
    const bool complete = text("name", user.name) && text("email", user.email) && text("location", user.location)
                          && text("comment", user.comment) && text("address", user.address)
                          && text("version", user.version) && yes("video", user.video) && yes("audio", user.audio)
                          && yes("listed", user.listed) && yes("incall", user.inCall)
                          && text("frontend", entry.frontEnd) && port && connection && login;
    if (!complete || entry.frontEnd.empty())
        return std::nullopt;
    user.port = *port;
    entry.connection = *connection;
    entry.loginMicros = *login;
    return entry;
}

std::string encodeChange(const ChangeMessage& message)
{
    static constexpr std::string_view kinds[] = {"set", "removed", "alive"};
    std::string out;
    auto pair = [&](std::string_view name, std::string_view value) {
        appendNetstring(out, name);
        appendNetstring(out, value);
    };
    // The enumerator's value is the index, so kinds must follow the order of ChangeMessage::Kind.
    pair("kind", kinds[static_cast<int>(message.kind)]);
    pair("from", message.frontEnd);
    pair("ttl", std::to_string(message.ttl.count()));
    pair("key", message.key);
    if (message.entry)
        for (const auto& [name, value] : entryFields(*message.entry))
            pair(name, value);
    return out;
}

std::optional<ChangeMessage> decodeChange(std::string_view text)
{
    const auto parts = splitNetstrings(text);
    if (!parts || parts->size() % 2 != 0)
        return std::nullopt;
    ChangeMessage message;
    const std::string_view kind = valueOf(*parts, "kind").value_or("");
    const auto ttl = number<std::int64_t>(valueOf(*parts, "ttl").value_or(""));
    message.frontEnd = std::string(valueOf(*parts, "from").value_or(""));
    message.key = std::string(valueOf(*parts, "key").value_or(""));
    if (!ttl || *ttl < 0 || message.frontEnd.empty())
        return std::nullopt;
    message.ttl = std::chrono::milliseconds(*ttl);
    // Only this kind may come without a key.
    if (kind == "alive") {
        message.kind = ChangeMessage::Kind::alive;
    } else if (kind == "removed" && !message.key.empty()) {
        message.kind = ChangeMessage::Kind::removed;
    } else if (kind == "set" && !message.key.empty()) {
        message.kind = ChangeMessage::Kind::set;
        // The head's names are in this list too; entryFromFields ignores names it does not look
        // for.
        message.entry = entryFromFields(*parts);
        if (!message.entry)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    return message;
}

}  // namespace zorbi::directory
