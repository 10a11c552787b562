// Image capture against the real engine: a capture with the media timer
// paused and coding off, the time stamp in the still, a stalled camera, a
// capture during a call, and frmImageCap's controls.
#include "media/ChatQueue.h"
#include "media/MediaLoop.h"
#include "media/MediaLoopSurface.h"
#include "platform/LibraryBinding.h"
#include "settings/ProgramValues.h"
#include "support/QuietSurface.h"
#include "tools/ImageCapture.h"
#include "tools/ImageCaptureWindow.h"
#include "windows/DrawTarget.h"
#include "windows/DrawTargetView.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace zorbi;

namespace {

// Null until initTestCase points it at its binding, so nothing here may reach the engine, through
// video() or otherwise, before that slot has run.
LibraryBinding* libraries = nullptr;

EngineLibrary& video()
{
    return libraries->video();
}

// A capture window on the driver ZORBI_VIDEO_DRIVER names, closed at the end.
struct Camera {
    DrawTarget preview{320, 240};
    void* window = nullptr;
    explicit Camera(const QByteArray& driver)
    {
        // The variable is changed for this connect alone and put back below, so tests in one
        // process can each pick their own driver.
        const QByteArray before = qgetenv("ZORBI_VIDEO_DRIVER");
        qputenv("ZORBI_VIDEO_DRIVER", driver);
        window = ZORB_CALL(video(), ZORBCreateCaptureWindow, preview.dc(), int16_t(0), int16_t(0), int16_t(160),
                           int16_t(120))
                     .value_or(nullptr);
        ZORB_CALL(video(), ZORBDriverConnect, window, int16_t(0));
        ZORB_CALL(video(), ZORBInitCapture, 0, window);
        ZORB_CALL(video(), ZORBSetCapStatus, int16_t(1));
        qputenv("ZORBI_VIDEO_DRIVER", before);
    }
    // The body runs before the members are destroyed, so the preview's drawing context still
    // exists while the engine closes the window made on it.
    ~Camera() { ZORB_CALL(video(), ZORBCloseCapture, window); }
};

// The still with its window, the media timer and what it was asked.
struct Capture {
    ProgramValues values;
    QTimer mediaTimer;
    QStringList messages;
    QList<bool> timerRuns;
    std::unique_ptr<ImageCaptureWindow> window;
    // The hooks look window up at each call instead of keeping a pointer, so a test may replace it
    // without rewiring anything. They capture this, so a Capture must stay where it was built.
    ImageCapture still{
        video(), values,
        ImageCapture::Hooks{[this](bool run) {
                                // Each request is noted before it is carried out, so the list
                                // keeps the order: false for a pause, true for a resume.
                                timerRuns << run;
                                run ? mediaTimer.start() : mediaTimer.stop();
                            },
                            [this](const QString& m) { messages << m; },
                            [this]() -> ZorbDC* { return window ? window->imgFrame().target().dc() : nullptr; },
                            [this]() -> void* { return window ? window->drawDib() : nullptr; }}};

    explicit Capture(void* captureWindow)
    {
        // capturePresent is set even when the pointer is null; a test that wants no camera clears
        // it itself.
        values.captureWindow = captureWindow;
        values.capturePresent = true;
        mediaTimer.setInterval(10);
        mediaTimer.start();
        window = std::make_unique<ImageCaptureWindow>(video(), still);
    }
};

// A drawn picture as the engine's bottom-up blue-green-red rows.
QByteArray bottomUp24(const QImage& image)
{
    QByteArray bytes;
    // The last image row goes out first, three bytes a pixel and no padding. At 160 pixels a row
    // is 480 bytes, so pixel (0, 119) of a 120-row picture fills bytes 0 to 2 and pixel (0, 118)
    // starts at byte 480.
    for (int y = image.height() - 1; y >= 0; --y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            bytes.append(char(qBlue(p))).append(char(qGreen(p))).append(char(qRed(p)));
        }
    return bytes;
}

// Takes the picture by value, so the caller's copy stays unstamped. The engine's own text call
// draws the mark, so the tests compare text and position without knowing the shape of the letters.
QByteArray stamped(QByteArray picture, int width, int height, const QString& text)
{
    const QByteArray latin = text.toLatin1();
    ZORB_CALL(video(), ZORBSetText, reinterpret_cast<uint8_t*>(picture.data()), int16_t(width), int16_t(height),
              nullptr, int16_t(1), int16_t(1), latin.constData(), int16_t(latin.size()));
    return picture;
}

// A file of frames that is emptied once the driver has opened it: the
// camera then never delivers another frame.
struct StalledFile {
    QTemporaryDir dir;
    // Must stay below dir, whose path it uses while the members are being initialised.
    QString path = dir.filePath("frames.raw");
    StalledFile()
    {
        QFile f(path);
        // Two pictures of 160 by 120 at three bytes a pixel: 2 * 57600 = 115200 bytes.
        if (f.open(QIODevice::WriteOnly))
            f.write(QByteArray(2 * 57600, '\x40'));
    }
    void empty() { QFile(path).resize(0); }
};

}  // namespace

// Each test builds its Camera before its Capture, because Capture stores the camera's window.
// Destruction runs the other way round, so the still is gone before the engine closes the camera.
class ImageCaptureTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Static because the global pointer is still used by the later slots, up to the terminate
        // call in cleanupTestCase.
        static LibraryBinding binding;
        libraries = &binding;
        QVERIFY(ZORB_CALL(video(), ZORBInitialize, 0).has_value());
        ZORB_CALL(video(), ZORBSetCompType, int16_t(6));
    }
    void cleanupTestCase() { ZORB_CALL(video(), ZORBTerminate); }

    void captureStampsTheTimeIntoTheStill()
    {
        Camera camera("pattern");
        Capture c(camera.window);
        // The stamp follows the clock, which may move on during the capture. The text is taken on
        // both sides and the still may match either one.
        QString before = ImageCapture::stampText();
        QVERIFY(c.still.capture());
        const QString after = ImageCapture::stampText();
        // Exactly one pause and one resume, in that order.
        QCOMPARE(c.timerRuns, (QList<bool>{false, true}));
        QVERIFY(c.mediaTimer.isActive());
        QVERIFY(c.messages.isEmpty());
        QCOMPARE(c.still.width(), int16_t(160));
        QCOMPARE(c.still.height(), int16_t(120));

        // Drawn before the stamp: the picture as captured, uncoded.
        const QImage drawn = c.window->imgFrame().target().snapshot();
        QCOMPARE(drawn.size(), QSize(160, 120));
        const QByteArray plain = bottomUp24(drawn);
        // Only the first 160 * 120 * 3 = 57600 bytes of the still's buffer are compared.
        const QByteArray still(reinterpret_cast<const char*>(c.still.still().data()), plain.size());
        // Without this check a stamp that drew nothing would pass the next one, since the picture
        // would then equal its stamped form.
        QVERIFY(still != plain);
        QVERIFY(still == stamped(plain, 160, 120, before) || still == stamped(plain, 160, 120, after));

        // From the next repaint on the mark shows.
        c.still.redraw();
        QCOMPARE(bottomUp24(c.window->imgFrame().target().snapshot()), still);
        // Coding is on again: the loop's next frame is a coded one.
        ZORB_CALL(video(), ZORBGrabFrameNoStop, camera.window);
        QTest::qWait(200);
        ZORB_CALL(video(), ZORBGrabFrameNoStop, camera.window);
        std::vector<uint8_t> frame(57600);
        int16_t w = 0, h = 0;
        QCOMPARE(ZORB_CALL(video(), ZORBGetFrame, frame.data(), 57600, &w, &h).value_or(0), 7202);

        // A window loaded again repaints the last still, the mark included.
        c.window = std::make_unique<ImageCaptureWindow>(video(), c.still);
        c.window->show();
        QCOMPARE(bottomUp24(c.window->imgFrame().target().snapshot()), still);
    }

    void stalledCameraFailsEachCapture()
    {
        StalledFile file;
        Camera camera(("file:" + file.path).toLocal8Bit());
        file.empty();
        Capture c(camera.window);
        QElapsedTimer paused;
        paused.start();
        QVERIFY(!c.still.capture());
        const qint64 waited = paused.elapsed();
        // A second try shows that the first failure left things fit for another capture: it
        // pauses, waits, reports and resumes again.
        QVERIFY(!c.still.capture());
        QCOMPARE(c.messages, (QStringList{ImageCapture::kNoNewImage, ImageCapture::kNoNewImage}));
        QCOMPARE(c.timerRuns, (QList<bool>{false, true, false, true}));
        QVERIFY(c.mediaTimer.isActive());
        // It gave up at its deadline (the bound is loose for a loaded machine).
        QVERIFY2(waited >= ImageCapture::kNewFrameWaitMs - 50 && waited < ImageCapture::kNewFrameWaitMs + 8000,
                 qPrintable(QString::number(waited)));
        // A failed capture leaves no still behind, so the size keeps its initial zero.
        QCOMPARE(c.still.width(), int16_t(0));
    }

    void nothingHappensWithoutACamera()
    {
        Capture c(nullptr);
        c.values.capturePresent = false;
        QVERIFY(!c.still.capture());
        // The refusal comes before anything else: the timer is not touched and the user is told
        // nothing.
        QVERIFY(c.timerRuns.isEmpty() && c.messages.isEmpty());
    }

    void captureDuringACallPausesOutgoingVideo()
    {
        Camera camera("pattern");
        Capture c(camera.window);
        QuietSurface surface;
        ChatQueue chat;
        int sent = 0;
        int sentWhilePaused = 0;
        c.values.mediaState = MediaState::kCallUp;
        c.values.videoOn = true;
        MediaLoop loop(video(), libraries->audio(), c.values, surface, chat, [&](QByteArrayView m) {
            if (m.startsWith("KEN") || m.startsWith("DEN") || m.startsWith("VID")) {
                ++sent;
                // Between the capture's pause and its resume.
                sentWhilePaused += !c.timerRuns.isEmpty() && !c.timerRuns.last() ? 1 : 0;
            }
            return qint64(m.size());
        });
        // The timer alone drives the loop, so stopping it stops outgoing video. The lambda holds
        // loop by reference, so no events may be processed once loop is destroyed.
        QObject::connect(&c.mediaTimer, &QTimer::timeout, [&] { loop.tick(); });
        // Video must be flowing first, or the zero checked below would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(sent >= 3, 10000);
        QVERIFY(c.still.capture());
        // Read after the capture has returned: if it is 5, the next line waits for 8, which needs
        // a timer that really runs again.
        const int atCapture = sent;
        QTRY_VERIFY_WITH_TIMEOUT(sent >= atCapture + 3, 10000);
        QCOMPARE(sentWhilePaused, 0);
        QCOMPARE(c.timerRuns, (QList<bool>{false, true}));
    }

    void windowControls()
    {
        Camera camera("pattern");
        Capture c(camera.window);
        ImageCaptureWindow& w = *c.window;
        QCOMPARE(w.objectName(), QString("frmImageCap"));
        QCOMPARE(w.windowTitle(), QString("Image Capture"));
        for (const char* box : {"Text1", "Text2"})
            QCOMPARE(w.findChild<QLineEdit*>(box)->text(), QString("C:\\ZORBI\\FILES"));
        for (const char* check : {"Check1", "Check2"})
            QVERIFY(!w.findChild<QCheckBox*>(check)->isChecked());
        QVERIFY(!w.permissions().video && !w.permissions().audio);
        // One box is clicked alone to show that Check2 maps to audio and leaves video as it was.
        w.findChild<QCheckBox*>("Check2")->click();
        QVERIFY(!w.permissions().video && w.permissions().audio);

        // Send, Save, Open and Browse do nothing.
        for (const char* name : {"cmdSend", "cmdSave", "cmdOpen", "Command1", "Command2"})
            w.findChild<QPushButton*>(name)->click();
        QVERIFY(c.timerRuns.isEmpty() && c.messages.isEmpty());
        QCOMPARE(c.still.width(), int16_t(0));
        // The button works on the same still object the test holds, so the width going from 0 to
        // 160 shows that the click reached it.
        w.findChild<QPushButton*>("cmdCapture")->click();
        QCOMPARE(c.still.width(), int16_t(160));
    }
};

// The .moc include below is needed because a class with Q_OBJECT is defined in this source file
// and not in a header.
QTEST_MAIN(ImageCaptureTest)
#include "image_capture_test.moc"
