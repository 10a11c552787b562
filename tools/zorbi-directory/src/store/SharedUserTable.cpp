/*
 * Shares users among front-ends through Redis while answering from a mirror in memory. put() and
 * remove() change the mirror, then the store, and publish the change; onChange() takes in others'
 * changes over a second connection reserved for listening. open() first loads the table with a
 * blocking connection; later a Resync, tried when a connection comes up and each third of the TTL,
 * repairs what messages missed. Front-ends refresh their entries, and deadlines_ tells whose users
 * to drop when that stops. For its own users a front-end goes by ownKeys_ and the mirror, and
 * rewrites the store from them.
 */
#include "store/SharedUserTable.h"

#include "store/EntryCodec.h"

#include <hiredis/hiredis.h>
#include <algorithm>
#include <random>
#include <unordered_set>
#include <vector>

namespace zorbi::directory {

namespace {

// Keys read per SCAN step: big enough for few round trips, small enough that
// the store answers other front-ends in between.
constexpr std::string_view kScanBatch = "1000";
// Bounds the blocking connect, and then each wait for the store during the first load, not the
// load as a whole.
constexpr std::chrono::seconds kStartTimeout{3};

std::string randomFrontEnd()
{
    std::random_device source;
    std::uniform_int_distribution<std::uint64_t> number;
    static constexpr char digits[] = "0123456789abcdef";
    std::string id;
    // Runs until there are 16 digits, not until the value is zero, so the length is fixed. The
    // lowest four bits come first: 0x1f gives "f1" and then fourteen zeros.
    for (std::uint64_t value = number(source); id.size() < 16; value >>= 4)
        id += digits[value & 0xf];
    return id;
}

// The view points into the reply and must be copied if it is to outlive it.
std::string_view text(const redisReply* reply)
{
    return reply && reply->str ? std::string_view(reply->str, reply->len) : std::string_view();
}

bool isError(const redisReply* reply)
{
    // A null reply, which means the connection failed, counts as an error, so callers may read the
    // type once this has returned false.
    return !reply || reply->type == REDIS_REPLY_ERROR;
}

// The front-end part of an entry key: the key ends in ":FRONTEND:CONNECTION".
std::string_view frontEndOfKey(std::string_view key)
{
    // Searched from the end, so colons earlier in the key do no harm: in "x:y:a1:7" the last colon
    // precedes 7, the one before it precedes a1, and "a1" is returned. A key with fewer than two
    // colons gives an empty view.
    const auto last = key.rfind(':');
    if (last == std::string_view::npos || last == 0)
        return {};
    const auto before = key.rfind(':', last - 1);
    if (before == std::string_view::npos)
        return {};
    return key.substr(before + 1, last - before - 1);
}

using SyncContext = std::unique_ptr<redisContext, decltype(&redisFree)>;
using SyncReply = std::unique_ptr<redisReply, decltype(&freeReplyObject)>;

SyncReply syncCommand(redisContext* context, std::span<const std::string_view> arguments)
{
    std::vector<const char*> pointers;
    std::vector<std::size_t> sizes;
    for (std::string_view argument : arguments) {
        pointers.push_back(argument.data());
        sizes.push_back(argument.size());
    }
    return {static_cast<redisReply*>(
                redisCommandArgv(context, static_cast<int>(arguments.size()), pointers.data(), sizes.data())),
            freeReplyObject};
}

}  // namespace

// One full read of the store, from SCAN to the last reply.
struct SharedUserTable::Resync {
    std::unordered_map<std::string, UserEntry> found;                 // other front-ends' entries
    std::unordered_map<std::string, std::chrono::milliseconds> ttls;  // longest left per front-end
    std::unordered_set<std::string> touched;  // changed by messages meanwhile: the messages are newer
    // Replies still to come, two for each key asked about.
    std::size_t pending = 0;
    // Set once SCAN has returned cursor 0. The pending count can drop to zero between two batches,
    // so it cannot show the end by itself.
    bool scanned = false;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

    void takeEntry(const std::string& key, const redisReply* hash)
    {
        if (isError(hash) || hash->type != REDIS_REPLY_ARRAY)
            return;
        // A key that vanished after SCAN gives an empty array, and entryFromFields() turns that
        // down for its missing fields.
        std::vector<std::string_view> fields;
        for (std::size_t i = 0; i < hash->elements; ++i)
            fields.push_back(text(hash->element[i]));
        if (std::optional<UserEntry> entry = entryFromFields(fields))
            found.insert_or_assign(key, std::move(*entry));
    }

    // After takeEntry() for the same key: an entry that has just expired is dropped.
    void takeTtl(const std::string& key, const redisReply* ttl)
    {
        const auto entry = found.find(key);
        if (entry == found.end() || isError(ttl) || ttl->type != REDIS_REPLY_INTEGER)
            return;
        // PTTL gives -2 for a key that is gone, and 0 when less than a millisecond is left. With
        // -1, a key without expiry, the entry stays but adds nothing to its front-end's deadline.
        if (ttl->integer == -2 || ttl->integer == 0) {
            found.erase(entry);
        } else if (ttl->integer > 0) {
            // A new front-end starts at zero. The longest time left is the best sign of its latest
            // refresh: entries with 4000 and 9000 ms left give 9000.
            auto& longest = ttls[entry->second.frontEnd];
            longest = std::max(longest, std::chrono::milliseconds(ttl->integer));
        }
    }
};

std::unique_ptr<SharedUserTable> SharedUserTable::open(asio::io_context& io, SharedUserTableOptions options,
                                                       std::string& error)
{
    auto table = std::make_unique<SharedUserTable>(Passkey{}, io, std::move(options));
    // Nothing asynchronous has been started yet, so a failed load can simply let the table go.
    if (!table->loadNow(error))
        return nullptr;
    // Changes made between the load and the subscription are picked up by the resync that follows
    // once both connections are up.
    table->commands_.start();
    table->changes_.start();
    table->startTimers();
    return table;
}

SharedUserTable::SharedUserTable(Passkey, asio::io_context& io, SharedUserTableOptions options)
    : options_(std::move(options)),
      frontEnd_(options_.frontEnd.empty() ? randomFrontEnd() : options_.frontEnd),
      channel_(changeChannel(options_.address.database)),
      commands_(io, options_.address, {[this] { commandsUp(); }, [this](std::string_view why) { commandsDown(why); }}),
      changes_(io, options_.address, {[this] { changesUp(); }, [this](std::string_view) { changesDown(); }}),
      periodic_(io),
      expiry_(io)
{
    // Set here because the channel must be known before open() starts the connection.
    changes_.subscribeTo(channel_, [this](std::string_view message) { onChange(message); });
}

// Does not remove this front-end's entries from the store; withdraw() does that, and without it
// they stay until their TTL runs out.
SharedUserTable::~SharedUserTable() = default;

// Connects and reads the whole table before the server takes clients.
bool SharedUserTable::loadNow(std::string& error)
{
    const std::string url = options_.address.url();
    const timeval timeout{kStartTimeout.count(), 0};
    SyncContext context(redisConnectWithTimeout(options_.address.host.c_str(), options_.address.port, timeout),
                        redisFree);
    if (!context || context->err) {
        error = "cannot reach the store at " + url + ": " + (context ? context->errstr : "out of memory");
        return false;
    }
    // The timeout given above covers the connecting; this one applies to the commands that follow.
    redisSetTimeout(context.get(), timeout);
    const std::string database = std::to_string(options_.address.database);
    // Returns true and fills in the error for a refusal or a missing reply; with no reply, the
    // reason comes from the context.
    auto failed = [&](const SyncReply& reply) {
        if (!isError(reply.get()))
            return false;
        error = "the store at " + url + " refused: " + (reply ? std::string(text(reply.get())) : context->errstr);
        return true;
    };
    // Must precede SCAN, which sees just the keys of the selected database.
    if (failed(syncCommand(context.get(), std::initializer_list<std::string_view>{"SELECT", database})))
        return false;

    Resync resync;
    // Zero both starts a scan and, when the store sends it back, ends it. A batch may be empty
    // with more to come, so the loop tests the cursor and not the number of keys.
    std::string cursor = "0";
    do {
        const SyncReply scan = syncCommand(
            context.get(),
            std::initializer_list<std::string_view>{"SCAN", cursor, "MATCH", entryKeyPattern(), "COUNT", kScanBatch});
        if (failed(scan))
            return false;
        if (scan->type != REDIS_REPLY_ARRAY || scan->elements != 2 || scan->element[1]->type != REDIS_REPLY_ARRAY) {
            error = "the store at " + url + " answered SCAN with something else";
            return false;
        }
        cursor = std::string(text(scan->element[0]));
        const redisReply& keys = *scan->element[1];
        // Queues two commands per key without waiting; the first redisGetReply() below sends them
        // together, so a batch takes one exchange and not two per key. The replies come in the
        // same order, which the next loop relies on.
        for (std::size_t i = 0; i < keys.elements; ++i) {
            const std::string_view key = text(keys.element[i]);
            for (std::string_view command : {"HGETALL", "PTTL"}) {
                const std::string_view arguments[] = {command, key};
                const char* pointers[] = {arguments[0].data(), arguments[1].data()};
                const std::size_t sizes[] = {arguments[0].size(), arguments[1].size()};
                redisAppendCommandArgv(context.get(), 2, pointers, sizes);
            }
        }
        for (std::size_t i = 0; i < keys.elements; ++i) {
            const std::string key(text(keys.element[i]));
            void* hash = nullptr;
            void* ttl = nullptr;
            if (redisGetReply(context.get(), &hash) != REDIS_OK || redisGetReply(context.get(), &ttl) != REDIS_OK) {
                // If the second read failed, the first reply is not yet owned by a SyncReply and
                // has to be freed by hand.
                freeReplyObject(hash);
                error = "the store at " + url + " went away: " + context->errstr;
                return false;
            }
            const SyncReply ownedHash(static_cast<redisReply*>(hash), freeReplyObject);
            const SyncReply ownedTtl(static_cast<redisReply*>(ttl), freeReplyObject);
            resync.takeEntry(key, ownedHash.get());
            resync.takeTtl(key, ownedTtl.get());
        }
    } while (cursor != "0");
    // No messages have arrived yet, so nothing is marked as touched. Entries already under this
    // front-end's own name are passed over here and left to takeKeys() in a later resync.
    apply(resync);
    return true;
}

void SharedUserTable::startTimers()
{
    // With a TTL of 30 s a refresh goes out every 10 s, so a single missed one does not let the
    // entries expire.
    periodic_.expires_after(options_.ttl / 3);
    periodic_.async_wait([this](const asio::error_code& error) {
        if (!error)
            everyThirdOfTtl();
    });
    expireDeadFrontEnds();
}

void SharedUserTable::everyThirdOfTtl()
{
    // Comes first so that, when the store is found silent, the connection is already given up and
    // the two steps after it queue nothing on it.
    checkStoreAnswers();
    refreshInStore();
    maybeResync();
    periodic_.expires_after(options_.ttl / 3);
    periodic_.async_wait([this](const asio::error_code& error) {
        if (!error)
            everyThirdOfTtl();
    });
}

// Checked often, so that users of a front-end that died leave within the TTL
// of its last refresh, not a full period later.
void SharedUserTable::expireDeadFrontEnds()
{
    // While the connections are down no front-end's refreshes arrive, so silence proves nothing;
    // expiry waits for the next completed read.
    if (synced_) {
        const Clock::time_point now = Clock::now();
        // Names, and the keys below, are gathered first, because erasing during the walk would
        // disturb the container being walked.
        std::vector<std::string> dead;
        for (const auto& [frontEnd, deadline] : deadlines_)
            if (deadline <= now)
                dead.push_back(frontEnd);
        for (const std::string& frontEnd : dead) {
            deadlines_.erase(frontEnd);
            std::vector<std::string> keys;
            users_.forEach([&](const std::string& key, const UserEntry& entry) {
                if (entry.frontEnd == frontEnd)
                    keys.push_back(key);
            });
            for (const std::string& key : keys)
                removeRemote(key);
        }
    }
    // A twentieth of the TTL within 50 to 1000 ms: a TTL of 6 s gives 300 ms, 30 s would give 1500
    // and is held to 1000, and 500 ms would give 25 and is raised to 50.
    expiry_.expires_after(std::clamp<std::chrono::milliseconds>(options_.ttl / 20, std::chrono::milliseconds(50),
                                                                std::chrono::milliseconds(1000)));
    expiry_.async_wait([this](const asio::error_code& error) {
        if (!error)
            expireDeadFrontEnds();
    });
}

void SharedUserTable::put(ConnectionId connection, const SharedUser& user)
{
    UserEntry entry{user, frontEnd_, connection, 0};
    // Depends on the e-mail, so the same connection can get a different key later; ownKeys_
    // remembers the one in use.
    std::string key = entryKey(entry);
    const auto own = ownKeys_.find(connection);
    if (own == ownKeys_.end()) {
        entry.loginMicros = nextLoginMicros();
        ownKeys_.emplace(connection, key);
    } else {
        // Keeps the first login time, so an update does not move the user in the list. An own key
        // must be in the mirror, as the result is used without a check.
        entry.loginMicros = users_.find(own->second)->loginMicros;
        if (own->second != key) {
            // A new e-mail moves the entry to a new key.
            users_.erase(own->second);
            // Other front-ends see a removal and then an addition; both go out on one connection,
            // so they arrive in that order.
            removeFromStore(own->second);
            own->second = key;
        }
    }
    // An unchanged user causes no traffic. While the store is away the write is refused, and
    // commandsUp() makes up for it from the mirror.
    if (users_.put(key, entry) != UserMirror::Change::none)
        writeToStore(key, entry);
}

void SharedUserTable::remove(ConnectionId connection)
{
    const auto own = ownKeys_.find(connection);
    if (own == ownKeys_.end())
        return;
    users_.erase(own->second);
    removeFromStore(own->second);
    // Last, since the key used in the two steps above lives in this element.
    ownKeys_.erase(own);
}

const SharedUser* SharedUserTable::find(ConnectionId connection) const
{
    const auto own = ownKeys_.find(connection);
    if (own == ownKeys_.end())
        return nullptr;
    const UserEntry* entry = users_.find(own->second);
    return entry ? &entry->user : nullptr;
}

void SharedUserTable::withdraw(std::function<void()> done)
{
    // Walks ownKeys_ and leaves other front-ends' users in the mirror. If the store is not
    // connected the removals are refused, and done runs before this method returns.
    for (const auto& [connection, key] : ownKeys_) {
        users_.erase(key);
        removeFromStore(key);
    }
    // Without this, a reconnect or the next refresh would write the withdrawn users back.
    ownKeys_.clear();
    // Replies come in order: the answer to PING follows those of the removals.
    if (!commands_.command({"PING"}, [done](const redisReply*) { done(); }))
        done();
}

void SharedUserTable::writeToStore(const std::string& key, const UserEntry& entry)
{
    // The argument list below holds views into these values, so they must live until the command
    // has been queued.
    const std::vector<Field> fields = entryFields(entry);
    std::vector<std::string_view> hset = {"HSET", key};
    for (const auto& [name, value] : fields) {
        hset.push_back(name);
        hset.push_back(value);
    }
    const std::string ttl = std::to_string(options_.ttl.count());
    // Carries the TTL, so receivers can set this front-end's deadline without asking the store.
    const std::string message = encodeChange({ChangeMessage::Kind::set, key, entry, frontEnd_, options_.ttl});
    // HSET comes first because PEXPIRE does nothing to a key that does not exist, and PUBLISH last
    // so that whoever hears of the entry can already read it. The results are ignored: when the
    // connection is down, commandsUp() writes the entry again.
    commands_.command(hset);
    commands_.command({"PEXPIRE", key, ttl});
    commands_.command({"PUBLISH", channel_, message});
}

void SharedUserTable::removeFromStore(const std::string& key)
{
    // Deleted before it is announced, so a front-end that reads the store after the message no
    // longer finds the entry.
    commands_.command({"DEL", key});
    commands_.command({"PUBLISH", channel_,
                       encodeChange({ChangeMessage::Kind::removed, key, std::nullopt, frontEnd_, options_.ttl})});
}

// Extends each own entry's life; one that the store no longer holds (it was
// restarted or emptied) is written again.
void SharedUserTable::refreshInStore()
{
    const std::string ttl = std::to_string(options_.ttl.count());
    for (const auto& [connection, key] : ownKeys_) {
        // The key is copied into the handler, because the user may leave or change e-mail before
        // the reply comes.
        commands_.command({"PEXPIRE", key, ttl}, [this, key = key](const redisReply* reply) {
            // PEXPIRE answers 0 when the key does not exist, the one case that needs a rewrite; 1
            // means that the life was extended.
            if (!reply || reply->type != REDIS_REPLY_INTEGER || reply->integer != 0)
                return;
            // Looked up again at reply time, so a user who has since gone is not written back.
            if (const UserEntry* entry = users_.find(key); entry && entry->frontEnd == frontEnd_)
                writeToStore(key, *entry);
        });
    }
    // One message renews this front-end's deadline at the others, however many users it has.
    commands_.command(
        {"PUBLISH", channel_, encodeChange({ChangeMessage::Kind::alive, {}, std::nullopt, frontEnd_, options_.ttl})});
}

// A store cut off without the connection closing (a network gone, a
// stopped process) would otherwise look up forever.
void SharedUserTable::checkStoreAnswers()
{
    // Still true when the PING of the previous round got no reply. With a TTL of 30000 ms the
    // reason says 10000 ms. Clearing it lets the next round start afresh.
    if (std::exchange(awaitingPing_, false)) {
        commands_.abandon("no answer within " + std::to_string(options_.ttl.count() / 3) + " ms");
        return;
    }
    // When the connection is down command() returns false, so nothing is awaited and the next
    // round does not abandon it.
    awaitingPing_ = commands_.command({"PING"}, [this](const redisReply*) { awaitingPing_ = false; });
}

void SharedUserTable::commandsUp()
{
    // Stays quiet on the first connection after the start, as no loss was logged before it.
    if (std::exchange(lossLogged_, false))
        log("store " + options_.address.url() + " is back: writing " + std::to_string(ownKeys_.size()) + " users back");
    // Users who logged in while the store was away, or before it first came up.
    for (const auto& [connection, key] : ownKeys_)
        if (const UserEntry* entry = users_.find(key))
            writeToStore(key, *entry);
    refreshInStore();
    // Does nothing if the listening connection is not up yet; changesUp() then starts the read.
    maybeResync();
}

void SharedUserTable::commandsDown(std::string_view why)
{
    // The mirror is kept, so look-ups go on with what was last known. The deadlines go because
    // they would run out during the outage; the next read sets them anew from the time left in the
    // store.
    synced_ = false;
    resync_.reset();
    deadlines_.clear();
    // Logged once per outage: the flag stays set until commandsUp() clears it.
    if (!std::exchange(lossLogged_, true))
        log("store " + options_.address.url() + " lost (" + std::string(why) + "): answering from the "
            + std::to_string(users_.size()) + " users last known");
}

void SharedUserTable::changesUp()
{
    maybeResync();
}

void SharedUserTable::changesDown()
{
    // Messages published while the subscription is away are lost, so a read in progress could miss
    // changes and a full new one is needed.
    synced_ = false;
    resync_.reset();
    deadlines_.clear();
}

void SharedUserTable::onChange(std::string_view payload)
{
    std::optional<ChangeMessage> message = decodeChange(payload);
    // The channel also delivers this front-end's own messages, whose changes the mirror already
    // holds.
    if (!message || message->frontEnd == frontEnd_)
        return;
    // Suppose HGETALL returned a user and then the removal message arrives: without this mark
    // apply() would bring the user back. Messages of the alive kind have no key to mark.
    if (resync_ && !message->key.empty())
        resync_->touched.insert(message->key);
    switch (message->kind) {
    case ChangeMessage::Kind::set: {
        // Done even if the entry turns out unchanged, since the message itself shows that its
        // sender is running.
        keepAlive(message->frontEnd, message->ttl);
        const UserMirror::Change change = users_.put(message->key, *message->entry);
        if (change != UserMirror::Change::none)
            report(change == UserMirror::Change::added ? RemoteChange::Kind::added : RemoteChange::Kind::changed,
                   *users_.find(message->key));
        break;
    }
    case ChangeMessage::Kind::removed:
        removeRemote(message->key);
        break;
    case ChangeMessage::Kind::alive:
        keepAlive(message->frontEnd, message->ttl);
        break;
    }
}

void SharedUserTable::maybeResync()
{
    // A read whose replies stopped coming is given up after a TTL.
    if (resync_ && Clock::now() - resync_->started > options_.ttl)
        resync_.reset();
    // Reading needs one connection and catching changes meanwhile needs the other. Beginning after
    // the subscription is confirmed leaves no gap between the two. A read already under way is
    // left to finish.
    if (resync_ || !commands_.up() || !changes_.up())
        return;
    // Shared with the reply handlers, so late replies of a dropped read still have an object to
    // write to; comparing it with resync_ tells them that it no longer counts.
    resync_ = std::make_shared<Resync>();
    scanFrom(resync_, "0");
}

void SharedUserTable::scanFrom(const std::shared_ptr<Resync>& resync, std::string cursor)
{
    commands_.command({"SCAN", cursor, "MATCH", entryKeyPattern(), "COUNT", kScanBatch},
                      [this, resync](const redisReply* reply) {
                          // Ends the chain of SCAN steps of a read that was dropped or replaced.
                          if (resync != resync_)
                              return;
                          if (isError(reply) || reply->type != REDIS_REPLY_ARRAY || reply->elements != 2
                              || reply->element[1]->type != REDIS_REPLY_ARRAY) {
                              resync_.reset();  // tried again at the next period
                              return;
                          }
                          const std::string next(text(reply->element[0]));
                          // Before scanned is set, so that pending already counts the last batch.
                          // Otherwise the read could be finished with those entries missing.
                          takeKeys(resync, *reply->element[1]);
                          if (next == "0") {
                              resync->scanned = true;
                              // Needed when the last batch asked for nothing, or the earlier
                              // replies are all in: no later reply would then finish the read.
                              finishIfDone(resync);
                          } else {
                              scanFrom(resync, next);
                          }
                      });
}

void SharedUserTable::takeKeys(const std::shared_ptr<Resync>& resync, const redisReply& keys)
{
    for (std::size_t i = 0; i < keys.elements; ++i) {
        std::string key(text(keys.element[i]));
        if (frontEndOfKey(key) == frontEnd_) {
            // Left behind by a user who went while the store was away.
            if (!users_.find(key))
                commands_.command({"DEL", key});
            // Own entries do not enter the read, as the mirror is the authority for them.
            continue;
        }
        resync->pending += 2;
        // A reply lost with the connection would make its entry look gone:
        // the whole read is dropped and done again once the store is back.
        commands_.command({"HGETALL", key}, [this, resync, key](const redisReply* reply) {
            --resync->pending;
            if (!reply && resync == resync_)
                resync_.reset();
            resync->takeEntry(key, reply);
        });
        // Sent second, so its reply arrives after the entry is stored, as takeTtl() needs, and its
        // handler is the one to test for the end. For a single key, pending goes from 2 to 1 to 0.
        commands_.command({"PTTL", key}, [this, resync, key](const redisReply* reply) {
            --resync->pending;
            if (!reply && resync == resync_)
                resync_.reset();
            resync->takeTtl(key, reply);
            finishIfDone(resync);
        });
    }
}

void SharedUserTable::finishIfDone(const std::shared_ptr<Resync>& resync)
{
    // Three reasons to wait or stop: the read was dropped or replaced, SCAN has more batches, or
    // replies are outstanding.
    if (resync != resync_ || !resync->scanned || resync->pending != 0)
        return;
    // The handler's own pointer keeps the object alive for apply().
    resync_.reset();
    apply(*resync);
    // Set after apply() has renewed the deadlines, because from here on expireDeadFrontEnds() acts
    // on them.
    synced_ = true;
}

// The store's view replaces what the mirror holds of other front-ends,
// except where a message meanwhile brought something newer.
void SharedUserTable::apply(const Resync& resync)
{
    // Gathered first, since removeRemote() changes the mirror that is being walked.
    std::vector<std::string> gone;
    users_.forEach([&](const std::string& key, const UserEntry& entry) {
        if (entry.frontEnd != frontEnd_ && !resync.found.contains(key) && !resync.touched.contains(key))
            gone.push_back(key);
    });
    for (const std::string& key : gone)
        removeRemote(key);
    for (const auto& [key, entry] : resync.found) {
        // A stored copy of an own user may be older than the mirror, so it is not taken.
        if (entry.frontEnd == frontEnd_ || resync.touched.contains(key))
            continue;
        const UserMirror::Change change = users_.put(key, entry);
        // Differences alone are reported, so a periodic read that finds nothing new stays silent.
        if (change != UserMirror::Change::none)
            report(change == UserMirror::Change::added ? RemoteChange::Kind::added : RemoteChange::Kind::changed,
                   *users_.find(key));
    }
    for (const auto& [frontEnd, ttl] : resync.ttls)
        keepAlive(frontEnd, ttl);
}

void SharedUserTable::keepAlive(const std::string& frontEnd, std::chrono::milliseconds ttl)
{
    // The deadline only moves later: if it is 30 s away and a read finds 20 s left in the store,
    // the 30 s stand.
    const Clock::time_point deadline = Clock::now() + ttl;
    auto [found, added] = deadlines_.try_emplace(frontEnd, deadline);
    if (!added)
        found->second = std::max(found->second, deadline);
}

void SharedUserTable::removeRemote(const std::string& key)
{
    const UserEntry* entry = users_.find(key);
    // A key already gone is not reported a second time, and no message can remove one of this
    // front-end's own users.
    if (!entry || entry->frontEnd == frontEnd_)
        return;
    // The erased entry is moved out for the report, since the pointer above no longer holds once
    // it has left the mirror.
    std::optional<UserEntry> removed = users_.erase(key);
    report(RemoteChange::Kind::removed, *removed);
}

void SharedUserTable::report(RemoteChange::Kind kind, const UserEntry& entry) const
{
    if (options_.remoteChanged)
        options_.remoteChanged(RemoteChange{kind, entry});
}

// Microseconds of the wall clock, so that front-ends order their users
// alike; within this front-end never twice the same.
std::int64_t SharedUserTable::nextLoginMicros()
{
    const auto now =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // Two logins at clock value 1000 get 1000 and 1001; if the clock is then set back to 400, the
    // next gets 1002. The order within this front-end therefore survives clock changes.
    lastLoginMicros_ = std::max<std::int64_t>(now, lastLoginMicros_ + 1);
    return lastLoginMicros_;
}

void SharedUserTable::log(const std::string& line) const
{
    if (options_.log)
        options_.log(line);
}

}  // namespace zorbi::directory
