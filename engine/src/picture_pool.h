// Picture blocks kept for reuse by timed playback: a call decodes a picture of
// the same size for every frame and releases one as each is drawn, so past
// the first second no picture costs an allocation and the page faults of
// fresh memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace zorbi::engine {

class PicturePool {
public:
    using Block = std::unique_ptr<uint8_t[]>;

    PicturePool();

    // A block of `bytes`, a kept one when there is one of that size, else a
    // new one; its content is undefined. Null when memory is short.
    Block take(size_t bytes);

    // Keeps the block for a later take, or releases it when enough are kept.
    void give(Block block, size_t bytes);

    // Releases every kept block.
    void clear();

private:
    // As many as the playback queue can hold, and a few in the drawing.
    static constexpr size_t kKept = 24;

    struct Kept {
        size_t bytes;
        Block block;
    };
    std::mutex mutex_;
    std::vector<Kept> kept_;
};

}  // namespace zorbi::engine
