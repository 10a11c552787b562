// The user table against a plain model of it: after every change of a long
// random run, the list reply, the counts and the e-mail look-ups are what a
// walk over all users in login order gives. The list's first users are kept
// up to date incrementally, so this is where a slip would show.
#include "DirectoryConfig.h"
#include "MessageFields.h"
#include "store/EntryCodec.h"
#include "store/LocalUserTable.h"

#include <QRandomGenerator>
#include <QTest>
#include <map>

using namespace zorbi::directory;

namespace {

// What the table must answer, found the slow way.
struct Model {
    std::map<std::uint64_t, SharedUser> users;  // by login order
    std::map<ConnectionId, std::uint64_t> logins;
    std::uint64_t nextLogin = 1;

    // A new connection gets the next login number, a known one keeps its own. Connections 5, 9, 5
    // thus give numbers 1 and 2, with the user under 1 replaced and still first.
    void put(ConnectionId connection, const SharedUser& user)
    {
        const auto [login, added] = logins.try_emplace(connection, nextLogin);
        if (added)
            ++nextLogin;
        users[login->second] = user;
    }

    // The connection must be logged in, as at() throws otherwise. Its login number is not given
    // out again, so a later login goes to the end.
    void remove(ConnectionId connection)
    {
        users.erase(logins.at(connection));
        logins.erase(connection);
    }

    std::string listReply() const
    {
        std::size_t listed = 0;
        std::string records;
        for (const auto& [order, user] : users) {
            if (!user.listed)
                continue;
            // Counting goes on past the limit because the header gives the number of all listed
            // users; only the records are cut off.
            if (++listed > kMaxListedRecords)
                continue;
            // An empty field still gets its semicolon, so each record has nine fields.
            for (const std::string& field :
                 {user.name, user.location, user.address, user.comment, std::string(user.inCall ? "1" : "0"),
                  std::string(user.video ? "YES" : "NO"), std::string(user.audio ? "YES" : "NO"), std::string("1"),
                  std::to_string(user.port)})
                records += field + ';';
        }
        return "LS1;" + fourDigitCount(users.size()) + ';' + fourDigitCount(listed) + ';' + records + "<ET>";
    }

    // Walks in login order, so the oldest holder wins, listed or not. An empty address matches
    // nobody, even though some users have none.
    const SharedUser* findByEmail(const std::string& email) const
    {
        for (const auto& [order, user] : users)
            if (!email.empty() && foldedEmail(user.email) == foldedEmail(email))
                return &user;
        return nullptr;
    }
};

}  // namespace

class UserTableTest : public QObject {
    Q_OBJECT

private slots:
    void matchesAPlainModel_data()
    {
        QTest::addColumn<int>("users");    // how many connections the run draws from
        QTest::addColumn<int>("listing");  // one in this many logins is unlisted
        QTest::newRow("fewer than a list") << 60 << 3;
        QTest::newRow("around a full list") << 260 << 5;
        QTest::newRow("many, mostly listed") << 900 << 20;
        QTest::newRow("many, mostly unlisted") << 900 << 1;
    }

    void matchesAPlainModel()
    {
        QFETCH(int, users);
        QFETCH(int, listing);
        // The seed comes from the row, 60 * 31 + 3 = 1863 for the first, so a failing run can be
        // repeated exactly.
        QRandomGenerator random(static_cast<quint32>(users * 31 + listing));
        LocalUserTable table;
        Model model;
        ConnectionId lastConnection = 0;
        std::vector<ConnectionId> keys;
        // Few addresses for many users give each one several holders. Two of them differ only in
        // case and must be found as one, and the empty one must never be found.
        const std::vector<std::string> emails{"a@x", "B@x", "b@X", "c@x", ""};
        for (int step = 0; step < 6000; ++step) {
            // Of ten values, 0 to 4 log in, 5 to 7 remove, 8 flips the listing and 9 the call
            // status. While nobody is logged in, each value means a login.
            const int action = random.bounded(10);
            if (action < 5 || keys.empty()) {
                // A login: new, or again on a connection logged in already.
                ConnectionId key = ++lastConnection;
                // Value 0 logs in again on a connection in use, which must keep its place. The
                // others add a connection until the row's number is reached; after that the step
                // is skipped.
                if (action == 0 && !keys.empty())
                    key = keys[random.bounded(static_cast<int>(keys.size()))];
                else if (static_cast<int>(keys.size()) < users)
                    keys.push_back(key);
                else
                    continue;
                SharedUser entry;
                // The name is unique to the connection, so comparing names below is enough to tell
                // which user a look-up found.
                entry.name = "U" + std::to_string(key);
                entry.email = emails[random.bounded(static_cast<int>(emails.size()))];
                entry.address = "10.0.0." + std::to_string(random.bounded(256));
                entry.port = static_cast<std::uint16_t>(2000 + random.bounded(12));
                // bounded(1) can only give 0 and would list nobody, so a divisor of 1 is treated
                // apart and lists about one login in ten. A divisor of 20 lists about 19 in 20.
                entry.listed = listing == 1 ? random.bounded(10) == 0 : random.bounded(listing) != 0;
                entry.inCall = random.bounded(4) == 0;
                table.put(key, entry);
                model.put(key, entry);
            } else if (action < 8) {
                const int at = random.bounded(static_cast<int>(keys.size()));
                QVERIFY(table.find(keys[at]));
                table.remove(keys[at]);
                model.remove(keys[at]);
                QVERIFY(!table.find(keys[at]));
                keys.erase(keys.begin() + at);
                // A connection that never logged in changes nothing.
                const std::uint64_t changes = table.changeCount();
                // Connection numbers only grow, so the one after the last has never been used.
                table.remove(lastConnection + 1);
                QCOMPARE(table.changeCount(), changes);
            } else {
                // A change of listing or call status on the same connection.
                const ConnectionId key = keys[random.bounded(static_cast<int>(keys.size()))];
                // Starts from a copy of the user's present state, so that exactly one flag differs
                // from what the table holds.
                SharedUser entry = model.users.at(model.logins.at(key));
                if (action == 8)
                    entry.listed = !entry.listed;
                else
                    entry.inCall = !entry.inCall;
                table.put(key, entry);
                model.put(key, entry);
            }
            // Compares after each change and not just at the end, so a failure points at the step
            // that caused it.
            QCOMPARE(table.size(), model.users.size());
            QCOMPARE(*table.listReply(), model.listReply());
            for (const std::string& email : emails) {
                const SharedUser* expected = model.findByEmail(email);
                const SharedUser* found = table.findByEmail(email);
                // Both must agree on whether there is a match before the names can be compared.
                QCOMPARE(found == nullptr, expected == nullptr);
                if (found)
                    QCOMPARE(found->name, expected->name);
            }
        }
    }

    void oneReplyServesUntilTheTableChanges()
    {
        LocalUserTable table;
        table.put(1, SharedUser{"Ann", "ann@x", "Paris", "", "10.0.0.2", "", 2000, true, false, true, false});
        const auto first = table.listReply();
        // Compares addresses and not text: without a change in between, the table must hand out
        // the very same reply.
        QCOMPARE(table.listReply().get(), first.get());
        // Bob is unlisted, the last flag but one. He raises the users on line from 0001 to 0002,
        // while the listed count and the records stay the same.
        table.put(2, SharedUser{"Bob", "bob@x", "Rome", "", "10.0.0.3", "", 2002, true, true, false, false});
        const auto second = table.listReply();
        QVERIFY(second.get() != first.get());
        // The first reply is still held here and must keep its text from before Bob's login.
        QCOMPARE(*first, std::string("LS1;0001;0001;Ann;Paris;10.0.0.2;;0;YES;NO;1;2000;<ET>"));
        QCOMPARE(*second, std::string("LS1;0002;0001;Ann;Paris;10.0.0.2;;0;YES;NO;1;2000;<ET>"));
    }
};

// Supplies a main() without a GUI. The class with Q_OBJECT is defined in a .cpp, so its moc output
// has to be included after it.
QTEST_GUILESS_MAIN(UserTableTest)
#include "user_table_test.moc"
