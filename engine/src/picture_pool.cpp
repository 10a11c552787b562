// The kept picture blocks of timed playback.
#include "picture_pool.h"

#include <algorithm>
#include <new>
#include <utility>

namespace zorbi::engine {

PicturePool::PicturePool()
{
    kept_.reserve(kKept);  // give() then never allocates
}

PicturePool::Block PicturePool::take(size_t bytes)
{
    {
        std::lock_guard guard(mutex_);
        const auto found =
            std::find_if(kept_.begin(), kept_.end(), [bytes](const Kept& k) { return k.bytes == bytes; });
        if (found != kept_.end()) {
            Block block = std::move(found->block);
            kept_.erase(found);
            return block;
        }
    }
    return Block(new (std::nothrow) uint8_t[bytes]);
}

void PicturePool::give(Block block, size_t bytes)
{
    if (!block)
        return;
    std::lock_guard guard(mutex_);
    if (kept_.size() < kKept)
        kept_.push_back({bytes, std::move(block)});
}  // a block not kept, a parameter, is released after the lock is let go

void PicturePool::clear()
{
    std::vector<Kept> released;
    std::lock_guard guard(mutex_);
    released.swap(kept_);
}

}  // namespace zorbi::engine
