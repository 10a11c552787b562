// The keys of the running program's windows: Escape and Enter do what the
// window's Close or OK does, and the main window's menu shortcuts.
#include "program/ProgramCalls.h"
#include "program/ProgramLifecycle.h"
#include "support/InProcessProgram.h"
#include "support/MessageBoxes.h"
#include "windows/ConStatusWindow.h"
#include "windows/MainWindow.h"
#include "windows/MessageWindow.h"

#include <QAction>
#include <QApplication>
#include <QTcpServer>
#include <QTest>

using namespace zorbi;

namespace {

// Finds a window by its object name, hidden ones included, so the callers test isVisible()
// themselves. The first match wins, and the result is null while no such window exists.
QWidget* topLevel(const QString& name)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name)
            return w;
    return nullptr;
}

}  // namespace

// Each row of the table runs a whole program in this process: it brings one window up, sends it
// one key press, then checks whether that window went, which other window came up and what the
// message says.
class ProgramKeysTest : public QObject {
    Q_OBJECT
private slots:
    // Runs after each row, also after one that a failed check ended early, so that a message box
    // left open does not reach the next row.
    void cleanup() { closeMessageBoxes(); }

    void keysDoWhatTheWindowsButtonsDo_data()
    {
        // An object name, with "/OK" or "/Cancel" added for the call status window to choose the
        // button it must be showing.
        QTest::addColumn<QString>("window");  // where the key is pressed
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("name");     // the user's name on record
        QTest::addColumn<bool>("closes");      // the window goes
        QTest::addColumn<QString>("opens");    // a window shown by the key, or empty
        QTest::addColumn<QString>("message");  // what the information window then says

        const int none = Qt::NoModifier;
        const QString ann = "Ann";
        QTest::newRow("About, Escape") << "frmAbout" << int(Qt::Key_Escape) << none << ann << true << ""
                                       << "";
        QTest::newRow("About, Return") << "frmAbout" << int(Qt::Key_Return) << none << ann << true << ""
                                       << "";
        // The keypad's Enter has a key code of its own, apart from Return, and comes with the
        // keypad modifier.
        QTest::newRow("About, keypad Enter")
            << "frmAbout" << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << ann << true << ""
            << "";
        QTest::newRow("Options, Escape") << "frmOptions" << int(Qt::Key_Escape) << none << ann << true << ""
                                         << "";
        // As "Close" does, Escape keeps the window open on a short name.
        QTest::newRow("Options, Escape, short name")
            << "frmOptions" << int(Qt::Key_Escape) << none << "Al" << false << "frmMessage"
            << "You must enter a name of at least 3 Characters in length.";
        QTest::newRow("Connection, Escape") << "frmConnect" << int(Qt::Key_Escape) << none << ann << true << ""
                                            << "";
        QTest::newRow("Call status, Return on OK")
            << "frmConStatus/OK" << int(Qt::Key_Return) << none << ann << true << ""
            << "";
        QTest::newRow("Call status, Return on Cancel")
            << "frmConStatus/Cancel" << int(Qt::Key_Return) << none << ann << false << ""
            << "";
        QTest::newRow("Main, Ctrl+Q quits")
            << "frmMain" << int(Qt::Key_Q) << int(Qt::ControlModifier) << ann << true << ""
            << "";
        QTest::newRow("Main, Ctrl+C calls")
            << "frmMain" << int(Qt::Key_C) << int(Qt::ControlModifier) << ann << false << "frmConnect"
            << "";
    }

    void keysDoWhatTheWindowsButtonsDo()
    {
        QFETCH(QString, window);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, name);
        QFETCH(bool, closes);
        QFETCH(QString, opens);
        QFETCH(QString, message);

        // Someone known, so that the first run asks nothing, and no directory.
        InProcessProgram running("[Personal]\r\nName=" + name.toLatin1()
                                 + "\r\nEMail=ann@example.org\r\nLocation=Oslo\r\nDirAddress=\r\n");
        ProgramLifecycle& program = running.program;
        program.start();
        running.runSplash();

        MainWindow& main = program.mainWindow();
        // "frmConStatus/OK" gives "frmConStatus", and a name without a slash is kept whole.
        // "frmMain" matches no branch below, as the main window needs no opening.
        const QString opened = window.section('/', 0, 0);
        if (opened == "frmAbout")
            main.findChild<QAction*>("Menu_HelpAbout")->trigger();
        else if (opened == "frmOptions")
            main.findChild<QAction*>("Menu_ViewOptions")->trigger();
        else if (opened == "frmConnect")
            main.findChild<QAction*>("Menu_FileCall")->trigger();
        // A peer that takes the connection and never answers keeps the attempt
        // going ("Cancel"); a port nobody listens on ends it at once ("OK").
        QTcpServer silentPeer;
        if (opened == "frmConStatus") {
            QVERIFY(silentPeer.listen(QHostAddress::LocalHost));
            // Read while the server still listens: once closed it reports port 0.
            const quint16 port = silentPeer.serverPort();
            const bool over = window.section('/', 1) == "OK";
            if (over)
                silentPeer.close();
            program.calls().placeTarget(CallTarget{false, "127.0.0.1", port});
            ConStatusWindow* status = program.calls().callWindows().statusWindow();
            QVERIFY(status);
            const QString caption = over ? "OK" : "Cancel";
            // The key must come after the button has reached the caption the row is about, since
            // Return on "OK" closes the window and on "Cancel" leaves it open.
            QTRY_COMPARE_WITH_TIMEOUT(status->buttonCaption(), caption, 5000);
            QTRY_VERIFY_WITH_TIMEOUT(!status->status().isEmpty(), 5000);
        }
        QWidget* target = topLevel(opened);
        QVERIFY2(target && target->isVisible(), qPrintable(opened));
        // The window the key should open must not be showing yet, or the check after the key would
        // prove nothing.
        if (!opens.isEmpty() && opens != opened)
            QVERIFY(!topLevel(opens) || !topLevel(opens)->isVisible());

        target->activateWindow();
        // Shortcuts such as Ctrl+Q work only in an active window.
        QVERIFY(QTest::qWaitForWindowActive(target));
        // The key goes where a user's would, to the child holding the window's focus, or to the
        // window itself if no child has it.
        QWidget* focus = target->focusWidget() ? target->focusWidget() : target;
        // keyClick delivers the key before it returns, so the results are checked without waiting.
        QTest::keyClick(focus, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

        QCOMPARE(!target->isVisible(), closes);
        if (!opens.isEmpty()) {
            // Looked up afresh, because the window may not have existed before the key.
            QWidget* shown = topLevel(opens);
            QVERIFY2(shown && shown->isVisible(), qPrintable(opens));
        }
        if (!message.isEmpty())
            QCOMPARE(program.messageWindow().text(), message);
        // After Ctrl+Q the program has already shut down; the other rows end it here.
        if (!program.isShutDown())
            program.requestShutdown(ProgramLifecycle::ShutdownCause::User);
    }
};

// These tests show real widgets, so they need the QApplication this macro creates, which the
// GUI-less one does not provide.
QTEST_MAIN(ProgramKeysTest)
#include "program_keys_test.moc"
