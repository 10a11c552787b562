// The in-process table and the shared table's mirror: list order and length,
// listed count, e-mail look-up, and the store's encodings of an entry.
#include "store/EntryCodec.h"
#include "store/LocalUserTable.h"
#include "store/UserMirror.h"

#include <gtest/gtest.h>

namespace zorbi::directory {
namespace {

// Port and address are fixed, so two calls with the same arguments give equal users. The tests
// that put an entry twice to see no change depend on that.
SharedUser user(std::string name, std::string email, bool listed = true)
{
    SharedUser u;
    u.name = std::move(name);
    u.email = std::move(email);
    u.listed = listed;
    u.port = 2000;
    u.address = "10.0.0.1";
    return u;
}

// Keeps the order of the pointers, so a comparison of the result checks the order of the list as
// well as who is on it.
std::vector<std::string> names(const std::vector<const SharedUser*>& users)
{
    std::vector<std::string> out;
    for (const SharedUser* u : users)
        out.push_back(u->name);
    return out;
}

TEST(LocalUserTable, ListsListedUsersOldestFirstUpToTheLimit)
{
    LocalUserTable table;
    table.put(1, user("a", "a@x"));
    // An unlisted user is on line all the same: it counts in size(), which gives 4, but not in
    // listedCount(), which gives 3.
    table.put(2, user("hidden", "h@x", false));
    table.put(3, user("b", "b@x"));
    table.put(4, user("c", "c@x"));
    EXPECT_EQ(table.size(), 4u);
    EXPECT_EQ(table.listedCount(), 3u);
    EXPECT_EQ(names(table.firstListed(200)), (std::vector<std::string>{"a", "b", "c"}));
    // The limit counts listed users only. The hidden one logged in between a and b but takes up no
    // place, so a limit of 2 still reaches b.
    EXPECT_EQ(names(table.firstListed(2)), (std::vector<std::string>{"a", "b"}));

    table.remove(3);
    table.remove(99);  // never logged in
    // Only the first of the two removals takes a user away: 4 - 1 = 3, one of them hidden, which
    // leaves a and c on the list.
    EXPECT_EQ(table.size(), 3u);
    EXPECT_EQ(names(table.firstListed(200)), (std::vector<std::string>{"a", "c"}));
}

TEST(LocalUserTable, LoginAgainKeepsThePlaceAndReplacesTheUser)
{
    LocalUserTable table;
    table.put(1, user("a", "a@x"));
    table.put(2, user("b", "b@x"));
    // The connection is the identity of a user. A second put on connection 1 replaces name and
    // address but keeps its login place, so a2 still comes before b and the size stays 2.
    table.put(1, user("a2", "new@x"));
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(names(table.firstListed(200)), (std::vector<std::string>{"a2", "b"}));
    // The look-up has to follow the replacement: the old address must stop matching as soon as the
    // new one does.
    EXPECT_EQ(table.findByEmail("a@x"), nullptr);
    ASSERT_NE(table.findByEmail("new@x"), nullptr);

    // Hiding from the list and showing again, still in the first place.
    table.put(1, user("a2", "new@x", false));
    EXPECT_EQ(table.listedCount(), 1u);
    table.put(1, user("a2", "new@x", true));
    EXPECT_EQ(names(table.firstListed(200)), (std::vector<std::string>{"a2", "b"}));
}

TEST(LocalUserTable, LookUpFindsTheFirstOnLineWithTheAddressInAnyCase)
{
    LocalUserTable table;
    // The older holder of the address is unlisted, which shows that the look-up, unlike the list,
    // pays no regard to the listed flag.
    table.put(1, user("first", "Ann@Example.org", false));
    table.put(2, user("second", "ann@example.ORG"));
    const struct {
        const char* email;
        const char* found;  // null: none
    } cases[] = {{"ann@example.org", "first"}, {"ANN@EXAMPLE.ORG", "first"}, {"ann@example", nullptr}, {"", nullptr}};
    // Case is ignored but the whole address must match, so the shortened "ann@example" finds
    // nobody, and neither does an empty address.
    for (const auto& c : cases) {
        const SharedUser* match = table.findByEmail(c.email);
        if (!c.found)
            EXPECT_EQ(match, nullptr) << c.email;
        else
            EXPECT_TRUE(match && match->name == c.found) << c.email;
    }
    // Both connections hold the same address. When the older one goes, the look-up must pass on to
    // the next in login order, so it cannot keep just one user per address.
    table.remove(1);
    ASSERT_NE(table.findByEmail("ann@example.org"), nullptr);
    EXPECT_EQ(table.findByEmail("ann@example.org")->name, "second");
    table.remove(2);
    EXPECT_EQ(table.findByEmail("ann@example.org"), nullptr);
}

TEST(LocalUserTable, CountsEveryChangeButNotARepeat)
{
    LocalUserTable table;
    // The tests compare counts with each other and assume no starting value or step size.
    const std::uint64_t start = table.changeCount();
    table.put(1, user("a", "a@x"));
    const std::uint64_t afterLogin = table.changeCount();
    EXPECT_GT(afterLogin, start);
    // An equal entry on the same connection must leave the count as it was.
    table.put(1, user("a", "a@x"));
    EXPECT_EQ(table.changeCount(), afterLogin);
    SharedUser inCall = user("a", "a@x");
    // One differing flag is enough to make the entry a change, although name and address are the
    // same.
    inCall.inCall = true;
    table.put(1, inCall);
    EXPECT_GT(table.changeCount(), afterLogin);
}

TEST(UserMirror, OrdersFrontEndsByLoginTimeThenKey)
{
    UserMirror mirror;
    // After the user come front end, connection and login time. The entries go in out of order, so
    // the expected list can only come from sorting: 100, 200, 200, 300.
    mirror.put("k2", {user("late", "l@x"), "fe-b", 1, 300});
    mirror.put("k1", {user("early", "e@x"), "fe-a", 7, 100});
    mirror.put("k4", {user("tie-second", "t@x"), "fe-b", 2, 200});
    // Has the same login time as k4 and is put after it. The key breaks the tie, so k3 comes first
    // whatever the order of arrival.
    mirror.put("k3", {user("tie-first", "t@x"), "fe-a", 8, 200});
    EXPECT_EQ(names(mirror.firstListed(200)), (std::vector<std::string>{"early", "tie-first", "tie-second", "late"}));
    ASSERT_NE(mirror.oldestWithEmail("T@X"), nullptr);
    EXPECT_EQ(mirror.oldestWithEmail("T@X")->user.name, "tie-first");
    // Repeats the entry already held under k1, so the mirror must report that nothing changed.
    EXPECT_EQ(mirror.put("k1", {user("early", "e@x"), "fe-a", 7, 100}), UserMirror::Change::none);
    ASSERT_TRUE(mirror.erase("k3"));
    EXPECT_FALSE(mirror.erase("k3"));
    // With k3 gone, k4 is the oldest entry left with this address.
    EXPECT_EQ(mirror.oldestWithEmail("t@x")->user.name, "tie-second");
}

// Fills an entry with values that a careless encoding would break: separators, quotes, text that
// looks like a length prefix, a NUL and the highest port number.
UserEntry sampleEntry()
{
    UserEntry entry{user("Ann; \"B\"", "Ann@Example.org"), "0123abcd", 42, 1'700'000'000'000'000};
    entry.user.location = "Paris, 12:30";
    // The literal is 22 characters long. The NUL is added as a string of its own, because building
    // a string from a plain character pointer stops at the first NUL.
    entry.user.comment = std::string("colon:comma,digits 12:", 22) + std::string(1, '\0') + "end";
    entry.user.version = "2.10";
    entry.user.video = true;
    entry.user.inCall = true;
    entry.user.port = 65535;
    return entry;
}

TEST(EntryCodec, EntriesAndMessagesComeBackAsTheyWent)
{
    const UserEntry entry = sampleEntry();
    // The key holds the address in lower case, then the front end and the connection, while the
    // entry itself keeps the address as typed.
    EXPECT_EQ(entryKey(entry), "zorbi:directory:user:ann@example.org:0123abcd:42");

    std::vector<std::string_view> fields;
    const std::vector<Field> named = entryFields(entry);
    // Bound by reference because the views point into the strings of `named`. Copies would die
    // with each turn of the loop and leave the views dangling.
    for (const auto& [name, value] : named) {
        fields.push_back(name);
        fields.push_back(value);
    }
    EXPECT_EQ(entryFromFields(fields), entry);

    // One message of each kind: a set carries key and entry, a removal the key alone, and an alive
    // message neither.
    const ChangeMessage messages[] = {
        {ChangeMessage::Kind::set, entryKey(entry), entry, "0123abcd", std::chrono::milliseconds(2000)},
        {ChangeMessage::Kind::removed, entryKey(entry), std::nullopt, "0123abcd", std::chrono::milliseconds(2000)},
        {ChangeMessage::Kind::alive, {}, std::nullopt, "0123abcd", std::chrono::milliseconds(60000)},
    };
    for (const ChangeMessage& message : messages) {
        const std::optional<ChangeMessage> back = decodeChange(encodeChange(message));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->kind, message.kind);
        EXPECT_EQ(back->key, message.key);
        EXPECT_EQ(back->entry, message.entry);
        EXPECT_EQ(back->frontEnd, message.frontEnd);
        EXPECT_EQ(back->ttl, message.ttl);
    }
}

TEST(EntryCodec, RefusesDamagedEntriesAndMessages)
{
    const UserEntry entry = sampleEntry();
    const std::vector<Field> named = entryFields(entry);
    // Each field missing in turn, and each number or flag malformed in turn.
    for (std::size_t skip = 0; skip < named.size(); ++skip) {
        std::vector<std::string_view> fields;
        for (std::size_t i = 0; i < named.size(); ++i)
            if (i != skip) {
                fields.push_back(named[i].first);
                fields.push_back(named[i].second);
            }
        EXPECT_FALSE(entryFromFields(fields)) << "without " << named[skip].first;
    }
    // The port is a well-formed number but too large, 70000 against a maximum of 65535. The other
    // fields get "x", which is neither a number nor a flag.
    for (const char* name : {"port", "video", "audio", "listed", "incall", "connection", "login"}) {
        std::vector<std::string_view> fields;
        for (const auto& [n, value] : named) {
            fields.push_back(n);
            // The string_view makes this a comparison of text. Comparing the bare pointer with the
            // literal would compare addresses.
            fields.push_back(n == name ? std::string_view(name == std::string_view("port") ? "70000" : "x") : value);
        }
        EXPECT_FALSE(entryFromFields(fields)) << "bad " << name;
    }

    const std::string good =
        encodeChange({ChangeMessage::Kind::alive, {}, std::nullopt, "fe", std::chrono::milliseconds(1)});
    // Shows that the undamaged message decodes, so that the refusals of its altered forms below
    // are due to the damage.
    ASSERT_TRUE(decodeChange(good));
    // Each name and value is written as its length, a colon, the text and a comma. Besides the
    // cases marked below there are an unknown kind, a length of 99 that runs past the end, and a
    // length that is no number.
    const std::string damaged[] = {
        "",
        good.substr(0, good.size() - 1),  // last comma missing
        good + "3:abc",                   // a name without its value
        "4:kind,4:nope,4:from,2:fe,3:ttl,1:1,3:key,0:,",
        "4:kind,5:alive,4:from,0:,3:ttl,1:1,3:key,0:,",      // no sender
        "4:kind,5:alive,4:from,2:fe,3:ttl,2:-1,3:key,0:,",   // negative TTL
        "4:kind,3:set,4:from,2:fe,3:ttl,1:1,3:key,1:k,",     // a set without its entry
        "4:kind,7:removed,4:from,2:fe,3:ttl,1:1,3:key,0:,",  // a removal without its key
        "99:kind,",
        "x:kind,",
    };
    for (const std::string& text : damaged)
        EXPECT_FALSE(decodeChange(text)) << text;
}

}  // namespace
}  // namespace zorbi::directory
