// What the microphone's sound goes through before it is coded: echo
// cancellation against what the speaker played, and noise suppression.
// Each is switched on or off for the whole library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace zorbi::audio {

// ZORB_AUDIO_ECHO_CANCEL and ZORB_AUDIO_NOISE_SUPPRESS, or 0 for neither.
std::int32_t processingFlags();
void setProcessingFlags(std::int32_t flags);

class MicrophoneProcessor {
public:
    static constexpr std::size_t kFrame = 320;  // 40 ms
    // The span of the room's echo the canceller's filter covers, from just
    // before the echo's onset (the reference is aligned to it): 120 ms.
    // Shorter than the longest delay, it converges faster, leaves less
    // misadjustment and costs half of a 240 ms filter.
    static constexpr int kTail = 960;

    explicit MicrophoneProcessor(std::int32_t flags);
    ~MicrophoneProcessor();
    MicrophoneProcessor(const MicrophoneProcessor&) = delete;
    MicrophoneProcessor& operator=(const MicrophoneProcessor&) = delete;

    std::int32_t flags() const { return flags_; }
    // Cleans one frame of the microphone in place; `farEnd` is what the
    // speaker sounded at the same instants.
    void process(std::span<std::int16_t, kFrame> microphone, std::span<const std::int16_t, kFrame> farEnd);
    // Starts the canceller's filter afresh, as when the reference moved in
    // time; the rest keeps what it learned of the room.
    void restartCanceller();

private:
    struct States;
    std::int32_t flags_;
    std::unique_ptr<States> states_;
};

}  // namespace zorbi::audio
