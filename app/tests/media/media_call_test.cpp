// A real call to oneself in one process, with the test-picture camera and the
// virtual sound device: the peer video shows what was sent, speech comes back
// out of the speaker about a second later, a typed line arrives, the rates
// fill in, and hang-up resets it all.
#include "call/CallTarget.h"
#include "platform/LibraryBinding.h"
#include "program/ProgramCalls.h"
#include "program/ProgramLifecycle.h"
#include "program/ProgramMedia.h"
#include "support/ForeignName.h"
#include "support/SpeechCheck.h"
#include "tools/ChatWindow.h"
#include "windows/DrawTargetView.h"
#include "windows/MainWindow.h"
#include "windows/RatesWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace zorbi;

using zorbi::ProgramLifecycle;
using zorbi::RateReadout;

namespace {

constexpr int kWait = 15000;

void writeIdentity(const QTemporaryDir& home)
{
    QFile ini(home.filePath("zorb.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(
        "[Personal]\r\nName=Ann\r\nEMail=ann@example.org\r\nLocation=Oslo\r\nDirAddress=\r\n"
        "[Calling]\r\nAutoAccept=True\r\n");
}

// The engine's own decoding of a coded frame, as the picture box shows it:
// top-down RGB.
QImage decoded(LibraryBinding& libraries, QByteArrayView frame)
{
    std::vector<uint8_t> picture(640 * 480 * 3);
    int16_t width = 0, height = 0;
    ZORB_CALL(libraries.video(), ZORBUnCompressFrame, reinterpret_cast<const uint8_t*>(frame.data()), &width, &height,
              picture.data());
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = &picture[size_t(3 * ((height - 1 - y) * width + x))];
            image.setPixel(x, y, qRgb(p[2], p[1], p[0]));
        }
    return image;
}

int largestDifference(const QImage& a, const QImage& b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max(
                {worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

}  // namespace

class MediaCallTest : public QObject {
    Q_OBJECT
private slots:
    void selfCallCarriesVideoSpeechAndChat()
    {
        QTemporaryDir home;
        writeIdentity(home);
        const QString spoken = home.filePath("spoken.wav");
        const QString heard = home.filePath("heard.wav");
        const std::vector<uint8_t> speech = speechcheck::makeSpeech("Hello, this is a call to myself.", spoken);
        if (speech.empty())
            QSKIP("espeak-ng is not available");
        qputenv("ZORBI_AUDIO_IN", spoken.toLocal8Bit());
        qputenv("ZORBI_AUDIO_OUT", heard.toLocal8Bit());

        LibraryBinding libraries;
        ProgramLifecycle program{ProgramHome(home.path()), libraries};
        zorbi::ProgramMedia& media = program.media();
        zorbi::MediaLoop& loop = media.loop();
        media.setTalk(true);
        program.calls().setStartupCall(zorbi::CallTarget{true, {}, 0});
        program.start();
        for (int tick = 0; tick < 5; ++tick)
            program.secondTick();

        QTRY_COMPARE_WITH_TIMEOUT(program.values().mediaState, MediaState::kCallUp, kWait);
        QElapsedTimer sinceCallUp;
        sinceCallUp.start();
        // When the speaker first plays, watched while the rest goes on.
        qint64 firstSound = -1;
        QTimer listener;
        connect(&listener, &QTimer::timeout, this, [&] {
            if (firstSound < 0 && QFileInfo(heard).size() > 44)
                firstSound = sinceCallUp.elapsed();
        });
        listener.start(10);
        // --talk latched the microphone on.
        QVERIFY(program.mainWindow().toolbarButton(8)->isChecked());
        QCOMPARE(program.values().microphoneState, MicrophoneState::kOpen);

        // Video: the peer picture arrives within two seconds, and once the
        // camera stops it is exactly the engine's decoding of the frame the
        // peer holds.
        zorbi::DrawTarget& peer = program.mainWindow().imgVidIn().target();
        QTRY_VERIFY_WITH_TIMEOUT(peer.changes() > 0, 2000);
        QVERIFY(!program.mainWindow().findChild<QLabel*>("imgZorbiLogo")->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(loop.counters().framesOut > 3, kWait);
        loop.videoOff();
        QTest::qWait(1500);  // the last picture is drawn a second after it came
        const QImage shown = peer.snapshot();
        const QImage expected = decoded(libraries, loop.referenceFrame());
        QCOMPARE(shown.size(), QSize(160, 120));
        QCOMPARE(expected.size(), QSize(160, 120));
        QCOMPARE(largestDifference(shown, expected), 0);
        loop.videoOn();

        // Chat: the typed line shows marked here and unmarked as received.
        zorbi::ChatWindow& chat = media.chatWindow();
        chat.txtInput().setText("hello me");
        chat.sendTyped();
        QTRY_VERIFY_WITH_TIMEOUT(chat.transcript().contains("> hello me\r\nhello me\r\n"), kWait);
        QVERIFY(chat.isVisible());
        // A line outside Latin-1 comes back as it was typed.
        chat.txtInput().setText(wiretest::kName);
        chat.sendTyped();
        QTRY_VERIFY_WITH_TIMEOUT(chat.transcript().endsWith("> " + wiretest::kName + "\r\n" + wiretest::kName + "\r\n"),
                                 kWait);

        // Speech: playback starts about a second after the first block, and
        // what plays is what was spoken.
        QTRY_VERIFY_WITH_TIMEOUT(firstSound >= 0, kWait);
        QVERIFY2(firstSound >= 900, qPrintable(QString::number(firstSound)));
        const auto needed = qint64(speech.size()) + 44 + 8000;
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(heard).size() > needed, qint64(speech.size()) / 8 + kWait);
        const speechcheck::Alignment match = speechcheck::align(speech, speechcheck::readWav(heard).samples, 8000);
        qInfo("speech: first sound %lld ms after the call came up; correlation %.3f at a lag of %d samples", firstSound,
              match.correlation, match.lag);
        QVERIFY2(match.correlation > 0.8,
                 qPrintable(QString("correlation %1 at lag %2").arg(match.correlation).arg(match.lag)));

        // Rates: the first readouts come ten seconds into the call.
        zorbi::RatesWindow& rates = program.ratesWindow();
        QTRY_VERIFY_WITH_TIMEOUT(rates.readout(RateReadout::ThOut) != "0", 12000 - sinceCallUp.elapsed() + kWait);
        for (RateReadout r : {RateReadout::FpsOut, RateReadout::FpsIn, RateReadout::ThOut, RateReadout::ThIn})
            QVERIFY2(rates.readout(r).toDouble() > 0, qPrintable(rates.readout(r)));

        // Hang-up resets counters, queues, readouts and the logo.
        program.calls().calls().hangUp();
        QTRY_COMPARE_WITH_TIMEOUT(program.values().mediaState, MediaState::kDown, kWait);
        const zorbi::MediaLoop::Counters c = loop.counters();
        QCOMPARE(c.framesIn + c.framesOut + c.bytesIn + c.bytesOut, 0);
        QVERIFY(media.chatQueue().empty() && loop.speechRing().empty());
        QCOMPARE(loop.receivedSpeech().count(), 0);
        for (RateReadout r : {RateReadout::FpsOut, RateReadout::FpsIn, RateReadout::ThOut, RateReadout::ThIn})
            QCOMPARE(rates.readout(r), "0.0");
        QVERIFY(!program.mainWindow().findChild<QLabel*>("imgZorbiLogo")->isHidden());

        program.requestShutdown(ProgramLifecycle::ShutdownCause::User);
        QVERIFY(program.isShutDown());
    }
};

QTEST_MAIN(MediaCallTest)
#include "media_call_test.moc"
