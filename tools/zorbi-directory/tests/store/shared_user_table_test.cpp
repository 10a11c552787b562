// Two front-ends sharing one user table through a real redis-server that the
// test starts itself: users seen across, a dead front-end's users leaving
// within the time-to-live, and the store restarted under running front-ends.
#include "support/RedisServer.h"

#include "store/EntryCodec.h"
#include "store/LocalUserTable.h"
#include "store/OpenUserTable.h"
#include "store/SharedUserTable.h"

#include <gtest/gtest.h>
#include <hiredis/hiredis.h>
#include <asio/io_context.hpp>

namespace zorbi::directory {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

SharedUser user(std::string name, std::string email, bool listed = true)
{
    SharedUser u;
    u.name = std::move(name);
    u.email = std::move(email);
    u.location = "Here";
    u.address = "10.0.0.9";
    u.port = 2002;
    u.listed = listed;
    u.video = true;
    return u;
}

std::vector<std::string> names(const UserTable& table)
{
    std::vector<std::string> out;
    for (const SharedUser* u : table.firstListed(200))
        out.push_back(u->name);
    return out;
}

using Context = std::unique_ptr<redisContext, decltype(&redisFree)>;
using Reply = std::unique_ptr<redisReply, decltype(&freeReplyObject)>;

// A connection past the tables under test.
Context storeConnection(std::uint16_t port)
{
    return Context(redisConnect("127.0.0.1", port), redisFree);
}

Reply storeCommand(const Context& context, std::span<const std::string_view> arguments)
{
    std::vector<const char*> pointers;
    std::vector<std::size_t> sizes;
    for (std::string_view argument : arguments) {
        pointers.push_back(argument.data());
        sizes.push_back(argument.size());
    }
    return Reply(static_cast<redisReply*>(redisCommandArgv(context.get(), static_cast<int>(arguments.size()),
                                                           pointers.data(), sizes.data())),
                 freeReplyObject);
}

long long keysInStore(std::uint16_t port)
{
    const Context context = storeConnection(port);
    if (!context || context->err)
        return -1;
    const Reply reply(static_cast<redisReply*>(redisCommand(context.get(), "DBSIZE")), freeReplyObject);
    return reply && reply->type == REDIS_REPLY_INTEGER ? reply->integer : -1;
}

// What a test watches of one front-end.
struct Watch {
    std::chrono::milliseconds ttl = 60s;
    std::vector<std::string>* log = nullptr;
    std::vector<RemoteChange::Kind>* changes = nullptr;
    unsigned database = 0;
};

class SharedUserTableTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(redis_.start()) << "redis-server did not start (is it installed?)"; }

    std::unique_ptr<SharedUserTable> open(Watch watch = {})
    {
        std::string error;
        SharedUserTableOptions options;
        options.address = *parseStoreUrl(redis_.url(), error);
        options.address.database = watch.database;
        options.ttl = watch.ttl;
        if (auto* log = watch.log)
            options.log = [log](std::string_view line) { log->emplace_back(line); };
        if (auto* changes = watch.changes)
            options.remoteChanged = [changes](const RemoteChange& change) { changes->push_back(change.kind); };
        auto table = SharedUserTable::open(io_, std::move(options), error);
        EXPECT_TRUE(table) << error;
        return table;
    }

    // Front-ends a and b, both connected to the store.
    bool openTwo(Watch forA = {}, Watch forB = {})
    {
        a = open(forA);
        b = open(forB);
        return a && b && runUntil([&] { return a->storeUp() && b->storeUp(); });
    }

    // Ann and Cid at a, Bob at b, and each front-end sees all three.
    bool threeUsers()
    {
        a->put(1, user("Ann", "ann@example.org"));
        a->put(2, user("Cid", "cid@example.org"));
        b->put(1, user("Bob", "bob@example.org"));
        return runUntil([&] { return b->size() == 3 && a->size() == 3; });
    }

    // Runs the loop until `done` holds or the time is up.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s)
    {
        const auto deadline = Clock::now() + limit;
        while (!done()) {
            if (Clock::now() >= deadline)
                return false;
            io_.restart();
            io_.run_for(5ms);
        }
        return true;
    }

    void runFor(std::chrono::milliseconds time)
    {
        runUntil([] { return false; }, time);
    }

    RedisServer redis_;
    asio::io_context io_;
    std::unique_ptr<SharedUserTable> a;
    std::unique_ptr<SharedUserTable> b;
};

TEST_F(SharedUserTableTest, UsersOfOneFrontEndAreListedAndFoundAtTheOther)
{
    std::vector<RemoteChange::Kind> seenAtB;
    ASSERT_TRUE(openTwo({}, {.changes = &seenAtB}));
    ASSERT_NE(a->frontEnd(), b->frontEnd());

    a->put(1, user("Ann", "ann@example.org"));
    a->put(2, user("Hidden", "hidden@example.org", false));
    ASSERT_TRUE(runUntil([&] { return b->size() == 2; }));
    b->put(1, user("Bob", "bob@example.org"));  // the same connection number at another front-end
    ASSERT_TRUE(runUntil([&] { return a->size() == 3; }));

    // Both count every user (so "Server full" is reached together) and list alike.
    for (const SharedUserTable* table : {a.get(), b.get()}) {
        EXPECT_EQ(table->size(), 3u);
        EXPECT_EQ(table->listedCount(), 2u);
        EXPECT_EQ(names(*table), (std::vector<std::string>{"Ann", "Bob"}));
        const SharedUser* hidden = table->findByEmail("HIDDEN@example.org");
        ASSERT_NE(hidden, nullptr);
        EXPECT_EQ(*hidden, user("Hidden", "hidden@example.org", false));
    }

    // A call's status and a login again reach the other front-end; the user keeps its place.
    SharedUser inCall = user("Ann", "ann@example.org");
    inCall.inCall = true;
    a->put(1, inCall);
    ASSERT_TRUE(runUntil([&] {
        const SharedUser* ann = b->findByEmail("ann@example.org");
        return ann && ann->inCall;
    }));
    a->put(1, user("Ann B", "ann.b@example.org"));
    ASSERT_TRUE(runUntil([&] { return b->findByEmail("ann.b@example.org") != nullptr; }));
    EXPECT_EQ(b->findByEmail("ann@example.org"), nullptr);
    EXPECT_EQ(names(*b), (std::vector<std::string>{"Ann B", "Bob"}));
    EXPECT_EQ(b->size(), 3u);

    a->remove(2);
    a->remove(1);
    ASSERT_TRUE(runUntil([&] { return b->size() == 1; }));
    EXPECT_EQ(names(*b), (std::vector<std::string>{"Bob"}));
    EXPECT_EQ(keysInStore(redis_.port()), 1);
    EXPECT_NE(std::find(seenAtB.begin(), seenAtB.end(), RemoteChange::Kind::added), seenAtB.end());
    EXPECT_NE(std::find(seenAtB.begin(), seenAtB.end(), RemoteChange::Kind::changed), seenAtB.end());
    EXPECT_NE(std::find(seenAtB.begin(), seenAtB.end(), RemoteChange::Kind::removed), seenAtB.end());
}

TEST_F(SharedUserTableTest, AFrontEndStartedLaterHasEveryUserAtOnce)
{
    a = open();
    ASSERT_TRUE(a);
    ASSERT_TRUE(runUntil([&] { return a->storeUp(); }));
    for (ConnectionId id = 1; id <= 250; ++id)
        a->put(id, user("user" + std::to_string(id), std::to_string(id) + "@example.org"));
    ASSERT_TRUE(runUntil([&] { return keysInStore(redis_.port()) == 250; }));

    b = open();
    ASSERT_TRUE(b);
    EXPECT_EQ(b->size(), 250u);
    const std::vector<const SharedUser*> listed = b->firstListed(200);
    ASSERT_EQ(listed.size(), 200u);
    EXPECT_EQ(listed.front()->name, "user1");
    EXPECT_EQ(listed.back()->name, "user200");
    ASSERT_NE(b->findByEmail("250@example.org"), nullptr);
}

TEST_F(SharedUserTableTest, TheFirstOnLineWithAnEmailIsFoundEverywhere)
{
    ASSERT_TRUE(openTwo());
    a->put(5, user("First", "same@example.org"));
    ASSERT_TRUE(runUntil([&] { return b->size() == 1; }));
    b->put(5, user("Second", "Same@Example.org"));
    ASSERT_TRUE(runUntil([&] { return a->size() == 2; }));
    for (const SharedUserTable* table : {a.get(), b.get()}) {
        ASSERT_NE(table->findByEmail("same@example.org"), nullptr);
        EXPECT_EQ(table->findByEmail("same@example.org")->name, "First");
    }
    a->remove(5);
    ASSERT_TRUE(runUntil([&] { return b->size() == 1; }));
    for (const SharedUserTable* table : {a.get(), b.get()}) {
        ASSERT_NE(table->findByEmail("same@example.org"), nullptr);
        EXPECT_EQ(table->findByEmail("same@example.org")->name, "Second");
    }
}

TEST_F(SharedUserTableTest, UsersOfAFrontEndThatDiesLeaveWithinTheTtl)
{
    constexpr auto ttl = 2s;
    ASSERT_TRUE(openTwo({.ttl = ttl}, {.ttl = ttl}));
    ASSERT_TRUE(threeUsers());

    // Alive, they outlast the TTL: the front-ends refresh them.
    runFor(ttl + 1s);
    EXPECT_EQ(a->size(), 3u);
    EXPECT_EQ(b->size(), 3u);

    // As after kill -9: nothing is taken out of the store.
    a.reset();
    const auto died = Clock::now();
    ASSERT_TRUE(runUntil([&] { return b->size() == 1; }, 5s));
    const auto gone = Clock::now() - died;
    EXPECT_LE(gone, ttl + 200ms);
    EXPECT_EQ(names(*b), (std::vector<std::string>{"Bob"}));
    EXPECT_EQ(b->findByEmail("ann@example.org"), nullptr);
    // The store lets them go as well, and keeps the living front-end's user.
    ASSERT_TRUE(runUntil([&] { return keysInStore(redis_.port()) == 1; }, 2s));
}

TEST_F(SharedUserTableTest, TheStoreRestartedGetsEveryFrontEndsUsersBack)
{
    std::vector<std::string> logA;
    ASSERT_TRUE(openTwo({.ttl = 2s, .log = &logA}, {.ttl = 2s}));
    ASSERT_TRUE(threeUsers());

    redis_.stop();
    ASSERT_TRUE(runUntil([&] { return !a->storeUp() && !b->storeUp(); }));
    // Away longer than the TTL, the front-ends answer from what they know,
    // and what happens meanwhile at a front-end is its own to answer for.
    runFor(2500ms);
    EXPECT_EQ(b->size(), 3u);
    ASSERT_NE(b->findByEmail("ann@example.org"), nullptr);
    a->remove(2);
    a->put(3, user("Dee", "dee@example.org"));
    EXPECT_EQ(names(*a), (std::vector<std::string>{"Ann", "Bob", "Dee"}));
    ASSERT_EQ(logA.size(), 1u);
    EXPECT_NE(logA[0].find("lost"), std::string::npos) << logA[0];

    ASSERT_TRUE(redis_.start());
    ASSERT_TRUE(runUntil([&] { return keysInStore(redis_.port()) == 3; }, 10s));
    ASSERT_TRUE(runUntil([&] { return b->size() == 3 && b->findByEmail("dee@example.org"); }, 5s));
    EXPECT_EQ(names(*b), (std::vector<std::string>{"Ann", "Bob", "Dee"}));
    EXPECT_EQ(b->findByEmail("cid@example.org"), nullptr);
    ASSERT_EQ(logA.size(), 2u);
    EXPECT_NE(logA[1].find("back"), std::string::npos) << logA[1];

    // And they stay: refreshed again, not expired.
    runFor(2500ms);
    EXPECT_EQ(b->size(), 3u);
    EXPECT_EQ(a->size(), 3u);
}

TEST_F(SharedUserTableTest, AStoreThatStopsAnsweringCountsAsGone)
{
    std::vector<std::string> logA;
    ASSERT_TRUE(openTwo({.ttl = 1s, .log = &logA}, {.ttl = 1s}));
    ASSERT_TRUE(threeUsers());
    redis_.pause();
    ASSERT_TRUE(runUntil([&] { return !a->storeUp(); }, 3s));
    ASSERT_EQ(logA.size(), 1u);
    EXPECT_NE(logA[0].find("no answer"), std::string::npos) << logA[0];
    runFor(1500ms);  // longer than the TTL: still answering from the mirror
    EXPECT_EQ(b->size(), 3u);
    a->put(3, user("Dee", "dee@example.org"));

    redis_.resume();
    ASSERT_TRUE(runUntil([&] { return a->storeUp() && b->findByEmail("dee@example.org"); }, 10s));
    ASSERT_EQ(logA.size(), 2u);
    EXPECT_NE(logA[1].find("back"), std::string::npos) << logA[1];
    EXPECT_EQ(names(*b), (std::vector<std::string>{"Ann", "Cid", "Bob", "Dee"}));
}

TEST_F(SharedUserTableTest, AnOrderlyStopTakesTheUsersOutAtOnce)
{
    ASSERT_TRUE(openTwo());
    a->put(1, user("Ann", "ann@example.org"));
    ASSERT_TRUE(runUntil([&] { return b->size() == 1; }));
    bool done = false;
    a->withdraw([&] { done = true; });
    ASSERT_TRUE(runUntil([&] { return done && b->size() == 0; }, 1s));
    EXPECT_EQ(keysInStore(redis_.port()), 0);
}

// Entries that reach the store without a message (a front-end whose messages
// were lost, or one that went while another was away) are found by the
// periodic full read, and so are their removals.
TEST_F(SharedUserTableTest, ThePeriodicReadFindsWhatNoMessageAnnounced)
{
    b = open({.ttl = 1s});
    ASSERT_TRUE(b);
    ASSERT_TRUE(runUntil([&] { return b->storeUp(); }));
    const Context store = storeConnection(redis_.port());
    ASSERT_TRUE(store && !store->err);
    constexpr int kUsers = 600;  // replies far larger than one read of the socket
    std::vector<std::string> keys;
    for (int i = 0; i < kUsers; ++i) {
        const UserEntry entry{user("quiet" + std::to_string(i), std::to_string(i) + "@example.org"), "silent", 7,
                              1000 + i};
        keys.push_back(entryKey(entry));
        const std::vector<Field> fields = entryFields(entry);
        std::vector<std::string_view> hset = {"HSET", keys.back()};
        for (const auto& [name, value] : fields) {
            hset.push_back(name);
            hset.push_back(value);
        }
        ASSERT_TRUE(storeCommand(store, hset));
        ASSERT_TRUE(storeCommand(store, std::initializer_list<std::string_view>{"PEXPIRE", keys.back(), "60000"}));
    }
    ASSERT_TRUE(runUntil([&] { return b->size() == kUsers; }, 3s));
    EXPECT_EQ(b->firstListed(200).front()->name, "quiet0");
    ASSERT_NE(b->findByEmail("599@example.org"), nullptr);

    for (std::size_t i = 0; i < keys.size(); i += 2)
        ASSERT_TRUE(storeCommand(store, std::initializer_list<std::string_view>{"DEL", keys[i]}));
    ASSERT_TRUE(runUntil([&] { return b->size() == kUsers / 2; }, 3s));
    EXPECT_EQ(b->findByEmail("0@example.org"), nullptr);
    EXPECT_NE(b->findByEmail("1@example.org"), nullptr);
}

TEST_F(SharedUserTableTest, DirectoriesInOtherDatabasesStayApart)
{
    ASSERT_TRUE(openTwo({.database = 0}, {.database = 1}));
    a->put(1, user("Ann", "ann@example.org"));
    b->put(1, user("Bob", "bob@example.org"));
    runFor(300ms);
    EXPECT_EQ(names(*a), (std::vector<std::string>{"Ann"}));
    EXPECT_EQ(names(*b), (std::vector<std::string>{"Bob"}));
}

TEST(SharedUserTableStart, AStoreThatCannotBeUsedIsAnError)
{
    RedisServer redis;
    ASSERT_TRUE(redis.start());
    asio::io_context io;
    const struct {
        std::string url;
        std::string expected;
    } cases[] = {
        {"redis://127.0.0.1:" + std::to_string(RedisServer::freePort()), "cannot reach"},
        {redis.url() + "/100000", "refused"},  // no such database
    };
    for (const auto& c : cases) {
        std::string error;
        SharedUserTableOptions options;
        options.address = *parseStoreUrl(c.url, error);
        EXPECT_EQ(SharedUserTable::open(io, std::move(options), error), nullptr) << c.url;
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        EXPECT_NE(error.find(c.url.substr(8)), std::string::npos) << error;  // names where it looked
    }
}

// The list reply is the same bytes whichever table holds the users, and the
// shared table keeps one buffer until something changes, here or elsewhere.
TEST_F(SharedUserTableTest, TheListReplyIsTheInProcessTablesAndKeptUntilAChange)
{
    ASSERT_TRUE(openTwo());
    LocalUserTable local;
    auto both = [&](ConnectionId connection, const SharedUser& u) {
        local.put(connection, u);
        a->put(connection, u);
    };
    // More listed users than the list carries, and some who are not listed.
    for (ConnectionId connection = 1; connection <= 210; ++connection)
        both(connection,
             user("U" + std::to_string(connection), std::to_string(connection) + "@x", connection % 7 != 0));
    SharedUser inCall = user("U3", "3@x");
    inCall.inCall = true;
    both(3, inCall);
    local.remove(5);
    a->remove(5);
    EXPECT_EQ(*a->listReply(), *local.listReply());
    EXPECT_EQ(local.listReply()->rfind("LS1;0209;0179;U1;Here;10.0.0.9;;0;YES;NO;1;2002;U2;", 0), 0u);

    const auto kept = a->listReply();
    EXPECT_EQ(a->listReply().get(), kept.get());
    b->put(1, user("Bob", "bob@example.org"));
    ASSERT_TRUE(runUntil([&] { return a->size() == 210; }));
    const auto after = a->listReply();
    EXPECT_NE(after.get(), kept.get());
    EXPECT_EQ(after->rfind("LS1;0210;0180;", 0), 0u);
}

TEST(SharedUserTableStart, TheServersChoiceOpensTheRightTable)
{
    RedisServer redis;
    ASSERT_TRUE(redis.start());
    asio::io_context io;
    std::string error;
    const std::optional<StoreAddress> reachable = parseStoreUrl(redis.url(), error);
    const std::optional<StoreAddress> unreachable =
        parseStoreUrl("redis://127.0.0.1:" + std::to_string(RedisServer::freePort()), error);
    ASSERT_TRUE(reachable && unreachable);

    auto local = openUserTable(io, {}, {}, error);
    auto shared = openUserTable(io, {reachable, 2s}, {}, error);
    ASSERT_TRUE(local && shared);
    EXPECT_EQ(dynamic_cast<SharedUserTable*>(local.get()), nullptr);
    ASSERT_NE(dynamic_cast<SharedUserTable*>(shared.get()), nullptr);
    for (UserTable* table : {local.get(), shared.get()}) {
        table->put(1, user("Ann", "ann@example.org"));
        EXPECT_EQ(table->size(), 1u);
        bool withdrawn = false;
        table->withdraw([&] { withdrawn = true; });
        for (int i = 0; i < 100 && !withdrawn; ++i)
            io.run_one_for(10ms);
        EXPECT_TRUE(withdrawn);
    }
    EXPECT_EQ(openUserTable(io, {unreachable, 2s}, {}, error), nullptr);
    EXPECT_NE(error.find("cannot reach"), std::string::npos) << error;
}

}  // namespace
}  // namespace zorbi::directory
