// The ALSA sound system: the PCM named by ZORBI_ALSA_DEVICE, else the one the
// caller chose, else "default" (so that a sound server can serve it), in
// unsigned 8-bit mono at 8000 Hz through the plug layer. A device that cannot
// be opened counts as absent, unless it is only busy or forbidden.
#include <alsa/asoundlib.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "backend_alsa_hints.h"
#include "sound_backend.h"
#include "sound_format.h"

namespace zorbi::audio {

namespace {

constexpr unsigned kLatencyMicroseconds = 100'000;
constexpr int kWaitMilliseconds = 100;
constexpr auto kDrainLimit = std::chrono::milliseconds(500);

std::string deviceName(Direction direction)
{
    if (const char* name = std::getenv("ZORBI_ALSA_DEVICE"); name && *name)
        return name;
    std::string chosen = chosenDevice(direction);
    return chosen.empty() ? "default" : chosen;
}

// The device is there, though it cannot be had now.
bool presentButRefused(int error)
{
    return error == -EBUSY || error == -EACCES || error == -EPERM;
}

std::int32_t outcomeOf(int error)
{
    if (error == -EBUSY)
        return result::allocated;
    if (error == -EACCES || error == -EPERM)
        return result::denied;
    return result::noDevice;
}

snd_pcm_stream_t streamOf(Direction direction)
{
    return direction == Direction::capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
}

struct PcmCloser {
    void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using Pcm = std::unique_ptr<snd_pcm_t, PcmCloser>;

Pcm openPcm(Direction direction, int& error)
{
    snd_pcm_t* pcm = nullptr;
    error = snd_pcm_open(&pcm, deviceName(direction).c_str(), streamOf(direction), SND_PCM_NONBLOCK);
    return Pcm(error == 0 ? pcm : nullptr);
}

void sleepFor(std::size_t samples)
{
    std::this_thread::sleep_for(std::chrono::microseconds(samples * 1'000'000 / kSampleRate));
}

class AlsaStream final : public SoundStream {
public:
    explicit AlsaStream(Pcm pcm) : pcm_(std::move(pcm)) {}

    ~AlsaStream() override
    {
        // Let what was handed to the device play out, within limits, before closing.
        const auto until = std::chrono::steady_clock::now() + kDrainLimit;
        snd_pcm_sframes_t delay = 0;
        while (!failed_ && snd_pcm_stream(pcm_.get()) == SND_PCM_STREAM_PLAYBACK
               && snd_pcm_state(pcm_.get()) == SND_PCM_STATE_RUNNING && snd_pcm_delay(pcm_.get(), &delay) == 0
               && delay > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    std::size_t record(std::span<std::uint8_t> out) override
    {
        const std::size_t count = std::min(out.size(), kStreamChunk);
        if (failed_)
            return lost(count);
        if (snd_pcm_state(pcm_.get()) == SND_PCM_STATE_PREPARED)
            snd_pcm_start(pcm_.get());
        snd_pcm_wait(pcm_.get(), kWaitMilliseconds);
        const snd_pcm_sframes_t got = snd_pcm_readi(pcm_.get(), out.data(), count);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        return recover(static_cast<int>(got), count);
    }

    std::size_t play(std::span<const std::uint8_t> in) override
    {
        const std::size_t count = std::min(in.size(), kStreamChunk);
        if (failed_)
            return lost(count);
        snd_pcm_wait(pcm_.get(), kWaitMilliseconds);
        const snd_pcm_sframes_t took = snd_pcm_writei(pcm_.get(), in.data(), count);
        if (took < 0)
            return recover(static_cast<int>(took), count);
        // A short block must not wait for a full device buffer before it sounds.
        if (snd_pcm_state(pcm_.get()) == SND_PCM_STATE_PREPARED)
            snd_pcm_start(pcm_.get());
        return static_cast<std::size_t>(took);
    }

    std::size_t latency() override
    {
        snd_pcm_sframes_t delay = 0;
        if (failed_ || snd_pcm_delay(pcm_.get(), &delay) != 0 || delay < 0)
            return 0;
        return static_cast<std::size_t>(delay);
    }

    void halt() override
    {
        if (failed_)
            return;
        snd_pcm_drop(pcm_.get());
        snd_pcm_prepare(pcm_.get());
    }

private:
    std::size_t recover(int error, std::size_t count)
    {
        if (error == -EAGAIN)
            return 0;
        if (snd_pcm_recover(pcm_.get(), error, 1) == 0)
            return 0;
        failed_ = true;  // the device is gone: keep time without it
        return lost(count);
    }

    // Without a working device the stream still takes its time, so that blocks
    // keep finishing and the callers do not wait forever.
    static std::size_t lost(std::size_t count)
    {
        sleepFor(count);
        return count;
    }

    Pcm pcm_;
    bool failed_ = false;
};

class AlsaBackend final : public SoundBackend {
public:
    bool hasDevice(Direction direction) override
    {
        int error = 0;
        return openPcm(direction, error) != nullptr || presentButRefused(error);
    }

    std::vector<SoundDevice> devices(Direction direction) override { return alsaDeviceHints(direction); }

    std::unique_ptr<SoundStream> open(Direction direction, std::int32_t& outcome) override
    {
        int error = 0;
        Pcm pcm = openPcm(direction, error);
        if (!pcm) {
            outcome = outcomeOf(error);
            return nullptr;
        }
        if (snd_pcm_set_params(pcm.get(), SND_PCM_FORMAT_U8, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kSampleRate, 1,
                               kLatencyMicroseconds)
            < 0) {
            outcome = result::badFormat;
            return nullptr;
        }
        outcome = result::ok;
        return std::make_unique<AlsaStream>(std::move(pcm));
    }
};

}  // namespace

std::unique_ptr<SoundBackend> makeAlsaBackend()
{
    return std::make_unique<AlsaBackend>();
}

}  // namespace zorbi::audio
