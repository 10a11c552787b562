// One connection to the store, kept up: it connects in the background,
// and after a failure or a loss connects again with a growing pause.
#pragma once

#include "store/StoreAddress.h"

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <span>
#include <string>
#include <string_view>

struct redisAsyncContext;
struct redisReply;

namespace zorbi::directory {

class RedisConnection {
public:
    // Null when the connection went before the reply came.
    using ReplyHandler = std::function<void(const redisReply*)>;
    struct Handlers {
        std::function<void()> up;                        // ready for commands, or subscribed
        std::function<void(std::string_view why)> down;  // was up, is not any more
    };

    RedisConnection(asio::io_context& io, StoreAddress address, Handlers handlers);
    ~RedisConnection();
    RedisConnection(const RedisConnection&) = delete;
    RedisConnection& operator=(const RedisConnection&) = delete;

    // From now on this connection only listens to `channel`; set before start().
    void subscribeTo(std::string channel, std::function<void(std::string_view message)> onMessage);
    void start();
    bool up() const { return up_; }
    // Gives the connection up as lost (the store stopped answering) and
    // connects again.
    void abandon(std::string why);

    // Queued behind the commands before it. False, with no reply to come,
    // when the connection is not up.
    bool command(std::span<const std::string_view> arguments, ReplyHandler handler = {});
    bool command(std::initializer_list<std::string_view> arguments, ReplyHandler handler = {})
    {
        return command(std::span(arguments.begin(), arguments.size()), std::move(handler));
    }

private:
    static void connected(const redisAsyncContext* context, int status);
    static void disconnected(const redisAsyncContext* context, int status);
    static void replied(redisAsyncContext* context, void* reply, void* handler);
    static void published(redisAsyncContext* context, void* reply, void* unused);

    void connect();
    void ready();
    void lost(std::string why);
    void drop();
    void retryLater();
    bool send(std::span<const std::string_view> arguments, ReplyHandler handler);

    asio::io_context& io_;
    StoreAddress address_;
    Handlers handlers_;
    std::string channel_;
    std::function<void(std::string_view)> onMessage_;
    redisAsyncContext* context_ = nullptr;  // owned; freed through hiredis
    bool up_ = false;
    asio::steady_timer retry_;
    asio::steady_timer connectDeadline_;
    std::chrono::milliseconds pause_;
};

}  // namespace zorbi::directory
