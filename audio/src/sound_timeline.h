// Sound laid on the clock: samples stored at the instant they sound, so that
// another thread can ask what sounded at any instant of the last seconds.
// The echo canceller's far-end reference and the virtual device's echo path
// are both kept this way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace zorbi::audio {

// An instant as a count of samples (8000 per second) on the steady clock.
using SamplePosition = std::int64_t;
SamplePosition clockPosition();

// Keeps runs of samples contiguous: a run that goes on within `kTolerance`
// of where the last one ended continues it exactly, so that the jitter of a
// thread's wake-ups does not shift the sound; a run further away starts
// afresh where its own instant says.
class RunPosition {
public:
    static constexpr SamplePosition kTolerance = 320;  // 40 ms

    // The position of a run of `count` samples that began at `stamp`.
    SamplePosition place(SamplePosition stamp, std::size_t count);
    // The last `count` samples placed did not happen after all.
    void takeBack(std::size_t count) { next_ -= static_cast<SamplePosition>(count); }
    void forget() { running_ = false; }

private:
    bool running_ = false;
    SamplePosition next_ = 0;
};

class SoundTimeline {
public:
    explicit SoundTimeline(std::size_t capacity);

    // Stores `samples` as sounding from `position` on; instants skipped since
    // the last write read as silence.
    void write(SamplePosition position, std::span<const std::int16_t> samples);
    // What sounded from `position` on; silence where nothing is known.
    void read(SamplePosition position, std::span<std::int16_t> out) const;
    void clear();

private:
    std::size_t slot(SamplePosition position) const;
    // Stores `count` samples from `from` (silence when null) from `position` on.
    void fill(SamplePosition position, SamplePosition count, const std::int16_t* from);

    mutable std::mutex lock_;
    std::vector<std::int16_t> ring_;
    SamplePosition begin_ = 0;  // the oldest instant held
    SamplePosition end_ = 0;    // one past the newest
};

}  // namespace zorbi::audio
