#include "sound_timeline.h"

#include <algorithm>
#include <chrono>

#include "sound_format.h"

namespace zorbi::audio {

SamplePosition clockPosition()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::microseconds>(now).count() * kSampleRate / 1'000'000;
}

SamplePosition RunPosition::place(SamplePosition stamp, std::size_t count)
{
    if (!running_ || stamp < next_ - kTolerance || stamp > next_ + kTolerance)
        next_ = stamp;
    running_ = true;
    const SamplePosition at = next_;
    next_ += static_cast<SamplePosition>(count);
    return at;
}

SoundTimeline::SoundTimeline(std::size_t capacity) : ring_(capacity, 0)
{
}

std::size_t SoundTimeline::slot(SamplePosition position) const
{
    const auto size = static_cast<SamplePosition>(ring_.size());
    return static_cast<std::size_t>(((position % size) + size) % size);
}

void SoundTimeline::write(SamplePosition position, std::span<const std::int16_t> samples)
{
    const std::scoped_lock guard(lock_);
    const auto size = static_cast<SamplePosition>(ring_.size());
    const auto count = static_cast<SamplePosition>(samples.size());
    if (end_ - begin_ == 0 || position + count <= begin_ || position > end_ + size) {
        begin_ = end_ = position;  // nothing held overlaps: start afresh
    }
    // Silence over a gap since the newest instant held.
    for (SamplePosition p = end_; p < position && p < end_ + size; ++p)
        ring_[slot(p)] = 0;
    for (SamplePosition i = 0; i < count; ++i)
        ring_[slot(position + i)] = samples[static_cast<std::size_t>(i)];
    end_ = std::max(end_, position + count);
    begin_ = std::max(std::min(begin_, position), end_ - size);
}

void SoundTimeline::read(SamplePosition position, std::span<std::int16_t> out) const
{
    const std::scoped_lock guard(lock_);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const SamplePosition p = position + static_cast<SamplePosition>(i);
        out[i] = p >= begin_ && p < end_ ? ring_[slot(p)] : std::int16_t{0};
    }
}

void SoundTimeline::clear()
{
    const std::scoped_lock guard(lock_);
    begin_ = end_ = 0;
}

}  // namespace zorbi::audio
