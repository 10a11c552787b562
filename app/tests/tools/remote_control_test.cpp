// Remote device control: the command handler's permission rule, the two
// zoom-and-pan sets and their limits, frmRemote's buttons in Local and
// Remote mode, and commands crossing a real loopback call between two
// programs' call logic.
#include "support/CallPrograms.h"

#include "call/CallTarget.h"
#include "media/ChatQueue.h"
#include "media/MediaLoop.h"
#include "media/MediaLoopSurface.h"
#include "platform/LibraryBinding.h"
#include "program/ProgramCalls.h"
#include "program/ProgramLifecycle.h"
#include "program/ProgramTools.h"
#include "support/QuietSurface.h"
#include "tools/ImageCaptureWindow.h"
#include "tools/RemoteControl.h"
#include "tools/RemoteWindow.h"
#include "windows/CallInWindow.h"
#include "windows/DrawTarget.h"
#include "windows/MainWindow.h"
#include "windows/Pictures.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace zorbi;

namespace {

// Milliseconds, and an upper bound: the waits using it end as soon as their condition holds.
constexpr int kWait = 5000;

// Writes each device call down as text in the order it came, so one list comparison checks which
// calls were made, how often and in what order.
struct RecordingDevices final : RemoteDevices {
    QStringList calls;
    void videoOn() override { calls << "videoOn"; }
    void videoOff() override { calls << "videoOff"; }
    void openMicrophone() override { calls << "openMicrophone"; }
    void closeMicrophone() override { calls << "closeMicrophone"; }
    void setAudioQuality(qint16 quality) override { calls << QString("quality %1").arg(quality); }
};

// A handler over the real engine, with what it does recorded.
struct Handler {
    // Members are initialised from top to bottom and control takes references and hooks into the
    // ones above it, so it has to stay last.
    LibraryBinding libraries;
    RecordingDevices devices;
    RemotePermissions allowed;
    QStringList sent;
    // Where commands go besides `sent` (a real call's link).
    std::function<qint64(const QString&)> link;
    QString driverName = "Zorbi Test Pattern";
    QString address = "192.0.2.7";
    QList<RemoteIndicator> indicators;
    // The hooks read the members at each call, so a test can change allowed, driverName, address
    // or link after construction. They capture this, so a Handler must not be moved.
    RemoteControl control{libraries.video(),
                          devices,
                          [this](const QString& m) {
                              sent << m;
                              return link ? link(m) : qint64(m.size());
                          },
                          [this] { return allowed; },
                          [this] { return driverName; },
                          [this] { return address; }};

    Handler()
    {
        QObject::connect(&control, &RemoteControl::indicatorShown,
                         [this](RemoteIndicator picture) { indicators << picture; });
    }
    // Presses one button of the row several times. As the tests show, 3 and 4 zoom in and out, 6
    // and 7 pan left and right, 8 and 9 pan up and down, and 2 and 5 are separators.
    void clicks(int button, int times)
    {
        for (int i = 0; i < times; ++i)
            control.videoButton(button, false);
    }
};

// The top row of a received key frame as the peer decodes it, one
// blue-green-red triple per pixel.
QByteArray decodedTopRow(EngineLibrary& video, const QByteArray& message)
{
    // The packed picture starts after the first eight bytes of the message.
    const QByteArray packed = message.mid(8);
    // The picture buffer holds 320 * 240 * 3 = 230400 bytes, room for the largest size expected
    // here; the real width and height come back from the second call.
    std::vector<uint8_t> frame(57600), picture(320 * 240 * 3);
    const int32_t length =
        ZORB_CALL(video, ZORBDecodeFullFrame, int32_t(packed.size()),
                  reinterpret_cast<const uint8_t*>(packed.constData()), int32_t(frame.size()), frame.data())
            .value_or(0);
    int16_t w = 0, h = 0;
    // Decoding takes two steps, unpacking and then uncompressing. If either fails or gives no
    // size, an empty row is returned, which the callers test for.
    if (length <= 0 || ZORB_CALL(video, ZORBUnCompressFrame, frame.data(), &w, &h, picture.data()).value_or(-1) < 0
        || w <= 0 || h <= 0)
        return {};
    // Bottom row first in memory; a row a little below the top, in the colour bars.
    const int row = h - 1 - 8;
    return QByteArray(reinterpret_cast<const char*>(&picture[size_t(3 * w * row)]), 3 * w);
}

// Adds up the differences of the three colour bytes of pixels a and b, from 0 for equal colours to
// 3 * 255 = 765 for black against white. The indices count pixels, not bytes, and must lie within
// the row.
int colourDistance(const QByteArray& row, int a, int b)
{
    int d = 0;
    for (int c = 0; c < 3; ++c)
        d += std::abs(int(uint8_t(row[3 * a + c])) - int(uint8_t(row[3 * b + c])));
    return d;
}

// Stretches of like colour across a row: the colour bars seen.
int runsIn(const QByteArray& row)
{
    // An empty row has no stretch; any other has at least the one it begins with.
    int runs = row.isEmpty() ? 0 : 1;
    int start = 0;
    for (int x = 1; x < row.size() / 3; ++x)
        if (colourDistance(row, start, x) > 150) {
            ++runs;
            start = x;
        }
    return runs;
}

}  // namespace

namespace zorbi {
// QCOMPARE finds this by the namespace of its argument, so it must live in zorbi and not in the
// unnamed namespace above. The text is allocated by QTest::toString and freed by the test library.
char* toString(const ZoomPan& s)
{
    return QTest::toString(QString("(%1, %2, %3)").arg(s.zoom).arg(s.panX).arg(s.panY));
}
}  // namespace zorbi

// The macro has to stand outside every namespace, hence the full name.
Q_DECLARE_METATYPE(zorbi::RemoteIndicator)

class RemoteControlTest : public QObject {
    Q_OBJECT
private slots:
    void localButtonsMoveTheLocalSetWithinItsLimits()
    {
        Handler h;
        h.clicks(3, 3);
        QCOMPARE(h.control.localSet().zoom, qint16(60));
        // Each click is a step of 20, so 60 + 12 * 20 would be 300; the value stops at 255.
        h.clicks(3, 12);
        QCOMPARE(h.control.localSet().zoom, qint16(255));
        QCOMPARE(h.indicators.last(), RemoteIndicator::ZoomIn);
        // From 255 the thirteenth click would reach -5 and is held at 0; the other seven change
        // nothing.
        h.clicks(4, 20);
        QCOMPARE(h.control.localSet().zoom, qint16(0));
        QCOMPARE(h.indicators.last(), RemoteIndicator::ZoomOut);
        // Both pans start in the middle at 128, so one step right gives 148. A ZoomPan reads zoom,
        // pan x, pan y.
        h.clicks(7, 1);
        QCOMPARE(h.control.localSet(), (ZoomPan{0, 148, 128}));
        QCOMPARE(h.indicators.last(), RemoteIndicator::PanRight);
        // Seven clicks take 148 down to 8, the eighth is cut off at 0 and two more stay there.
        h.clicks(6, 10);
        QCOMPARE(h.control.localSet(), (ZoomPan{0, 0, 128}));
        QCOMPARE(h.indicators.last(), RemoteIndicator::PanLeft);
        // 128 + 7 * 20 would be 268, so the pan ends at 255.
        h.clicks(8, 7);
        QCOMPARE(h.control.localSet(), (ZoomPan{0, 0, 255}));
        QCOMPARE(h.indicators.last(), RemoteIndicator::PanUp);
        // Steps count from the limit itself, not from the 268 the clicks would have added up to:
        // 255 - 20 = 235.
        h.clicks(9, 1);
        QCOMPARE(h.control.localSet(), (ZoomPan{0, 0, 235}));
        QCOMPARE(h.indicators.last(), RemoteIndicator::PanDown);
        // Separators and local zooms send nothing and leave the peer's set alone.
        h.clicks(2, 1);
        h.clicks(5, 1);
        // 54 in all: every zoom or pan click shows its indicator, even one that moves nothing
        // because the limit is reached. The two separator clicks add none.
        QCOMPARE(h.indicators.size(), 3 + 12 + 20 + 1 + 10 + 7 + 1);
        QVERIFY(h.sent.isEmpty());
        QCOMPARE(h.control.receivedSet(), ZoomPan{});
    }

    void receivedCommandsMoveTheirOwnSet()
    {
        Handler h;
        h.allowed.video = true;
        // The local set is moved first, so a command that landed in the wrong set would show: 60
        // must stay 60 while the received zoom goes to 20.
        h.clicks(3, 3);
        h.control.handle(parseControlMessage("RMC;ZOOM;20;<E>"));
        QCOMPARE(h.control.receivedSet().zoom, qint16(20));
        QCOMPARE(h.control.localSet().zoom, qint16(60));
        QCOMPARE(h.indicators.last(), RemoteIndicator::ZoomIn);

        h.control.handle(parseControlMessage("RMC;PANX;20;<E>"));
        QCOMPARE(h.control.receivedSet(), (ZoomPan{20, 148, 128}));
        QCOMPARE(h.indicators.last(), RemoteIndicator::PanRight);
        // 148 - 8 * 20 would be -12, so the last of the eight is held at 0.
        for (int i = 0; i < 8; ++i)
            h.control.handle(parseControlMessage("RMC;PANX;-20;<E>"));
        QCOMPARE(h.control.receivedSet().panX, qint16(0));
        h.control.handle(parseControlMessage("RMC;PANX;-20;<E>"));  // at 0 already
        QCOMPARE(h.control.receivedSet().panX, qint16(0));
        QCOMPARE(h.indicators.last(), RemoteIndicator::PanLeft);
        // Down is the negative direction: 128 - 20 = 108.
        h.control.handle(parseControlMessage("RMC;PANY;-20;<E>"));
        QCOMPARE(h.control.receivedSet(), (ZoomPan{20, 0, 108}));
        QCOMPARE(h.indicators.last(), RemoteIndicator::PanDown);

        // A malformed or huge step: nothing moves past the limits, the
        // indicator still says which way.
        h.control.handle(parseControlMessage("RMC;ZOOM;abc;<E>"));
        QCOMPARE(h.control.receivedSet().zoom, qint16(20));
        QCOMPARE(h.indicators.last(), RemoteIndicator::ZoomOut);
        // The number is too large even for 64 bits. It must saturate, and adding it to 108 must
        // not wrap round, or the pan would jump to the wrong end.
        h.control.handle(parseControlMessage("RMC;PANY;99999999999999999999;<E>"));
        QCOMPARE(h.control.receivedSet().panY, qint16(255));
        QCOMPARE(h.indicators.last(), RemoteIndicator::PanUp);
        h.control.handle(parseControlMessage("RMC;ZOOM;-99999999999999999999;<E>"));
        QCOMPARE(h.control.receivedSet().zoom, qint16(0));
        // The three local clicks are all the local set ever saw, so the pans still stand at 128.
        QCOMPARE(h.control.localSet(), (ZoomPan{60, 128, 128}));
        QVERIFY(h.sent.isEmpty());
    }

    // The reader skips blanks, takes an optional sign and then digits, and stops at the first
    // other character. With no digits the result is 0.
    void leadingNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("number");
        QTest::newRow("plain") << "20" << 20;
        QTest::newRow("negative") << "-20" << -20;
        QTest::newRow("plus") << "+7" << 7;
        QTest::newRow("blanks") << "  15" << 15;
        // A terminator stuck to the number does not spoil it.
        QTest::newRow("trailing text") << "20<E>" << 20;
        QTest::newRow("letters") << "abc" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("sign only") << "-" << 0;
        // Beyond the largest int, 2147483647, the result stays at that limit instead of
        // overflowing.
        QTest::newRow("huge") << "123456789012345" << std::numeric_limits<int>::max();
    }
    void leadingNumber()
    {
        QFETCH(QString, text);
        QFETCH(int, number);
        QCOMPARE(RemoteControl::leadingNumber(text), number);
    }

    // Nothing but the query is obeyed without the matching permission.
    void commandsNeedTheirPermission_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("videoBox");  // which box covers it
        // The texts that the test's run helper makes out of what happened, so they must match its
        // wording exactly.
        QTest::addColumn<QStringList>("effect");
        QTest::newRow("video on") << "RMC;VID;ON;<E>" << true << QStringList{"videoOn"};
        QTest::newRow("video off") << "RMC;VID;OFF;<E>" << true << QStringList{"videoOff"};
        QTest::newRow("zoom") << "RMC;ZOOM;20;<E>" << true << QStringList{"zoom 20"};
        // One step from the middle, 128 - 20 = 108; the other pan is listed too, although it did
        // not move.
        QTest::newRow("pan x") << "RMC;PANX;-20;<E>" << true << QStringList{"pan 108 128"};
        QTest::newRow("pan y") << "RMC;PANY;20;<E>" << true << QStringList{"pan 128 148"};
        QTest::newRow("microphone on") << "RMC;AUD;ON;" << false << QStringList{"openMicrophone"};
        QTest::newRow("microphone off") << "RMC;AUD;OFF;" << false << QStringList{"closeMicrophone"};
        QTest::newRow("phone") << "RMC;ADQ;PHN;" << false << QStringList{"quality 0"};
        QTest::newRow("radio") << "RMC;ADQ;RAD;" << false << QStringList{"quality 1"};
    }
    void commandsNeedTheirPermission()
    {
        QFETCH(QString, message);
        QFETCH(bool, videoBox);
        QFETCH(QStringList, effect);
        // Builds a fresh Handler for each set of permissions, so nothing carries over from one run
        // to the next, and turns whatever moved away from its starting value into text.
        const auto run = [&](RemotePermissions allowed) {
            Handler h;
            h.allowed = allowed;
            h.control.handle(parseControlMessage(message));
            QStringList seen = h.devices.calls;
            const ZoomPan s = h.control.receivedSet();
            if (s.zoom != 0)
                seen << QString("zoom %1").arg(s.zoom);
            if (s.panX != 128 || s.panY != 128)
                seen << QString("pan %1 %2").arg(s.panX).arg(s.panY);
            // A zoom or pan shows an indicator, and that is folded into one extra entry at the
            // end.
            if (!h.indicators.isEmpty() || !h.sent.isEmpty())
                seen << "shown or sent";
            return seen;
        };
        QCOMPARE(run({false, false}), QStringList{});
        // The fields are video first, audio second. A video row runs with {false, true} here and
        // an audio row with {true, false}, so each needs its own box and not just some box.
        QCOMPARE(run({!videoBox, videoBox}), QStringList{});  // only the other box ticked
        QStringList expected = effect;
        // Only zoom and pan commands show a picture; the switches for video, microphone and
        // quality go to the devices alone.
        if (message.contains("ZOOM") || message.contains("PAN"))
            expected << "shown or sent";
        QCOMPARE(run({videoBox, !videoBox}), expected);
    }

    void unknownArgumentsAndCommandsDoNothing()
    {
        Handler h;
        // Both boxes are ticked, so a missing permission cannot be the reason that nothing
        // happens. The list also covers an empty argument, an empty command and a message with no
        // separator at all.
        h.allowed = {true, true};
        for (const char* m : {"RMC;VID;MAYBE;<E>", "RMC;AUD;;", "RMC;ADQ;HIFI;", "RMC;XYZ;1;", "RMC;", "RMC"})
            h.control.handle(parseControlMessage(m));
        QVERIFY(h.devices.calls.isEmpty());
        QVERIFY(h.sent.isEmpty() && h.indicators.isEmpty());
    }

    void queryIsAnsweredWithoutPermission()
    {
        Handler h;
        h.control.handle(parseControlMessage("RMC;QRY;<E>"));
        // The answer is put together from the driver name and address hooks at the time of asking.
        QCOMPARE(h.sent, QStringList{"RMC;QRS;Zorbi Test Pattern;192.0.2.7;<E>"});
        QVERIFY(h.devices.calls.isEmpty());
    }

    void windowInLocalModeWorksOwnDevices()
    {
        Handler h;
        RemoteWindow window(h.libraries.video(), h.control, [] { return QString("Zorbi Test Pattern"); });
        QCOMPARE(window.findChild<QLabel*>("lblVidDevName")->text(), QString("Zorbi Test Pattern"));
        QVERIFY(window.findChild<QRadioButton*>("optLocal")->isChecked());
        QVERIFY(window.findChild<QRadioButton*>("Option1")->isChecked());
        // The button latches: the first trigger puts it down and switches video on, the second
        // lets it up and switches video off.
        window.videoButton(1)->trigger();  // down
        window.videoButton(1)->trigger();
        window.videoButton(3)->trigger();
        // Option1 is already selected, so Option2 goes first; otherwise the click on Option1 would
        // change nothing.
        window.findChild<QRadioButton*>("Option2")->click();
        window.findChild<QRadioButton*>("Option1")->click();
        QTest::mousePress(window.audioButton(), Qt::LeftButton);
        QTest::mouseRelease(window.audioButton(), Qt::LeftButton);
        // The zoom click is missing from this list because it moves the local set and does not
        // pass through the device interface.
        QCOMPARE(h.devices.calls,
                 (QStringList{"videoOn", "videoOff", "quality 1", "quality 0", "openMicrophone", "closeMicrophone"}));
        QCOMPARE(h.control.localSet().zoom, qint16(20));
        QVERIFY(h.sent.isEmpty());
    }

    void windowInRemoteModeSendsCommands()
    {
        Handler h;
        RemoteWindow window(h.libraries.video(), h.control, [] { return QString("Zorbi Test Pattern"); });
        window.findChild<QRadioButton*>("optRemote")->click();
        // Switching to Remote asks the peer about its camera at once.
        QCOMPARE(h.sent, QStringList{"RMC;QRY;<E>"});
        // Cleared so that each comparison below sees just the commands of its own step.
        h.sent.clear();

        // Push to talk: on at the press, off at the release.
        QToolButton* audio = window.audioButton();
        QTest::mousePress(audio, Qt::LeftButton);
        QVERIFY(audio->isChecked());
        QCOMPARE(h.sent, QStringList{"RMC;AUD;ON;"});
        QTest::mouseRelease(audio, Qt::LeftButton);
        QVERIFY(!audio->isChecked());
        QCOMPARE(h.sent, (QStringList{"RMC;AUD;ON;", "RMC;AUD;OFF;"}));
        // The right button latches.
        h.sent.clear();
        // A right press switches on and its release is ignored, so a second press is needed to
        // switch off.
        QTest::mousePress(audio, Qt::RightButton);
        QTest::mouseRelease(audio, Qt::RightButton);
        QVERIFY(audio->isChecked());
        QTest::mousePress(audio, Qt::RightButton);
        QVERIFY(!audio->isChecked());
        QCOMPARE(h.sent, (QStringList{"RMC;AUD;ON;", "RMC;AUD;OFF;"}));

        h.sent.clear();
        // Button 1 appears twice because it alternates between ON and OFF; the separators 2 and 5
        // are left out.
        for (int index : {1, 1, 3, 4, 6, 7, 8, 9})
            window.videoButton(index)->trigger();
        window.findChild<QRadioButton*>("Option2")->click();
        window.findChild<QRadioButton*>("Option1")->click();
        QCOMPARE(h.sent, (QStringList{"RMC;VID;ON;<E>", "RMC;VID;OFF;<E>", "RMC;ZOOM;20;<E>", "RMC;ZOOM;-20;<E>",
                                      "RMC;PANX;-20;<E>", "RMC;PANX;20;<E>", "RMC;PANY;20;<E>", "RMC;PANY;-20;<E>",
                                      "RMC;ADQ;RAD;", "RMC;ADQ;PHN;"}));
        // In Remote mode the same controls must leave the own devices, the local set and the
        // indicators alone.
        QVERIFY(h.devices.calls.isEmpty());
        QCOMPARE(h.control.localSet(), ZoomPan{});
        QVERIFY(h.indicators.isEmpty());

        // The peer's answer, then back to Local.
        h.control.handle(parseControlMessage("RMC;QRS;Peer Camera;198.51.100.4;<E>"));
        QCOMPARE(window.findChild<QLabel*>("lblVidDevName")->text(), QString("Peer Camera"));
        QCOMPARE(window.findChild<QLabel*>("StatusBar1(2)")->text(), QString("Remote IP: 198.51.100.4"));
        // Back in Local mode the name comes from the window's own callback again, not from the
        // peer's last answer.
        window.findChild<QRadioButton*>("optLocal")->click();
        QCOMPARE(window.findChild<QLabel*>("lblVidDevName")->text(), QString("Zorbi Test Pattern"));
    }

    void windowPlacesItselfLeftOfTheMainWindow()
    {
        Handler h;
        QWidget main;
        main.setGeometry(600, 200, 300, 400);
        main.show();
        RemoteWindow window(h.libraries.video(), h.control, {});
        window.show();
        window.placeAgainst(main);
        // QRect::right() is the last column inside the rectangle, so the first column beyond it is
        // one more. The check is retried because the window system may move windows a little
        // later.
        QTRY_COMPARE(window.frameGeometry().right() + 1, main.frameGeometry().left());
        QCOMPARE(window.frameGeometry().top(), main.frameGeometry().top());
        QVERIFY(!window.findChild<QLabel*>("StatusBar1(1)")->text().isEmpty());  // the clock
    }

    // Two programs' call logic in a real call, each with its own handler.
    void commandsCrossARealCall()
    {
        calltest::Program ann("Ann", "Oslo");
        calltest::Program bob("Bob", "Bergen");
        // Nobody is there to press a button, so Bob's side has to take the call by itself.
        bob.settings.AutoAccept = true;
        Handler annSide, bobSide;
        // Commands leave over the program's control link, and those arriving go into the handler.
        // Both objects are captured by reference, so they must live as long as the connection.
        auto wire = [](calltest::Program& p, Handler& h) {
            h.link = [&p](const QString& m) { return p.link.sendControl(m); };
            h.driverName = p.settings.Name + " Camera";
            h.address = "127.0.0.1";
            QObject::connect(&p.calls, &CallSetup::remoteControl, &h.control, &RemoteControl::handle);
        };
        wire(ann, annSide);
        wire(bob, bobSide);
        ann.calls.placeCall("127.0.0.1", bob.port(), 0);
        // Each side reaches the call state through its own events, so both are waited for before
        // anything is sent.
        QTRY_COMPARE_WITH_TIMEOUT(ann.values.mediaState, MediaState::kCallUp, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(bob.values.mediaState, MediaState::kCallUp, kWait);

        RemoteWindow window(annSide.libraries.video(), annSide.control, [] { return QString("Ann Camera"); });
        window.findChild<QRadioButton*>("optRemote")->click();
        // The name can only have come over the network: Bob's handler was given it in wire, and
        // the window itself knows just Ann's.
        QTRY_COMPARE_WITH_TIMEOUT(window.findChild<QLabel*>("lblVidDevName")->text(), QString("Bob Camera"), kWait);
        QCOMPARE(window.findChild<QLabel*>("StatusBar1(2)")->text(), QString("Remote IP: 127.0.0.1"));

        // Bob allows nothing: Ann's commands change nothing there.
        QTest::mousePress(window.audioButton(), Qt::LeftButton);
        window.videoButton(1)->trigger();
        window.videoButton(3)->trigger();
        // A refused command leaves nothing to wait for, so this pause gives all three time to
        // arrive before the check that nothing changed.
        QTest::qWait(300);
        QVERIFY(bobSide.devices.calls.isEmpty());
        QCOMPARE(bobSide.control.receivedSet(), ZoomPan{});
        // Allowed, the same commands are obeyed on Bob's side only.
        bobSide.allowed = {true, true};
        // Control messages have no terminator: each goes once the last has arrived.
        QTest::mouseRelease(window.audioButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(bobSide.devices.calls, QStringList{"closeMicrophone"}, kWait);
        // The button was put down while Bob still refused, so this trigger lets it up and sends
        // OFF. That is why Bob sees videoOff without an earlier videoOn.
        window.videoButton(1)->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(bobSide.devices.calls, (QStringList{"closeMicrophone", "videoOff"}), kWait);
        window.videoButton(3)->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(bobSide.control.receivedSet().zoom, qint16(20), kWait);
        // Sending a command must not carry it out on the sender's own devices as well.
        QVERIFY(annSide.devices.calls.isEmpty());
        QCOMPARE(annSide.control.receivedSet(), ZoomPan{});
        ann.calls.hangUp();
        QTRY_COMPARE_WITH_TIMEOUT(bob.values.mediaState, MediaState::kDown, kWait);
    }

    // Bob zooms and pans Ann's camera over a real call: the key frames Bob
    // receives and decodes show fewer colour bars, then another part of them.
    void zoomAndPanChangeThePicturePeerReceives()
    {
        calltest::Program ann("Ann", "Oslo");
        calltest::Program bob("Bob", "Bergen");
        bob.settings.AutoAccept = true;
        Handler annSide, bobSide;
        // One engine both codes Ann's frames and decodes what Bob receives.
        EngineLibrary& video = annSide.libraries.video();
        QVERIFY(ZORB_CALL(video, ZORBInitialize, 0).has_value());
        ZORB_CALL(video, ZORBInitVideum);
        DrawTarget preview(320, 240);
        void* camera =
            ZORB_CALL(video, ZORBCreateCaptureWindow, preview.dc(), int16_t(0), int16_t(0), int16_t(160), int16_t(120))
                .value_or(nullptr);
        QCOMPARE(ZORB_CALL(video, ZORBDriverConnect, camera, int16_t(0)), 1);
        ZORB_CALL(video, ZORBInitCapture, 0, camera);
        ZORB_CALL(video, ZORBSetCapStatus, int16_t(1));

        // Zoom and pan need just the video permission, so audio is left unticked.
        annSide.allowed.video = true;
        annSide.link = [&ann](const QString& m) { return ann.link.sendControl(m); };
        bobSide.link = [&bob](const QString& m) { return bob.link.sendControl(m); };
        // Only Ann's side takes incoming commands here. Bob's handler sends and does not listen,
        // so Ann's answer to the query is noticed through annSide.sent instead.
        QObject::connect(&ann.calls, &CallSetup::remoteControl, &annSide.control, &RemoteControl::handle);
        ann.calls.placeCall("127.0.0.1", bob.port(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(ann.values.mediaState, MediaState::kCallUp, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(bob.values.mediaState, MediaState::kCallUp, kWait);

        // The camera is handed to the loop's values only after the call is up.
        ann.values.captureWindow = camera;
        ann.values.capturePresent = true;
        ann.values.videoOn = true;
        QuietSurface surface;
        ChatQueue chat;
        MediaLoop loop(video, annSide.libraries.audio(), ann.values, surface, chat,
                       [&ann](QByteArrayView m) { return ann.link.sendData(m); });
        // A key frame every time, so each one decodes on its own; the third
        // after a change is surely captured after it.
        auto receivedRow = [&] {
            QByteArray row;
            for (int frames = 0; frames < 3; ++frames) {
                const qsizetype before = bob.received.size();
                const bool arrived = QTest::qWaitFor(
                    [&] {
                        // Asked for again before every tick, because waiting may take several
                        // ticks and a frame that is not a key frame would not be accepted.
                        ann.values.keyFrameRequest = true;
                        loop.tick();
                        return bob.received.size() > before && bob.received.last().startsWith("KEN");
                    },
                    kWait);
                if (!arrived)
                    return QByteArray();
                row = decodedTopRow(video, bob.received.last());
            }
            return row;
        };
        const QByteArray whole = receivedRow();
        QVERIFY(!whole.isEmpty());
        // The unzoomed picture must show many bars, or the drop to three or fewer after zooming
        // would mean nothing.
        QVERIFY2(runsIn(whole) >= 6, qPrintable(QString::number(runsIn(whole))));

        bobSide.control.setRemoteMode(true);  // one message at a time: the query first
        // Ann's answer in this list proves that the query has arrived, so the next message cannot
        // run into it.
        QTRY_VERIFY_WITH_TIMEOUT(!annSide.sent.isEmpty(), kWait);
        // Twelve steps reach 240 and the thirteenth is held at 255. Waiting for each value keeps
        // the messages apart.
        for (int i = 1; i <= 13; ++i) {
            bobSide.control.videoButton(3, false);
            QTRY_COMPARE_WITH_TIMEOUT(annSide.control.receivedSet().zoom, qint16(std::min(20 * i, 255)), kWait);
        }
        const QByteArray zoomed = receivedRow();
        QVERIFY(!zoomed.isEmpty());
        QVERIFY2(runsIn(zoomed) <= 3, qPrintable(QString::number(runsIn(zoomed))));

        // Six steps take the pan from 128 to 8 and the seventh is held at 0.
        for (int i = 1; i <= 7; ++i) {
            bobSide.control.videoButton(6, false);
            QTRY_COMPARE_WITH_TIMEOUT(annSide.control.receivedSet().panX, qint16(std::max(128 - 20 * i, 0)), kWait);
        }
        const QByteArray panned = receivedRow();
        QVERIFY(!panned.isEmpty());
        // The two rows are joined so that one index reaches both: with 160 pixels a row, pixel 2
        // is compared with pixel 162, the same place in the panned picture.
        QByteArray both = zoomed + panned;
        const int width = zoomed.size() / 3;
        QVERIFY2(colourDistance(both, 2, width + 2) > 150, "the left edge shows another bar");

        // The loop is ticked only from receivedRow, so no frame is being grabbed any more when the
        // camera is closed below.
        ann.calls.hangUp();
        QTRY_COMPARE_WITH_TIMEOUT(bob.values.mediaState, MediaState::kDown, kWait);
        ZORB_CALL(video, ZORBInitVideum);
        ZORB_CALL(video, ZORBCloseCapture, camera);
        ZORB_CALL(video, ZORBTerminate);
    }

    // The running program calling itself: the peer's commands come back in
    // over the real control connection. The permission boxes exist only
    // while frmImageCap is loaded, start unticked at every load, and are
    // gone with "Close".
    void programObeysOnlyWhatTheUserAllows()
    {
        QTemporaryDir home;
        {
            QFile ini(home.filePath("zorb.ini"));
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write(
                "[Personal]\r\nName=Ann\r\nEMail=ann@example.org\r\nLocation=Oslo\r\nDirAddress=\r\n"
                "[Calling]\r\nAutoAccept=True\r\n");
        }
        LibraryBinding libraries;
        ProgramLifecycle program{ProgramHome(home.path()), libraries};
        // The one-second work is called by hand five times, so the test need not sit through the
        // seconds.
        program.start();
        for (int tick = 0; tick < 5; ++tick)
            program.secondTick();
        program.calls().placeTarget(CallTarget{true, {}, 0});
        QTRY_COMPARE_WITH_TIMEOUT(program.values().mediaState, MediaState::kCallUp, kWait);

        // The Tools menu stays disabled; its items work all the same.
        MainWindow& main = program.mainWindow();
        QVERIFY(!main.findChild<QMenu*>("Menu_Tool")->menuAction()->isEnabled());
        ProgramTools& tools = program.tools();
        PeerLink& link = program.calls().link();
        // Sends one zoom step and reports whether the received zoom moved within a second. A
        // refusal therefore costs the full second, and the helper works only while the zoom is
        // below its limit of 255.
        auto zoomArrives = [&] {
            const qint16 before = tools.control().receivedSet().zoom;
            link.sendControl("RMC;ZOOM;20;<E>");
            return QTest::qWaitFor([&] { return tools.control().receivedSet().zoom != before; }, 1000);
        };
        QVERIFY(!zoomArrives());  // frmImageCap not loaded
        main.findChild<QAction*>("Menu_ToolImage")->trigger();
        ImageCaptureWindow* window = tools.imageCaptureWindow();
        QVERIFY(window && window->isVisible());
        QVERIFY(!zoomArrives());  // loaded, unticked
        window->findChild<QCheckBox*>("Check2")->click();
        QVERIFY(!zoomArrives());  // the audio box does not cover zoom
        window->findChild<QCheckBox*>("Check1")->click();
        QVERIFY(zoomArrives());
        // Exactly one step: the commands refused earlier were dropped, not kept and carried out
        // once the box was ticked.
        QCOMPARE(tools.control().receivedSet().zoom, qint16(20));
        auto* indicator = main.findChild<QLabel*>("imgLEDRmc");
        QVERIFY(!indicator->isHidden());
        QCOMPARE(pictures::shownBy(indicator), QString("imgRmcLED(4)"));
        // Long enough to be seen, then tmrMain's loop hides it.
        QTest::qWait(200);
        QVERIFY(!indicator->isHidden());
        QTRY_VERIFY_WITH_TIMEOUT(indicator->isHidden(), 2000);

        // Close unloads the window; loaded again, both boxes are unticked.
        window->findChild<QPushButton*>("cmdClose")->click();
        // The window is gone, so the old pointer must not be used again; it is fetched anew after
        // the menu item is triggered.
        QVERIFY(!tools.imageCaptureWindow());
        QVERIFY(!zoomArrives());
        main.findChild<QAction*>("Menu_ToolImage")->trigger();
        window = tools.imageCaptureWindow();
        QVERIFY(!window->findChild<QCheckBox*>("Check1")->isChecked());
        QVERIFY(!window->findChild<QCheckBox*>("Check2")->isChecked());
        // A box ticked in the earlier window must not count for the new one.
        QVERIFY(!zoomArrives());

        // The query needs no permission: frmRemote in Remote mode gets our own answer.
        main.findChild<QAction*>("Menu_ToolRemote")->trigger();
        RemoteWindow* remote = tools.remoteWindow();
        QVERIFY(remote && remote->isVisible());
        remote->findChild<QRadioButton*>("optRemote")->click();
        // The program is its own peer, so the address and camera name that come back must be its
        // own.
        QTRY_COMPARE_WITH_TIMEOUT(remote->findChild<QLabel*>("StatusBar1(2)")->text(),
                                  "Remote IP: " + program.values().ownAddress, kWait);
        QCOMPARE(remote->findChild<QLabel*>("lblVidDevName")->text(), program.values().driverName);

        program.requestShutdown(ProgramLifecycle::ShutdownCause::User);
        QVERIFY(program.isShutDown());
        // Shutting down has to unload the tool windows too, whatever was still open; frmImageCap
        // and frmRemote are both loaded at this point.
        QVERIFY(!tools.imageCaptureWindow() && !tools.remoteWindow());
    }
};

// The class with Q_OBJECT is defined in this source file, so the .moc include below has to come
// along with it.
QTEST_MAIN(RemoteControlTest)
#include "remote_control_test.moc"
