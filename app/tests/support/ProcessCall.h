// Two programs in a call: this process answers with the whole program
// in-process, the built zorbi21 calls it as a child process (through a
// command prefix such as another network namespace's, or on loopback). Both
// use the test-picture camera and the virtual sound device, each speaking a
// sentence, so the pictures and speech each side received can be measured.
#pragma once

#include "platform/LibraryBinding.h"
#include "program/ProgramLifecycle.h"
#include "program/ProgramMedia.h"
#include "support/SpeechCheck.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

namespace zorbi::processcall {

inline constexpr int kCaptureFrameNumbers = 4096;  // the engine's frame numbers wrap here

inline bool writeIni(const QString& path, const QByteArray& name, const QByteArray& location)
{
    QFile ini(path);
    return ini.open(QIODevice::WriteOnly)
           && ini.write("[Personal]\r\nName=" + name + "\r\nLocation=" + location
                        + "\r\nDirAddress=\r\n[Calling]\r\nAutoAccept=True\r\n")
                  > 0;
}

// The answering program here, started once; callers come and go.
class Answerer {
public:
    Answerer() = default;
    ~Answerer()
    {
        if (program_)
            program_->requestShutdown(ProgramLifecycle::ShutdownCause::User);
    }

    bool start(const QString& sentence)
    {
        spoken_ = speechcheck::makeSpeech(sentence, home_.filePath("spoken.wav"));
        if (spoken_.empty() || !writeIni(home_.filePath("zorb.ini"), "Ann", "Here"))
            return false;
        qputenv("ZORBI_AUDIO_IN", home_.filePath("spoken.wav").toLocal8Bit());
        qputenv("ZORBI_AUDIO_OUT", heard().toLocal8Bit());
        program_ = std::make_unique<ProgramLifecycle>(ProgramHome(home_.path()), libraries_);
        program_->media().setTalk(true);
        program_->start();
        for (int tick = 0; tick < 5; ++tick)
            program_->secondTick();
        return true;
    }

    ProgramLifecycle& program() { return *program_; }
    bool callUp() const { return program_->values().mediaState == MediaState::kCallUp; }
    QString heard() const { return home_.filePath("heard.wav"); }
    const std::vector<uint8_t>& spoken() const { return spoken_; }

    // Pictures received per second over `ms`, and this side's camera rate
    // over the same time: the caller's camera is the same test-picture
    // camera at the same size.
    struct Rates {
        double received = 0;
        double captured = 0;
    };
    Rates measureVideo(int ms)
    {
        // The call's counters start again at each rate readout: sum what each
        // look finds added since the last.
        int last = program_->media().loop().counters().framesIn;
        int received = 0;
        const int cap0 = frameNumber();
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            QTest::qWait(50);
            const int now = program_->media().loop().counters().framesIn;
            received += now >= last ? now - last : now;
            last = now;
        }
        const double seconds = double(timer.elapsed()) / 1000;
        const int captured = (frameNumber() - cap0 + kCaptureFrameNumbers) % kCaptureFrameNumbers;
        return {received / seconds, captured / seconds};
    }

private:
    int frameNumber() { return ZORB_CALL(libraries_.video(), ZORBGetFrameNum).value_or(0); }

    QTemporaryDir home_;
    std::vector<uint8_t> spoken_;
    LibraryBinding libraries_;
    std::unique_ptr<ProgramLifecycle> program_;
};

// The calling program, a child process that calls `address` with its
// microphone latched on; ended cleanly (hanging up) when destroyed.
class Caller {
public:
    ~Caller() { stop(); }

    bool start(const QStringList& prefix, const QString& address, const QString& sentence)
    {
        spoken_ = speechcheck::makeSpeech(sentence, home_.filePath("spoken.wav"));
        if (spoken_.empty() || !writeIni(home_.filePath("zorb.ini"), "Bob", "There"))
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ZORBI_AUDIO_IN", home_.filePath("spoken.wav"));
        env.insert("ZORBI_AUDIO_OUT", heard());
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList command = prefix;
        command << qEnvironmentVariable("ZORBI_BUILD_DIR") + "/bin/zorbi21"
                << "--home" << home_.path() << "--call" << address << "--talk";
        process_.start(command.takeFirst(), command);
        return process_.waitForStarted();
    }
    void stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(10000))
            process_.kill();
        process_.waitForFinished();
    }

    qint64 pid() const { return process_.processId(); }
    QString heard() const { return home_.filePath("heard.wav"); }
    const std::vector<uint8_t>& spoken() const { return spoken_; }

private:
    QTemporaryDir home_;
    std::vector<uint8_t> spoken_;
    QProcess process_;
};

// How well each side's speaker played what the other side spoke, once all of
// it has had time to arrive; -1 when it never did.
struct Speech {
    double atCaller = -1;
    double atAnswerer = -1;
};
inline Speech measureSpeech(const Answerer& answerer, const Caller& caller)
{
    const auto enough = [](const QString& heard, const std::vector<uint8_t>& spoken) {
        return QFileInfo(heard).size() > qint64(spoken.size()) + 44 + 16000;
    };
    if (!QTest::qWaitFor(
            [&] { return enough(caller.heard(), answerer.spoken()) && enough(answerer.heard(), caller.spoken()); },
            30000))
        return {};
    const auto atCaller = speechcheck::align(answerer.spoken(), speechcheck::readWav(caller.heard()).samples, 24000);
    const auto atAnswerer = speechcheck::align(caller.spoken(), speechcheck::readWav(answerer.heard()).samples, 24000);
    qInfo("speech correlation: %.3f at the caller (lag %d), %.3f here (lag %d)", atCaller.correlation, atCaller.lag,
          atAnswerer.correlation, atAnswerer.lag);
    return {atCaller.correlation, atAnswerer.correlation};
}

}  // namespace zorbi::processcall
