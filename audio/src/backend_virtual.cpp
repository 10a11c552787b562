// A sound device without a sound card: the microphone plays back the WAV file
// named by ZORBI_AUDIO_IN, the speaker writes to the WAV file named by
// ZORBI_AUDIO_OUT, both at the pace of a real device; ZORBI_AUDIO_ECHO lets
// the microphone hear the speaker.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "realtime_pacer.h"
#include "sound_backend.h"
#include "sound_format.h"
#include "virtual_echo_path.h"
#include "wav_file.h"

namespace zorbi::audio {

namespace {

// Without a sound card there is nothing to keep responsive to: the device
// thread takes up to a whole block per call and sleeps until it is due, a few
// wake-ups a second instead of one every 20 ms. A stop or reset waits for the
// call under way, at most one block.
constexpr std::size_t kVirtualChunk = kLargestStreamCall;

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool fileExists(const std::string& path)
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

// Said once per file, so that a microphone reopened at every call does not
// repeat it.
void reportUnreadable(const std::string& path)
{
    static std::mutex lock;
    static std::set<std::string> told;
    const std::scoped_lock guard(lock);
    if (told.insert(path).second)
        std::fprintf(stderr, "zorbi: the microphone file %s is not a PCM mono WAV file; the microphone stays off\n",
                     path.c_str());
}

// Records the file's samples, then silence.
class FileMicrophone final : public SoundStream {
public:
    explicit FileMicrophone(std::vector<std::uint8_t> recording) : recording_(std::move(recording)) {}

    std::size_t record(std::span<std::uint8_t> out) override
    {
        const std::size_t count = std::min(out.size(), kVirtualChunk);
        pacer_.await(count);
        const std::size_t fromFile = std::min(count, recording_.size() - position_);
        std::copy_n(recording_.begin() + static_cast<std::ptrdiff_t>(position_), fromFile, out.begin());
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(fromFile), out.begin() + static_cast<std::ptrdiff_t>(count),
                  kSilence);
        position_ += fromFile;
        echo_.addTo(out.first(count));
        return count;
    }
    std::size_t play(std::span<const std::uint8_t>) override { return 0; }
    void halt() override { pacer_.restart(); }

private:
    std::vector<std::uint8_t> recording_;
    std::size_t position_ = 0;
    RealtimePacer pacer_;
    EchoPath echo_ = EchoPath::fromEnvironment();
};

// Plays into a WAV file, or nowhere when no file is named.
class FileSpeaker final : public SoundStream {
public:
    explicit FileSpeaker(std::unique_ptr<WavWriter> writer) : writer_(std::move(writer)) {}

    std::size_t record(std::span<std::uint8_t>) override { return 0; }
    std::size_t play(std::span<const std::uint8_t> in) override
    {
        const std::size_t count = std::min(in.size(), kVirtualChunk);
        speakerSounded(in.first(count));
        pacer_.await(count);
        if (writer_)
            writer_->append(in.first(count));
        return count;
    }
    void halt() override { pacer_.restart(); }

private:
    std::unique_ptr<WavWriter> writer_;
    RealtimePacer pacer_;
};

// The first open of a speaker file in this process starts it afresh; later
// opens (the output device closes whenever it runs dry) append to it.
bool speakerFileBegun(const std::string& path)
{
    static std::mutex lock;
    static std::set<std::string> begun;
    const std::scoped_lock guard(lock);
    return !begun.insert(path).second;
}

class VirtualBackend final : public SoundBackend {
public:
    bool hasDevice(Direction) override { return true; }

    std::unique_ptr<SoundStream> open(Direction direction, std::int32_t& outcome) override
    {
        outcome = result::ok;
        if (direction == Direction::capture) {
            const std::string path = environment("ZORBI_AUDIO_IN");
            if (!fileExists(path))
                return std::make_unique<FileMicrophone>(std::vector<std::uint8_t>{});
            auto recording = readWavAs8k(path);
            if (!recording) {
                reportUnreadable(path);
                outcome = result::badFormat;
                return nullptr;
            }
            return std::make_unique<FileMicrophone>(std::move(*recording));
        }
        const std::string path = environment("ZORBI_AUDIO_OUT");
        if (path.empty())
            return std::make_unique<FileSpeaker>(nullptr);
        auto writer = WavWriter::open(path, speakerFileBegun(path));
        if (!writer) {
            outcome = result::error;
            return nullptr;
        }
        return std::make_unique<FileSpeaker>(std::move(writer));
    }
};

}  // namespace

std::unique_ptr<SoundBackend> makeVirtualBackend()
{
    return std::make_unique<VirtualBackend>();
}

}  // namespace zorbi::audio
