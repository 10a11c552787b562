// zorbi-directory: the user directory that Zorbi programs register with, list
// each other through and look e-mail addresses up in.
#include "DirectoryServer.h"
#include "FileLimit.h"
#include "ServerOptions.h"

#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char* argv[])
{
    using namespace zorbi::directory;
    const ParsedCommandLine command = parseCommandLine(std::vector<std::string>(argv, argv + argc));
    if (command.helpRequested) {
        std::fputs(command.helpText.c_str(), stdout);
        return 0;
    }
    if (command.versionRequested) {
        std::printf("%s\n", versionText().c_str());
        return 0;
    }
    if (!command.error.empty()) {
        std::fputs(usageErrorText(command.error).c_str(), stderr);
        return 2;
    }
    // A client gone while its reply is written is an error of that write, not a signal.
    std::signal(SIGPIPE, SIG_IGN);

    EventLog log;
    // One thread serves every connection.
    asio::io_context io(1);
    // A shared table has read every front-end's users before the first client comes.
    std::string storeError;
    std::unique_ptr<UserTable> users = openUserTable(
        io, command.options.users, [&log](std::string_view line) { log.write(line); }, storeError);
    if (!users) {
        std::fprintf(stderr, "zorbi-directory: %s\n", storeError.c_str());
        return 1;
    }
    DirectoryServer server(io, command.options.directory, log, std::move(users));
    // Each connection holds a descriptor; some stay free for the listening
    // socket and the rest of the process.
    constexpr unsigned long kSpareDescriptors = 16;
    const unsigned long fileLimit = raiseOpenFileLimit();
    const unsigned long inUse = descriptorsInUse() + kSpareDescriptors;
    const unsigned long room = fileLimit > inUse ? fileLimit - inUse : 1;
    server.setConnectionLimit(room);
    log.write("open-file limit " + std::to_string(fileLimit) + ", room for " + std::to_string(room) + " connections");

    if (!server.listen(command.options.listenAddress, command.options.port)) {
        log.write("cannot listen on " + command.options.listenAddress.to_string() + ":"
                  + std::to_string(command.options.port) + ": " + server.errorString());
        return 1;
    }
    std::size_t usersAtStop = 0;
    asio::signal_set stopSignals(io, SIGINT, SIGTERM);
    stopSignals.async_wait([&](const std::error_code& error, int signal) {
        if (error)
            return;
        log.write("stopping on signal " + std::to_string(signal));
        usersAtStop = server.service().usersOnLine();
        server.close();
        // Other front-ends stop listing this one's users at once, not after their time-to-live.
        server.service().users().withdraw([&io] { io.stop(); });
    });
    io.run();
    log.write("stopped with " + std::to_string(usersAtStop) + " users on line");
    return 0;
}
