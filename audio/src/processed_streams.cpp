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
    void forgetDelay() { alignment_.reset(); }

    // Records as much as the device hands over in one call (up to a block,
    // so that a device that delivers whole blocks wakes once a block, not
    // once a frame); every whole frame is cleaned and made ready. A frame
    // begun is finished before more is asked for, so the frames heard end
    // where a call ends, and a change of the processing takes effect there.
    void hear()
    {
        const std::size_t wanted = heard_ == 0 ? kHeard : kFrame - heard_;
        const std::size_t got = inner_->record(std::span(heardBytes_).subspan(heard_, wanted));
        if (got == 0)
            return;
        const auto stamp = clockPosition() - static_cast<SamplePosition>(inner_->latency() + got);
        const SamplePosition at = run_.place(stamp, got);
        if (heard_ == 0)
            frameStart_ = at;
        heard_ += got;
        const std::size_t frames = heard_ / kFrame;
        for (std::size_t f = 0; f < frames; ++f)
            clean(std::span(heardBytes_).subspan(f * kFrame).first<kFrame>(),
                  std::span(cleaned_).subspan(f * kFrame).first<kFrame>(),
                  frameStart_ + static_cast<SamplePosition>(f * kFrame));
        if (frames == 0)
            return;
        const std::size_t used = frames * kFrame;
        std::copy(heardBytes_.begin() + static_cast<std::ptrdiff_t>(used),
                  heardBytes_.begin() + static_cast<std::ptrdiff_t>(heard_), heardBytes_.begin());
        heard_ -= used;
        frameStart_ += static_cast<SamplePosition>(used);
        ready_ = 0;
        readyEnd_ = used;
    }

    // One frame heard from `start` on, cleaned against what the speaker
    // sounded at the same instants.
    void clean(std::span<const std::uint8_t, kFrame> heard, std::span<std::uint8_t, kFrame> cleaned,
               SamplePosition start)
    {
        std::array<std::int16_t, kFrame> microphone{};
        std::array<std::int16_t, kFrame> farEnd{};
        std::transform(heard.begin(), heard.end(), microphone.begin(), toLinear);
        farEndReference().read(start, farEnd);
        if (processor_->flags() & ZORB_AUDIO_ECHO_CANCEL) {
            if (!alignment_)
                alignment_.emplace();
            if (alignment_->track(microphone, farEnd))
                processor_->restartCanceller();
            if (alignment_->shift() != 0)
                farEndReference().read(start - static_cast<SamplePosition>(alignment_->shift()), farEnd);
        }
        processor_->process(microphone, farEnd);
        std::transform(microphone.begin(), microphone.end(), cleaned.begin(), [](std::int16_t v) { return toByte(v); });
    }

    std::unique_ptr<SoundStream> inner_;
    std::optional<MicrophoneProcessor> processor_;
    RunPosition run_;
    // Whole frames of one device call at most.
    static constexpr std::size_t kHeard = kLargestStreamCall / kFrame * kFrame;
    std::array<std::uint8_t, kHeard> heardBytes_{};
    std::array<std::uint8_t, kHeard> cleaned_{};
    std::size_t heard_ = 0;                 // samples heard and not cleaned yet
    std::size_t ready_ = 0, readyEnd_ = 0;  // cleaned samples not yet returned
    SamplePosition frameStart_ = 0;
    std::optional<EchoAlignment> alignment_;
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
