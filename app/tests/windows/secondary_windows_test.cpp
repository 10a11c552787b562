// The log, data-rates and help windows: layout rules, placement, closing.
#include "platform/LibraryBinding.h"
#include "settings/ProgramValues.h"
#include "windows/DrawTargetView.h"
#include "windows/HelpWindow.h"
#include "windows/LogWindow.h"
#include "windows/RatesWindow.h"
#include "windows/SelfViewWindow.h"
#include "windows/Twips.h"

#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

using namespace zorbi;

using zorbi::pixelsToTwips;

namespace {

// Finds a box that the code under test opened itself, so no test holds a pointer to it. The caller
// must reach this line while the box is still open, which works only if the click that opened it
// has returned. With no visible box the result is null, so callers verify it before use.
QMessageBox* openQuestion()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            return box;
    return nullptr;
}

// Sizes are set in whole pixels but the rules are in twips, so a round trip can be off by up to a
// pixel. The tolerance is one pixel's worth of twips, cut to an int, plus one. At 15 twips per
// pixel that is 16, so 1984 passes for an expected 2000 and 1983 fails. The horizontal scale
// serves for heights too.
bool near(int twips, int expected)
{
    return qAbs(twips - expected) <= int(zorbi::twipsPerPixel().x) + 1;
}

}  // namespace

// Each test builds its own windows and the objects they refer to, drives them through public calls
// or simulated clicks, and reads the result back from child widgets found by object name. Renaming
// a child therefore breaks the lookups here. Functions ending in _data supply the rows for the
// test of the same name.
class SecondaryWindowsTest : public QObject {
    Q_OBJECT

private slots:
    // The floor of 2000 twips applies to width and height separately: the narrow row has its width
    // raised while its height of 4000 stays.
    void logWindowSpringsBackAndFollowsItsSize_data()
    {
        QTest::addColumn<QSize>("askedTwips");
        QTest::addColumn<QSize>("expectedTwips");
        QTest::newRow("too small") << QSize(900, 600) << QSize(2000, 2000);
        QTest::newRow("narrow") << QSize(1500, 4000) << QSize(2000, 4000);
        QTest::newRow("large") << QSize(8000, 6000) << QSize(8000, 6000);
    }

    void logWindowSpringsBackAndFollowsItsSize()
    {
        QFETCH(QSize, askedTwips);
        QFETCH(QSize, expectedTwips);
        ActivityLog log;
        zorbi::LogWindow window(log, QString());
        window.setMinimumSize(0, 0);  // let the resize rule itself do the work
        window.show();
        // The frame can be measured only once the window is on screen; until then the outer and
        // client sizes may be equal.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The rules work on the outer size, frame included.
        const QSize frame = window.frameGeometry().size() - window.size();
        // resize() sets the client size, so the frame is taken off to make the outer size the one
        // asked for.
        window.resize(zorbi::twipsToPixels(askedTwips) - frame);
        // Lets the resize events, and any springing back they cause, run before the size is read.
        QCoreApplication::processEvents();
        const QSize size = pixelsToTwips(window.frameGeometry().size());
        QVERIFY(near(size.width(), expectedTwips.width()) && near(size.height(), expectedTwips.height()));

        // The layout is checked against the size measured, not the size asked for, so pixel
        // rounding is not counted twice. For 8000 by 6000 twips, cmdClear belongs at y 5210,
        // cmdClose at x 6515, fraActivity measures 7610 by 4865 and lstActivity 7370 by 4340.
        const int w = size.width(), h = size.height();
        const QPoint clear = pixelsToTwips(window.findChild<QPushButton*>("cmdClear")->pos());
        const QPoint close = pixelsToTwips(window.findChild<QPushButton*>("cmdClose")->pos());
        QVERIFY(near(clear.x(), 120) && near(clear.y(), h - 790));
        QVERIFY(near(close.x(), w - 1485) && near(close.y(), h - 790));
        const QSize activity = pixelsToTwips(window.findChild<QGroupBox*>("fraActivity")->size());
        QVERIFY(near(activity.width(), w - 390) && near(activity.height(), h - 1135));
        const QSize list = pixelsToTwips(window.findChild<QListView*>("lstActivity")->size());
        QVERIFY(near(list.width(), w - 630) && near(list.height(), h - 1660));
    }

    void selfViewClientIsExactlyThePicture_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::newRow("320x240") << QSize(320, 240);
        QTest::newRow("160x120") << QSize(160, 120);
        QTest::newRow("640x480") << QSize(640, 480);
    }
    void selfViewClientIsExactlyThePicture()
    {
        QFETCH(QSize, picture);
        LibraryBinding libraries;
        ProgramValues values;
        SelfViewWindow self(libraries.video(), values);
        // Fitting comes before the first show, so the window must open at the picture's size
        // rather than be corrected afterwards.
        self.fitCapture(picture.width(), picture.height());
        self.show();
        QVERIFY(QTest::qWaitForWindowExposed(&self));
        // The title bar is the frame's: no band of the client is left blank.
        QCOMPARE(self.size(), picture);
        QCOMPARE(self.pnlCapture().geometry(), self.rect());
    }

    // A camera gone covers the frozen picture with the no-camera picture and
    // the text, at whatever size the picture has; written out when
    // ZORBI_HELP_SHOTS names a folder.
    void selfViewShowsWhyThereIsNoCamera()
    {
        LibraryBinding libraries;
        ProgramValues values;
        SelfViewWindow self(libraries.video(), values);
        self.show();
        QVERIFY(QTest::qWaitForWindowExposed(&self));
        auto* problem = self.findChild<QLabel*>("lblCameraProblem");
        QVERIFY(problem);
        // findChild also returns hidden children, so the label exists from the start and only its
        // visibility changes.
        QVERIFY(problem->isHidden());
        const QString why = "The camera /dev/video0 is gone (unplugged?).";
        self.showCameraProblem(why);
        // isVisible() is true only when the parent window is shown as well, which is why the
        // window is shown first.
        QVERIFY(problem->isVisible());
        QCOMPARE(problem->geometry(), self.pnlCapture().geometry());
        QCOMPARE(problem->toolTip(), why);
        const QImage shown = problem->pixmap().toImage();
        QCOMPARE(shown.size(), self.pnlCapture().size());
        // Not a plain panel: the picture and the text are drawn on it.
        QVERIFY(shown.pixel(shown.width() / 2, shown.height() / 4) != shown.pixel(1, 1));
        if (const QString folder = qEnvironmentVariable("ZORBI_HELP_SHOTS"); !folder.isEmpty())
            QVERIFY(self.grab().save(folder + "/self_view_camera_gone.png"));
        // Resizing while the problem is displayed checks that the label follows the panel and does
        // not keep the geometry it was given at first.
        self.fitCapture(160, 120);
        QCOMPARE(problem->geometry(), self.pnlCapture().geometry());
        self.showCameraProblem({});
        QVERIFY(problem->isHidden());
    }

    void clearLogAsksFirstAndLeavesTheFileUntilTheSave_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("Yes") << true;
        QTest::newRow("No") << false;
    }

    // Clearing empties the log in memory and the list only; the file changes when unload() saves.
    // Both answers take the same path, so the No row proves that the question really guards the
    // clearing.
    void clearLogAsksFirstAndLeavesTheFileUntilTheSave()
    {
        QFETCH(bool, yes);
        QTemporaryDir dir;
        const QString path = dir.filePath("zorb.log");
        ActivityLog log;
        log.add("Zorbi Power Up");
        QVERIFY(log.save(path).ok);
        // The lambda's QFile closes on return, so no handle stays open on the log while the window
        // works with it.
        const QByteArray before = [&] {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        zorbi::LogWindow window(log, path);
        window.show();
        QCOMPARE(window.findChild<QListView*>("lstActivity")->model()->rowCount(), 1);

        QTest::mouseClick(window.findChild<QPushButton*>("cmdClear"), Qt::LeftButton);
        QMessageBox* question = openQuestion();
        QVERIFY(question);
        QCOMPARE(question->text(), QString("Are you sure you want to clear the Activity log?"));
        QCOMPARE(question->icon(), QMessageBox::Question);
        QTest::mouseClick(question->button(yes ? QMessageBox::Yes : QMessageBox::No), Qt::LeftButton);

        QCOMPARE(log.entries().size(), yes ? 0 : 1);
        QCOMPARE(window.findChild<QListView*>("lstActivity")->model()->rowCount(), yes ? 0 : 1);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file must still hold its old bytes after either answer, even when the log in memory
        // is already empty.
        QCOMPARE(file.readAll(), before);

        log.add("Zorbi Power Down");
        // unload() both saves to the path given to the constructor and hides the window.
        QVERIFY(window.unload().ok);
        QVERIFY(!window.isVisible());
        QFile saved(path);  // the save replaced the file: open it afresh
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // Each saved entry ends in one CR LF, so the count equals the entries: after Yes only the
        // power-down line, after No both.
        QCOMPARE(saved.readAll().count("\r\n"), yes ? 1 : 2);
    }

    // close() returns false when the widget refuses the close event. Together with the window no
    // longer being visible, this shows it was hidden instead of closed, so it can be shown again.
    void logAndRatesCloseBoxesOnlyHide()
    {
        ActivityLog log;
        zorbi::LogWindow logWindow(log, QString());
        QWidget main;
        QWidget self;
        zorbi::RatesWindow rates(main, self);
        for (QWidget* w : std::initializer_list<QWidget*>{&logWindow, &rates}) {
            w->show();
            QVERIFY(!w->close());
            QVERIFY(!w->isVisible());
        }
    }

    void ratesWindowRowsStartAtZero()
    {
        QWidget main;
        QWidget self;
        zorbi::RatesWindow rates(main, self);
        const char* panels[] = {"pnlFpsCap", "pnlFpsOut", "pnlFpsIn", "pnlThOut", "pnlThIn"};
        // Rows are 240 twips apart and start at 240, so the five panels sit at 240, 480, 720, 960
        // and 1200. The order of the names is the order on screen.
        int top = 240;
        for (const char* name : panels) {
            auto* panel = rates.findChild<QLabel*>(name);
            QVERIFY2(panel, name);
            QCOMPARE(panel->text(), QString("0"));
            const QPoint at = pixelsToTwips(panel->pos());
            QVERIFY(near(at.x(), 1440) && near(at.y(), top));
            top += 240;
        }
        QVERIFY(rates.windowFlags().testFlag(Qt::Tool));
        QVERIFY(!rates.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        rates.setReadout(zorbi::RateReadout::FpsOut, "1.5");
        QCOMPARE(rates.findChild<QLabel*>("pnlFpsOut")->text(), QString("1.5"));
    }

    void ratesWindowSitsBesideTheMainWindowBelowTheSelfView_data()
    {
        QTest::addColumn<bool>("nearRightEdge");
        QTest::newRow("room on the right") << false;
        QTest::newRow("near the right edge") << true;
    }

    void ratesWindowSitsBesideTheMainWindowBelowTheSelfView()
    {
        QFETCH(bool, nearRightEdge);
        const int screenWidth = QGuiApplication::primaryScreen()->geometry().width();
        QWidget main;
        // Near the edge, main ends 20 pixels short of the screen's right side, too little for the
        // rates window, which must then go to the left. In the other row main ends at x 300 and
        // the rates window starts there.
        main.setGeometry(nearRightEdge ? screenWidth - 220 : 100, 80, 200, 260);
        QWidget self;
        self.resize(160, 146);  // hidden: its height counts all the same
        zorbi::RatesWindow rates(main, self);
        rates.place();
        const QRect mainFrame = main.frameGeometry();
        // x plus width is the first free column; QRect::right() would be one pixel less.
        const int expectedLeft =
            nearRightEdge ? mainFrame.x() - rates.frameGeometry().width() : mainFrame.x() + mainFrame.width();
        QCOMPARE(rates.frameGeometry().x(), expectedLeft);
        QCOMPARE(rates.frameGeometry().y(), mainFrame.y() + self.frameGeometry().height());
    }

    void helpOpensAtContentsOrTopics()
    {
        zorbi::HelpWindow help;
        help.setHelpFile("zorb.hlp");
        help.open(zorbi::HelpWindow::kContents);
        QVERIFY(help.isVisible());
        QCOMPARE(help.currentPage(), QString("index.html"));
        // The second open() reuses the window already showing, so it must change the page and not
        // merely raise the window.
        help.open(zorbi::HelpWindow::kFinder);
        QCOMPARE(help.currentPage(), QString("topics.html"));
    }
};

// Supplies main() with a QApplication. The moc include after it is needed because the Q_OBJECT
// class is defined in a source file.
QTEST_MAIN(SecondaryWindowsTest)
#include "secondary_windows_test.moc"
