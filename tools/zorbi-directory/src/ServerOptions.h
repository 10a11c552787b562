// The server's command-line options.
#pragma once

#include "DirectoryConfig.h"
#include "store/OpenUserTable.h"

#include <asio/ip/address.hpp>
#include <cstdint>
#include <string>
#include <vector>

namespace zorbi::directory {

struct ServerOptions {
    asio::ip::address listenAddress{asio::ip::address_v4::any()};
    std::uint16_t port = 2010;
    DirectoryConfig directory;
    UserTableChoice users;
};

// The command line read into options, or the reason it cannot be.
struct ParsedCommandLine {
    ServerOptions options;
    std::string error;  // one line, set when the command line is wrong
    bool helpRequested = false;
    bool versionRequested = false;
    std::string helpText;
};

// zorbi-directory [--port 2010] [--listen ADDRESS] [--max-users N] [--peer HOST:PORT:DESCRIPTION]...
//                 [--idle-timeout SECONDS] [--max-per-address N] [--store URL [--store-ttl SECONDS]]
//                 [-v | --version] [-h | --help]
// `arguments` includes the program name first. An option's value may also
// follow it after "=".
ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments);

// "zorbi-directory 2.10", the version of the whole system.
std::string versionText();
// What standard error shows for a command line not understood: the problem
// on one line, then where to find the help.
std::string usageErrorText(const std::string& problem);

// HOST:PORT:DESCRIPTION; the description may hold further colons. Refused when
// a part would break the "VCL" message (";" or "<ET>" or control characters).
bool parsePeerDirectory(const std::string& text, PeerDirectory& peer, std::string& error);

}  // namespace zorbi::directory
