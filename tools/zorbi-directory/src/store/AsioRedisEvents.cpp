#include "store/AsioRedisEvents.h"

#include <hiredis/async.h>
#include <asio/posix/stream_descriptor.hpp>
#include <memory>

namespace zorbi::directory {

namespace {

using WaitType = asio::posix::descriptor_base::wait_type;

// One direction of the socket: whether hiredis wants it, and whether a wait
// is already queued (hiredis asks again and again; one wait is enough).
struct Direction {
    bool wanted = false;
    bool waiting = false;
};

// Shared with the queued waits, which may complete after hiredis has freed
// the context: they then find `context` null and do nothing.
struct Watch : std::enable_shared_from_this<Watch> {
    Watch(asio::io_context& io, redisAsyncContext* c) : socket(io, c->c.fd), context(c) {}

    void want(Direction& direction, WaitType type, void (*handle)(redisAsyncContext*))
    {
        direction.wanted = true;
        if (direction.waiting || !context)
            return;
        direction.waiting = true;
        socket.async_wait(type, [self = shared_from_this(), &direction, handle](const asio::error_code& error) {
            direction.waiting = false;
            if (error || !self->context || !direction.wanted)
                return;
            // hiredis asks for the next wait itself, and may free the context here.
            handle(self->context);
        });
    }

    asio::posix::stream_descriptor socket;
    redisAsyncContext* context;
    Direction read;
    Direction write;
};

// What hiredis holds in ev.data; it hands it back to the hooks.
struct Hooks {
    std::shared_ptr<Watch> watch;
};

Watch& watchOf(void* data)
{
    return *static_cast<Hooks*>(data)->watch;
}

void addRead(void* data)
{
    Watch& watch = watchOf(data);
    watch.want(watch.read, WaitType::wait_read, redisAsyncHandleRead);
}

void delRead(void* data)
{
    watchOf(data).read.wanted = false;
}

void addWrite(void* data)
{
    Watch& watch = watchOf(data);
    watch.want(watch.write, WaitType::wait_write, redisAsyncHandleWrite);
}

void delWrite(void* data)
{
    watchOf(data).write.wanted = false;
}

void cleanup(void* data)
{
    const std::unique_ptr<Hooks> hooks(static_cast<Hooks*>(data));
    Watch& watch = *hooks->watch;
    watch.context = nullptr;
    // hiredis closes the socket itself; queued waits end as aborted.
    watch.socket.release();
}

}  // namespace

bool attachToAsio(redisAsyncContext* context, asio::io_context& io)
{
    if (context->ev.data)
        return false;
    auto hooks = std::make_unique<Hooks>();
    hooks->watch = std::make_shared<Watch>(io, context);
    context->ev.addRead = addRead;
    context->ev.delRead = delRead;
    context->ev.addWrite = addWrite;
    context->ev.delWrite = delWrite;
    context->ev.cleanup = cleanup;
    context->ev.data = hooks.release();
    // Writable means connected; readable brings replies and a refused connection.
    addRead(context->ev.data);
    addWrite(context->ev.data);
    return true;
}

}  // namespace zorbi::directory
