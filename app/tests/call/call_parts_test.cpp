// The small parts of calls: call-state texts, --call targets, reading the
// sound files and finding them, and the caller panels of the call windows.
#include "call/CallState.h"
#include "call/CallTarget.h"
#include "platform/SoundPlayer.h"
#include "platform/WavSound.h"
#include "program/CommandLine.h"
#include "windows/BusyNotifyWindow.h"
#include "windows/CallInWindow.h"
#include "windows/CallWindows.h"
#include "windows/ConStatusWindow.h"

#include <QFile>
#include <QLabel>
#include <QTest>

#include <map>
#include <optional>

using namespace zorbi;

// Lets QTest carry the type through addColumn and QFETCH. It has to stand outside any namespace
// and before the first use.
Q_DECLARE_METATYPE(std::optional<CallTarget>)

namespace {

// Lowest byte first, as RIFF files store numbers, whatever the byte order of the machine: 400
// gives the bytes 90 01 00 00 in hex.
QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char(v >> (8 * i));
    return b;
}

// The low half comes first in le32, so its first two bytes are the 16-bit form: 22050 gives 22 56
// in hex.
QByteArray le16(quint16 v)
{
    return le32(v).left(2);
}

// Works out every size from the parts it is given, so a row is unreadable only through the values
// it passes. The extra chunk goes between the format and the samples.
QByteArray wavFile(quint16 format, quint16 channels, quint32 rate, quint16 bits, const QByteArray& samples,
                   const QByteArray& extraChunk = {})
{
    // For 16-bit mono at 22050 the byte rate is 22050 * 1 * 16 / 8 = 44100 and a frame is 2 bytes.
    // The whole block is 16 bytes.
    QByteArray fmt = le16(format) + le16(channels) + le32(rate) + le32(rate * channels * bits / 8)
                     + le16(quint16(channels * bits / 8)) + le16(bits);
    QByteArray body = "WAVE" + QByteArray("fmt ") + le32(quint32(fmt.size())) + fmt + extraChunk + "data"
                      + le32(quint32(samples.size())) + samples;
    // The size counts from "WAVE" on: 4 + 24 for the format + 8 + 400 for the samples makes 436 in
    // a file of 444 bytes.
    return "RIFF" + le32(quint32(body.size())) + body;
}

}  // namespace

class CallPartsTest : public QObject {
    Q_OBJECT
private slots:
    void stateTexts()
    {
        // The position in this list is the number of the state, so the order must follow the
        // enumerators.
        const QStringList texts{"",
                                "Establishing Connection...",
                                "Connection Made...Requesting",
                                "Connection Response is NO",
                                "Connection Response is YES",
                                "Busy",
                                "Connection Canceled",
                                "Connection Timed Out",
                                "Connection Failed",
                                "Looking up Email Address",
                                "Email address not found"};
        QStringList ending;
        for (qint16 state = 0; state <= 10; ++state) {
            QCOMPARE(callStateText(CallState(state)), texts[state]);
            if (callStateEndsAttempt(CallState(state)))
                ending << QString::number(state);
        }
        // Accepted (4) is absent because the call goes on from there, and cancelled (6) does not
        // count as an ending here either.
        QCOMPARE(ending, (QStringList{"3", "5", "7", "8", "10"}));
        // One past the last enumerator. The enum has a fixed underlying type, so the cast is valid
        // and the text must simply be empty.
        QCOMPARE(callStateText(CallState(11)), QString());
    }

    // An empty optional stands for a text that must be refused.
    void callTargets_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<CallTarget>>("target");
        QTest::newRow("self") << "self" << std::optional(CallTarget{true, {}, 0});
        QTest::newRow("address, default port") << "10.0.0.7" << std::optional(CallTarget{false, "10.0.0.7", 2000});
        QTest::newRow("address and port") << "127.0.0.1:2002" << std::optional(CallTarget{false, "127.0.0.1", 2002});
        QTest::newRow("host name") << " peer.example.org:2004 "
                                   << std::optional(CallTarget{false, "peer.example.org", 2004});
        QTest::newRow("empty") << "" << std::optional<CallTarget>();
        QTest::newRow("port only") << ":2000" << std::optional<CallTarget>();
        QTest::newRow("port zero") << "host:0" << std::optional<CallTarget>();
        // One more than 16 bits can hold; cut to a quint16 it would turn into port 0.
        QTest::newRow("port too large") << "host:65536" << std::optional<CallTarget>();
        QTest::newRow("port not a number") << "host:abc" << std::optional<CallTarget>();
        QTest::newRow("empty port") << "host:" << std::optional<CallTarget>();
        QTest::newRow("two colons") << "::1" << std::optional<CallTarget>();
    }
    void callTargets()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<CallTarget>, target);
        QCOMPARE(parseCallTarget(text), target);
    }

    void commandLineCall()
    {
        QCOMPARE(CommandLine::parse({"zorbi21", "--call", "self"}).call, QStringLiteral("self"));
        QVERIFY(CommandLine::parse({"zorbi21", "--call", "self"}).error.isEmpty());
        // A target that cannot be parsed is reported while the command line is read, before any
        // call is tried; 99999 is beyond the largest port, 65535.
        QVERIFY(!CommandLine::parse({"zorbi21", "--call", "host:99999"}).error.isEmpty());
        QVERIFY(CommandLine::parse({"zorbi21"}).call.isEmpty());
    }

    void wavFilesRead_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<int>("sampleBytes");
        const QByteArray samples(400, '\x40');
        QTest::newRow("16-bit mono") << wavFile(1, 1, 22050, 16, samples) << true << 400;
        QTest::newRow("8-bit stereo") << wavFile(1, 2, 8000, 8, samples) << true << 400;
        // 401 bytes in frames of 2 bytes make 200 whole frames, so 400 bytes remain.
        QTest::newRow("odd byte cut to whole frames") << wavFile(1, 1, 8000, 16, samples + "x") << true << 400;
        // The chunk states 3 bytes but takes up 4, since RIFF pads chunks to an even length. A
        // reader that skips only 3 would miss the "data" that follows.
        QTest::newRow("chunk before data skipped")
            << wavFile(1, 1, 8000, 8, samples, "LIST" + le32(3) + QByteArray("abc\0", 4)) << true << 400;
        // The header still promises 400 bytes while only 300 are left; the shorter count wins.
        QTest::newRow("cut short plays what is there") << wavFile(1, 1, 8000, 8, samples).chopped(100) << true << 300;
        QTest::newRow("compressed") << wavFile(2, 1, 8000, 8, samples) << false << 0;
        QTest::newRow("24-bit") << wavFile(1, 1, 8000, 24, samples) << false << 0;
        // No channels would mean frames of zero bytes, so the samples could not be divided into
        // frames.
        QTest::newRow("no channels") << wavFile(1, 0, 8000, 8, samples) << false << 0;
        QTest::newRow("rate too low") << wavFile(1, 1, 10, 8, samples) << false << 0;
        QTest::newRow("no data") << wavFile(1, 1, 8000, 8, {}) << false << 0;
        QTest::newRow("not RIFF") << QByteArray("RIFX....WAVE") << false << 0;
        QTest::newRow("empty") << QByteArray() << false << 0;
        // The length given is far beyond the end of the data. The explicit 20 is needed because
        // the literal contains zero bytes, at the first of which the array would otherwise end.
        QTest::newRow("chunk longer than the file")
            << QByteArray("RIFF\0\0\0\0WAVEjunk\xff\xff\xff\x7f", 20) << false << 0;
    }
    void wavFilesRead()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, readable);
        QFETCH(int, sampleBytes);
        const std::optional<WavSound> sound = parseWav(file);
        QCOMPARE(sound.has_value(), readable);
        if (sound)
            QCOMPARE(sound->samples.size(), qsizetype(sampleBytes));
    }

    // Each call window shows whom the call is with in the panels the rest of
    // the program finds by name.
    void callerPanelsOfTheCallWindows_data()
    {
        QTest::addColumn<QString>("window");
        QTest::newRow("status") << "frmConStatus";
        QTest::newRow("incoming") << "frmCallIn";
        QTest::newRow("busy notice") << "frmBusyNotify";
    }
    // Every row opens all three windows with different callers, so a window that showed another
    // one's caller would be noticed.
    void callerPanelsOfTheCallWindows()
    {
        QFETCH(QString, window);
        CallWindows windows;
        windows.openStatus("Ann", "Oslo", 3600 * 1000);
        windows.loadIncoming(false, 3600 * 1000);
        windows.presentIncoming("Bob", "Bergen");
        windows.notifyBusy("Cy", "Cork", 3600 * 1000);
        const std::map<QString, std::pair<QWidget*, QStringList>> shown{
            {"frmConStatus", {windows.statusWindow(), {"Ann", "Oslo"}}},
            {"frmCallIn", {windows.incomingWindow(), {"Bob", "Bergen"}}},
            {"frmBusyNotify", {windows.busyWindow(), {"Cy", "Cork"}}},
        };
        // at() throws for a window name that is not in the map, so a mistyped row cannot pass
        // unnoticed.
        const auto& [widget, caller] = shown.at(window);
        QCOMPARE(widget->objectName(), window);
        QVERIFY(widget->isVisible());
        QCOMPARE(widget->findChild<QLabel*>("pnlUserName")->text(), caller[0]);
        QCOMPARE(widget->findChild<QLabel*>("pnlUserLocation")->text(), caller[1]);
        QStringList captions;
        for (const QLabel* label : widget->findChildren<QLabel*>())
            captions << label->text();
        QVERIFY(captions.contains("Name:") && captions.contains("From:"));

        // The status window's caller can change once a look-up names them.
        windows.setStatusCaller("Eve", "Rome");
        QCOMPARE(windows.statusWindow()->caller().name(), QStringLiteral("Eve"));
        QCOMPARE(windows.statusWindow()->caller().location(), QStringLiteral("Rome"));
        windows.closeAll();
        // The pointer is used after closeAll, so this relies on the windows being hidden and not
        // deleted at once.
        QVERIFY(!widget->isVisible());
    }

    // Each sound has to be found by its bare name, open as a file and pass the same parser as the
    // rows above. More than 1000 bytes of samples rules out a mere header.
    void programSoundsAreBuiltInAndReadable()
    {
        for (const char* name : {"ringin.wav", "discon.wav"}) {
            const QString path = AlsaSoundPlayer::locate(name);
            QVERIFY2(!path.isEmpty(), name);
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const std::optional<WavSound> sound = parseWav(file.readAll());
            QVERIFY(sound);
            QVERIFY(sound->samples.size() > 1000);
        }
        QVERIFY(AlsaSoundPlayer::locate("missing.wav").isEmpty());
        // A name with a path in it finds nothing, even though its last part is a known sound.
        QVERIFY(AlsaSoundPlayer::locate("../sounds/ringin.wav").isEmpty());
        // Without a device (or with one) playing returns at once and stays quiet.
        AlsaSoundPlayer player;
        // No check follows: the calls only have to return, including the one for a missing sound
        // between two real ones.
        player.play("ringin.wav");
        player.play("missing.wav");
        player.play("discon.wav");
    }
};

// The call windows are widgets and need the QApplication this macro sets up when Qt Widgets is in
// use. The .moc include after it is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(CallPartsTest)
#include "call_parts_test.moc"
