// The outgoing video against the real video engine and a camera that plays
// three frames from a file in turn: which frames go whole and which as deltas,
// the threshold each delta uses, and that the frame it believes the peer
// holds is the one a peer decoding every accepted message ends up with.
#include "media/OutgoingVideo.h"
#include "platform/LibraryBinding.h"
#include "support/TestEngines.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace zorbi;

namespace {

TestEngines* engines = nullptr;

constexpr int kCameraFrameBytes = 160 * 120 * 3;

// Grey 160 x 120 camera frames: a dark one, then twice one whose first half
// is one luma step lighter, a change every delta threshold drops, and whose
// second half is much lighter, a change every delta keeps.
QByteArray cameraFrames()
{
    constexpr int kHalf = kCameraFrameBytes / 2;
    const QByteArray lighter = QByteArray(kHalf, char(120)) + QByteArray(kHalf, char(200));
    return QByteArray(kCameraFrameBytes, char(104)) + lighter + lighter;
}

EngineLibrary& videoEngine()
{
    return engines->libraries.video();
}

// Grabs until the capture hands out a frame not fetched before.
bool fetchNewFrame(OutgoingVideo& outgoing)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < 5000) {
        ZORB_CALL(videoEngine(), ZORBGrabFrameNoStop, engines->captureWindow);
        if (outgoing.fetch() == OutgoingVideo::Capture::Frame)
            return true;
        QTest::qWait(10);
    }
    return false;
}

const uint8_t* bytes(const QByteArray& array)
{
    return reinterpret_cast<const uint8_t*>(array.constData());
}

uint8_t* bytes(QByteArray& array)
{
    return reinterpret_cast<uint8_t*>(array.data());
}

// How many bytes of `to` differ from `from` by as much as `threshold` keeps.
int32_t keptChanges(const QByteArray& from, QByteArrayView to, qint16 threshold)
{
    if (from.size() != to.size())
        return -1;
    QByteArray delta(from.size(), '\0');
    return ZORB_CALL(videoEngine(), ZORBDeltaFrame, bytes(from), reinterpret_cast<const uint8_t*>(to.data()),
                     int32_t(from.size()), threshold, bytes(delta))
        .value_or(-1);
}

// A peer that rebuilds our frame from every message it receives.
struct Peer {
    QByteArray frame;

    void receive(const QByteArray& message)
    {
        const QByteArray tag = message.left(3);
        const QByteArray payload = message.mid(8, message.size() - 11);
        QByteArray unpacked(OutgoingVideo::kFrameCapacity, '\0');
        if (tag == "VID") {
            frame = payload;
        } else if (tag == "KEN") {
            unpacked.truncate(ZORB_CALL(videoEngine(), ZORBDecodeFullFrame, int32_t(payload.size()), bytes(payload),
                                        int32_t(unpacked.size()), bytes(unpacked))
                                  .value_or(0));
            frame = unpacked;
        } else if (tag == "DEN") {
            ZORB_CALL(videoEngine(), ZORBDecodeDeltaFrame, int32_t(payload.size()), bytes(payload),
                      int32_t(unpacked.size()), bytes(unpacked));
            QByteArray applied(frame.size(), '\0');
            ZORB_CALL(videoEngine(), ZORBApplyDelta, bytes(frame), bytes(unpacked), int32_t(frame.size()),
                      bytes(applied));
            frame = applied;
        }
    }
};

}  // namespace

class OutgoingVideoTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QFile frames(dir_.filePath("frames.raw"));
        QVERIFY(frames.open(QIODevice::WriteOnly));
        const QByteArray bytes = cameraFrames();
        frames.write(bytes);
        frames.close();
        qputenv("ZORBI_VIDEO_DRIVER",
                ("file:" + frames.fileName() + ":" + QString::number(kCameraFrameBytes)).toLocal8Bit());
        engines = new TestEngines;
        QVERIFY2(videoEngine().isLoaded(), qPrintable(videoEngine().loadError()));
        QVERIFY(engines->captureWindow);
    }
    void cleanupTestCase() { delete engines; }

    void keyFramesDeltasAndThePeersFrame()
    {
        struct Step {
            const char* what;
            bool requested;
            bool accepted;
            QByteArray tag;
            qint16 threshold;
        };
        // The threshold starts at 2; key frames leave it, every delta frame
        // composed moves it on, taken or not. The frames come dark, light,
        // light, dark, ...: the refused deltas are followed by a frame like
        // the one they carried, which must still be sent against the frame
        // the peer holds.
        const Step steps[] = {
            {"the peer holds nothing: whole", false, false, "KEN", 2},
            {"the refused key frame left it with nothing", false, true, "KEN", 2},
            {"a refused delta", false, false, "DEN", 3},
            {"a delta against the frame still held", false, true, "DEN", 2},
            {"another refused delta", false, false, "DEN", 3},
            {"the refused frame again", false, true, "DEN", 2},
            {"a key frame requested", true, true, "KEN", 2},
            {"a delta after it", false, true, "DEN", 3},
        };
        OutgoingVideo outgoing(videoEngine());
        Peer peer;
        for (const Step& step : steps) {
            QVERIFY2(fetchNewFrame(outgoing), step.what);
            const QByteArray held = outgoing.referenceFrame().toByteArray();
            const OutgoingVideo::Message message = outgoing.compose(step.requested);
            QVERIFY2(message.bytes.startsWith(step.tag), step.what);
            QVERIFY2(message.keyFrame == (step.tag == "KEN"), step.what);
            QVERIFY2(message.bytes.endsWith("<E>"), step.what);
            QVERIFY2(outgoing.threshold() == step.threshold, step.what);
            if (!step.accepted) {
                QVERIFY2(outgoing.referenceFrame() == held, step.what);
                continue;
            }
            outgoing.accepted();
            peer.receive(message.bytes);
            QVERIFY2(!peer.frame.isEmpty(), step.what);
            QVERIFY2(outgoing.referenceFrame() == peer.frame, step.what);
            // A key frame arrives exactly; after a delta the peer lacks only
            // the changes its threshold drops.
            if (message.keyFrame)
                QVERIFY2(peer.frame == outgoing.currentFrame(), step.what);
            else
                QVERIFY2(keptChanges(peer.frame, outgoing.currentFrame(), step.threshold) == 0, step.what);
        }
    }

    void noNewFrameNoMessage()
    {
        OutgoingVideo outgoing(videoEngine());
        QVERIFY(fetchNewFrame(outgoing));
        QVERIFY(!outgoing.compose(true).bytes.isEmpty());
        outgoing.accepted();
        const QByteArray held = outgoing.referenceFrame().toByteArray();

        // Without a grab the capture makes no frame: the last one is not
        // handed out again, and nothing is composed.
        QCOMPARE(outgoing.fetch(), OutgoingVideo::Capture::None);
        QVERIFY(outgoing.currentFrame().isEmpty());
        const OutgoingVideo::Message message = outgoing.compose(true);
        QVERIFY(message.bytes.isEmpty());
        QVERIFY(!message.keyFrame);
        QCOMPARE(outgoing.referenceFrame(), held);
    }

private:
    QTemporaryDir dir_;
};

QTEST_MAIN(OutgoingVideoTest)
#include "outgoing_video_test.moc"
