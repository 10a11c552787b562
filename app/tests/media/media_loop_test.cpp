// The media loop against the real engines, the test-picture camera and the
// virtual sound device: what each tick sends, how received messages are
// routed, the queues' limits, the periodic steps and the rate readouts.
#include "media/ChatQueue.h"
#include "media/DeltaThresholdSchedule.h"
#include "media/MediaLoop.h"
#include "media/MediaLoopSurface.h"
#include "media/PeriodicStep.h"
#include "media/RateReadout.h"
#include "platform/LibraryBinding.h"
#include "settings/ProgramValues.h"
#include "support/ForeignName.h"
#include "support/TestEngines.h"
#include "windows/DrawTarget.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <vector>

using namespace zorbi;
using namespace zorbi::wiretest;

namespace {

// Records what the loop asks of the windows.
struct RecordingSurface : MediaLoopSurface {
    bool remoteShown = false;
    bool speakerOn = false, microphoneOn = false, cameraOn = false, videoPressed = false;
    std::map<RateReadout, QString> readouts;
    int durationAdvances = 0;
    QSize selfView;
    int audioTestProgress = 0;
    int display = 160;
    int largeSizeRuns = 0;
    int receivedWidth = 0;
    bool logoShown = true;
    bool callUp = true;
    QStringList information;
    QStringList chatLines;
    QStringList cameraLosses;  // why, each time
    int cameraReturns = 0;
    QStringList deviceProblems;
    QStringList statuses;

    void dockSelfView() override {}
    void hideRemoteIndicator() override { remoteShown = false; }
    void showSpeaker(bool on) override { speakerOn = on; }
    void showMicrophone(bool on) override { microphoneOn = on; }
    void showCamera(bool on) override { cameraOn = on; }
    void setVideoButtonPressed(bool pressed) override { videoPressed = pressed; }
    void setReadout(RateReadout readout, const QString& caption) override { readouts[readout] = caption; }
    void advanceCallDuration() override { ++durationAdvances; }
    void fitSelfView(int width, int height) override { selfView = QSize(width, height); }
    void showAudioTestProgress(int writeIndex) override { audioTestProgress = writeIndex; }
    int displayWidth() const override { return display; }
    void runLargeSize() override
    {
        ++largeSizeRuns;
        display = 320;
    }
    void setReceivedWidth(int width) override { receivedWidth = width; }
    void setLogoShown(bool shown) override { logoShown = shown; }
    void setCallUp(bool up) override { callUp = up; }
    void showInformation(const QString& text) override { information << text; }
    void receiveChatLine(const QString& text) override { chatLines << text; }
    void cameraLost(const QString& why, bool) override { cameraLosses << why; }
    void cameraBack(const QString&, bool videoOn) override
    {
        ++cameraReturns;
        cameraOn = videoOn;
    }
    void reportDeviceProblem(const QString& text) override { deviceProblems << text; }
    void showStatus(const QString& text) override { statuses << text; }
};

// Every message handed to the connection; `accept` decides what it takes.
struct RecordingLink {
    QList<QByteArray> sent;
    std::function<qint64(QByteArrayView)> accept = [](QByteArrayView m) { return m.size(); };
    qint64 operator()(QByteArrayView message)
    {
        const qint64 accepted = accept(message);
        if (accepted > 0)
            sent << message.toByteArray();
        return accepted;
    }
    QByteArrayList tags() const
    {
        QByteArrayList t;
        for (const QByteArray& m : sent)
            t << m.left(3);
        return t;
    }
};

using Engines = TestEngines;
Engines* engines = nullptr;

// One loop in a call with the test camera on, on a millisecond clock the
// test moves.
struct Fixture {
    ProgramValues values;
    RecordingSurface surface;
    ChatQueue chat;
    RecordingLink link;
    qint64 now = 1000000;
    MediaLoop loop;

    explicit Fixture(MediaState mediaState = MediaState::kCallUp)
        : loop(
            engines->libraries.video(), engines->libraries.audio(), values, surface, chat,
            [this](QByteArrayView m) { return link(m); }, [this] { return now; })
    {
        values.captureWindow = engines->captureWindow;
        values.capturePresent = true;
        values.videoOn = true;
        values.mediaState = mediaState;
    }
    ~Fixture()
    {
        if (values.microphoneState == MicrophoneState::kOpen)
            loop.closeMicrophone();
    }
};

constexpr qint64 kTickMs = 10;

// Ticks as tmrMain does, the clock 10 ms on for each, until `done` holds.
// The test camera delivers 15 frames a second in real time; at least
// `waitMs` of real time pass between ticks.
template <typename Done>
bool tickUntil(Fixture& f, Done done, int limitMs = 5000, int waitMs = 10)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() > limitMs)
            return false;
        f.now += kTickMs;
        f.loop.tick();
        QTest::qWait(waitMs);
    }
    return true;
}

// Ticks at once, the clock 10 ms on for each, up to and including `endMs`.
void tickTo(Fixture& f, qint64 endMs)
{
    while (f.now < endMs) {
        f.now += kTickMs;
        f.loop.tick();
    }
}

int16_t captureFrameNumber()
{
    return int16_t(ZORB_CALL(engines->libraries.video(), ZORBGetFrameNum).value_or(-1));
}

QByteArray speechPacket(int samples, qint16 quality)
{
    std::vector<uint8_t> sound(size_t(samples), 128);
    QByteArray packet(1 + 33 * ((samples + 159) / 160), '\0');
    const int32_t length = ZORB_CALL(engines->libraries.audio(), ZORBCompressAudioGSM, sound.data(), int16_t(samples),
                                     quality, reinterpret_cast<uint8_t*>(packet.data()))
                               .value_or(0);
    packet.truncate(length);
    return packet;
}

// A raw coded colour frame of the given size code, body all zero.
QByteArray codedFrame(char sizeCode, int bodyBytes)
{
    QByteArray frame(2 + bodyBytes, '\0');
    frame[0] = 6;
    frame[1] = sizeCode;
    return frame;
}

QByteArray message(const char* tag, const QByteArray& payload)
{
    return QByteArray(tag) + QByteArray::number(payload.size()).rightJustified(5, '0') + payload;
}

// A PCM WAV header for 800 bytes of samples.
QByteArray wavHeader(int rate, int bits, int channels)
{
    QByteArray out("RIFF");
    auto le = [&out](uint32_t v, int size) {
        for (int i = 0; i < size; ++i)
            out.append(char((v >> (8 * i)) & 0xFF));
    };
    const int block = channels * bits / 8;
    le(36 + 800, 4);
    out.append("WAVEfmt ");
    le(16, 4), le(1, 2), le(uint32_t(channels), 2), le(uint32_t(rate), 4), le(uint32_t(rate * block), 4);
    le(uint32_t(block), 2), le(uint32_t(bits), 2);
    out.append("data");
    le(800, 4);
    return out;
}

// What `run` wrote to standard error, sent to the file `path` meanwhile.
template <typename Run>
QByteArray standardErrorOf(const QString& path, Run run)
{
    std::fflush(stderr);
    const int kept = ::dup(STDERR_FILENO);
    const int file = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, STDERR_FILENO);
    ::close(file);
    run();
    std::fflush(stderr);
    ::dup2(kept, STDERR_FILENO);
    ::close(kept);
    QFile written(path);
    return written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray();
}

QByteArray unpackFullFrame(const QByteArray& payload)
{
    QByteArray frame(MediaLoop::kFrameCapacity, '\0');
    const int32_t n = ZORB_CALL(engines->libraries.video(), ZORBDecodeFullFrame, int32_t(payload.size()),
                                reinterpret_cast<const uint8_t*>(payload.constData()), int32_t(frame.size()),
                                reinterpret_cast<uint8_t*>(frame.data()))
                          .value_or(0);
    frame.truncate(n);
    return frame;
}

}  // namespace

class MediaLoopTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        engines = new Engines;
        QVERIFY2(engines->libraries.video().isLoaded(), qPrintable(engines->libraries.video().loadError()));
        QVERIFY(engines->captureWindow);
    }
    void cleanupTestCase() { delete engines; }

    void thresholdScheduleOverTwentyDeltaFrames()
    {
        DeltaThresholdSchedule schedule;
        const QList<qint16> expected{3, 2, 3, 2, 3, 2, 3, 2, 3, 3, 2, 3, 2, 3, 1, 3, 2, 3, 2, 2};
        QList<qint16> used;
        qint16 threshold = 2;
        for (int i = 0; i < 20; ++i)
            used << (threshold = schedule.next(threshold));
        QCOMPARE(used, expected);
    }

    void callStartsWithKeyFrameThenDeltas()
    {
        Fixture f;
        QVERIFY(tickUntil(f, [&] { return f.link.sent.size() == 6; }));
        QCOMPARE(f.link.tags(), QByteArrayList({"KEN", "DEN", "DEN", "DEN", "DEN", "DEN"}));
        QVERIFY(!f.values.keyFrameRequest);

        // The key frame carries the whole frame fetched on the first tick, and
        // every message is framed by its declared length.
        for (const QByteArray& m : f.link.sent) {
            QCOMPARE(m.mid(3, 5).toInt(), m.size() - 11);
            QVERIFY(m.endsWith("<E>"));
        }
        const QByteArray key = unpackFullFrame(f.link.sent.first().mid(8, f.link.sent.first().size() - 11));
        QCOMPARE(key.size(), 7202);  // a 160 x 120 colour frame
        QCOMPARE(key.left(2), QByteArray("\x06\x02", 2));

        // A peer's "KEY" asks for a key frame again.
        f.values.keyFrameRequest = true;
        QVERIFY(tickUntil(f, [&] { return f.link.sent.size() == 7; }));
        QCOMPARE(f.link.tags().last(), QByteArray("KEN"));
        QCOMPARE(unpackFullFrame(f.link.sent.last().mid(8, f.link.sent.last().size() - 11)),
                 f.loop.currentFrame().toByteArray());
        QCOMPARE(f.loop.counters().framesOut, 7);
    }

    void refusedFrameIsDroppedAndOnlyAcceptedOnesCount()
    {
        Fixture f;
        f.link.accept = [](QByteArrayView) { return 0; };
        QVERIFY(tickUntil(f, [&] { return !f.values.keyFrameRequest; }));
        // The key frame did not go out, but its request stays cleared; the
        // next frame still goes as a key frame, as the peer holds nothing.
        QVERIFY(!f.values.keyFrameRequest);
        QCOMPARE(f.loop.counters().framesOut, 0);
        QCOMPARE(f.loop.counters().bytesOut, 0);
        f.link.accept = [](QByteArrayView m) { return m.size(); };
        QVERIFY(tickUntil(f, [&] { return f.link.sent.size() == 2; }));
        QCOMPARE(f.link.tags(), QByteArrayList({"KEN", "DEN"}));
        QCOMPARE(f.loop.counters().framesOut, 2);
        QCOMPARE(f.loop.counters().bytesOut, qint64(f.link.sent[0].size() + f.link.sent[1].size()));
    }

    void chatLineGoesFirstAndBlocksTheTickUntilSent()
    {
        Fixture f;
        f.chat.add("hello");
        bool refuseText = true;
        f.link.accept = [&](QByteArrayView m) { return m.startsWith("TXT") && refuseText ? 0 : m.size(); };
        f.loop.tick();
        QVERIFY(f.link.sent.isEmpty());  // nothing else went out either
        QCOMPARE(f.chat.waiting(), 1);
        refuseText = false;
        QVERIFY(tickUntil(f, [&] { return f.link.sent.size() == 2; }));
        QCOMPARE(f.link.sent.first(), QByteArray("TXT00005hello<E>"));
        QCOMPARE(f.link.tags(), QByteArrayList({"TXT", "KEN"}));
        QVERIFY(f.chat.empty());
    }

    void chatLinesGoOutAsUtf8()
    {
        Fixture f;
        f.chat.add(kName);
        QVERIFY(tickUntil(f, [&] { return !f.link.sent.isEmpty(); }));
        QCOMPARE(f.link.sent.first(), "TXT00019" + kNameBytes + "<E>");
    }

    void nothingIsSentOutsideACall()
    {
        Fixture f(MediaState::kDown);
        f.chat.add("waiting");
        for (int i = 0; i < 3; ++i)
            f.loop.tick();
        QVERIFY(f.link.sent.isEmpty());
        QCOMPARE(f.chat.waiting(), 1);  // kept for an incoming call
    }

    void recordedSpeechByCallAndTest_data()
    {
        QTest::addColumn<MediaState>("mediaState");
        QTest::addColumn<bool>("testing");
        QTest::addColumn<int>("writeIndex");
        QTest::addColumn<QByteArrayList>("sent");
        QTest::newRow("no call: discarded") << MediaState::kDown << false << 1 << QByteArrayList();
        QTest::newRow("microphone test: kept") << MediaState::kDown << true << 2 << QByteArrayList();
        QTest::newRow("call: sent") << MediaState::kCallUp << false << 2 << QByteArrayList({"AUD"});
    }
    void recordedSpeechByCallAndTest()
    {
        QFETCH(MediaState, mediaState);
        QFETCH(bool, testing);
        QFETCH(int, writeIndex);
        QFETCH(QByteArrayList, sent);
        Fixture f(mediaState);
        f.values.videoOn = false;
        if (testing)
            f.loop.startMicrophoneTest();
        else
            f.loop.openMicrophone();
        QCOMPARE(f.values.microphoneState, MicrophoneState::kOpen);
        QVERIFY(f.surface.microphoneOn);
        EngineLibrary& audio = engines->libraries.audio();
        QTRY_VERIFY(ZORB_CALL(audio, ZORBStatusAudioIn, f.values.audioInHandle).value_or(0) > 0);
        f.loop.tick();
        QCOMPARE(f.loop.speechRing().writeIndex(), writeIndex);
        QCOMPARE(f.link.tags(), sent);
        if (testing)
            QCOMPARE(f.surface.audioTestProgress, 2);
        if (!sent.isEmpty()) {
            // 200 ms of phone-quality speech: a 331-byte packet.
            QCOMPARE(f.link.sent.first().mid(3, 5), QByteArray("00331"));
            QCOMPARE(f.loop.speechRing().readIndex(), 2);
        }
        f.loop.closeMicrophone();
        QCOMPARE(f.values.microphoneState, MicrophoneState::kClosed);
        QVERIFY(!f.surface.microphoneOn);
    }

    // A microphone file that cannot be used leaves the microphone closed,
    // without blocking on a FIFO, and is reported once in the status text and
    // once on standard error however often Talk tries; a usable file clears it.
    void unusableMicrophoneFileIsReportedOnce_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("malformed WAV") << "malformed";
        QTest::newRow("stereo WAV") << "stereo";
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("folder") << "folder";
    }
    void unusableMicrophoneFileIsReportedOnce()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath("microphone.wav");
        if (kind == "fifo") {
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        } else if (kind == "folder") {
            QVERIFY(QDir().mkdir(path));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QByteArray wav = wavHeader(8000, 8, 2);
            if (kind == "malformed")
                wav = "RIFF\x10\0\0\0WAVEjunk" + QByteArray(64, 'x');
            file.write(wav + QByteArray(800, char(128)));
        }
        qputenv("ZORBI_AUDIO_IN", QFile::encodeName(path));

        const QString errors = dir.filePath("stderr.txt");
        const QByteArray printed = standardErrorOf(errors, [] {
            Fixture f;
            for (int talk = 0; talk < 3; ++talk) {
                QElapsedTimer took;
                took.start();
                f.loop.openMicrophone();
                QVERIFY(took.elapsed() < 2000);
                QCOMPARE(f.values.microphoneState, MicrophoneState::kClosed);
                QVERIFY(!f.surface.microphoneOn);
            }
            QCOMPARE(f.surface.statuses.size(), 1);
            QVERIFY2(f.surface.statuses.first().contains("microphone.wav"), qPrintable(f.surface.statuses.first()));

            // Mended, the file opens and the status text goes.
            qunsetenv("ZORBI_AUDIO_IN");
            f.loop.openMicrophone();
            QCOMPARE(f.values.microphoneState, MicrophoneState::kOpen);
            QCOMPARE(f.surface.statuses, QStringList({f.surface.statuses.first(), QString()}));
        });
        qunsetenv("ZORBI_AUDIO_IN");
        QCOMPARE(QString::fromLocal8Bit(printed).count(path), 1);
    }

    void fullSpeechRingDropsTheNewestPacket()
    {
        SpeechRing ring;
        for (int i = 1; i <= 31; ++i) {
            ring.writeSlot().length = i;
            ring.commit(false);
        }
        // 29 wait; the packets beyond were dropped, none was lost by lapping.
        QCOMPARE(ring.waiting(), 29);
        QVERIFY(!ring.empty());
        QCOMPARE(ring.readSlot().length, 1);

        // The microphone test holds the index at 30: slot 30 takes the newest.
        ring.reset();
        for (int i = 1; i <= 35; ++i) {
            ring.writeSlot().length = i;
            ring.commit(true);
        }
        QCOMPARE(ring.writeIndex(), 30);
        QCOMPARE(ring.writeSlot().length, 35);
    }

    void thirtyOneSpeechPacketsKeepThirtyWithTheLastInSlotThirty()
    {
        Fixture f(MediaState::kDown);  // no call: nothing plays
        const QByteArray phone = message("AUD", speechPacket(160, 0));
        for (int i = 0; i < 30; ++i)
            f.loop.receive(phone, DataSide::Listener);
        f.loop.receive(message("AUD", speechPacket(320, 1)), DataSide::Listener);  // 160 coded, 320 played
        QCOMPARE(f.loop.receivedSpeech().count(), 30);
        QCOMPARE(f.loop.receivedSpeech().slot(29).length, 160);
        QCOMPARE(f.loop.receivedSpeech().slot(30).length, 320);
    }

    void oversizedSpeechPacketIsCutToTheSlot_data()
    {
        QTest::addColumn<int>("samples");
        QTest::addColumn<qint16>("quality");
        QTest::addColumn<int>("queued");
        QTest::newRow("phone, 10 frames: whole") << 1600 << qint16(0) << 1600;
        QTest::newRow("phone, 20 frames: 12 kept") << 3200 << qint16(0) << 1920;
        QTest::newRow("radio, 5 frames: whole") << 1600 << qint16(1) << 1600;
        QTest::newRow("radio, 25 frames: 6 kept") << 8000 << qint16(1) << 1920;
    }
    void oversizedSpeechPacketIsCutToTheSlot()
    {
        QFETCH(int, samples);
        QFETCH(qint16, quality);
        QFETCH(int, queued);
        Fixture f(MediaState::kDown);
        f.loop.receive(message("AUD", speechPacket(samples, quality)), DataSide::Client);
        QCOMPARE(f.loop.receivedSpeech().count(), 1);
        QCOMPARE(f.loop.receivedSpeech().slot(1).length, queued);
    }

    void speechPlaysOnceMoreThanFourBlocksWait()
    {
        Fixture f;
        f.values.videoOn = false;
        const QByteArray packet = message("AUD", speechPacket(1600, 0));
        for (int i = 0; i < 4; ++i)
            f.loop.receive(packet, DataSide::Listener);
        f.loop.tick();
        QCOMPARE(f.loop.receivedSpeech().count(), 4);
        QCOMPARE(f.loop.speakerState(), MediaLoop::kSpeakerClosed);
        f.loop.receive(packet, DataSide::Listener);
        f.loop.tick();
        QCOMPARE(f.loop.receivedSpeech().count(), 0);
        QCOMPARE(f.loop.speakerState(), MediaLoop::kSpeakerOpen);
        // While the device plays, each block goes out on the next tick.
        f.loop.tick();
        QVERIFY(f.surface.speakerOn);
        f.loop.receive(packet, DataSide::Listener);
        f.loop.tick();
        QCOMPARE(f.loop.receivedSpeech().count(), 0);
    }

    void pictureSizeSwitchesToLargeSize_data()
    {
        QTest::addColumn<bool>("client");
        QTest::addColumn<char>("sizeCode");
        QTest::addColumn<int>("body");
        QTest::addColumn<int>("largeSizeRuns");
        QTest::newRow("listener, 320 wide") << false << char(5) << 28800 << 1;
        QTest::newRow("listener, 160 wide") << false << char(2) << 7200 << 0;
        QTest::newRow("client, 320 wide") << true << char(5) << 28800 << 1;
        QTest::newRow("client, 160 wide") << true << char(2) << 7200 << 0;
    }
    void pictureSizeSwitchesToLargeSize()
    {
        QFETCH(bool, client);
        QFETCH(char, sizeCode);
        QFETCH(int, body);
        QFETCH(int, largeSizeRuns);
        Fixture f;
        const int width = sizeCode == 5 ? 320 : 160;
        f.loop.receive(message("VID", codedFrame(sizeCode, body)), client ? DataSide::Client : DataSide::Listener);
        QCOMPARE(f.surface.largeSizeRuns, largeSizeRuns);
        QCOMPARE(f.surface.receivedWidth, client ? width : 0);
        QVERIFY(!f.surface.logoShown);
        QCOMPARE(f.loop.counters().framesIn, 1);
        // Already large: a second large picture changes nothing.
        f.loop.receive(message("VID", codedFrame(sizeCode, body)), client ? DataSide::Client : DataSide::Listener);
        QCOMPARE(f.surface.largeSizeRuns, largeSizeRuns);
        ZORB_CALL(engines->libraries.video(), ZORBFlushEvents);
    }

    void unusablePictureIsNotCounted()
    {
        Fixture f;
        f.loop.receive(message("VID", QByteArray("\x06\x09", 2)), DataSide::Listener);  // unknown size code
        QCOMPARE(f.loop.counters().framesIn, 0);
        QVERIFY(f.surface.logoShown);
    }

    void receivedTextGoesToTheChat_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("line");
        QTest::newRow("line") << QByteArray("hello") << "hello";
        QTest::newRow("empty") << QByteArray() << "";
        QTest::newRow("utf-8") << QByteArray("gr\xc3\xbc\xc3\x9f") << QString::fromUtf8("gr\xc3\xbc\xc3\x9f");
        QTest::newRow("8-bit code page") << QByteArray("gr\xfc\xdf") << QString::fromLatin1("gr\xfc\xdf");
        QTest::newRow("name outside latin-1") << kNameBytes << kName;
        QTest::newRow("code page euro") << QByteArray("5 \x80") << QString::fromUtf8("5 \xe2\x82\xac");
    }
    void receivedTextGoesToTheChat()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QString, line);
        Fixture f;
        f.loop.receive(message("TXT", payload), DataSide::Client);
        QCOMPARE(f.surface.chatLines, QStringList{line});
    }

    void ratesAfterTenSeconds_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("fpsOut");
        QTest::newRow("en") << "en_GB"
                            << "1.5";
        QTest::newRow("de") << "de_DE"
                            << "1,5";
    }
    void ratesAfterTenSeconds()
    {
        QFETCH(QString, locale);
        QFETCH(QString, fpsOut);
        QLocale::setDefault(QLocale(locale));
        Fixture f(MediaState::kDown);
        f.loop.tick();  // outside a call: the first readout is due in 10 s
        const qint64 callStart = f.now;
        f.values.mediaState = MediaState::kCallUp;
        // 15 frames, 1920 bytes accepted for each: 28800 bytes.
        f.link.accept = [](QByteArrayView) { return 1920; };
        QVERIFY(tickUntil(f, [&] { return f.loop.counters().framesOut == 15; }));
        f.loop.addBytesIn(1000);
        QCOMPARE(f.loop.counters().framesOut, 15);
        f.link.accept = [](QByteArrayView) { return 0; };
        // Due exactly ten seconds in, not a tick later.
        tickTo(f, callStart + 10000 - kTickMs);
        QVERIFY(!f.surface.readouts.contains(RateReadout::FpsOut));
        tickTo(f, callStart + 10000);
        QLocale::setDefault(QLocale::c());
        QCOMPARE(f.surface.readouts[RateReadout::FpsOut], fpsOut);
        QCOMPARE(f.surface.readouts[RateReadout::ThOut], "23040");
        QCOMPARE(f.surface.readouts[RateReadout::FpsIn], "0");
        QCOMPARE(f.surface.readouts[RateReadout::ThIn], "800");
        QCOMPARE(f.loop.counters().framesOut, 0);
        QCOMPARE(f.surface.durationAdvances, 10);
    }

    void callTimerKeepsTime_data()
    {
        QTest::addColumn<qint64>("stepMs");
        QTest::addColumn<qint64>("stallMs");
        QTest::newRow("ticks every 10 ms") << qint64(10) << qint64(0);
        QTest::newRow("late ticks, every 70 ms") << qint64(70) << qint64(0);
        QTest::newRow("one tick 2.5 s late") << qint64(10) << qint64(2500);
    }
    void callTimerKeepsTime()
    {
        QFETCH(qint64, stepMs);
        QFETCH(qint64, stallMs);
        Fixture f(MediaState::kDown);
        f.values.videoOn = false;
        f.loop.tick();
        const qint64 callStart = f.now;
        f.values.mediaState = MediaState::kCallUp;
        while (f.now < callStart + 60000) {
            f.now += stepMs;
            if (stallMs > 0 && f.now >= callStart + 30000) {
                f.now += stallMs;
                stallMs = 0;
            }
            f.loop.tick();
            // Never ahead of the time that passed.
            QVERIFY(f.surface.durationAdvances <= (f.now - callStart) / 1000);
        }
        QCOMPARE(f.surface.durationAdvances, 60);
    }

    // Each tick's answer for a 1000 ms step restarted at 0, and the time it
    // reports when it fires.
    void periodicStepFiresOnItsPeriod_data()
    {
        QTest::addColumn<QList<qint64>>("ticks");
        QTest::addColumn<QList<int>>("fired");
        QTest::addColumn<QList<qint64>>("elapsed");
        QTest::newRow("on time") << QList<qint64>{990, 1000, 1010, 1990, 2000} << QList<int>{0, 1, 0, 0, 1}
                                 << QList<qint64>{1000, 1000};
        QTest::newRow("late: the next deadline keeps the beat")
            << QList<qint64>{1030, 1990, 2000} << QList<int>{1, 0, 1} << QList<qint64>{1030, 970};
        QTest::newRow("a stall counts every period")
            << QList<qint64>{3500, 3990, 4000} << QList<int>{3, 0, 1} << QList<qint64>{3500, 500};
    }
    void periodicStepFiresOnItsPeriod()
    {
        QFETCH(QList<qint64>, ticks);
        QFETCH(QList<int>, fired);
        QFETCH(QList<qint64>, elapsed);
        PeriodicStep step(1000);
        step.restart(0);
        QList<int> answers;
        QList<qint64> reported;
        for (qint64 t : ticks) {
            answers << step.fire(t);
            if (answers.last() > 0)
                reported << step.elapsedMs();
        }
        QCOMPARE(answers, fired);
        QCOMPARE(reported, elapsed);
    }

    void periodicStepNeverStartedFiresAtOnce()
    {
        PeriodicStep step(5000);
        QCOMPARE(step.fire(123456), 1);
        QCOMPARE(step.elapsedMs(), 0);
        QCOMPARE(step.fire(128455), 0);
        QCOMPARE(step.fire(128456), 1);
        QCOMPARE(step.elapsedMs(), 5000);
    }

    void rateCaptionHasNoExponent_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("caption");
        const QList<std::pair<double, const char*>> rows{{0, "0"},
                                                         {0.04, "0"},
                                                         {0.3, "0.3"},
                                                         {1.5, "1.5"},
                                                         {2.4, "2.4"},
                                                         {12, "12"},
                                                         {14.96, "15"},
                                                         {15, "15"},
                                                         {15.04, "15"},
                                                         {18.25, "18.3"},
                                                         {99.99, "100"},
                                                         {800, "800"},
                                                         {23040, "23040"},
                                                         {100000, "100000"},
                                                         {800000, "800000"},
                                                         {1000000, "1000000"},
                                                         {1234567, "1234567"},
                                                         {2999999.5, "2999999.5"},
                                                         {3000000, "3000000"}};
        for (const auto& [value, caption] : rows)
            QTest::newRow(caption) << value << QString(caption);
    }
    void rateCaptionHasNoExponent()
    {
        QFETCH(double, value);
        QFETCH(QString, caption);
        QLocale::setDefault(QLocale::c());
        QCOMPARE(rateCaption(value), caption);
    }

    void captureRateAndFormatEveryFiveSeconds()
    {
        Fixture f(MediaState::kDown);
        f.values.videoOn = false;
        const int16_t first = captureFrameNumber();
        f.loop.tick();  // the first sample only takes the snapshot
        const qint64 sampled = f.now;
        QCOMPARE(f.surface.readouts[RateReadout::FpsCap], "0");
        QCOMPARE(f.surface.selfView, QSize(160, 120));
        f.values.videoOn = true;
        QVERIFY(tickUntil(f, [&] { return captureFrameNumber() - first >= 10; }));
        f.values.videoOn = false;
        const int frames = captureFrameNumber() - first;
        f.surface.readouts.clear();
        tickTo(f, sampled + 5000 - kTickMs);
        QVERIFY(!f.surface.readouts.contains(RateReadout::FpsCap));
        tickTo(f, sampled + 5000);
        const QString expected = frames % 5 == 0 ? QString::number(frames / 5) : QString::number(frames / 5.0, 'f', 1);
        QCOMPARE(f.surface.readouts[RateReadout::FpsCap], expected);
    }

    void fifteenFrameCameraReadsFifteen()
    {
        Fixture f(MediaState::kDown);
        f.values.videoOn = false;
        // Any grab still waiting is delivered now, so the snapshot holds.
        QTest::qWait(100);
        const int16_t first = captureFrameNumber();
        f.loop.tick();
        const qint64 sampled = f.now;
        // Five seconds of the camera's frames; the clock, 10 ms a tick with
        // ticks at least 12 ms apart, stays behind real time.
        f.values.videoOn = true;
        QVERIFY(tickUntil(
            f, [&] { return captureFrameNumber() - first >= 75; }, 10000, 12));
        f.values.videoOn = false;
        QCOMPARE(captureFrameNumber() - first, 75);
        QVERIFY(f.now < sampled + 5000);
        tickTo(f, sampled + 5000);
        QCOMPARE(f.surface.readouts[RateReadout::FpsCap], "15");
    }

    void callResetClearsCountersQueuesAndReadouts()
    {
        Fixture f;
        f.loop.tick();
        f.chat.add("unsent");
        f.loop.receive(message("AUD", speechPacket(1600, 0)), DataSide::Listener);
        f.loop.receive(message("VID", codedFrame(2, 7200)), DataSide::Listener);
        f.loop.addBytesIn(500);
        f.loop.callReset();
        const MediaLoop::Counters c = f.loop.counters();
        QCOMPARE(c.framesIn + c.framesOut + c.bytesIn + c.bytesOut, 0);
        QVERIFY(f.chat.empty() && f.loop.speechRing().empty());
        QCOMPARE(f.loop.receivedSpeech().count(), 0);
        for (RateReadout r : {RateReadout::FpsIn, RateReadout::FpsOut, RateReadout::ThIn, RateReadout::ThOut})
            QCOMPARE(f.surface.readouts[r], "0.0");
        QVERIFY(f.surface.logoShown);
        QVERIFY(!f.surface.callUp);
    }

    void videoOffStopsFramesAndVideoOnFetchesOne()
    {
        Fixture f;
        f.loop.videoOff();
        QVERIFY(!f.values.videoOn && !f.surface.cameraOn && !f.surface.videoPressed);
        for (int i = 0; i < 20; ++i) {
            f.loop.tick();
            QTest::qWait(10);
        }
        QVERIFY(f.link.sent.isEmpty());
        f.loop.videoOn();
        QVERIFY(f.values.videoOn && f.surface.cameraOn && f.surface.videoPressed);
        QCOMPARE(f.loop.currentFrame().size(), 7202);
        QVERIFY(f.surface.information.isEmpty());
    }

    // Last: it leaves the engine's capture on another driver.
    void unusableCaptureFormatSwitchesVideoOffAndAsksOnce()
    {
        // Frames of a byte count no capture format has.
        QTemporaryDir dir;
        QFile frames(dir.filePath("frames.raw"));
        QVERIFY(frames.open(QIODevice::WriteOnly));
        frames.write(QByteArray(3 * 12345, '\x40'));
        frames.close();
        qputenv("ZORBI_VIDEO_DRIVER", ("file:" + frames.fileName() + ":12345").toLocal8Bit());
        EngineLibrary& video = engines->libraries.video();
        DrawTarget preview(320, 240);
        void* window =
            ZORB_CALL(video, ZORBCreateCaptureWindow, preview.dc(), int16_t(0), int16_t(0), int16_t(160), int16_t(120))
                .value_or(nullptr);
        QCOMPARE(ZORB_CALL(video, ZORBDriverConnect, window, int16_t(0)), 1);
        ZORB_CALL(video, ZORBInitCapture, 0, window);

        Fixture f;
        f.values.captureWindow = window;
        QVERIFY(tickUntil(f, [&] { return !f.surface.information.isEmpty(); }));
        QCOMPARE(f.surface.information, QStringList{MediaLoop::kFormatMessage});
        QVERIFY(!f.values.videoOn && !f.surface.cameraOn && !f.surface.videoPressed);
        QVERIFY(f.loop.formatErrorRaised());
        QVERIFY(f.link.sent.isEmpty());
        f.loop.informationAcknowledged();  // opens the format dialog once
        QVERIFY(!f.loop.formatErrorRaised());
        ZORB_CALL(video, ZORBCloseCapture, window);
        qputenv("ZORBI_VIDEO_DRIVER", "pattern");
    }

    void remoteIndicatorStaysUpAfterEachCommand_data()
    {
        QTest::addColumn<qint64>("secondCommandMs");
        QTest::addColumn<qint64>("hiddenAtMs");
        QTest::newRow("one command") << qint64(-1) << qint64(300);
        QTest::newRow("another 200 ms later") << qint64(200) << qint64(500);
    }
    void remoteIndicatorStaysUpAfterEachCommand()
    {
        QFETCH(qint64, secondCommandMs);
        QFETCH(qint64, hiddenAtMs);
        Fixture f(MediaState::kDown);
        f.values.videoOn = false;
        const qint64 start = f.now;
        f.surface.remoteShown = true;
        f.loop.holdRemoteIndicator();
        if (secondCommandMs >= 0) {
            tickTo(f, start + secondCommandMs);
            f.loop.holdRemoteIndicator();
        }
        tickTo(f, start + hiddenAtMs - kTickMs);
        QVERIFY(f.surface.remoteShown);
        tickTo(f, start + hiddenAtMs);
        QVERIFY(!f.surface.remoteShown);
    }
};

QTEST_MAIN(MediaLoopTest)
#include "media_loop_test.moc"
