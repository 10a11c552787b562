// The user table against a plain model of it: after every change of a long
// random run, the list reply, the counts and the e-mail look-ups are what a
// walk over all users in login order gives. The list's first users are kept
// up to date incrementally, so this is where a slip would show.
#include "DirectoryConfig.h"
#include "MessageFields.h"
#include "UserTable.h"

#include <QRandomGenerator>
#include <QTest>
#include <map>

using namespace zorbi::directory;

namespace {

// What the table must answer, found the slow way.
struct Model {
    std::map<LoginKey, UserEntry> users;

    std::string listReply() const
    {
        std::size_t listed = 0;
        std::string records;
        for (const auto& [key, user] : users) {
            if (!user.listed)
                continue;
            if (++listed > kMaxListedRecords)
                continue;
            for (const std::string& field :
                 {user.name, user.location, user.address, user.comment, std::string(user.inCall ? "1" : "0"),
                  std::string(user.video ? "YES" : "NO"), std::string(user.audio ? "YES" : "NO"), std::string("1"),
                  std::to_string(user.port)})
                records += field + ';';
        }
        return "LS1;" + fourDigitCount(users.size()) + ';' + fourDigitCount(listed) + ';' + records + "<ET>";
    }

    const UserEntry* findByEmail(const std::string& email) const
    {
        for (const auto& [key, user] : users)
            if (!email.empty() && emailKey(user.email) == emailKey(email))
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
        QTest::addColumn<int>("users");    // how many keys the run draws from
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
        QRandomGenerator random(static_cast<quint32>(users * 31 + listing));
        UserTable table;
        Model model;
        std::uint64_t order = 0;
        std::vector<LoginKey> keys;
        const std::vector<std::string> emails{"a@x", "B@x", "b@X", "c@x", ""};
        for (int step = 0; step < 6000; ++step) {
            const int action = random.bounded(10);
            if (action < 5 || keys.empty()) {
                // A login: new, or again under an existing key.
                LoginKey key{++order, static_cast<std::uint64_t>(random.bounded(3))};
                if (action == 0 && !keys.empty())
                    key = keys[random.bounded(static_cast<int>(keys.size()))];
                else if (static_cast<int>(keys.size()) < users)
                    keys.push_back(key);
                else
                    continue;
                UserEntry entry;
                entry.name = "U" + std::to_string(key.order);
                entry.email = emails[random.bounded(static_cast<int>(emails.size()))];
                entry.address = "10.0.0." + std::to_string(random.bounded(256));
                entry.port = static_cast<std::uint16_t>(2000 + random.bounded(12));
                entry.listed = listing == 1 ? random.bounded(10) == 0 : random.bounded(listing) != 0;
                entry.inCall = random.bounded(4) == 0;
                table.put(key, entry);
                model.users[key] = entry;
            } else if (action < 8) {
                const int at = random.bounded(static_cast<int>(keys.size()));
                QVERIFY(table.remove(keys[at]));
                model.users.erase(keys[at]);
                keys.erase(keys.begin() + at);
                QVERIFY(!table.remove(LoginKey{order + 1, 0}));
            } else {
                // A change of listing or call status under the same key.
                const LoginKey key = keys[random.bounded(static_cast<int>(keys.size()))];
                UserEntry entry = model.users.at(key);
                if (action == 8)
                    entry.listed = !entry.listed;
                else
                    entry.inCall = !entry.inCall;
                table.put(key, entry);
                model.users[key] = entry;
            }
            QCOMPARE(table.count(), model.users.size());
            QCOMPARE(*table.listReply(), model.listReply());
            for (const std::string& email : emails) {
                const UserEntry* expected = model.findByEmail(email);
                const UserEntry* found = table.findByEmail(email);
                QCOMPARE(found == nullptr, expected == nullptr);
                if (found)
                    QCOMPARE(found->name, expected->name);
            }
        }
    }

    void oneReplyServesUntilTheTableChanges()
    {
        UserTable table;
        table.put({1, 1}, UserEntry{"Ann", "ann@x", "Paris", "", "10.0.0.2", 2000, true, false, true, false});
        const auto first = table.listReply();
        QCOMPARE(table.listReply().get(), first.get());
        table.put({2, 2}, UserEntry{"Bob", "bob@x", "Rome", "", "10.0.0.3", 2002, true, true, false, false});
        const auto second = table.listReply();
        QVERIFY(second.get() != first.get());
        QCOMPARE(*first, std::string("LS1;0001;0001;Ann;Paris;10.0.0.2;;0;YES;NO;1;2000;<ET>"));
        QCOMPARE(*second, std::string("LS1;0002;0001;Ann;Paris;10.0.0.2;;0;YES;NO;1;2000;<ET>"));
    }
};

QTEST_GUILESS_MAIN(UserTableTest)
#include "user_table_test.moc"
