/*
 * Keeps blocks in a fixed ring described by oldest_ and waiting_, so clear only resets these two
 * and no call allocates. It has no lock of its own; CaptureSide calls it under lock_.
 */
#include "capture_queue.h"

#include <algorithm>

namespace zorbi::audio {

// With oldest_ at 23 and 4 waiting, the new block goes into slot (23 + 4) % 25 = 2.
bool CaptureQueue::push(std::span<const std::uint8_t> block)
{
    if (waiting_ >= kCapacity || block.empty())
        return false;
    // The slots form a ring, so a queue that never runs empty keeps its order.
    Slot& slot = slots_[(oldest_ + waiting_) % kCapacity];
    const auto count = std::min(block.size(), kBlockBytes);
    std::copy_n(block.begin(), count, slot.bytes.begin());
    slot.count = static_cast<std::int16_t>(count);
    ++waiting_;
    return true;
}

std::int16_t CaptureQueue::pop(std::span<std::uint8_t, kBlockBytes> out)
{
    if (waiting_ == 0)
        return 0;
    const Slot& slot = slots_[oldest_];
    std::copy_n(slot.bytes.begin(), slot.count, out.begin());
    const std::int16_t count = slot.count;
    --waiting_;
    oldest_ = waiting_ == 0 ? 0 : static_cast<std::int16_t>((oldest_ + 1) % kCapacity);
    return count;
}

void CaptureQueue::clear()
{
    waiting_ = 0;
    oldest_ = 0;
}

}  // namespace zorbi::audio
