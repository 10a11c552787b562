// Windows under a window manager (openbox on a display of the test's own):
// where they land, frame included, and that their first show is laid out
// for the frame they got. Skipped when Xvfb or openbox is missing.
#include "media/ChatQueue.h"
#include "platform/LibraryBinding.h"
#include "settings/ActivityLog.h"
#include "settings/ProgramValues.h"
#include "settings/SettingsStore.h"
#include "support/FramedDisplay.h"
#include "tools/ChatWindow.h"
#include "windows/AboutWindow.h"
#include "windows/DrawTargetView.h"
#include "windows/LogWindow.h"
#include "windows/MainWindow.h"
#include "windows/OptionsWindow.h"
#include "windows/SelfViewWindow.h"

#include <QApplication>
#include <QScreen>
#include <QTest>

#include <memory>

using namespace zorbi;

namespace {

// Limits each of the two polling waits in waitForFrame separately, so together they may take twice
// this long.
constexpr int kFrameWaitMs = 5000;

// Waits until the window manager has framed `window` and left it still.
bool waitForFrame(QWidget& window)
{
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    // Outer and client size differ only once the window manager has added its decorations. A
    // window that gets none runs into the time limit and yields false.
    if (!QTest::qWaitFor([&] { return window.frameGeometry().size() != window.size(); }, kFrameWaitMs))
        return false;
    // Starts as a null rectangle, so the first sample cannot match and at least two samples are
    // compared.
    QRect last;
    return QTest::qWaitFor(
        [&] {
            // qWait keeps processing events, so moves by the window manager reach the widget
            // between samples.
            QTest::qWait(100);
            const QRect now = window.frameGeometry();
            // Stores the new sample and compares it with the previous one: two equal frames about
            // 100 ms apart count as settled.
            return std::exchange(last, now) == now;
        },
        kFrameWaitMs);
}

// Where every child widget sits.
QList<QRect> childGeometries(const QWidget& window)
{
    // The search covers all descendants, and each geometry is relative to its own parent. Lists
    // from the same window compare position by position as long as no child is added or removed.
    QList<QRect> geometries;
    for (const QWidget* child : window.findChildren<QWidget*>())
        geometries << child->geometry();
    return geometries;
}

}  // namespace

// These tests compare real frame geometry, so each waits for its window to be framed before
// measuring. main() decides whether a framed display exists and passes that in; initTestCase()
// then probes the window manager once, and init() skips each test when there is no such display.
class WindowFramesTest : public QObject {
    Q_OBJECT
public:
    explicit WindowFramesTest(bool framed) : framed_(framed) {}

private slots:
    void initTestCase()
    {
        // Returns without failing, leaving it to init() to report the tests as skipped.
        if (!framed_)
            return;
        // openbox takes a moment to start managing windows.
        QWidget probe;
        probe.move(10, 10);
        probe.show();
        QVERIFY2(waitForFrame(probe), "openbox frames no window");
    }

    void init()
    {
        if (!framed_)
            QSKIP("Xvfb or openbox is missing");
    }

    void chatFrameTopIsTheMainFrameBottom_data()
    {
        QTest::addColumn<bool>("chatFirst");
        QTest::newRow("shown at start-up, before the main window") << true;
        QTest::newRow("opened later by a received line") << false;
    }
    void chatFrameTopIsTheMainFrameBottom()
    {
        QFETCH(bool, chatFirst);
        MainWindow main;
        main.setOuterSizeTwips(MainWindow::kDefaultSizeTwips);
        main.move(300, 100);
        ChatQueue queue;
        ChatWindow chat(queue);
        // Called before either window is shown, so the chat window must work out its place later,
        // from the frame main then has.
        chat.placeBelowOnFirstShow(main);
        if (chatFirst) {
            // Here main has no frame yet when chat appears, so chat can reach its final place only
            // after main has been framed.
            chat.show();
            main.show();
        } else {
            main.show();
            QVERIFY(waitForFrame(main));
            // No show() is called in this branch: the received line itself has to open the window.
            chat.receiveLine("knock");
        }
        QVERIFY(waitForFrame(main));
        QVERIFY(waitForFrame(chat));
        const QRect mainFrame = main.frameGeometry();
        QCOMPARE(mainFrame.topLeft(), QPoint(300, 100));
        // QRect::bottom() is the last row inside, hence the added one: a frame from y 100 with
        // height 400 has bottom 499, and chat starts at 500.
        QCOMPARE(chat.frameGeometry().topLeft(), QPoint(mainFrame.left(), mainFrame.bottom() + 1));
    }

    void firstShowIsLaidOutForTheFrame_data()
    {
        QTest::addColumn<QString>("window");
        QTest::newRow("chat") << "chat";
        QTest::newRow("log") << "log";
    }
    void firstShowIsLaidOutForTheFrame()
    {
        QFETCH(QString, window);
        // The queue and log are declared before the window, so they are destroyed after it.
        ChatQueue queue;
        ActivityLog log;
        std::unique_ptr<QWidget> shown;
        if (window == "chat")
            shown = std::make_unique<ChatWindow>(queue);
        else
            shown = std::make_unique<LogWindow>(log, QString());
        shown->move(200, 150);
        shown->show();
        QVERIFY(waitForFrame(*shown));
        const QList<QRect> first = childGeometries(*shown);
        // Any resize lays the window out again: the first show must already
        // look like that.
        shown->resize(shown->size() + QSize(20, 20));
        // Waits until the larger layout has really taken effect. Otherwise the comparison after
        // shrinking could pass at once on the untouched first layout.
        QTRY_VERIFY(childGeometries(*shown) != first);
        shown->resize(shown->size() - QSize(20, 20));
        QTRY_COMPARE(childGeometries(*shown), first);
    }

    void selfViewClientIsThePicture()
    {
        LibraryBinding libraries;
        ProgramValues values;
        SelfViewWindow self(libraries.video(), values);
        self.move(500, 100);
        self.show();
        QVERIFY(waitForFrame(self));
        // No fitCapture() call has been made, so 320 by 240 is the size the window starts with.
        QCOMPARE(self.size(), QSize(320, 240));
        QCOMPARE(self.pnlCapture().geometry(), self.rect());
        self.fitCapture(160, 120);
        // The window manager handles the resize asynchronously, so the size is polled. The frame's
        // corner must stay where it was.
        QTRY_COMPARE(self.size(), QSize(160, 120));
        QCOMPARE(self.frameGeometry().topLeft(), QPoint(500, 100));
    }

    void optionsOpenCentredAndAlikeEachTime()
    {
        LibraryBinding libraries;
        ProgramValues values;
        Settings settings;
        OptionsWindow options(OptionsContext{settings,
                                             values,
                                             libraries.video(),
                                             libraries.audio(),
                                             [] { return nullptr; },
                                             [](const QString&) {},
                                             [](const QString&) {},
                                             [](const Settings&) {},
                                             {},
                                             {}});
        QList<QRect> frames;
        // The same object is shown, hidden and shown again; equal frames prove that the position
        // does not drift by the frame's size on reopening.
        for (int open = 0; open < 2; ++open) {
            options.showSettings();
            options.show();
            QVERIFY(waitForFrame(options));
            frames << options.frameGeometry();
            options.hide();
        }
        QCOMPARE(frames.first(), frames.last());
        const QPoint offCentre = frames.first().center() - options.screen()->availableGeometry().center();
        // Integer centres can be off by a pixel on each axis, so 1, 1 passes with a sum of 2,
        // while 2, 1 fails.
        QVERIFY2(offCentre.manhattanLength() <= 2,
                 qPrintable(QStringLiteral("off by %1, %2").arg(offCentre.x()).arg(offCentre.y())));
    }

    // A window centred on the screen before it has a frame is centred
    // again by its frame once the window manager has framed it.
    void centredWindowsAreCentredByTheirFrame()
    {
        AboutWindow about;
        about.show();
        QVERIFY(waitForFrame(about));
        const QPoint offCentre = about.frameGeometry().center() - about.screen()->availableGeometry().center();
        QVERIFY2(offCentre.manhattanLength() <= 2,
                 qPrintable(QStringLiteral("off by %1, %2").arg(offCentre.x()).arg(offCentre.y())));
    }

private:
    // Set once from main(); when false, init() skips every test.
    bool framed_;
};

// The windows run on the framed display when there is one: the platform is
// chosen before the application starts.
int main(int argc, char** argv)
{
    // Declared before the application so that it outlives it, and the display is still held while
    // the application shuts down.
    FramedDisplay display;
    if (display.isUp()) {
        // QApplication reads both variables while it is constructed, so setting them later would
        // have no effect. Without a framed display they are left alone and the tests are skipped.
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("DISPLAY", display.display());
    }
    QApplication app(argc, argv);
    WindowFramesTest test(display.isUp());
    return QTest::qExec(&test, argc, argv);
}

#include "window_frames_test.moc"
