// Recorded blocks waiting to be collected, oldest first: at most 25 of up to
// 1600 bytes each (five seconds of sound).
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "sound_format.h"

namespace zorbi::audio {

class CaptureQueue {
public:
    static constexpr std::int16_t kCapacity = ZORB_AUDIO_QUEUED_BLOCKS;

    // Adds a block behind the newest; false (and nothing kept) when the queue is
    // full or the block is empty. Bytes past 1600 are not kept.
    bool push(std::span<const std::uint8_t> block);
    // Moves the oldest block into `out` and returns its length; 0 when none waits.
    std::int16_t pop(std::span<std::uint8_t, kBlockBytes> out);
    std::int16_t waiting() const { return waiting_; }
    void clear();

private:
    struct Slot {
        std::array<std::uint8_t, kBlockBytes> bytes;
        std::int16_t count;
    };
    std::array<Slot, kCapacity> slots_{};
    std::int16_t waiting_ = 0;
    std::int16_t oldest_ = 0;
};

}  // namespace zorbi::audio
