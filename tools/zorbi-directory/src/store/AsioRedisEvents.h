// Runs a hiredis asynchronous context on an asio::io_context: hiredis's
// read and write hooks become waits on the context's socket.
#pragma once

#include <asio/io_context.hpp>

struct redisAsyncContext;

namespace zorbi::directory {

// Attaches once, right after the context is created; hiredis detaches it
// when it frees the context. False when the context cannot be attached.
bool attachToAsio(redisAsyncContext* context, asio::io_context& io);

}  // namespace zorbi::directory
