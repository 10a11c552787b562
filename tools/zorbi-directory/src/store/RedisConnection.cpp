/*
 * Keeps one asynchronous hiredis connection going on the io_context. connect() queues SUBSCRIBE or
 * SELECT, and the answer leads to ready(), which lets command() through; a failure or loss leads
 * by retryLater() back to connect(). hiredis calls static functions that find the object through
 * the context's data pointer and compare contexts, so callbacks of a context already given up are
 * ignored. A non-null context_ means an attempt or a connection exists, up_ that it can be used.
 */
#include "store/RedisConnection.h"

#include "store/AsioRedisEvents.h"

#include <hiredis/async.h>
#include <algorithm>
#include <memory>
#include <vector>

namespace zorbi::directory {

namespace {

constexpr std::chrono::milliseconds kFirstPause{100};
constexpr std::chrono::milliseconds kLongestPause{5000};
// A host that swallows the connection attempt is given up after this.
constexpr std::chrono::seconds kConnectTimeout{3};

RedisConnection* ownerOf(const redisAsyncContext* context)
{
    return static_cast<RedisConnection*>(context->data);
}

std::string replyText(const redisReply* reply)
{
    return reply && reply->str ? std::string(reply->str, reply->len) : std::string();
}

}  // namespace

RedisConnection::RedisConnection(asio::io_context& io, StoreAddress address, Handlers handlers)
    : io_(io),
      address_(std::move(address)),
      handlers_(std::move(handlers)),
      retry_(io),
      connectDeadline_(io),
      pause_(kFirstPause)
{
}

RedisConnection::~RedisConnection()
{
    // Callbacks made while the context is freed still find a live object here, but context_ is
    // already null, so they pass nothing on.
    drop();
}

void RedisConnection::subscribeTo(std::string channel, std::function<void(std::string_view)> onMessage)
{
    channel_ = std::move(channel);
    onMessage_ = std::move(onMessage);
}

void RedisConnection::start()
{
    if (!context_)
        connect();
}

void RedisConnection::connect()
{
    redisAsyncContext* context = redisAsyncConnect(address_.host.c_str(), address_.port);
    if (!context) {
        retryLater();
        return;
    }
    // The context is not yet in context_, so it is freed directly; the connect and disconnect
    // callbacks are not set yet and do not run.
    if (context->err || !attachToAsio(context, io_)) {
        redisAsyncFree(context);
        retryLater();
        return;
    }
    context->data = this;
    context_ = context;
    redisAsyncSetConnectCallback(context, connected);
    redisAsyncSetDisconnectCallback(context, disconnected);
    // Covers the answer to SELECT or SUBSCRIBE as well as the connecting itself, because up_ is
    // set only in ready().
    connectDeadline_.expires_after(kConnectTimeout);
    connectDeadline_.async_wait([this](const asio::error_code& error) {
        if (!error && context_ && !up_) {
            drop();
            retryLater();
        }
    });

    // Queued now, sent as soon as the connection is up.
    if (!channel_.empty()) {
        const std::string_view arguments[] = {"SUBSCRIBE", channel_};
        std::vector<const char*> pointers = {arguments[0].data(), arguments[1].data()};
        std::vector<std::size_t> sizes = {arguments[0].size(), arguments[1].size()};
        // Not through send(): hiredis calls this callback for the confirmation and again for each
        // message, while replied() deletes its handler after one call.
        redisAsyncCommandArgv(context, published, nullptr, 2, pointers.data(), sizes.data());
        return;
    }
    const std::string database = std::to_string(address_.database);
    // Uses send() because command() refuses until the connection is up, which this very answer
    // decides.
    send(std::initializer_list<std::string_view>{"SELECT", database}, [this](const redisReply* reply) {
        if (!reply)
            return;
        if (reply->type == REDIS_REPLY_ERROR) {
            lost("SELECT " + std::to_string(address_.database) + ": " + replyText(reply));
            return;
        }
        ready();
    });
}

void RedisConnection::ready()
{
    connectDeadline_.cancel();
    // The pause shrinks only after the store has answered, so a host that accepts connections and
    // then drops them is still tried at growing intervals.
    pause_ = kFirstPause;
    up_ = true;
    if (handlers_.up)
        handlers_.up();
}

void RedisConnection::connected(const redisAsyncContext* context, int status)
{
    RedisConnection* self = ownerOf(context);
    // Success needs nothing here, as the queued command's answer brings the connection up. On
    // failure the down handler is not called, since up was not reported either.
    if (status != REDIS_OK && self->context_ == context) {
        // hiredis frees the context after this call.
        self->context_ = nullptr;
        self->connectDeadline_.cancel();
        self->retryLater();
    }
}

void RedisConnection::disconnected(const redisAsyncContext* context, int)
{
    RedisConnection* self = ownerOf(context);
    if (self->context_ != context)
        return;
    // Cleared before lost(), so that drop() does not free a context which hiredis is already
    // disposing of.
    self->context_ = nullptr;
    self->lost(context->errstr[0] ? context->errstr : "connection closed");
}

void RedisConnection::abandon(std::string why)
{
    if (context_)
        lost(std::move(why));
}

// Frees the context unless it is already on its way out; then reports and retries.
void RedisConnection::lost(std::string why)
{
    // Read before drop() clears it: the down handler runs only for a connection that had been up.
    const bool wasUp = up_;
    drop();
    if (wasUp && handlers_.down)
        handlers_.down(why);
    retryLater();
}

void RedisConnection::drop()
{
    connectDeadline_.cancel();
    up_ = false;
    // Null first: the callbacks that hiredis makes while freeing find it gone.
    if (redisAsyncContext* context = std::exchange(context_, nullptr))
        redisAsyncFree(context);
}

void RedisConnection::retryLater()
{
    // Setting the expiry cancels a wait already pending, so at most one retry is outstanding. The
    // pauses run 100, 200, 400, 800, 1600, 3200 and then 5000 ms.
    retry_.expires_after(pause_);
    pause_ = std::min(pause_ * 2, kLongestPause);
    retry_.async_wait([this](const asio::error_code& error) {
        if (!error && !context_)
            connect();
    });
}

bool RedisConnection::command(std::span<const std::string_view> arguments, ReplyHandler handler)
{
    return up_ && send(arguments, std::move(handler));
}

bool RedisConnection::send(std::span<const std::string_view> arguments, ReplyHandler handler)
{
    if (!context_)
        return false;
    std::vector<const char*> pointers;
    std::vector<std::size_t> sizes;
    for (std::string_view argument : arguments) {
        pointers.push_back(argument.data());
        sizes.push_back(argument.size());
    }
    // Holds the handler until hiredis has accepted the command; on a refusal it is deleted here
    // and no reply follows.
    auto owned = std::make_unique<ReplyHandler>(std::move(handler));
    if (redisAsyncCommandArgv(context_, replied, owned.get(), static_cast<int>(arguments.size()), pointers.data(),
                              sizes.data())
        != REDIS_OK)
        return false;
    owned.release();  // hiredis hands it back to replied() exactly once
    return true;
}

void RedisConnection::replied(redisAsyncContext* context, void* reply, void* handler)
{
    // Takes the handler back first, so it is deleted even when the reply is not passed on.
    const std::unique_ptr<ReplyHandler> owned(static_cast<ReplyHandler*>(handler));
    // Replies flushed out while this object frees the context are not passed on.
    if (ownerOf(context)->context_ == context && *owned)
        (*owned)(static_cast<const redisReply*>(reply));
}

void RedisConnection::published(redisAsyncContext* context, void* reply, void*)
{
    RedisConnection* self = ownerOf(context);
    const auto* message = static_cast<const redisReply*>(reply);
    // A confirmation is "subscribe", channel, count and a message is "message", channel, payload,
    // so the text wanted is the third element.
    if (self->context_ != context || !message || message->type != REDIS_REPLY_ARRAY || message->elements < 3)
        return;
    const std::string kind = replyText(message->element[0]);
    if (kind == "subscribe")
        self->ready();
    else if (kind == "message" && self->onMessage_)
        self->onMessage_(replyText(message->element[2]));
}

}  // namespace zorbi::directory
