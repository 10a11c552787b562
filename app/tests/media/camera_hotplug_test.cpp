// The camera followed by the media loop, against the real engines and fake
// cameras in a folder: unplugged in a call, the self view and the light say
// so; plugged in again, capture goes on within two seconds and the peer's
// next frame is a key frame. Why a camera or a sound device cannot be opened
// is told once, in words a user can act on.
#include "media/ChatQueue.h"
#include "media/DeviceProblems.h"
#include "media/MediaLoop.h"
#include "platform/LibraryBinding.h"
#include "settings/ProgramValues.h"
#include "support/LoopTicks.h"
#include "support/QuietSurface.h"
#include "support/TestEngines.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <memory>

using namespace zorbi;

namespace {

struct Surface : QuietSurface {
    QStringList losses;
    bool shownAbsent = false;
    int returns = 0;
    bool lightOn = true;
    QStringList problems;
    void cameraLost(const QString& why, bool absent) override
    {
        losses << why;
        shownAbsent = absent;
        lightOn = false;
    }
    void cameraBack(const QString&, bool videoOn) override
    {
        ++returns;
        lightOn = videoOn;
    }
    void reportDeviceProblem(const QString& text) override { problems << text; }
};

QTemporaryDir* cameras = nullptr;
std::unique_ptr<TestEngines> engines;

void plug(const QString& file, const QByteArray& contents)
{
    std::ofstream(cameras->filePath(file).toStdString()) << contents.toStdString();
}

void unplug(const QString& file)
{
    QFile::remove(cameras->filePath(file));
}

// A loop in a call over the engines' capture window, every message it sends
// recorded by tag.
struct Fixture {
    ProgramValues values;
    Surface surface;
    ChatQueue chat;
    QByteArrayList tags;
    MediaLoop loop;

    Fixture()
        : loop(engines->video(), engines->audio(), values, surface, chat, [this](QByteArrayView m) {
              tags << m.first(3).toByteArray();
              return m.size();
          })
    {
        values.captureWindow = engines->captureWindow;
        values.capturePresent = true;
        values.videoOn = true;
        values.mediaState = MediaState::kCallUp;
    }

    template <typename Done>
    bool tickUntil(Done done, int limitMs = 5000)
    {
        return tickLoopUntil(loop, done, limitMs);
    }

    qsizetype videoSent() const { return tags.count("KEN") + tags.count("DEN"); }
};

}  // namespace

class CameraHotplugTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        cameras = new QTemporaryDir;
        QVERIFY(cameras->isValid());
        plug("cam0", "Desk Camera\n");
        qputenv("ZORBI_VIDEO_DRIVER", "fake:" + cameras->path().toLocal8Bit());
        engines = std::make_unique<TestEngines>();
    }

    void cleanupTestCase()
    {
        engines.reset();
        delete cameras;
    }

    void unpluggedInACallAndBackWithAKeyFrame()
    {
        Fixture f;
        QVERIFY(f.tickUntil([&] { return f.videoSent() >= 3; }));
        QCOMPARE(f.tags.first(), QByteArray("KEN"));
        QVERIFY(!f.values.keyFrameRequest);
        QCOMPARE(f.loop.capture().statusText(), QString("Desk Camera"));

        unplug("cam0");
        QVERIFY(f.tickUntil([&] { return !f.surface.losses.isEmpty(); }));
        QVERIFY(!f.surface.lightOn);
        QVERIFY(!f.values.capturePresent);
        QVERIFY2(f.surface.losses.front().contains("gone"), qPrintable(f.surface.losses.front()));
        QCOMPARE(f.surface.problems, f.surface.losses);
        QCOMPARE(f.loop.capture().statusText(), f.surface.losses.front());
        // No frame goes out while the camera is gone.
        const qsizetype sent = f.videoSent();
        QVERIFY(!f.tickUntil([] { return false; }, 300));
        QCOMPARE(f.videoSent(), sent);

        const qsizetype before = f.tags.size();
        plug("cam0", "Desk Camera\n");
        QElapsedTimer back;
        back.start();
        QVERIFY(f.tickUntil([&] { return f.surface.returns == 1; }, 2000));
        QVERIFY2(back.elapsed() < 2000, qPrintable(QString::number(back.elapsed())));
        QVERIFY(f.surface.lightOn);
        QVERIFY(f.values.capturePresent);
        QVERIFY(f.tickUntil([&] { return f.videoSent() > sent; }, 2000 - int(back.elapsed())));
        QCOMPARE(f.tags.mid(before), QByteArrayList{"KEN"});  // the first frame after the return is a key frame
        QCOMPARE(f.surface.losses.size(), 1);
        QCOMPARE(f.loop.capture().statusText(), QString("Desk Camera"));
    }

    // No camera at start-up: the indicator says it is missing, and one
    // plugged in later is taken up with video on.
    void aCameraMissingFromTheStartIsTakenUpWhenPluggedIn()
    {
        unplug("cam0");
        Fixture f;
        f.values.capturePresent = false;  // as the capture start-up leaves it
        f.values.videoOn = false;
        f.loop.capture().reconnect(0);
        QCOMPARE(f.surface.losses, QStringList{"No camera found. Capture starts by itself when one is plugged in."});
        QVERIFY(f.surface.shownAbsent);

        plug("cam0", "Desk Camera\n");
        QVERIFY(f.tickUntil([&] { return f.surface.returns == 1; }, 2000));
        QVERIFY(f.values.capturePresent);
        QVERIFY(f.values.videoOn);
        QVERIFY(f.surface.lightOn);
        QCOMPARE(f.values.driverName, QString("Desk Camera"));
        QVERIFY(f.tickUntil([&] { return f.videoSent() > 0; }));
        QCOMPARE(f.tags.first(), QByteArray("KEN"));
    }

    // Another camera chosen during a call: the peer's next frame is a key
    // frame from it.
    void aCameraChosenAnewStartsWithAKeyFrame()
    {
        plug("cam0", "Desk Camera\n");
        plug("cam1", "Second Camera\n");
        Fixture f;
        f.loop.capture().reconnect(0);
        QVERIFY(f.tickUntil([&] { return f.videoSent() >= 3; }));
        QVERIFY(!f.values.keyFrameRequest);
        const qsizetype before = f.tags.size();
        f.loop.capture().reconnect(2);
        QCOMPARE(f.values.driverName, QString("Second Camera"));
        QCOMPARE(f.loop.capture().statusText(), QString("Second Camera"));
        QVERIFY(f.tickUntil([&] { return f.tags.size() > before; }));
        QCOMPARE(f.tags.mid(before), QByteArrayList{"KEN"});
        unplug("cam1");
    }

    // Each reason is told once, however often the loop looks.
    void whyACameraCannotBeOpenedIsToldOnce_data()
    {
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("denied") << QByteArray("denied") << QStringList{"permission denied", "\"video\" group"};
        QTest::newRow("busy") << QByteArray("busy") << QStringList{"busy", "another program"};
        QTest::newRow("format") << QByteArray("format") << QStringList{"refused every picture format"};
    }
    void whyACameraCannotBeOpenedIsToldOnce()
    {
        QFETCH(QByteArray, fault);
        QFETCH(QStringList, words);
        plug("cam1", "Faulty Camera\n" + fault + "\n");
        Fixture f;
        f.loop.capture().reconnect(2);
        QVERIFY(!f.tickUntil([] { return false; }, 200));
        QCOMPARE(f.surface.problems.size(), 1);
        const QString told = f.surface.problems.front();
        QVERIFY2(told.contains(cameras->filePath("cam1")), qPrintable(told));
        for (const QString& word : words)
            QVERIFY2(told.contains(word), qPrintable(told));
        QCOMPARE(f.loop.capture().statusText(), told);

        // The system default again: the first camera captures.
        unplug("cam1");
        f.loop.capture().reconnect(0);
        QVERIFY(f.tickUntil([&] { return f.surface.returns == 1; }));
        QCOMPARE(f.loop.capture().statusText(), QString("Desk Camera"));
    }

    void soundProblemsNameTheDeviceAndTheRemedy_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ok") << int(SoundRole::Microphone) << int(ZORB_AUDIO_OK) << QString();
        QTest::newRow("none") << int(SoundRole::Microphone) << int(ZORB_AUDIO_NO_DEVICE)
                              << "The microphone (hw:9) cannot be opened: no such device. Choose another in the "
                                 "Options window.";
        QTest::newRow("busy") << int(SoundRole::Speaker) << int(ZORB_AUDIO_ALLOCATED)
                              << "The speaker (hw:9) is busy: another program is using it.";
        QTest::newRow("denied") << int(SoundRole::Speaker) << int(ZORB_AUDIO_DENIED)
                                << "The speaker (hw:9) cannot be opened: permission denied. Add yourself to the "
                                   "\"audio\" group (sudo usermod -aG audio $USER), then log in again.";
        QTest::newRow("format") << int(SoundRole::Microphone) << int(ZORB_AUDIO_BAD_FORMAT)
                                << "The microphone (hw:9) refused 8-bit mono sound at 8000 samples a second.";
        QTest::newRow("other") << int(SoundRole::Speaker) << int(ZORB_AUDIO_ERROR)
                               << "The speaker (hw:9) cannot be opened (error 1).";
    }
    void soundProblemsNameTheDeviceAndTheRemedy()
    {
        QFETCH(int, role);
        QFETCH(int, result);
        QFETCH(QString, expected);
        QCOMPARE(soundProblem(SoundRole(role), result, "hw:9"), expected);
    }

    // A microphone that does not open is told once, by the name it opens under.
    void microphoneThatDoesNotOpenIsToldOnce()
    {
        qputenv("ZORBI_AUDIO", "alsa");
        qputenv("ZORBI_ALSA_DEVICE", "zorbi_no_such_device");
        Fixture f;
        f.loop.setSoundDeviceNames("zorbi_no_such_device", "default");
        f.loop.openMicrophone();
        f.loop.openMicrophone();
        qputenv("ZORBI_AUDIO", "virtual");
        qunsetenv("ZORBI_ALSA_DEVICE");
        QCOMPARE(f.surface.problems,
                 QStringList{soundProblem(SoundRole::Microphone, ZORB_AUDIO_NO_DEVICE, "zorbi_no_such_device")});
        QCOMPARE(f.loop.soundStatus(), f.surface.problems.front());
        // Opened at last: the status clears.
        f.loop.openMicrophone();
        QCOMPARE(f.values.microphoneState, MicrophoneState::kOpen);
        QCOMPARE(f.loop.soundStatus(), QString());
        f.loop.closeMicrophone();
    }
};

QTEST_MAIN(CameraHotplugTest)
#include "camera_hotplug_test.moc"
