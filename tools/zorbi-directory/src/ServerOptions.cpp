/*
 * Reads the command line into server options in two passes. parseCommandLine first pairs every
 * option with a row of the table and its value, then, unless help or version is asked for, checks
 * the values and stores them one by one. The first problem found ends the work and is left in the
 * result's error, so the options count only when that is empty and neither help nor version was
 * asked for. Peer texts go through parsePeerDirectory, which refuses those that would break a
 * message.
 */
#include "ServerOptions.h"

#include "MessageFields.h"
#include "MessageFramer.h"

#include <algorithm>
#include <optional>

namespace zorbi::directory {

namespace {

// Text that cleanText would change is refused rather than quietly changed, so the operator hears
// of it.
bool safeInMessage(const std::string& text)
{
    return text.find(';') == std::string::npos && text.find(kMessageTerminator) == std::string::npos
           && cleanText(text) == text;
}

// Control characters (of an argument the problem quotes) shown as \xNN, so
// that the problem stays one line.
std::string oneLine(const std::string& text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string result;
    for (const char c : text) {
        // Where plain char is signed, a UTF-8 byte such as 0xc3 would be negative, count as less
        // than 0x20 and be escaped; the cast lets it pass unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            result += "\\x";
            result += kHex[byte >> 4];
            result += kHex[byte & 15];
        } else {
            result += c;
        }
    }
    return result;
}

// Blanks inside stay: " a b " is kept from index 1 to 3, so 3 characters. Blanks alone give an
// empty string.
std::string trimmedText(const std::string& text)
{
    const std::size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        return {};
    return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

struct Option {
    const char* shortName;  // may be empty
    const char* longName;
    const char* valueName;  // empty for a flag
    const char* help;
};

// A new row also needs its long name handled in parseCommandLine; otherwise the option is accepted
// without effect. An empty valueName makes a value an error, any other makes it required.
constexpr Option kOptions[] = {
    {"h", "help", "", "Show this help."},
    {"v", "version", "", "Print the version and exit."},
    {"", "port", "PORT", "TCP port to listen on (default 2010)."},
    {"", "listen", "ADDRESS", "IP address to listen on (default: every IPv4 address)."},
    {"", "max-users", "N", "Users logged in at once (default 10000)."},
    {"", "peer", "HOST:PORT:DESCRIPTION", "Another directory to name to clients; repeatable."},
    {"", "idle-timeout", "SECONDS",
     "Close a connection that has not logged in after this long without a message (default 120)."},
    {"", "max-per-address", "N", "Connections one address may hold at once; 0 for no cap (default 64)."},
    {"", "store", "redis://HOST:PORT[/DB]",
     "Keep the users on line in this Redis store, shared with other front-ends (default: in this process)."},
    {"", "store-ttl", "SECONDS",
     "How long a front-end's users stay in the store after it stops refreshing them (default 60)."},
};

std::string helpText()
{
    std::string text = "Usage: zorbi-directory [options]\nZorbi user directory server\n\nOptions:\n";
    for (const Option& option : kOptions) {
        std::string names = "  ";
        if (*option.shortName)
            names += std::string("-") + option.shortName + ", ";
        names += std::string("--") + option.longName;
        if (*option.valueName)
            names += std::string(" <") + option.valueName + ">";
        // Help begins after 36 characters, or two blanks after a longer name. The longest row,
        // --store, has 34 and just fits.
        names.resize(std::max<std::size_t>(names.size() + 2, 36), ' ');
        text += names + option.help + "\n";
    }
    return text;
}

const Option* findOption(const std::string& name, bool isLong)
{
    // An empty name is never a match, though most rows have an empty short name.
    for (const Option& option : kOptions)
        if (name == (isLong ? option.longName : option.shortName) && !name.empty())
            return &option;
    return nullptr;
}

}  // namespace

std::string versionText()
{
    return "zorbi-directory " ZORBI_VERSION_TEXT;
}

// Only the problem is escaped; the line breaks around it are layout.
std::string usageErrorText(const std::string& problem)
{
    return "zorbi-directory: " + oneLine(problem) + "\nTry 'zorbi-directory --help'.\n";
}

// Writes peer only on success and error only on failure. In "host:2010:Main: east" the colons at 4
// and 9 bound the port, and the rest is the description; "host:2010" passes with an empty one.
bool parsePeerDirectory(const std::string& text, PeerDirectory& peer, std::string& error)
{
    const std::size_t firstColon = text.find(':');
    const std::size_t secondColon =
        firstColon == std::string::npos ? std::string::npos : text.find(':', firstColon + 1);
    if (firstColon == std::string::npos || firstColon == 0) {
        error = "--peer needs HOST:PORT:DESCRIPTION, not \"" + text + "\"";
        return false;
    }
    const std::string portText = secondColon == std::string::npos
                                     ? text.substr(firstColon + 1)
                                     : text.substr(firstColon + 1, secondColon - firstColon - 1);
    const std::optional<unsigned> port = decimalNumber(portText, 65535);
    if (!port || *port == 0) {
        error = "--peer \"" + text + "\": the port must be a number from 1 to 65535";
        return false;
    }
    PeerDirectory parsed;
    parsed.host = trimmedText(text.substr(0, firstColon));
    parsed.port = static_cast<std::uint16_t>(*port);
    parsed.description = secondColon == std::string::npos ? std::string() : text.substr(secondColon + 1);
    // A host of blanks alone gets past the colon test and is caught here, after trimming.
    if (parsed.host.empty() || !safeInMessage(parsed.host) || !safeInMessage(parsed.description)) {
        error = "--peer \"" + text + "\": host and description may not hold \";\", \"<ET>\" or control characters";
        return false;
    }
    peer = std::move(parsed);
    return true;
}

// Malformed options come before help, help before version, and both before stray arguments and bad
// values: "--port x --help" shows the help, "--bogus --help" is an error.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments)
{
    ParsedCommandLine result;
    result.helpText = helpText();

    // Every option and value first, so that a mistake anywhere is told before help.
    std::vector<std::pair<const Option*, std::string>> given;
    std::vector<std::string> positional;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A lone "-" and an empty argument are positional.
        if (argument.size() < 2 || argument[0] != '-') {
            positional.push_back(argument);
            continue;
        }
        // Short options are not bundled: "-hv" is looked up as "hv" and is unknown.
        const bool isLong = argument[1] == '-';
        std::string name = argument.substr(isLong ? 2 : 1);
        std::optional<std::string> value;
        // Only long options split at "=", at the first one, so the value may hold more. "--port="
        // gives a present but empty value, so the next argument is not taken for it.
        if (const std::size_t equals = name.find('='); isLong && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        }
        const Option* option = findOption(name, isLong);
        if (!option) {
            result.error = "Unknown option '" + name + "'.";
            return result;
        }
        if (*option->valueName && !value) {
            if (i + 1 >= arguments.size()) {
                result.error = "Missing value after '" + argument + "'.";
                return result;
            }
            // Taken whatever it looks like: in "--port --help" the port's value is "--help".
            value = arguments[++i];
        }
        if (!*option->valueName && value) {
            result.error = "Unexpected value after '" + argument + "'.";
            return result;
        }
        given.emplace_back(option, value.value_or(std::string()));
    }
    // Entries are matched by long name, so -h and --help count alike.
    auto isSet = [&](const char* name) {
        return std::any_of(given.begin(), given.end(),
                           [&](const auto& entry) { return std::string(entry.first->longName) == name; });
    };
    if (isSet("help")) {
        result.helpRequested = true;
        return result;
    }
    if (isSet("version")) {
        result.versionRequested = true;
        return result;
    }
    if (!positional.empty()) {
        result.error = "unexpected argument \"" + positional.front() + "\"";
        return result;
    }

    // Applied in the order given: a repeated option replaces its earlier value, except --peer,
    // which adds one more directory. On an error the values before it are already stored.
    for (const auto& [option, value] : given) {
        const std::string name = option->longName;
        if (name == "port") {
            const std::optional<unsigned> port = decimalNumber(value, 65535);
            // Zero passes here, unlike in a peer's port.
            if (!port) {
                result.error = "--port must be a number from 0 to 65535 (0 picks a free port)";
                return result;
            }
            result.options.port = static_cast<std::uint16_t>(*port);
        } else if (name == "listen") {
            std::error_code error;
            // The overload with an error code does not throw on bad text. It reads address
            // literals only and looks up no host name.
            const asio::ip::address address = asio::ip::make_address(value, error);
            if (error) {
                result.error = "--listen needs an IP address such as 127.0.0.1 or ::, not \"" + value + "\"";
                return result;
            }
            result.options.listenAddress = address;
        } else if (name == "max-users") {
            const std::optional<unsigned> users = decimalNumber(value, 1'000'000);
            if (!users || *users == 0) {
                result.error = "--max-users must be a number from 1 to 1000000";
                return result;
            }
            result.options.directory.maxUsers = *users;
        } else if (name == "peer") {
            PeerDirectory entry;
            if (!parsePeerDirectory(value, entry, result.error))
                return result;
            result.options.directory.peers.push_back(std::move(entry));
        } else if (name == "idle-timeout") {
            const std::optional<unsigned> seconds = decimalNumber(value, 86'400);
            if (!seconds || *seconds == 0) {
                result.error = "--idle-timeout must be a number of seconds from 1 to 86400";
                return result;
            }
            result.options.directory.idleTimeout = std::chrono::seconds(*seconds);
        } else if (name == "max-per-address") {
            const std::optional<unsigned> cap = decimalNumber(value, 1'000'000);
            if (!cap) {
                result.error = "--max-per-address must be a number from 0 (no cap) to 1000000";
                return result;
            }
            result.options.directory.maxPerAddress = *cap;
        } else if (name == "store") {
            std::string problem;
            result.options.users.store = parseStoreUrl(value, problem);
            if (!result.options.users.store) {
                result.error = "--store: " + problem;
                return result;
            }
        } else if (name == "store-ttl") {
            std::string problem;
            const std::optional<std::chrono::seconds> ttl = parseStoreTtl(value, problem);
            if (!ttl) {
                result.error = "--store-ttl: " + problem;
                return result;
            }
            result.options.users.ttl = *ttl;
        }
    }
    // Checked after the loop, so --store-ttl may stand before --store.
    if (isSet("store-ttl") && !result.options.users.store)
        result.error = "--store-ttl needs --store";
    return result;
}

}  // namespace zorbi::directory
