// A view shows what was drawn into its target, and only repaints once the
// target's change counter has moved, as the engine leaves it.
#include "windows/DrawTargetView.h"

#include <QBackingStore>
#include <QTest>

#include <algorithm>

using namespace zorbi;

namespace {

// What the engine does: draw under the lock, then count the change.
void drawSolid(ZorbDC* dc, int width, int height, uint32_t colour)
{
    pthread_mutex_lock(&dc->lock);
    dc->width = width;
    dc->height = height;
    std::fill_n(dc->pixels, width * height, colour);
    pthread_mutex_unlock(&dc->lock);
    __atomic_add_fetch(&dc->changes, 1u, __ATOMIC_RELEASE);
}

}  // namespace

class DrawTargetViewTest : public QObject {
    Q_OBJECT

private slots:
    void showsTheDrawingOnceTheCounterMoves()
    {
        zorbi::DrawTargetView view(160, 120);
        view.resize(160, 120);
        ZorbDC* dc = view.target().dc();
        QCOMPARE(dc->capacity, 160 * 120);

        drawSolid(dc, 160, 120, 0xFF2080C0u);
        // Drawn but not yet looked at: the view still shows black.
        QCOMPARE(view.grab().toImage().pixel(10, 10), qRgb(0, 0, 0));
        view.refreshIfChanged();
        QCOMPARE(view.grab().toImage().pixel(10, 10), qRgb(0x20, 0x80, 0xC0));

        // A smaller drawing leaves the rest of the view black.
        drawSolid(dc, 80, 60, 0xFFFFFFFFu);
        view.refreshIfChanged();
        const QImage shown = view.grab().toImage();
        QCOMPARE(shown.pixel(79, 59), qRgb(255, 255, 255));
        QCOMPARE(shown.pixel(100, 100), qRgb(0, 0, 0));
    }

    void aViewFollowingATimerLooksAtItsTicksOnly()
    {
        QTimer ticks;
        zorbi::DrawTargetView view(16, 16);
        view.followTicks(ticks);
        view.resize(16, 16);
        view.show();
        drawSolid(view.target().dc(), 16, 16, 0xFF00FF00u);
        QTest::qWait(100);  // four periods of the view's own timer
        QCOMPARE(view.grab().toImage().pixel(5, 5), qRgb(0, 0, 0));
        ticks.start(10);
        QTRY_COMPARE(view.grab().toImage().pixel(5, 5), qRgb(0, 255, 0));
    }

    void clearingLeavesNothingOfTheLastDrawing()
    {
        zorbi::DrawTargetView view(32, 24);
        view.resize(32, 24);
        ZorbDC* dc = view.target().dc();
        drawSolid(dc, 32, 24, 0xFFFF0000u);
        view.refreshIfChanged();
        QCOMPARE(view.grab().toImage().pixel(3, 3), qRgb(255, 0, 0));

        const uint32_t before = view.target().changes();
        view.clear();
        QVERIFY(view.target().changes() != before);  // other views notice too
        QVERIFY(view.target().snapshot().isNull());
        QCOMPARE(dc->width, 0);
        QCOMPARE(dc->height, 0);
        QVERIFY(std::all_of(dc->pixels, dc->pixels + dc->capacity, [](uint32_t p) { return p == 0; }));
        const QImage shown = view.grab().toImage();
        for (const QPoint at : {QPoint(0, 0), QPoint(3, 3), QPoint(31, 23)})
            QCOMPARE(shown.pixel(at), qRgb(0, 0, 0));
    }

    // On screen the picture goes straight into the window's backing store, at
    // the view's place in its window, and only where it covers the view.
    void aShownViewLandsInTheBackingStoreAtItsPlace()
    {
        QWidget window;
        window.setFixedSize(120, 100);
        window.setStyleSheet("background: #0000ff;");
        zorbi::DrawTargetView view(64, 48, &window);
        view.setGeometry(10, 20, 64, 48);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        struct Case {
            int width, height;
            uint32_t colour;
            QPoint inside, outside;  // in the view, drawn and left black
        };
        const Case cases[] = {
            {64, 48, 0xFF102030u, {63, 47}, {-1, -1}},
            {32, 24, 0xFFC08040u, {31, 23}, {40, 30}},
        };
        for (const Case& c : cases) {
            drawSolid(view.target().dc(), c.width, c.height, c.colour);
            view.refreshIfChanged();
            QVERIFY(window.backingStore());
            QTRY_COMPARE(static_cast<QImage*>(window.backingStore()->paintDevice())->pixel(QPoint(10, 20) + c.inside),
                         c.colour);
            const QImage store = *static_cast<QImage*>(window.backingStore()->paintDevice());
            QCOMPARE(store.pixel(10, 20), c.colour);
            QCOMPARE(store.pixel(9, 19), qRgb(0, 0, 255));  // the window around it is untouched
            QCOMPARE(store.pixel(10 + 64, 20), qRgb(0, 0, 255));
            if (c.outside.x() >= 0)
                QCOMPARE(store.pixel(QPoint(10, 20) + c.outside), qRgb(0, 0, 0));
        }
    }

    void aSizeBeyondTheCapacityIsNeverRead()
    {
        zorbi::DrawTargetView view(16, 16);
        ZorbDC* dc = view.target().dc();
        pthread_mutex_lock(&dc->lock);
        dc->width = 640;  // larger than the buffer: a broken drawer
        dc->height = 480;
        pthread_mutex_unlock(&dc->lock);
        QVERIFY(view.target().snapshot().isNull());
    }
};

QTEST_MAIN(DrawTargetViewTest)
#include "draw_target_view_test.moc"
