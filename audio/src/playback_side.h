// Playback: the output device and the blocks queued on it. The device closes
// itself when its last block has played; the output status drops to 0 at that
// moment and the close is completed by the next playback call.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "wave_device.h"

namespace zorbi::audio {

class PlaybackSide final : private WaveClient {
public:
    PlaybackSide() = default;
    ~PlaybackSide();
    PlaybackSide(const PlaybackSide&) = delete;
    PlaybackSide& operator=(const PlaybackSide&) = delete;

    // Opens the output device; 0, noDevice, badFormat or the device's result.
    // An output device still open is closed first, dropping what it held.
    std::int32_t open(std::intptr_t& handle);
    // 1 while the device is open and has not run dry, else 0.
    std::int32_t status();
    // Queues a copy of `bytes`, at the current volume, on the device opened last.
    std::int32_t play(std::span<const std::uint8_t> bytes);
    // Returns every queued block at once.
    std::int32_t stop(std::intptr_t handle);
    std::int32_t close(std::intptr_t handle);

private:
    void blockDone(WaveBlock& block) override;
    // Releases played blocks and completes the close of a device that ran dry.
    void tidy();
    void shutDevice();

    std::mutex lock_;  // guards the counts below and the blocks' done marks
    std::int32_t outstanding_ = 0;
    bool open_ = false;  // the output status
    bool ranDry_ = false;

    // Used on the caller's thread only; the device goes before its blocks.
    std::vector<std::unique_ptr<WaveBlock>> blocks_;
    std::unique_ptr<WaveDevice> device_;
};

PlaybackSide& playbackSide();

}  // namespace zorbi::audio
