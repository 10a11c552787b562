/*
 * Places sound on a shared time axis counted in samples of the steady clock, and keeps its newest
 * stretch in a ring. RunPosition turns the jittery stamps of successive calls into adjoining
 * positions. SoundTimeline stores samples at such positions and gives them back by position, with
 * silence wherever it holds nothing. The instants held run from begin_ up to but not including
 * end_, never more than the ring's size, and the lock guards them together with the samples.
 */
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
    // A stamp within the tolerance is ignored in favour of the expected position, so small timing
    // errors leave no gaps or overlaps; one further off starts a new run there.
    if (!running_ || stamp < next_ - kTolerance || stamp > next_ + kTolerance)
        next_ = stamp;
    running_ = true;
    const SamplePosition at = next_;
    next_ += static_cast<SamplePosition>(count);
    return at;
}

// The capacity must be above zero, as slot() takes remainders by it.
SoundTimeline::SoundTimeline(std::size_t capacity) : ring_(capacity, 0)
{
}

std::size_t SoundTimeline::slot(SamplePosition position) const
{
    const auto size = static_cast<SamplePosition>(ring_.size());
    // The remainder of a negative position is negative, hence the second step: with a ring of
    // 16000, position -1 gives slot 15999.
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
    if (end_ < position)
        fill(end_, std::min(position, end_ + size) - end_, nullptr);
    fill(position, count, samples.data());
    end_ = std::max(end_, position + count);
    // Instants more than a ring behind the end have been overwritten: with 0 to 16000 held in a
    // ring of 16000, writing 160 more moves the range to 160 to 16160.
    begin_ = std::max(std::min(begin_, position), end_ - size);
}

// Writes silence when `from` is null. The caller holds the lock and updates begin_ and end_
// itself.
void SoundTimeline::fill(SamplePosition position, SamplePosition count, const std::int16_t* from)
{
    // At most the ring's size, in the one or two stretches the ring wraps into.
    const auto size = static_cast<SamplePosition>(ring_.size());
    if (count > size) {
        if (from)
            from += count - size;
        position += count - size;
        count = size;
    }
    while (count > 0) {
        const std::size_t at = slot(position);
        // Stops at the ring's end: 160 samples from slot 15900 of 16000 go in as 100, then 60 from
        // slot 0.
        const auto stretch = std::min<SamplePosition>(count, size - static_cast<SamplePosition>(at));
        std::int16_t* into = ring_.data() + at;
        if (from) {
            std::copy_n(from, stretch, into);
            from += stretch;
        } else {
            std::fill_n(into, stretch, std::int16_t{0});
        }
        position += stretch;
        count -= stretch;
    }
}

void SoundTimeline::read(SamplePosition position, std::span<std::int16_t> out) const
{
    const std::scoped_lock guard(lock_);
    const auto size = static_cast<SamplePosition>(ring_.size());
    const auto count = static_cast<SamplePosition>(out.size());
    // Silence before the oldest instant held and after the newest; what is
    // held between, in the one or two stretches of the ring it lies in.
    const SamplePosition from = std::clamp(begin_, position, position + count);
    // Clamping from `from` upwards keeps the stretch from turning negative when nothing overlaps.
    // With 100 to 200 held, reading 160 from 50 gives 50 zeros, 100 samples and 10 zeros.
    const SamplePosition to = std::clamp(end_, from, position + count);
    std::fill(out.begin(), out.begin() + (from - position), std::int16_t{0});
    std::fill(out.begin() + (to - position), out.end(), std::int16_t{0});
    for (SamplePosition p = from; p < to;) {
        const std::size_t at = slot(p);
        const auto stretch = std::min<SamplePosition>(to - p, size - static_cast<SamplePosition>(at));
        std::copy_n(ring_.data() + at, stretch, out.begin() + (p - position));
        p += stretch;
    }
}

void SoundTimeline::clear()
{
    const std::scoped_lock guard(lock_);
    // The old samples stay in the ring but out of reach, since reads keep to the range and the
    // next write starts it afresh.
    begin_ = end_ = 0;
}

}  // namespace zorbi::audio
