// The user table that several directory front-ends share through a Redis
// store. Each front-end writes its own users there with a time-to-live that
// it keeps refreshing, and answers from a mirror of every front-end's users
// that the store's change channel and a periodic full read keep up to date.
#pragma once

#include "store/MirroredUserTable.h"
#include "store/RedisConnection.h"
#include "store/StoreAddress.h"

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

struct redisReply;

namespace zorbi::directory {

// Another front-end's user came, changed or went.
struct RemoteChange {
    enum class Kind { added, changed, removed };
    Kind kind;
    const UserEntry& entry;
};

struct SharedUserTableOptions {
    StoreAddress address;
    // How long this front-end's users outlive it in the store; refreshed at a third of it.
    std::chrono::milliseconds ttl = kDefaultStoreTtl;
    // One line for the server's log when the store goes away or comes back.
    std::function<void(std::string_view line)> log;
    std::function<void(const RemoteChange&)> remoteChanged;
    // Names this front-end in the store; empty picks a random one.
    std::string frontEnd;
};

class SharedUserTable final : public MirroredUserTable {
    struct Passkey {};

public:
    // Reads every front-end's users before it returns, so the first list is
    // whole. Null, with `error` set, when the store cannot be reached or used.
    static std::unique_ptr<SharedUserTable> open(asio::io_context& io, SharedUserTableOptions options,
                                                 std::string& error);
    SharedUserTable(Passkey, asio::io_context& io, SharedUserTableOptions options);
    // Leaves this front-end's users in the store, where they expire: what a
    // front-end that dies leaves behind too.
    ~SharedUserTable() override;

    void put(ConnectionId connection, const SharedUser& user) override;
    void remove(ConnectionId connection) override;
    const SharedUser* find(ConnectionId connection) const override;

    // Calls `done` once the store has them out, or at once when it is away.
    void withdraw(std::function<void()> done) override;
    bool storeUp() const { return commands_.up(); }
    const std::string& frontEnd() const { return frontEnd_; }

private:
    struct Resync;
    using Clock = std::chrono::steady_clock;

    bool loadNow(std::string& error);
    void startTimers();
    void everyThirdOfTtl();
    void expireDeadFrontEnds();

    void commandsUp();
    void commandsDown(std::string_view why);
    void changesUp();
    void changesDown();
    void onChange(std::string_view payload);

    void writeToStore(const std::string& key, const UserEntry& entry);
    void removeFromStore(const std::string& key);
    void refreshInStore();
    void checkStoreAnswers();

    void maybeResync();
    void scanFrom(const std::shared_ptr<Resync>& resync, std::string cursor);
    void takeKeys(const std::shared_ptr<Resync>& resync, const redisReply& keys);
    void finishIfDone(const std::shared_ptr<Resync>& resync);
    void apply(const Resync& resync);

    void keepAlive(const std::string& frontEnd, std::chrono::milliseconds ttl);
    void removeRemote(const std::string& key);
    void report(RemoteChange::Kind kind, const UserEntry& entry) const;
    std::int64_t nextLoginMicros();
    void log(const std::string& line) const;

    SharedUserTableOptions options_;
    std::string frontEnd_;
    std::string channel_;
    std::unordered_map<ConnectionId, std::string> ownKeys_;
    // When each other front-end's users expire unless it is heard from again.
    std::unordered_map<std::string, Clock::time_point> deadlines_;
    RedisConnection commands_;
    RedisConnection changes_;
    asio::steady_timer periodic_;
    asio::steady_timer expiry_;
    std::shared_ptr<Resync> resync_;  // the full read under way
    bool synced_ = false;             // a full read ended since both connections came up
    bool lossLogged_ = false;
    bool awaitingPing_ = false;  // a store that does not answer within a period counts as gone
    std::int64_t lastLoginMicros_ = 0;
};

}  // namespace zorbi::directory
