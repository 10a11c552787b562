#include "processed_streams.h"

#include <algorithm>
#include <array>
#include <optional>

#include "echo_delay_estimator.h"
#include "linear_sample.h"
#include "microphone_processing.h"
#include "sound_format.h"

namespace zorbi::audio {

namespace {

constexpr std::size_t kFrame = MicrophoneProcessor::kFrame;
// The reference is delayed to this much less than the echo's measured delay,
// so that the echo's onset stays inside the canceller's filter.
constexpr std::size_t kAlignMargin = 96;
// 0.3 s of far-end activity settles the delay.
constexpr std::size_t kDelayWindow = 2400;
// A later estimate moves the alignment only when two in a row agree and
// stand this far from it.
constexpr std::size_t kRealignStep = 160;
constexpr std::size_t kAgree = 2 * EchoDelayEstimator::kStep;

std::size_t distance(std::size_t a, std::size_t b)
{
    return a > b ? a - b : b - a;
}

class ReferencedSpeaker final : public SoundStream {
public:
    explicit ReferencedSpeaker(std::unique_ptr<SoundStream> inner) : inner_(std::move(inner)) {}

    std::size_t record(std::span<std::uint8_t> out) override { return inner_->record(out); }
    std::size_t play(std::span<const std::uint8_t> in) override
    {
        // Laid down before the stream takes its time with it, so that the
        // microphone finds it as soon as it could have been heard.
        const SamplePosition stamp = clockPosition() + static_cast<SamplePosition>(inner_->latency());
        std::array<std::int16_t, kLargestStreamCall> linear{};
        const std::size_t count = std::min(in.size(), linear.size());
        std::transform(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(count), linear.begin(), toLinear);
        farEndReference().write(run_.place(stamp, count), std::span(linear).first(count));
        const std::size_t took = inner_->play(in);
        // What the stream did not take comes again at the same instants.
        run_.takeBack(count - std::min(took, count));
        return took;
    }
    void halt() override
    {
        run_.forget();
        inner_->halt();
    }
    std::size_t latency() override { return inner_->latency(); }

private:
    std::unique_ptr<SoundStream> inner_;
    RunPosition run_;
};

class ProcessedMicrophone final : public SoundStream {
public:
    explicit ProcessedMicrophone(std::unique_ptr<SoundStream> inner) : inner_(std::move(inner)) {}

    std::size_t record(std::span<std::uint8_t> out) override
    {
        if (ready_ == readyEnd_ && heard_ == 0) {
            const std::int32_t flags = processingFlags();
            if (flags == 0) {
                processor_.reset();
                run_.forget();
                return inner_->record(out);
            }
            if (!processor_ || processor_->flags() != flags) {
                processor_.emplace(flags);
                forgetDelay();
            }
        }
        if (ready_ == readyEnd_)
            hear();
        const std::size_t count = std::min(out.size(), readyEnd_ - ready_);
        std::copy_n(cleaned_.begin() + static_cast<std::ptrdiff_t>(ready_), count, out.begin());
        ready_ += count;
        return count;
    }
    std::size_t play(std::span<const std::uint8_t> in) override { return inner_->play(in); }
    void halt() override
    {
        heard_ = ready_ = readyEnd_ = 0;
        run_.forget();
        forgetDelay();
        inner_->halt();
    }
    std::size_t latency() override { return inner_->latency() + heard_ + (readyEnd_ - ready_); }

private:
    void forgetDelay()
    {
        delay_.reset();
        shift_ = 0;
        aligned_ = false;
        candidate_.reset();
    }

    // The canceller's filter covers the echo best when the reference is
    // delayed to just before the echo; the first estimate restarts the
    // canceller on the shifted reference, a later one only when it stays.
    void track(std::span<const std::int16_t, kFrame> microphone, std::span<const std::int16_t, kFrame> farEnd)
    {
        if (!delay_)
            delay_.emplace(static_cast<std::size_t>(MicrophoneProcessor::kTail), kDelayWindow);
        const auto found = delay_->add(microphone, farEnd);
        if (!found)
            return;
        const std::size_t wanted = *found > kAlignMargin ? *found - kAlignMargin : 0;
        if (aligned_) {
            const bool stays = candidate_ && distance(*candidate_, wanted) <= kAgree;
            candidate_ = wanted;
            if (!stays || distance(wanted, shift_) < kRealignStep)
                return;
        }
        aligned_ = true;
        candidate_.reset();
        if (wanted == shift_)
            return;
        shift_ = wanted;
        processor_->restartCanceller();
    }

    // Records towards a whole frame; a whole frame is cleaned and made ready.
    void hear()
    {
        const std::size_t got = inner_->record(std::span(heardBytes_).subspan(heard_));
        if (got == 0)
            return;
        const auto stamp = clockPosition() - static_cast<SamplePosition>(inner_->latency() + got);
        const SamplePosition at = run_.place(stamp, got);
        if (heard_ == 0)
            frameStart_ = at;
        heard_ += got;
        if (heard_ < kFrame)
            return;
        std::array<std::int16_t, kFrame> microphone{};
        std::array<std::int16_t, kFrame> farEnd{};
        std::transform(heardBytes_.begin(), heardBytes_.end(), microphone.begin(), toLinear);
        farEndReference().read(frameStart_, farEnd);
        if (processor_->flags() & ZORB_AUDIO_ECHO_CANCEL) {
            track(microphone, farEnd);
            if (shift_ != 0)
                farEndReference().read(frameStart_ - static_cast<SamplePosition>(shift_), farEnd);
        }
        processor_->process(microphone, farEnd);
        std::transform(microphone.begin(), microphone.end(), cleaned_.begin(),
                       [](std::int16_t v) { return toByte(v); });
        heard_ = 0;
        ready_ = 0;
        readyEnd_ = kFrame;
    }

    std::unique_ptr<SoundStream> inner_;
    std::optional<MicrophoneProcessor> processor_;
    RunPosition run_;
    std::array<std::uint8_t, kFrame> heardBytes_{};
    std::array<std::uint8_t, kFrame> cleaned_{};
    std::size_t heard_ = 0;                 // samples of the frame being heard
    std::size_t ready_ = 0, readyEnd_ = 0;  // cleaned samples not yet returned
    SamplePosition frameStart_ = 0;
    std::optional<EchoDelayEstimator> delay_;
    std::size_t shift_ = 0;  // samples the reference is delayed by
    bool aligned_ = false;
    std::optional<std::size_t> candidate_;  // the last estimate not yet followed
};

}  // namespace

SoundTimeline& farEndReference()
{
    static SoundTimeline timeline(2 * kSampleRate);
    return timeline;
}

std::unique_ptr<SoundStream> withSpeakerReference(std::unique_ptr<SoundStream> speaker)
{
    return std::make_unique<ReferencedSpeaker>(std::move(speaker));
}

std::unique_ptr<SoundStream> withMicrophoneProcessing(std::unique_ptr<SoundStream> microphone)
{
    return std::make_unique<ProcessedMicrophone>(std::move(microphone));
}

}  // namespace zorbi::audio
