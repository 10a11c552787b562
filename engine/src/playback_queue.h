// The ring of timed events that the playback timer releases when due.
#pragma once

#include "zrbeng21.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace zorbi::engine {

inline constexpr int16_t kPictureEvent = ZORB_KIND_PICTURE;

struct TimedEvent {
    uint32_t due = 0;   // millisecond clock value at which it falls due
    int16_t kind = 0;   // kPictureEvent: a picture to draw; else data only released
    int16_t width = 0;  // picture size; 0 for events that carry no picture
    int16_t height = 0;
    uint32_t size = 0;  // bytes in `data`
    std::unique_ptr<uint8_t[]> data;
};

// What one timer tick takes out: the event to act on (if one is due) and the
// older event dropped undrawn because a newer one is due as well.
struct DueEvents {
    std::optional<TimedEvent> due;
    std::optional<TimedEvent> dropped;
    bool more = false;  // events still queued after this take
    // With more: the earliest time a later take can find one due, the
    // sooner of the oldest two events' times.
    uint32_t nextDue = 0;
};

// A ring of 20 records holding at most 19 events, guarded by one lock. The
// caller fills an event completely before it enters the ring, and events
// leave it by value, so their data is released outside the lock.
class EventQueue {
public:
    static constexpr int16_t kSlots = 20;

    bool full() const;

    // Enters the event at the write position and returns that position, or
    // -1 (the event is discarded) when the ring is full.
    int32_t push(TimedEvent event);

    // One tick at clock value `now`: when at least two events are queued and
    // the second oldest is due, the oldest is dropped; then the oldest is
    // taken out if it is due.
    DueEvents takeDue(uint32_t now);

    // Empties the ring; the events it held are handed back for release
    // outside the lock.
    std::array<TimedEvent, kSlots> flush();

    // Empties the ring and puts both positions back to 0.
    void reset();

    struct Positions {
        uint32_t dueAtRead;  // stale when the ring is empty
        int16_t write;
        int16_t read;
    };
    Positions positions() const;

private:
    static int16_t after(int16_t position) { return static_cast<int16_t>((position + 1) % kSlots); }
    bool fullLocked() const { return after(write_) == read_; }

    mutable std::mutex mutex_;
    std::array<TimedEvent, kSlots> ring_;
    int16_t write_ = 0;
    int16_t read_ = 0;
};

}  // namespace zorbi::engine
