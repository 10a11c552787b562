// Wave devices: sound in blocks. Recording buffers are handed to an input
// device and come back full; playback blocks are written to an output device
// and come back when played. Both come back through the client's callback on
// the device's own thread, in the order they were handed in.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sound_backend.h"

namespace zorbi::audio {

struct WaveBlock {
    std::vector<std::uint8_t> bytes;  // input: room to record into; output: the sound to play
    std::size_t recorded = 0;         // input: bytes recorded so far
    bool done = true;                 // the owner's mark: not held by a device
};

// Receives a device's notices on the device thread. The callbacks must not
// call the device and must not release blocks; they take at most the owner's
// own lock for that direction.
class WaveClient {
public:
    // A block comes back: recorded or played, or returned early by stop or reset.
    virtual void blockDone(WaveBlock& block) = 0;
    // The device has closed.
    virtual void deviceClosed() {}

protected:
    ~WaveClient() = default;
};

class WaveDevice {
public:
    // Opens the backend's device of `direction`; empty with `outcome` set when it
    // cannot. An input device starts paused, an output device plays what it gets.
    static std::unique_ptr<WaveDevice> open(SoundBackend& backend, Direction direction, WaveClient& client,
                                            std::int32_t& outcome);
    WaveDevice(Direction direction, std::unique_ptr<SoundStream> stream, WaveClient& client);
    ~WaveDevice();
    WaveDevice(const WaveDevice&) = delete;
    WaveDevice& operator=(const WaveDevice&) = delete;

    // The handle callers name this device by; never 0 and never reused.
    std::intptr_t handle() const { return handle_; }

    // Input: a buffer to record into. Output: a block to play.
    std::int32_t add(WaveBlock& block);
    // Input only: resume, and pause recording. Pausing returns the buffer being
    // recorded into if it holds any sound; empty buffers stay with the device.
    std::int32_t start();
    std::int32_t stop();
    // Stops and returns every block the device holds.
    std::int32_t reset();
    // Closes the device; refused with stillPlaying while it holds blocks.
    std::int32_t close();

private:
    enum class Command { none, stop, reset, quit };

    void run();
    bool hasWork() const;
    std::int32_t command(Command what);
    void process(std::unique_lock<std::mutex>& lock);
    std::vector<WaveBlock*> obey(Command what);

    const Direction direction_;
    const std::intptr_t handle_;
    std::unique_ptr<SoundStream> stream_;  // used by the device thread only
    WaveClient& client_;

    std::mutex mutex_;
    std::condition_variable wake_;     // work or a command for the device thread
    std::condition_variable settled_;  // the device thread has carried out a command
    std::deque<WaveBlock*> queue_;
    std::size_t playedOfFront_ = 0;
    bool recording_ = false;
    bool closed_ = false;
    Command command_ = Command::none;
    std::thread thread_;
};

}  // namespace zorbi::audio
