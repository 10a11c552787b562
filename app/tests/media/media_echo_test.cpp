// Echo cancellation end to end: two built zorbi21 programs in a call with the
// virtual sound device, the callee B's microphone hearing its own speaker
// through ZORBI_AUDIO_ECHO. A speaks and B is silent: what A's speaker plays
// is A's own voice returned from B, and B's canceller must take at least
// 20 dB of it away at each of 40, 80 and 160 ms. B speaks and A is silent:
// B's speech must reach A intact.
#include "support/SpeechCheck.h"
#include "support/TalkingProgram.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace zorbi;

namespace {

constexpr int kWait = 30000;
constexpr int kRate = 8000;
constexpr int kSpeechSeconds = 8;
constexpr int kConvergeSeconds = 2;

// `echo` empty: no echo path.
struct Program : speechcheck::TalkingProgram {
    void start(const QString& name, bool echoCancel, const QString& speech, const QString& echo,
               const QStringList& extra)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("ZORBI_AUDIO_ECHO");
        if (!echo.isEmpty())
            env.insert("ZORBI_AUDIO_ECHO", echo);
        TalkingProgram::start(name, echoCancel, speech, env, extra);
    }
};

// A calls B; B has the echo path.
struct Call {
    Program a, b;

    void start(const QString& speechOfA, const QString& speechOfB, bool echoCancelOnB, const QString& echo)
    {
        b.start("bravo", echoCancelOnB, speechOfB, echo, {});
        QTRY_VERIFY_WITH_TIMEOUT(b.controlPort() != 0, kWait);
        a.start("alpha", true, speechOfA, {}, {"--call", QString("127.0.0.1:%1").arg(b.controlPort())});
        QTRY_VERIFY_WITH_TIMEOUT(a.controlPort() != 0, kWait);
    }
    // What A's speaker played, once it has played `samples`.
    std::vector<double> heardByA(qsizetype samples)
    {
        [&] { QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(a.heard()).size() > 44 + samples, kWait + samples / 8); }();
        return speechcheck::readWav(a.heard()).samples;
    }
};

double energy(const std::vector<double>& samples, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < std::min(to, samples.size()); ++i)
        sum += samples[i] * samples[i];
    return sum;
}

// Eight seconds of speech as the virtual microphone's file.
std::vector<uint8_t> eightSeconds(const QString& path, const QString& text)
{
    std::vector<uint8_t> speech = speechcheck::makeSpeech(text, path);
    if (speech.empty())
        return speech;
    while (speech.size() < size_t(kSpeechSeconds * kRate))
        speech.insert(speech.end(), speech.begin(), speech.end());
    speech.resize(size_t(kSpeechSeconds * kRate));
    // Spoken up to near full scale: the echo then stands well above the
    // floor of 8-bit samples (about -50 dBFS), which no canceller can go under.
    int peak = 1;
    for (const uint8_t s : speech)
        peak = std::max(peak, std::abs(s - 128));
    for (uint8_t& s : speech)
        s = uint8_t(std::clamp(128 + (s - 128) * 120 / peak, 1, 255));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(speechcheck::wav8k(speech)) < 0)
        return {};
    return speech;
}

}  // namespace

class MediaEchoTest : public QObject {
    Q_OBJECT
private slots:
    void cancellerRemovesTheEchoAndKeepsTheNearEnd()
    {
        QTemporaryDir work;
        const QString spokenByA = work.filePath("a.wav"), spokenByB = work.filePath("b.wav");
        const std::vector<uint8_t> speechOfA =
            eightSeconds(spokenByA,
                         "On a hands free call the microphone hears the loudspeaker. Without an echo canceller the "
                         "other side hears its own words again, a moment after it spoke them.");
        const std::vector<uint8_t> speechOfB = eightSeconds(
            spokenByB, "The other side talks now, and its words must reach the far end as they were said.");
        if (speechOfA.empty() || speechOfB.empty())
            QSKIP("espeak-ng is not available");
        const auto needed = qsizetype(speechOfA.size()) + 3 * kRate;

        double lowestErle = 1e9;
        for (const int delayMs : {80, 40, 160}) {
            const QString echo = QString("%1:-6").arg(delayMs);
            Call with, without, nearEnd;
            with.start(spokenByA, {}, true, echo);
            without.start(spokenByA, {}, false, echo);
            if (delayMs == 80)
                nearEnd.start({}, spokenByB, true, echo);

            // The echo's place in A's speaker, found where it is loud.
            const std::vector<double> loud = without.heardByA(needed);
            const speechcheck::Alignment echoed = speechcheck::align(speechOfA, loud, 3 * kRate);
            QVERIFY2(echoed.correlation > 0.5, qPrintable(QString::number(echoed.correlation)));
            const size_t from = size_t(echoed.lag + kConvergeSeconds * kRate);
            const size_t to = size_t(echoed.lag) + speechOfA.size();
            const std::vector<double> quiet = with.heardByA(needed);
            const double returned = energy(loud, from, to), left = energy(quiet, from, to);
            const double erle = 10 * std::log10(returned / std::max(left, 1e-9));
            const double span = double(to - from);
            const double returnedDb = 10 * std::log10(returned / span + 1e-12);
            if (left > 0)
                qInfo("echo path %d ms at -6 dB: the canceller takes %.1f dB of the echo away (%.1f dBFS left of %.1f)",
                      delayMs, erle, 10 * std::log10(left / span), returnedDb);
            else
                qInfo(
                    "echo path %d ms at -6 dB: the canceller takes all of the echo away (none of %.1f dBFS is "
                    "left above the 8-bit step)",
                    delayMs, returnedDb);
            lowestErle = std::min(lowestErle, erle);
            if (delayMs == 80) {
                const std::vector<double> heard = nearEnd.heardByA(needed);
                const speechcheck::Alignment kept = speechcheck::align(speechOfB, heard, 3 * kRate);
                qInfo("near-end speech with the echo path: correlation %.3f", kept.correlation);
                QVERIFY2(kept.correlation >= 0.8, qPrintable(QString::number(kept.correlation)));
            }
        }
        QVERIFY2(lowestErle >= 20, qPrintable(QString::number(lowestErle)));
    }
};

QTEST_MAIN(MediaEchoTest)
#include "media_echo_test.moc"
