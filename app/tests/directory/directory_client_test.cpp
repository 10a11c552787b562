// The directory client against the real zorbi-directory on loopback, and
// against hand-written servers for what a real one never sends.
#include "directory/ConnectWindow.h"
#include "directory/DirectoryClient.h"
#include "platform/IpPort.h"
#include "settings/ProgramValues.h"
#include "settings/SettingsStore.h"
#include "support/DirectoryServer.h"
#include "support/ForeignName.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTreeWidget>

#include <memory>

using namespace zorbi;
using namespace zorbi::directorytest;
using namespace zorbi::wiretest;

namespace {

// One program's directory side: its settings, values, ippServer and client.
struct Program {
    // The client is built from settings and values before this body runs, yet what is set here, or
    // changed later by a test, still shows up in its messages, because it reads them when it
    // builds each one.
    Program(const QString& name, const QString& email, quint16 controlPort, quint16 directoryPort)
    {
        settings.Name = name;
        settings.EMail = email;
        settings.Location = name + " town";
        settings.Comment = "comment of " + name;
        settings.DirAddress = "127.0.0.1";
        // DirPort is a signed 16-bit number, so a port above 32767 would turn negative here: 40000
        // would become -25536. Server ports in these tests therefore come from freeShortPort().
        settings.DirPort = qint16(directoryPort);
        values.controlPort = controlPort;
        values.ownAddress = "127.0.0.1";
        client.setConnectWaitMs(5000);
        QObject::connect(&client, &DirectoryClient::messageRequested,
                         [this](const QString& text) { messages.append(text); });
    }

    // Reads the address from settings at the time of the call, so a test may change it first.
    // Refused, invalid and blank targets all come back as false; a test that needs to tell them
    // apart calls connectToDirectory() itself.
    bool connect()
    {
        return client.connectToDirectory(settings.DirAddress, settings.DirPort)
               == DirectoryClient::ConnectOutcome::Connected;
    }

    // Everything sent so far has been handled by the server once the list
    // asked for after it is back: one connection keeps its order.
    bool settle()
    {
        // The spy must exist before the request goes out, or the answer could be missed. False
        // means that no list came within five seconds.
        QSignalSpy listed(&client, &DirectoryClient::usersReplaced);
        client.requestList();
        return listed.wait(5000);
    }

    // Built on the first call, so settings changed before that are already in place when the
    // window is constructed. Later calls return the same window, hidden or not.
    ConnectWindow& window()
    {
        if (!connectWindow)
            connectWindow = std::make_unique<ConnectWindow>(client, settings, values);
        return *connectWindow;
    }

    // Finds the widget by its object name and builds the window if need be. The name must match
    // the one the window gives it, since callers use the pointer unchecked.
    QTreeWidget* listView() { return window().findChild<QTreeWidget*>("ListView1"); }

    // Column 0 of each row, in the order shown, so a comparison checks the order of the rows as
    // well as the names.
    QStringList listedNames()
    {
        QStringList names;
        for (int i = 0; i < listView()->topLevelItemCount(); ++i)
            names << listView()->topLevelItem(i)->text(0);
        return names;
    }

    // The order of these members matters: settings, values and ippServer are passed to the
    // client's constructor, so they have to come before it.
    Settings settings;
    ProgramValues values;
    IpPort ippServer;
    DirectoryClient client{ippServer, settings, values};
    QStringList messages;
    // Declared last so that it is destroyed first, while the client, settings and values it was
    // built with still exist.
    std::unique_ptr<ConnectWindow> connectWindow;
};

// A server that records what a client sends and sends what the test says.
class ScriptedServer : public QObject {
public:
    ScriptedServer()
    {
        server.listen(QHostAddress::LocalHost, freeShortPort());
        QObject::connect(&server, &QTcpServer::newConnection, this, [this] {
            // Only the latest connection is kept; a second one would delete the socket of the
            // first. The bytes in received are not cleared by this.
            peer.reset(server.nextPendingConnection());
            // Pieces are appended as they arrive, so tests compare the whole stream and don't
            // depend on how TCP cut it up.
            QObject::connect(peer.get(), &QTcpSocket::readyRead, this, [this] { received += peer->readAll(); });
        });
    }

    // Runs the event loop until newConnection has been handled. It has to succeed before send(),
    // which uses peer without a check.
    bool waitForPeer()
    {
        return QTest::qWaitFor([&] { return peer != nullptr; }, 5000);
    }

    void send(const QByteArray& bytes)
    {
        // flush() hands the bytes to the system now instead of when the event loop next runs, so a
        // test can send several pieces in a row without waiting in between.
        peer->write(bytes);
        peer->flush();
    }

    QTcpServer server;
    // The socket is also a child of the QTcpServer. Being declared after it, this pointer deletes
    // the socket first, which takes it off the server's list of children, so it is not deleted
    // twice.
    std::unique_ptr<QTcpSocket> peer;
    QByteArray received;
};

// A list as handleMessage() takes it, with the <ET> already removed. Nine fields follow for each
// user; Bob's comment is empty but keeps its place, so his port, 2002, is still read from the
// ninth.
const char* const kTwoUsers =
    "LS1;0002;0002;Ann;Oslo;10.0.0.2;hello;0;YES;YES;1;2000;Bob;Rome;10.0.0.3;;0;YES;NO;1;2002;";

}  // namespace

// Each private slot is one test with its own server and Programs, except cleanup() and the
// function ending in _data, which supplies rows to the test of the same name.
class DirectoryClientTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServerProcess> directory;

    void startDirectory(const QStringList& extra = {})
    {
        directory = std::make_unique<ServerProcess>();
        // If the process doesn't start, its own log becomes the failure text.
        QVERIFY2(directory->startOn(freeShortPort(), extra), directory->log().constData());
    }

private slots:
    // Runs after each test, failed ones included. The test's local Programs are gone by then, so
    // the clients close before the directory does.
    void cleanup() { directory.reset(); }

    void loginGoesOutOnConnectThenTheGreetingRequest()
    {
        ScriptedServer server;
        Program ann("Ann", "ann@example.org", 2002, server.server.serverPort());
        ann.settings.Comment = "Hi there";
        ann.values.capturePresent = true;
        ann.values.audioPresent = false;
        QVERIFY(ann.connect());
        QVERIFY(server.waitForPeer());
        // An exact match on everything received: the login comes first, the greeting request
        // second, and no list request follows by itself.
        QTRY_COMPARE(server.received,
                     QByteArray("LGN;Ann;ann@example.org;Ann town;Hi there;0;YES;NO;2.10;YES;YES;v1.1;;2002;<ET>"
                                "INT<ET>"));

        ann.settings.ShowOnList = false;
        ann.values.capturePresent = false;
        ann.values.audioPresent = true;
        // loginMessage() only builds the text, so nothing has to be sent to check it. All three
        // flags were turned round: audioPresent is the one that goes from NO to YES, just before
        // 2.10, and the other two go from YES to NO.
        QCOMPARE(ann.client.loginMessage(),
                 QByteArray("LGN;Ann;ann@example.org;Ann town;Hi there;0;NO;YES;2.10;NO;YES;v1.1;;2002;<ET>"));

        // An identity stored with ";" in it still logs in with thirteen fields.
        ann.settings.Name = "Ann;Marie";
        ann.settings.EMail = "ann;@example.org";
        ann.settings.Location = "Ann;town";
        ann.settings.Comment = ";Hi;";
        // Each ";" inside a value goes out as ",", so ";Hi;" becomes ",Hi,". Left as it was, it
        // would push the fields after it along, and the port would no longer be the thirteenth.
        QCOMPARE(ann.client.loginMessage(),
                 QByteArray("LGN;Ann,Marie;ann,@example.org;Ann,town;,Hi,;0;NO;YES;2.10;NO;YES;v1.1;;2002;<ET>"));

        // Emptied so that the comparison below covers just the three requests, which must arrive
        // in the order they were made.
        server.received.clear();
        ann.client.requestList();
        ann.client.sendStatus("STS;2;");
        // The blanks and the tab around the address are trimmed before it is sent.
        QVERIFY(ann.client.lookUpEmail("  bob@example.org \t"));
        QTRY_COMPARE(server.received, QByteArray("LS1<ET>STS;2;<ET>GEM;bob@example.org;<ET>"));
    }

    // What the program writes is UTF-8; what a server sends reads as UTF-8,
    // or as the 8-bit Windows code page of older servers.
    void textInEveryEncodingTheServerMayUse_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QString>("shown");
        QTest::newRow("utf-8") << "MSG;" + kNameBytes + ";<ET>" << kName;
        // In UTF-8 the byte EB must be followed by a byte from 80 to BF. Here a space follows, so
        // the text can't be UTF-8 and is read as 8-bit.
        QTest::newRow("latin-1") << QByteArray("MSG;Zo\xeb \xc5ngstr\xf6m;<ET>")
                                 << QString::fromUtf8("Zo\xc3\xab \xc3\x85ngstr\xc3\xb6m");
        // 96 and 80 can't start a character in UTF-8. In Windows-1252 they are an en dash and the
        // euro sign, in Latin-1 control characters, so this row tells those two readings apart.
        QTest::newRow("code page") << QByteArray("MSG;Full \x96 5 \x80;<ET>")
                                   << QString::fromUtf8("Full \xe2\x80\x93 5 \xe2\x82\xac");
    }
    void textInEveryEncodingTheServerMayUse()
    {
        QFETCH(QByteArray, sent);
        QFETCH(QString, shown);
        ScriptedServer server;
        Program zoe(kName, "zoe@example.org", 2002, server.server.serverPort());
        zoe.settings.Comment = QString::fromUtf8("\xe6\x9d\x8e");
        QVERIFY(zoe.connect());
        QVERIFY(server.waitForPeer());
        // Waiting for the last bytes of the greeting request ensures the login before it is
        // complete when its start is checked.
        QTRY_VERIFY(server.received.endsWith("INT<ET>"));
        QVERIFY2(
            server.received.startsWith("LGN;" + kNameBytes + ";zoe@example.org;" + kNameBytes + " town;\xe6\x9d\x8e;"),
            server.received.constData());
        server.send(sent);
        QTRY_COMPARE(zoe.messages, QStringList{shown});
    }

    // Through the real directory, a name outside Latin-1 reaches the other
    // users intact, in the list and in the answer to a look-up.
    void namesOutsideLatin1ReachOtherUsersIntact()
    {
        startDirectory();
        Program ann("Ann", "ann@example.org", 2000, directory->port());
        Program zoe(kName, "zoe@example.org", 2002, directory->port());
        zoe.settings.Comment = QString::fromUtf8("\xe6\x9d\x8e");
        QVERIFY(ann.connect());
        QVERIFY(zoe.connect());
        // Zoe's login has to be handled before Ann asks for the list, or Zoe might not be in it
        // yet. The two connections have no order between them, so each settles on its own.
        QVERIFY(zoe.settle());
        QVERIFY(ann.settle());
        // Users are numbered from 1 in list order: Ann logged in first, so Zoe is number 2.
        const DirectoryUser* listed = ann.client.user(2);
        QVERIFY(listed);
        QCOMPARE(listed->name, kName);
        QCOMPARE(listed->location, kName + " town");
        QCOMPARE(listed->comment, zoe.settings.Comment);

        // The signal's arguments are name, location, address and port, in that order.
        QSignalSpy answered(&ann.client, &DirectoryClient::lookupAnswered);
        QVERIFY(ann.client.lookUpEmail("zoe@example.org"));
        QVERIFY(answered.wait(5000));
        QCOMPARE(answered[0][0].toString(), kName);
        QCOMPARE(answered[0][1].toString(), kName + " town");
    }

    void usersOfOneDirectorySeeEachOtherInListView1()
    {
        startDirectory({"--peer", "10.0.0.5:2010:Main"});
        Program ann("Ann", "ann@example.org", 2000, directory->port());
        Program bob("Bob", "bob@example.org", 2002, directory->port());
        Program carol("Carol", "carol@example.org", 2004, directory->port());
        bob.values.audioPresent = false;
        // Carol is left out of the list but still counted, which is why the panels below say 3
        // online and 2 listed.
        carol.settings.ShowOnList = false;

        // The first activation connects: the greeting is shown and the other
        // directories fill the box, but no list is asked for.
        ConnectWindow& window = ann.window();
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTRY_COMPARE(window.statusPanelText(2), QString("Select a user for connection"));
        QTRY_COMPARE(ann.messages, QStringList{"Welcome to the Zorbi User Directory"});
        auto* cboDirectory = window.findChild<QComboBox*>("cboDirectory");
        QTRY_COMPARE(cboDirectory->count(), 1);
        QCOMPARE(cboDirectory->itemText(0), QString("10.0.0.5:2010  (Main)"));
        // Filling the box with the other directories must leave the edit text on the directory in
        // use.
        QCOMPARE(cboDirectory->currentText(), "127.0.0.1:" + QString::number(directory->port()));
        QCOMPARE(ann.listView()->topLevelItemCount(), 0);

        QVERIFY(bob.connect());
        QVERIFY(carol.connect());
        // Both logins must have reached the directory before Ann's window asks, as the counts
        // depend on them.
        QVERIFY(bob.settle());
        QVERIFY(carol.settle());
        // Now that there is a connection, another activation asks for the list.
        window.controller().windowActivated();
        // Checked before the event loop runs again, so the answer can't have replaced this text
        // yet.
        QCOMPARE(window.statusPanelText(2), QString("Requesting User List"));
        QTRY_COMPARE(ann.listedNames(), (QStringList{"Ann", "Bob"}));
        QCOMPARE(window.statusPanelText(2), QString("Select a user for connection"));
        QCOMPARE(window.findChild<QLabel*>("pnlOnline")->text(), QString("3 Zorbis Online"));
        QCOMPARE(window.findChild<QLabel*>("pnlListed")->text(), QString("2 Zorbis Listed"));
        // Rows count from 0 and users from 1: row 1 and user(2) are both Bob.
        QTreeWidgetItem* bobRow = ann.listView()->topLevelItem(1);
        QCOMPARE(bobRow->text(1), QString("Bob town"));
        QCOMPARE(bobRow->text(2), QString("comment of Bob"));
        QVERIFY(!bobRow->icon(0).isNull());
        const DirectoryUser* listedBob = ann.client.user(2);
        QVERIFY(listedBob);
        // Compares all nine fields at once. The false is Bob's missing audio, and 2002 is the
        // controlPort he logged in with.
        QCOMPARE(*listedBob,
                 (DirectoryUser{"Bob", "Bob town", "127.0.0.1", "comment of Bob", 0, true, false, 1, 2002}));
        QCOMPARE(listedBob->icon(), 3);
        QVERIFY(window.statusPanelText(1).startsWith("Local IP Address: 127.0.0.1"));
    }

    void callStatusShowsInTheList()
    {
        startDirectory();
        Program ann("Ann", "ann@example.org", 2000, directory->port());
        Program bob("Bob", "bob@example.org", 2002, directory->port());
        QVERIFY(ann.connect());
        QVERIFY(bob.connect());

        // The status in the list is one less than the number reported: "STS;2;" is listed as 1 and
        // "STS;1;" as 0. Going back to the first report shows that the change works in both
        // directions.
        const struct {
            const char* report;
            qint16 status;
            int icon;
        } steps[] = {{"STS;2;", 1, 9}, {"STS;1;", 0, 1}, {"STS;2;", 1, 9}};
        for (const auto& step : steps) {
            bob.client.sendStatus(step.report);
            // Without this, Ann's request could overtake Bob's report, since they travel on
            // different connections, and she would get the old status.
            QVERIFY(bob.settle());
            QSignalSpy listed(&ann.client, &DirectoryClient::usersReplaced);
            ann.window().controller().refresh();
            QVERIFY(listed.wait(5000));
            const DirectoryUser* listedBob = ann.client.user(2);
            QVERIFY(listedBob);
            QCOMPARE(listedBob->status, step.status);
            QCOMPARE(listedBob->icon(), step.icon);
        }
    }

    void emailLookUpLeadsToTheOtherProgram()
    {
        startDirectory();
        QTcpServer bobListener;  // stands in for Bob's control listener
        QVERIFY(bobListener.listen(QHostAddress::LocalHost, freeShortPort()));
        Program ann("Ann", "ann@example.org", 2000, directory->port());
        // Bob logs in with the listener's real port, so the port in the answer can be tried out by
        // connecting to it.
        Program bob("Bob", "bob@example.org", bobListener.serverPort(), directory->port());
        QVERIFY(ann.connect());
        QVERIFY(bob.connect());
        QVERIFY(bob.settle());

        QSignalSpy answered(&ann.client, &DirectoryClient::lookupAnswered);
        QSignalSpy notFound(&ann.client, &DirectoryClient::lookupNotFound);
        QVERIFY(ann.client.lookUpEmail(" bob@example.org "));
        QVERIFY(answered.wait(5000));
        QCOMPARE(answered[0][0].toString(), QString("Bob"));
        QCOMPARE(answered[0][1].toString(), QString("Bob town"));
        const QString address = answered[0][2].toString();
        const auto port = answered[0][3].value<quint16>();
        QCOMPARE(port, bobListener.serverPort());

        QTcpSocket call;
        // Address and port are used just as the answer gave them, which shows that a look-up is
        // enough to reach the other program.
        call.connectToHost(address, port);
        QVERIFY(bobListener.waitForNewConnection(5000));

        QVERIFY(ann.client.lookUpEmail("nobody@example.org"));
        QVERIFY(notFound.wait(5000));
        // The second look-up ended in lookupNotFound alone. Either outcome ends the request, so
        // none is pending afterwards.
        QCOMPARE(answered.size(), 1);
        QVERIFY(!ann.client.lookupPending());
    }

    void aFullDirectoryAnswersBusyAndIsKept()
    {
        startDirectory({"--max-users", "1"});
        Program ann("Ann", "ann@example.org", 2000, directory->port());
        Program bob("Bob", "bob@example.org", 2002, directory->port());
        QVERIFY(ann.connect());
        // The result is left unchecked: the connection may be made before the refusal arrives.
        // What counts is the message and the disconnection that follow.
        bob.connect();
        QTRY_VERIFY(bob.messages.contains("Server full"));
        QTRY_VERIFY(!bob.client.isConnected());
        QCOMPARE(bob.settings.DirAddress, QString("127.0.0.1"));
        // Turning Bob away must not cost Ann her connection.
        QVERIFY(ann.client.isConnected());
        // The kept address is tried again when the user opens the window.
        bob.window().controller().windowActivated();
        QVERIFY(bob.window().statusPanelText(2) != QString("Type in IP Address for Connection"));
    }

    void aRestartedDirectoryIsReachedOnTheNextActivation()
    {
        startDirectory();
        const quint16 port = directory->port();
        Program ann("Ann", "ann@example.org", 2000, port);
        ConnectController& controller = ann.window().controller();
        // Connecting is finished when this call returns, so the state can be checked at once.
        controller.windowActivated();
        QVERIFY(ann.client.isConnected());

        directory->stop();
        QTRY_VERIFY(!ann.client.isConnected());
        // The same port again, because Ann's settings still point to it.
        QVERIFY(directory->startOn(port));
        QVERIFY(!ann.client.isConnected());  // a lost connection is not retried by itself

        QSignalSpy listed(&ann.client, &DirectoryClient::usersReplaced);
        // One activation does one step: this one connects, and the next one, finding a connection,
        // asks for the list.
        controller.windowActivated();
        QVERIFY(ann.client.isConnected());
        QCOMPARE(controller.status(), QString("Select a user for connection"));
        controller.windowActivated();
        QVERIFY(listed.wait(5000));
        QCOMPARE(ann.listedNames(), QStringList{"Ann"});
    }

    void anUnreachableDirectoryIsReportedOnce()
    {
        const quint16 closedPort = freeShortPort();
        Program ann("Ann", "ann@example.org", 2000, closedPort);
        ConnectWindow& window = ann.window();
        window.show();
        window.controller().windowActivated();
        QCOMPARE(window.statusPanelText(2), QString("Unable to Contact User Directory"));
        const QString timedOut =
            "Connection to Zorbi User Directory Server at: 127.0.0.1:" + QString::number(closedPort) + " Timed out.";
        QCOMPARE(ann.messages, QStringList{timedOut});

        // Coming back from that message activates the window again.
        window.controller().windowActivated();
        QCOMPARE(ann.messages.size(), 1);
        // Hiding and showing the window makes the next activation try again, so the same message
        // appears a second time.
        window.hide();
        window.show();
        window.controller().windowActivated();
        QCOMPARE(ann.messages, (QStringList{timedOut, timedOut}));

        // The label in brackets is not part of the address. A directory chosen by hand fails with
        // another status text than one tried on activation.
        window.controller().chooseDirectory("127.0.0.1:" + QString::number(closedPort) + "  (Nowhere)");
        QCOMPARE(window.statusPanelText(2), QString("Unable to Contact Trunda Server"));

        ann.messages.clear();
        // Port 0 is turned down with a message of its own, while a blank host, below, gives NoHost
        // and no message, so the count stays at 1.
        QCOMPARE(ann.client.connectToDirectory("127.0.0.1", 0), DirectoryClient::ConnectOutcome::InvalidAddress);
        QCOMPARE(ann.messages, QStringList{"Trunda Server Address is invalid: 127.0.0.1:0, 21950 Invalid port"});
        QCOMPARE(ann.client.connectToDirectory("  ", 2010), DirectoryClient::ConnectOutcome::NoHost);
        QCOMPARE(ann.messages.size(), 1);
        QVERIFY(!ann.client.lookUpEmail("bob@example.org"));  // nothing happens, nothing is shown
        QCOMPARE(ann.messages.size(), 1);
    }

    void choosingADirectoryStoresAndConnectsToIt()
    {
        startDirectory();
        Program ann("Ann", "ann@example.org", 2000, 1);
        // An address that must be overwritten. It is set before the window is built, so the window
        // starts out with it too.
        ann.settings.DirAddress = "nowhere";
        ConnectWindow& window = ann.window();
        auto* cboDirectory = window.findChild<QComboBox*>("cboDirectory");
        window.show();
        cboDirectory->setEditText("127.0.0.1:" + QString::number(directory->port()) + "  (Here)");
        // Return in the edit field makes the choice. The label "(Here)" is cut off before address
        // and port are stored.
        QTest::keyClick(cboDirectory->lineEdit(), Qt::Key_Return);
        QCOMPARE(ann.settings.DirAddress, QString("127.0.0.1"));
        // Both sides are widened to int because DirPort is signed and port() is not; they agree
        // for ports up to 32767.
        QCOMPARE(int(ann.settings.DirPort), int(directory->port()));
        QVERIFY(ann.client.isConnected());
        // This text has "a connection" where the one after an activation has "connection", so the
        // two can't be swapped in a comparison.
        QCOMPARE(window.statusPanelText(2), QString("Select a user for a connection"));
    }

    void windowPlacesCallsFromTheListAndTheAddressBox()
    {
        Program ann("Ann", "ann@example.org", 2004, 1);
        // Differs from the addresses in the list, so the call from cmdSelfConnect can be
        // recognised below.
        ann.values.ownAddress = "192.168.1.20";
        ConnectWindow& window = ann.window();
        window.show();
        // The row's position is only meaningful once the window has been laid out, and the mouse
        // clicks below aim at it.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Fed straight to the client, so the list fills without a connection.
        ann.client.handleMessage(kTwoUsers);
        QSignalSpy calls(&window.controller(), &ConnectController::placeCallRequested);
        auto* list = ann.listView();
        auto* txtConnectID = window.findChild<QLineEdit*>("txtConnectID");
        const QPoint bobAt = list->visualItemRect(list->topLevelItem(1)).center();

        // A single click only selects: it copies the address to the text box and places no call.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, bobAt);
        QCOMPARE(txtConnectID->text(), QString("10.0.0.3"));
        QCOMPARE(window.selectedEntry(), 2);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, bobAt);
        QTest::keyClick(list, Qt::Key_Return);
        QTest::mouseClick(window.findChild<QPushButton*>("cmdConnect"), Qt::LeftButton);

        // Typing deselects: the text is then a typed target on port 2000.
        QTest::keyClicks(txtConnectID, "x");
        QCOMPARE(window.selectedEntry(), 0);
        QTest::mouseClick(window.findChild<QPushButton*>("cmdConnect"), Qt::LeftButton);
        QTest::keyClick(txtConnectID, Qt::Key_Return);
        QTest::mouseClick(window.findChild<QPushButton*>("cmdSelfConnect"), Qt::LeftButton);

        // The calls in order, as address, port and list entry. Double click, Return and the button
        // each call Bob at 2002 as entry 2. The typed "x" is added to his address, and button and
        // Return call that on 2000 with entry 0. The last goes to ownAddress on the program's own
        // controlPort, 2004.
        const QList<QList<QVariant>> expected{
            {"10.0.0.3", 2002, 2},  {"10.0.0.3", 2002, 2},  {"10.0.0.3", 2002, 2},
            {"10.0.0.3x", 2000, 0}, {"10.0.0.3x", 2000, 0}, {"192.168.1.20", 2004, 0},
        };
        // Compared before the loop, so that expected[i] stays within range.
        QCOMPARE(calls.size(), expected.size());
        for (int i = 0; i < calls.size(); ++i) {
            QCOMPARE(calls[i][0].toString(), expected[i][0].toString());
            QCOMPARE(calls[i][1].toInt(), expected[i][1].toInt());
            QCOMPARE(calls[i][2].toInt(), expected[i][2].toInt());
        }

        QTest::mouseClick(window.findChild<QPushButton*>("cmdClose"), Qt::LeftButton);
        QVERIFY(!window.isVisible());
        window.show();
        window.close();
        QVERIFY(!window.isVisible());
        QVERIFY(ann.connectWindow);  // hidden, not unloaded
    }

    void directoryListKeepsTheTypedText()
    {
        Program ann("Ann", "ann@example.org", 2000, 2010);
        ConnectWindow& window = ann.window();
        auto* cboDirectory = window.findChild<QComboBox*>("cboDirectory");
        QCOMPARE(cboDirectory->currentText(), QString("127.0.0.1:2010"));
        ann.client.handleMessage("VCL;10.0.0.5;2010;Main;10.0.0.6;2011;Backup;");
        QCOMPARE(cboDirectory->count(), 2);
        QCOMPARE(cboDirectory->itemText(1), QString("10.0.0.6:2011  (Backup)"));
        QCOMPARE(cboDirectory->currentText(), QString("127.0.0.1:2010"));
        // Each message replaces the whole box, so one without entries empties it.
        ann.client.handleMessage("VCL;");
        QCOMPARE(cboDirectory->count(), 0);
    }

    void lookupAnswerComesFromTheEventLoopOncePerRequest()
    {
        ScriptedServer server;
        Program ann("Ann", "ann@example.org", 2000, server.server.serverPort());
        // A look-up needs a connection, although the answers here are passed in by hand.
        QVERIFY(ann.connect());
        QSignalSpy answered(&ann.client, &DirectoryClient::lookupAnswered);
        QSignalSpy notFound(&ann.client, &DirectoryClient::lookupNotFound);
        const QString answer = "GER;bob@example.org;Bob;Rome;10.0.0.7;2002;";

        QVERIFY(ann.client.lookUpEmail("bob@example.org"));
        ann.client.handleMessage(answer);
        // Placing the call waits with events running: not inside the reading.
        QCOMPARE(answered.size(), 0);
        QTRY_COMPARE(answered.size(), 1);
        QCOMPARE(answered[0][2].toString(), QString("10.0.0.7"));
        QCOMPARE(answered[0][3].value<quint16>(), quint16(2002));
        ann.client.handleMessage(answer);  // nothing pending any more

        QVERIFY(ann.client.lookUpEmail("bob@example.org"));
        // A cancelled look-up is no longer pending, so the answer that still comes is dropped.
        ann.client.cancelLookup();
        ann.client.handleMessage(answer);

        QVERIFY(ann.client.lookUpEmail("carol@example.org"));
        ann.client.handleMessage("GER;carol@example.org;;;0.0.0.0;0;");
        QTRY_COMPARE(notFound.size(), 1);
        // Waiting for lookupNotFound ran the event loop, so an answer wrongly queued by the
        // repeated or the cancelled look-up would have been counted by now.
        QCOMPARE(answered.size(), 1);
    }

    void aHostileServerCannotFloodOrSteerTheProgram()
    {
        ScriptedServer server;
        Program ann("Ann", "ann@example.org", 2000, server.server.serverPort());
        QSignalSpy answered(&ann.client, &DirectoryClient::lookupAnswered);
        QVERIFY(ann.connect());
        QVERIFY(server.waitForPeer());

        // About 409,000 bytes in one message. It has to be accepted, though only the first users
        // in it are kept.
        QByteArray records = "LS1;9999;9999;";
        for (int i = 0; i < 10000; ++i)
            records += "User" + QByteArray::number(i) + ";Here;10.0.0.1;;0;YES;YES;1;2000;";
        server.send(records + "<ET>");
        // Megabytes with no terminator: dropped up to the terminator that
        // finally comes, whatever the pieces.
        const QByteArray endless(512 * 1024, 'x');
        // Six pieces of 512 KiB make 3 MiB without an end, far more than the long list above.
        for (int i = 0; i < 6; ++i)
            server.send(endless);
        // The terminator itself comes in two pieces, so it must be recognised across separate
        // reads.
        server.send("<E");
        server.send("T>");
        server.send("GER;;Eve;Nowhere;10.6.6.6;2000;<ET>");  // nobody asked
        // Long but properly ended, so it has to be shown in full. It also proves that reading
        // resumes after the dropped bytes.
        server.send("MSG;" + QByteArray(100 * 1000, 'm') + ";<ET>");
        // One byte at a time: a message must be put together whatever the size of the pieces.
        for (char byte : QByteArray("MSG;after;<ET>"))
            server.send(QByteArray(1, byte));

        // "after" was sent last on a connection that keeps its order, so once it is there
        // everything before it has been handled and the checks below are final.
        QTRY_COMPARE(ann.messages.size(), 2);
        QCOMPARE(ann.messages[0].size(), 100 * 1000);
        QCOMPARE(ann.messages[1], QString("after"));
        QCOMPARE(ann.client.users().size(), kMaxUsers);
        // The users kept are the first ones: User0 to User199 make 200, which is kMaxUsers.
        QCOMPARE(ann.client.users().back().name, QString("User199"));
        QCOMPARE(answered.size(), 0);
        QVERIFY(ann.client.isConnected());
    }
};

// Supplies main() with the QApplication the windows need and runs the slots above. The .moc has to
// be included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(DirectoryClientTest)
#include "directory_client_test.moc"
