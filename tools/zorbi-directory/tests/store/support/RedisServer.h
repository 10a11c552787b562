// A redis-server of a test's own on a free loopback port, without any
// persistence, that ends with the object (or with the test process).
#pragma once

#include <sys/types.h>
#include <cstdint>
#include <string>

namespace zorbi::directory {

class RedisServer {
public:
    RedisServer();  // picks the port; start() starts it
    ~RedisServer();
    RedisServer(const RedisServer&) = delete;
    RedisServer& operator=(const RedisServer&) = delete;

    // Starts it (again, on the same port) and waits until it answers.
    bool start();
    void stop();
    // Stops and resumes the process: its connections stay open but unanswered.
    void pause();
    void resume();
    std::uint16_t port() const { return port_; }
    std::string url() const;

    // A loopback port that nothing listens on just now.
    static std::uint16_t freePort();

private:
    std::uint16_t port_;
    pid_t pid_ = -1;
};

}  // namespace zorbi::directory
