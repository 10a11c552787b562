// Plays the program's sounds ("ringin.wav", "discon.wav") without waiting for
// them: the call returns at once, and a new sound replaces one still playing.
#pragma once

#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace zorbi {

class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // `name` is a bare file name; a missing file or device stays silent.
    virtual void play(const QString& name) = 0;
};

struct WavSound;

// Finds a sound in the installed share/zorbi/sounds beside the program, else
// in the copy built into the program, and plays it on an ALSA device ("default"
// unless told otherwise) from a thread of its own.
class AlsaSoundPlayer final : public SoundPlayer {
public:
    AlsaSoundPlayer();
    ~AlsaSoundPlayer() override;
    AlsaSoundPlayer(const AlsaSoundPlayer&) = delete;
    AlsaSoundPlayer& operator=(const AlsaSoundPlayer&) = delete;

    void play(const QString& name) override;

    // The ALSA device each sound plays on, asked at every play() on the
    // caller's thread.
    using DeviceFor = std::function<QString(const QString& sound)>;
    void setDevices(DeviceFor devices) { devices_ = std::move(devices); }

    // Where a sound of that name is read from; empty when there is none.
    static QString locate(const QString& name);

private:
    void run();
    void playOne(const WavSound& sound, const QString& device, unsigned generation);

    std::mutex mutex_;
    std::condition_variable wake_;
    DeviceFor devices_;
    std::shared_ptr<const WavSound> pending_;
    QString pendingDevice_;
    unsigned generation_ = 0;  // moves on with every play() and at the end
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace zorbi
