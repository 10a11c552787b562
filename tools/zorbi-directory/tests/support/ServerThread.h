// Test support: a DirectoryServer on its own event loop thread.
#pragma once

#include "DirectoryServer.h"

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

namespace zorbi::directory {

// A DirectoryServer listening on a free port, its loop run by a thread of its
// own while the test drives Qt clients on the main thread. The server is only
// touched on its thread: call() runs a function there and waits for its result.
// Its log lines are kept for the test.
class ServerThread {
public:
    explicit ServerThread(DirectoryConfig config, asio::ip::address address = asio::ip::address_v4::loopback());
    ~ServerThread();
    ServerThread(const ServerThread&) = delete;
    ServerThread& operator=(const ServerThread&) = delete;

    bool listening() const { return port_ != 0; }
    std::uint16_t port() const { return port_; }

    template <typename Function>
    auto call(Function function) -> std::invoke_result_t<Function, DirectoryServer&>
    {
        using Result = std::invoke_result_t<Function, DirectoryServer&>;
        std::packaged_task<Result()> task([&] { return function(*server_); });
        std::future<Result> result = task.get_future();
        asio::post(io_, [&task] { task(); });
        return result.get();
    }

    std::size_t usersOnLine();
    std::size_t openConnections();
    std::size_t unsentBytes();

    std::vector<std::string> log() const;
    std::size_t logCount(std::string_view text) const;
    bool logHas(std::string_view text) const { return logCount(text) > 0; }

private:
    asio::io_context io_{1};
    std::unique_ptr<DirectoryServer> server_;
    std::uint16_t port_ = 0;
    mutable std::mutex logMutex_;
    std::vector<std::string> log_;
    std::thread thread_;
};

}  // namespace zorbi::directory
