// The playback event ring.
#include "playback_queue.h"

#include "playback_clock.h"

#include <utility>

namespace zorbi::engine {

bool EventQueue::full() const
{
    std::lock_guard guard(mutex_);
    // One slot stays free, since equal positions already mean empty: with write_ at 19 and read_
    // at 0, the ring is full.
    return fullLocked();
}

int32_t EventQueue::push(TimedEvent event)
{
    std::lock_guard guard(mutex_);
    if (fullLocked())
        return -1;
    const int16_t position = write_;
    ring_[position] = std::move(event);
    write_ = after(write_);
    return position;
}

DueEvents EventQueue::takeDue(uint32_t now)
{
    DueEvents out;
    std::lock_guard guard(mutex_);
    if (read_ == write_)
        return out;
    const int16_t second = after(read_);
    // With dues 100 and 120 at now 130, the oldest is dropped and the second, now at read_, is
    // taken below.
    if (second != write_ && isDue(ring_[second].due, now)) {
        out.dropped = std::move(ring_[read_]);
        read_ = second;
    }
    if (isDue(ring_[read_].due, now)) {
        out.due = std::move(ring_[read_]);
        read_ = after(read_);
    }
    out.more = read_ != write_;
    if (!out.more)
        return out;
    // Only the oldest two decide what a take does.
    out.nextDue = ring_[read_].due;
    // Events queue in push order, not by due time: with dues 50 and 30 at now 0, nextDue is 30,
    // when the second displaces the first.
    const int16_t next = after(read_);
    if (next != write_ && untilDue(ring_[next].due, now) < untilDue(out.nextDue, now))
        out.nextDue = ring_[next].due;
    return out;
}

std::array<TimedEvent, EventQueue::kSlots> EventQueue::flush()
{
    std::array<TimedEvent, kSlots> released;
    std::lock_guard guard(mutex_);
    for (int16_t i = read_; i != write_; i = after(i))
        released[i] = std::move(ring_[i]);
    // Positions carry on from here, whereas reset() restarts them at 0.
    read_ = write_;
    return released;
}

void EventQueue::reset()
{
    // Declared before the guard, so it is destroyed after the unlock and frees the picture data
    // outside the lock.
    std::array<TimedEvent, kSlots> released;
    std::lock_guard guard(mutex_);
    for (int16_t i = read_; i != write_; i = after(i))
        released[i] = std::move(ring_[i]);
    read_ = write_ = 0;
}

EventQueue::Positions EventQueue::positions() const
{
    std::lock_guard guard(mutex_);
    return {ring_[read_].due, write_, read_};
}

}  // namespace zorbi::engine
