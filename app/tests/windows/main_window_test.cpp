// frmMain on its own: menus, toolbar, indicators, readout and geometry rules.
#include "windows/DrawTargetView.h"
#include "windows/MainWindow.h"
#include "windows/Pictures.h"
#include "windows/Twips.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace zorbi;

using zorbi::MainWindow;

namespace {

// Gives the name of the picture a label shows, so that the tests compare names instead of pixels.
// The label is found by its object name in the window.
QString shown(MainWindow& main, const QString& name)
{
    return zorbi::pictures::shownBy(main.findChild<QLabel*>(name));
}

// The readout as text: digits, ':' lit or '.' dark, '-' for a dark digit.
QString readout(MainWindow& main)
{
    QString text;
    for (int i = 0; i < 4; ++i) {
        // The colon label goes in ahead of the third digit, so a whole readout has five
        // characters, such as 00:01 when lit or --.-- when dark.
        if (i == 2)
            text += shown(main, "imgColon") == "imgColonOn" ? ':' : '.';
        const QString digit = shown(main, QString("imgNum(%1)").arg(i));
        // A lit digit is read from index 10 of its picture's name. "imgNumOff" has only nine
        // characters and would give an empty string there, so the dark digit needs its own case.
        text += digit == "imgNumOff" ? QString("-") : digit.mid(10, 1);
    }
    return text;
}

}  // namespace

// The test functions build their own MainWindow, so nothing set in one reaches the next, nor the
// next row of a table. Widgets and actions are looked up by object name, which the compiler can't
// check: a renamed object shows up only when the tests run.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    // The values of a row are streamed in the order the columns are added. The name finds the
    // action, the caption includes its & mnemonic, and an empty shortcut means that the item must
    // have none.
    void menuItemsStartAsDesigned_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("shortcut");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("Call") << "Menu_FileCall"
                              << "&Call"
                              << "Ctrl+C" << true;
        // No call is up in a new window, so Hangup starts disabled while Call starts enabled;
        // setCallUp() swaps the two.
        QTest::newRow("Hangup") << "Menu_FileHangup"
                                << "&Hangup"
                                << "Ctrl+H" << false;
        QTest::newRow("Quit") << "Menu_Quit"
                              << "&Quit"
                              << "Ctrl+Q" << true;
        QTest::newRow("Self") << "Menu_ViewSelf"
                              << "&Self"
                              << "Ctrl+S" << true;
        QTest::newRow("Chat") << "Menu_ViewChat"
                              << "&Text Chat"
                              << "Ctrl+T" << true;
        QTest::newRow("Log") << "Menu_ViewLog"
                             << "&Log"
                             << "" << true;
        QTest::newRow("Rates") << "Menu_ViewRates"
                               << "&Data Rates"
                               << "Ctrl+D" << true;
        QTest::newRow("Options") << "Menu_ViewOptions"
                                 << "&Options..."
                                 << "" << true;
        QTest::newRow("Normal") << "Menu_ViewZoomNorm"
                                << "&Normal Size"
                                << "" << true;
        QTest::newRow("Portrait") << "Menu_ZoomPort"
                                  << "&Portrait (160x240)"
                                  << "" << true;
        QTest::newRow("Large") << "Menu_ViewZoomLarge"
                               << "&Large Size (200%)"
                               << "" << true;
        // Only the menu item is disabled. runDisplaySize() still takes DisplaySize::VeryLarge, and
        // the test of the display size commands starts from there.
        QTest::newRow("Very large") << "Menu_ZoomVeryLarge"
                                    << "&Very Large (400%)"
                                    << "" << false;
        QTest::newRow("File transfer") << "Menu_ToolFile"
                                       << "&File Transfer"
                                       << "" << false;
        // The flag compared is the item's own. That the Tools menu as a whole is disabled is a
        // matter of the menu's action, which the menu bar test looks at.
        QTest::newRow("Image") << "Menu_ToolImage"
                               << "&Image Capture"
                               << "" << true;
        QTest::newRow("Remote") << "Menu_ToolRemote"
                                << "&Remote Control"
                                << "" << true;
        QTest::newRow("Contents") << "Menu_HelpContents"
                                  << "&Contents"
                                  << "F1" << true;
        QTest::newRow("Topics") << "Menu_HelpSearch"
                                << "&Help Topics"
                                << "" << true;
        QTest::newRow("About") << "Menu_HelpAbout"
                               << "&About..."
                               << "" << true;
    }

    void menuItemsStartAsDesigned()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QString, shortcut);
        QFETCH(bool, enabled);
        MainWindow main;
        auto* item = main.findChild<QAction*>(name);
        // Leaves the test when no action has this name, before the pointer is used, and puts the
        // missing name in the failure message.
        QVERIFY2(item, qPrintable(name));
        QCOMPARE(item->text(), caption);
        // toString() gives the portable form of the key sequence, so "Ctrl+C" doesn't depend on
        // the platform or language, and an action without a shortcut gives an empty string.
        QCOMPARE(item->shortcut().toString(), shortcut);
        QCOMPARE(item->isEnabled(), enabled);
    }

    void menuBarOrderAndTheDisabledToolsMenu()
    {
        MainWindow main;
        QStringList captions;
        for (QAction* a : main.menuBar()->actions())
            captions << a->text();
        // actions() lists the entries in the order of the bar, so this checks the order as well as
        // the captions. The extra parentheses keep the commas in the braces from splitting the
        // macro's arguments.
        QCOMPARE(captions, (QStringList{"&File", "&View", "&Tools", "&Help"}));
        // A menu's entry in the bar is drawn from its menuAction(), so that is where its enabled
        // state is read.
        QVERIFY(!main.findChild<QMenu*>("Menu_Tool")->menuAction()->isEnabled());
        QVERIFY(main.findChild<QMenu*>("Menu_ViewZoom")->menuAction()->isEnabled());
        QVERIFY(main.findChild<QAction*>("Menu_ViewSelf")->isCheckable());
        QCOMPARE(main.windowTitle(), QString("Zorbi"));
    }

    void toolbarButtonsStartAsDesigned()
    {
        struct Button {
            int index;
            const char* tooltip;
            bool checkable, enabled, checked;
        };
        // The numbers are toolbar positions, with gaps at 3 and 6, for which toolbarButton() must
        // return null. Video starts switched on and audio off.
        const Button expected[] = {{1, "Call", false, true, false},       {2, "HangUp", false, false, false},
                                   {4, "Text Chat", true, true, false},   {5, "Self View", true, true, false},
                                   {7, "Toggle Video", true, true, true}, {8, "Toggle Audio", true, true, false}};
        MainWindow main;
        for (const Button& b : expected) {
            QAction* button = main.toolbarButton(b.index);
            QVERIFY(button);
            QCOMPARE(button->toolTip(), QString(b.tooltip));
            // The buttons carry a picture and no text, so the tooltip is the only wording to
            // compare.
            QVERIFY(button->text().isEmpty() && !button->icon().isNull());
            QCOMPARE(button->isCheckable(), b.checkable);
            QCOMPARE(button->isEnabled(), b.enabled);
            QCOMPARE(button->isChecked(), b.checked);
        }
        QVERIFY(!main.toolbarButton(3) && !main.toolbarButton(6));
    }

    // The toolbar buttons and the menu items are separate actions, the former without text and the
    // latter with captions, so a change to setCallUp() has to keep both pairs in step.
    void callUpSwapsCallAndHangup()
    {
        MainWindow main;
        main.setCallUp(true);
        QVERIFY(!main.toolbarButton(1)->isEnabled() && main.toolbarButton(2)->isEnabled());
        QVERIFY(!main.findChild<QAction*>("Menu_FileCall")->isEnabled());
        QVERIFY(main.findChild<QAction*>("Menu_FileHangup")->isEnabled());
        main.setCallUp(false);
        QVERIFY(main.toolbarButton(1)->isEnabled() && !main.toolbarButton(2)->isEnabled());
    }

    void callButtonChecksTheIdentityFirst_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("message");  // empty: the connection window opens
        QTest::newRow("short name") << "Al"
                                    << "al@example.org"
                                    << "You must enter a name of at least 3 Characters in length.  ";
        QTest::newRow("short e-mail") << "Ada"
                                      << "a@b.org"
                                      << "You must enter an Email Address of at least 8 Characters in length.";
        QTest::newRow("both fine") << "Ada"
                                   << "a@bc.org"
                                   << "";
    }

    void callButtonChecksTheIdentityFirst()
    {
        QFETCH(QString, name);
        QFETCH(QString, email);
        QFETCH(QString, message);
        MainWindow main;
        // The lambda refers to the fetched strings instead of copying them. They are declared
        // before the window and so outlive it.
        main.setIdentitySource([&] { return MainWindow::Identity{name, email}; });
        QSignalSpy messages(&main, &MainWindow::messageRequested);
        QSignalSpy connectWindow(&main, &MainWindow::callWindowRequested);
        main.toolbarButton(1)->trigger();
        // The button does one thing or the other: it asks for the connection window or for a
        // message, never both.
        QCOMPARE(connectWindow.size(), message.isEmpty() ? 1 : 0);
        QCOMPARE(messages.size(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty())
            QCOMPARE(messages[0][0].toString(), message);
    }

    void resizingBelowTheMinimumSnapsBackAndLaysOut()
    {
        MainWindow main;
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        main.resize(50, 50);
        QCoreApplication::processEvents();
        // expandedTo() takes the larger width and the larger height. The result equals the outer
        // size only if neither side is below the default, so this reads "at least the default
        // size" without demanding an exact one.
        QCOMPARE(main.outerSizeTwips().expandedTo(MainWindow::kDefaultSizeTwips), main.outerSizeTwips());

        main.setOuterSizeTwips({6000, 7000});
        QCoreApplication::processEvents();
        // The size is read back instead of taken as 6000 by 7000, because the window can only have
        // whole pixels and the layout follows the size it really got.
        const QSize outer = main.outerSizeTwips();
        auto* readOut = main.findChild<QWidget*>("pnlReadOut");
        auto* toolbar = main.findChild<QWidget*>("fraToolbar");
        auto* video = main.findChild<QWidget*>("pnlVidIn");
        // One pixel of rounding either way.
        const int pixel = int(zorbi::twipsPerPixel().y) + 1;
        // Offsets are measured up from the outer height: at 7000 twips the readout belongs at 5290
        // and the toolbar at 5665.
        QVERIFY(qAbs(zorbi::pixelsToTwipsY(readOut->y()) - (outer.height() - 1710)) <= pixel);
        QVERIFY(qAbs(zorbi::pixelsToTwipsY(toolbar->y()) - (outer.height() - 1335)) <= pixel);
        for (QWidget* w : {readOut, toolbar, video}) {
            // Centred in the outer width, then 45 twips to the left: a part 3000 twips wide in a
            // window of 6000 starts at 1455.
            const int expectedLeft = (outer.width() - zorbi::pixelsToTwipsX(w->width())) / 2 - 45;
            QVERIFY2(qAbs(zorbi::pixelsToTwipsX(w->x()) - expectedLeft) <= pixel, qPrintable(w->objectName()));
        }
        QCOMPARE(main.findChild<QWidget*>("LineFrame")->width(), main.centralWidget()->width());
    }

    void minimisingIsAnnounced()
    {
        MainWindow main;
        main.show();
        // The spy starts after show(), so only the minimising counts. The count is compared
        // without waiting, which means that the signal has to come before setWindowState()
        // returns.
        QSignalSpy minimised(&main, &MainWindow::minimised);
        main.setWindowState(Qt::WindowMinimized);
        QCOMPARE(minimised.size(), 1);
    }

    // The close box hides the window to the tray only when asked to; Quit
    // closes it (shut-down follows) whatever the tray, and the close guard
    // still has its say.
    void closeBoxHidesToTheTrayOnlyWhenAsked_data()
    {
        // The first three columns are the setting: the answer of the close-hides callback, whether
        // Quit is used instead of the close box, and the guard's answer. The last two are the
        // outcome. Where both are false the close was refused and the window stays visible.
        QTest::addColumn<bool>("hides");
        QTest::addColumn<bool>("quit");
        QTest::addColumn<bool>("guardAllows");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("inTray");
        QTest::newRow("close box, as before") << false << false << true << true << false;
        QTest::newRow("close box, kept in the tray") << true << false << true << false << true;
        QTest::newRow("Quit while kept in the tray") << true << true << true << true << false;
        // Quit passes over the tray even when closing hides, so a refusal by the guard leaves the
        // window on screen and not in the tray.
        QTest::newRow("Quit refused by the guard") << true << true << false << false << false;
        QTest::newRow("close box refused by the guard") << false << false << false << false << false;
    }
    void closeBoxHidesToTheTrayOnlyWhenAsked()
    {
        QFETCH(bool, hides);
        QFETCH(bool, quit);
        QFETCH(bool, guardAllows);
        QFETCH(bool, closed);
        QFETCH(bool, inTray);
        MainWindow main;
        main.setCloseHides([hides] { return hides; });
        main.setCloseGuard([guardAllows] { return guardAllows; });
        QSignalSpy closing(&main, &MainWindow::closing);
        main.show();
        if (quit)
            main.findChild<QAction*>("Menu_Quit")->trigger();
        else
            main.close();
        // The closing signal is what starts the shut-down, so it must not be sent when the window
        // only hides or the guard refuses.
        QCOMPARE(closing.size(), closed ? 1 : 0);
        QCOMPARE(main.inTray(), inTray);
        QCOMPARE(main.isVisible(), !closed && !inTray);

        // Back from the tray: shown, and no longer in it; the next close box
        // hides it again.
        main.showFromTray();
        // This runs for all the rows, so showFromTray() must also leave a window visible that was
        // closed or had never been hidden.
        QVERIFY(main.isVisible());
        QVERIFY(!main.inTray());
        if (inTray) {
            main.close();
            QVERIFY(main.inTray());
            // The spy has been counting since before the first close, so zero here means that
            // neither of the two hidings announced a shut-down.
            QCOMPARE(closing.size(), 0);
        }
    }

    void displaySizeCommands_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QSize>("display");
        QTest::addColumn<QSize>("windowTwips");
        // Portrait and Large have the same 320 by 240 display and differ in the window: Portrait
        // keeps the width of Normal, 2865 twips, and Large is 2400 twips wider, which is 160
        // pixels at 15 twips to the pixel.
        QTest::newRow("Portrait") << "Menu_ZoomPort" << QSize(320, 240) << QSize(2865, 5670);
        QTest::newRow("Large") << "Menu_ViewZoomLarge" << QSize(320, 240) << QSize(5265, 5670);
        QTest::newRow("Normal") << "Menu_ViewZoomNorm" << QSize(160, 120) << QSize(2865, 3855);
    }

    void displaySizeCommands()
    {
        QFETCH(QString, command);
        QFETCH(QSize, display);
        QFETCH(QSize, windowTwips);
        MainWindow main;
        // Starting from a size that no row asks for makes each command a real change. The spy is
        // made afterwards so that this first change isn't counted.
        main.runDisplaySize(zorbi::DisplaySize::VeryLarge);
        QSignalSpy engine(&main, &MainWindow::displaySizeChanged);
        main.findChild<QAction*>(command)->trigger();
        QCOMPARE(engine.size(), 1);
        QCOMPARE(engine[0][0].toSize(), display);
        QCOMPARE(main.imgVidIn().size(), display);
        // The panel is 4 pixels larger than the picture each way, so 324 by 244 around a display
        // of 320 by 240.
        QCOMPARE(main.findChild<QWidget*>("pnlVidIn")->size(), display + QSize(4, 4));
        const QWidget* logo = main.findChild<QWidget*>("imgZorbiLogo");
        QCOMPARE(logo->geometry().center(), main.imgVidIn().rect().center());
        const QSize outer = main.outerSizeTwips();
        const int pixel = int(zorbi::twipsPerPixel().x) + 1;
        QVERIFY(qAbs(outer.width() - windowTwips.width()) <= pixel
                && qAbs(outer.height() - windowTwips.height()) <= pixel);
    }

    void normalSizeIsRefusedWhileThePeerSends320()
    {
        MainWindow main;
        main.runDisplaySize(zorbi::DisplaySize::Large);
        // While the received width is 320 the request for Normal is dropped and the larger display
        // stays. Once the width is 160 the same request goes through.
        main.setReceivedWidth(320);
        main.runDisplaySize(zorbi::DisplaySize::Normal);
        QCOMPARE(main.displaySize(), QSize(320, 240));
        main.setReceivedWidth(160);
        main.runDisplaySize(zorbi::DisplaySize::Normal);
        QCOMPARE(main.displaySize(), QSize(160, 120));
    }

    void callDurationReadoutWrapsPastAnHour()
    {
        MainWindow main;
        main.resetCallDuration();
        QCOMPARE(readout(main), QString("--.--"));
        main.advanceCallDuration();
        QCOMPARE(readout(main), QString("00:01"));
        // One second has been counted already, and the loop adds 3598, which makes 3599, or 59:59.
        for (int s = 1; s < 59 * 60 + 59; ++s)
            main.advanceCallDuration();
        QCOMPARE(readout(main), QString("59:59"));
        main.advanceCallDuration();
        // The 3600th second shows the dark readout, as after a reset, and not 60:00. The count
        // then goes on from 00:01.
        QCOMPARE(readout(main), QString("--.--"));
        main.advanceCallDuration();
        QCOMPARE(readout(main), QString("00:01"));
        main.advanceCallDuration();
        QCOMPARE(readout(main), QString("00:02"));
        main.resetCallDuration();
        QCOMPARE(readout(main), QString("--.--"));
    }

    void talkButtonPushesOrLatches()
    {
        MainWindow main;
        main.show();
        // This is the widget that takes the mouse, whereas toolbarButton(8) is the action whose
        // checked state tells whether talking is on.
        auto* talk = main.findChild<QToolButton*>("Toolbar1(8)Button");
        QVERIFY(talk);
        QSignalSpy microphone(&main, &MainWindow::microphoneRequested);
        const QPoint middle = talk->rect().center();

        QTest::mousePress(talk, Qt::LeftButton, {}, middle);
        QVERIFY(main.toolbarButton(8)->isChecked());
        QTest::mouseRelease(talk, Qt::LeftButton, {}, middle);
        QVERIFY(!main.toolbarButton(8)->isChecked());
        QTest::mousePress(talk, Qt::RightButton, {}, middle);
        QTest::mouseRelease(talk, Qt::RightButton, {}, middle);
        // Releasing the right button leaves talking on; it takes a second right press to end it.
        QVERIFY(main.toolbarButton(8)->isChecked());
        QTest::mousePress(talk, Qt::RightButton, {}, middle);
        QVERIFY(!main.toolbarButton(8)->isChecked());

        QList<bool> asked;
        for (const auto& call : microphone)
            asked << call[0].toBool();
        // Four requests for six mouse events: the left press and release give on and off, the two
        // right presses give on and off, and neither the right release nor any repeat of a state
        // may add one.
        QCOMPARE(asked, (QList<bool>{true, false, true, false}));
    }

    // The button keeps the mouse from the press on: a release anywhere ends
    // a push to talk, while a right-button latch waits for the right button.
    void talkEndsWhereverTheLeftButtonIsReleased_data()
    {
        QTest::addColumn<QPoint>("offset");  // from the button's middle
        QTest::newRow("beside the button") << QPoint(60, 0);
        QTest::newRow("above the toolbar") << QPoint(0, -80);
        QTest::newRow("far outside the window") << QPoint(-2000, -2000);
    }

    void talkEndsWhereverTheLeftButtonIsReleased()
    {
        QFETCH(QPoint, offset);
        MainWindow main;
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        auto* talk = main.findChild<QToolButton*>("Toolbar1(8)Button");
        QSignalSpy microphone(&main, &MainWindow::microphoneRequested);
        const QPoint middle = talk->rect().center();

        QTest::mousePress(talk, Qt::LeftButton, {}, middle);
        QTest::mouseMove(talk, middle + offset);
        // The release is sent to the button itself although the position lies outside it, just as
        // Qt delivers it to the widget that took the press.
        QTest::mouseRelease(talk, Qt::LeftButton, {}, middle + offset);
        QVERIFY(!main.toolbarButton(8)->isChecked());
        // One request for the press and one for the release; the move in between asks for nothing.
        QCOMPARE(microphone.size(), 2);
        QCOMPARE(microphone.last()[0].toBool(), false);

        // Latched with the right button, a left release away from the button
        // without a press on it changes nothing.
        QTest::mousePress(talk, Qt::RightButton, {}, middle);
        QTest::mouseRelease(talk, Qt::RightButton, {}, middle);
        QTest::mouseRelease(talk, Qt::LeftButton, {}, middle + offset);
        QVERIFY(main.toolbarButton(8)->isChecked());
        // The third request is the latch going on. The stray left release must not add a fourth.
        QCOMPARE(microphone.size(), 3);
    }

    void indicatorsTakeTheirPictures()
    {
        MainWindow main;
        QCOMPARE(shown(main, "imgConLED"), QString("imgConnectOff"));
        QCOMPARE(shown(main, "imgLedMic"), QString("imgMicOff"));
        QCOMPARE(shown(main, "imgLedCam"), QString("imgCamOff"));
        // The window isn't shown here, so isVisible() would be false for any label. isVisibleTo()
        // tells whether the label would appear if the window did.
        QVERIFY(!main.findChild<QLabel*>("imgLEDRmc")->isVisibleTo(&main));
        main.showConnection(true);
        // Absent is a state of its own, with a different picture from the one for a camera that is
        // off.
        main.showCamera(zorbi::Led::Absent);
        main.showSpeaker(zorbi::Led::On);
        QCOMPARE(shown(main, "imgConLED"), QString("imgConnectOn"));
        QCOMPARE(shown(main, "imgLedCam"), QString("imgLEDCamNo"));
        QCOMPARE(shown(main, "imgLEDSpeaker"), QString("imgSpkOn"));
        // The picture's name alone doesn't prove that an image was loaded, so the pixmap is
        // checked as well.
        QVERIFY(!main.findChild<QLabel*>("imgLEDSpeaker")->pixmap().isNull());
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
