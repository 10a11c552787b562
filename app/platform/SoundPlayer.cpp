#include "platform/SoundPlayer.h"

#include "platform/WavSound.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <alsa/asoundlib.h>

#include <algorithm>

// The sounds' built-in copy lives in a static library, whose resources are
// linked in only when something refers to them.
static void initialiseSoundResources()
{
    Q_INIT_RESOURCE(sounds);
}

namespace zorbi {

namespace {

// A machine without sound hardware is normal here: ALSA's own complaints
// about missing cards stay out of the terminal.
void quietAlsaErrors(const char*, int, const char*, int, const char*, ...)
{
}

std::shared_ptr<const WavSound> loadSound(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    // A sound file is small; anything far larger is not one of ours.
    const QByteArray bytes = file.read(kMaxWavSampleBytes + 4096);
    std::optional<WavSound> sound = parseWav(bytes);
    return sound ? std::make_shared<const WavSound>(std::move(*sound)) : nullptr;
}

}  // namespace

AlsaSoundPlayer::AlsaSoundPlayer()
{
    snd_lib_error_set_handler(quietAlsaErrors);
    worker_ = std::thread([this] { run(); });
}

AlsaSoundPlayer::~AlsaSoundPlayer()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        ++generation_;
    }
    wake_.notify_all();
    worker_.join();
}

QString AlsaSoundPlayer::locate(const QString& name)
{
    // Only a bare file name is looked up: no folder can be reached through it.
    if (name.isEmpty() || name.contains(u'/') || name == u"." || name == u"..")
        return {};
    const QString installed = QCoreApplication::applicationDirPath() + "/../share/zorbi/sounds/" + name;
    if (QFileInfo::exists(installed))
        return installed;
    static const bool initialised = (initialiseSoundResources(), true);
    Q_UNUSED(initialised);
    const QString builtIn = ":/sounds/" + name;
    return QFileInfo::exists(builtIn) ? builtIn : QString();
}

void AlsaSoundPlayer::play(const QString& name)
{
    const QString path = locate(name);
    std::shared_ptr<const WavSound> sound = path.isEmpty() ? nullptr : loadSound(path);
    QString device = devices_ ? devices_(name) : QString();
    {
        const std::lock_guard lock(mutex_);
        pending_ = std::move(sound);
        pendingDevice_ = device.isEmpty() ? QStringLiteral("default") : std::move(device);
        ++generation_;  // whatever plays now stops
    }
    wake_.notify_all();
}

void AlsaSoundPlayer::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || pending_; });
        if (stopping_)
            return;
        const std::shared_ptr<const WavSound> sound = std::move(pending_);
        pending_.reset();
        const QString device = pendingDevice_;
        const unsigned generation = generation_;
        lock.unlock();
        playOne(*sound, device, generation);
        lock.lock();
    }
}

void AlsaSoundPlayer::playOne(const WavSound& sound, const QString& device, unsigned generation)
{
    const auto superseded = [this, generation] {
        const std::lock_guard lock(mutex_);
        return generation_ != generation;
    };
    snd_pcm_t* pcm = nullptr;
    // Non-blocking open: a device held by someone else is not waited for.
    if (snd_pcm_open(&pcm, device.toLocal8Bit().constData(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
        return;
    snd_pcm_nonblock(pcm, 0);
    const snd_pcm_format_t format = sound.bitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
    if (snd_pcm_set_params(pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, unsigned(sound.channels),
                           unsigned(sound.sampleRate), 1, 200000)
        < 0) {
        snd_pcm_close(pcm);
        return;
    }
    // Short writes, so that a newer sound or the end of the program stops
    // this one within a few tens of milliseconds.
    const qsizetype frameBytes = sound.bytesPerFrame();
    const qsizetype totalFrames = sound.samples.size() / frameBytes;
    const qsizetype chunk = std::max(1, sound.sampleRate / 50);
    qsizetype done = 0;
    bool stopped = false;
    while (done < totalFrames) {
        if (superseded()) {
            stopped = true;
            break;
        }
        const qsizetype n = std::min(chunk, totalFrames - done);
        const snd_pcm_sframes_t written =
            snd_pcm_writei(pcm, sound.samples.constData() + done * frameBytes, snd_pcm_uframes_t(n));
        if (written < 0) {
            if (snd_pcm_recover(pcm, int(written), 1) < 0)
                break;
            continue;
        }
        done += written;
    }
    if (stopped)
        snd_pcm_drop(pcm);
    else
        snd_pcm_drain(pcm);
    snd_pcm_close(pcm);
}

}  // namespace zorbi
