// The engine's millisecond clock.
#pragma once

#include <chrono>
#include <cstdint>

namespace zorbi::engine {

// Milliseconds of the monotonic clock, wrapping at 2^32: due times are
// compared with unsigned 32-bit arithmetic, so the wrap does no harm.
inline uint32_t millisecondClock()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// True when `due` is at or before `now` on the wrapping clock.
inline bool isDue(uint32_t due, uint32_t now)
{
    return static_cast<int32_t>(now - due) >= 0;
}

// Milliseconds from `now` until `due` on the wrapping clock; 0 once due.
inline uint32_t untilDue(uint32_t due, uint32_t now)
{
    return isDue(due, now) ? 0 : due - now;
}

}  // namespace zorbi::engine
