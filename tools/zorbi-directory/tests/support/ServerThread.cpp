/*
 * Runs a DirectoryServer's event loop on a second thread. The server is built and set listening
 * before that thread starts; from then on it is reached through functions run on the loop. Log
 * lines are written and read under logMutex_, because both threads use them.
 */
#include "ServerThread.h"

#include <algorithm>
#include <asio/post.hpp>

namespace zorbi::directory {

ServerThread::ServerThread(DirectoryConfig config, asio::ip::address address)
{
    server_ = std::make_unique<DirectoryServer>(io_, std::move(config), EventLog([this](const std::string& line) {
                                                    const std::lock_guard lock(logMutex_);
                                                    log_.push_back(line);
                                                }));
    // Port 0 asks the system for a free port. If listening fails, port_ stays 0 and listening() is
    // false.
    if (server_->listen(address, 0))
        port_ = server_->port();
    thread_ = std::thread([this] {
        // Keeps run() from returning while idle; otherwise a later call() would wait for ever.
        const auto work = asio::make_work_guard(io_);
        io_.run();
    });
}

ServerThread::~ServerThread()
{
    // The server is closed on its own thread, and destroyed only after the join, when no handler
    // can run.
    asio::post(io_, [this] {
        server_->close();
        io_.stop();
    });
    thread_.join();
    server_.reset();
}

std::size_t ServerThread::usersOnLine()
{
    return call([](DirectoryServer& server) { return server.service().usersOnLine(); });
}

std::size_t ServerThread::openConnections()
{
    return call([](DirectoryServer& server) { return server.openConnections(); });
}

std::size_t ServerThread::unsentBytes()
{
    return call([](DirectoryServer& server) { return server.unsentBytes(); });
}

std::vector<std::string> ServerThread::log() const
{
    const std::lock_guard lock(logMutex_);
    return log_;
}

std::size_t ServerThread::logCount(std::string_view text) const
{
    const std::lock_guard lock(logMutex_);
    return static_cast<std::size_t>(std::count_if(
        log_.begin(), log_.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

}  // namespace zorbi::directory
