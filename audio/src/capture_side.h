// Recording: the input device, its ten circulating buffers and the queue of
// recorded blocks that the caller collects.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "capture_queue.h"
#include "wave_device.h"

namespace zorbi::audio {

class CaptureSide final : private WaveClient {
public:
    static constexpr int kBuffers = 10;

    CaptureSide() = default;
    ~CaptureSide();
    CaptureSide(const CaptureSide&) = delete;
    CaptureSide& operator=(const CaptureSide&) = delete;

    // Opens the input device and starts recording; 0, noDevice, badFormat or the
    // device's result. An input device still open is closed first.
    std::int32_t open(std::intptr_t& handle);
    std::int32_t start(std::intptr_t handle);
    std::int32_t stop(std::intptr_t handle);
    std::int32_t reset(std::intptr_t handle);
    std::int32_t close(std::intptr_t handle);
    std::int32_t waiting();
    // Moves the oldest recorded block into `out`; its length, or 0.
    std::int32_t collect(std::span<std::uint8_t, kBlockBytes> out);

private:
    void blockDone(WaveBlock& block) override;
    void deviceClosed() override;
    WaveDevice* device(std::intptr_t handle) const;
    // Hands the device a buffer to record into, reusing a finished one.
    void handOutBuffer();
    void shutDevice();

    std::mutex lock_;  // guards queue_, active_ and the buffers' done marks
    CaptureQueue queue_;
    bool active_ = false;

    // Used on the caller's thread only; the device goes before its buffers.
    std::vector<std::unique_ptr<WaveBlock>> buffers_;
    std::unique_ptr<WaveDevice> device_;
};

CaptureSide& captureSide();

}  // namespace zorbi::audio
