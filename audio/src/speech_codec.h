// Speech packets: one quality byte, then 33-byte GSM 06.10 frames of 160 samples.
// Phone quality codes every sample; radio quality codes every second one and
// the receiver rebuilds the others by interpolation.
#pragma once

#include <zrbaud20.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

struct gsm_state;

namespace zorbi::audio {

inline constexpr std::size_t kGsmFrameBytes = ZORB_GSM_FRAME_BYTES;
inline constexpr std::size_t kGsmFrameSamples = ZORB_GSM_FRAME_SAMPLES;
inline constexpr std::uint8_t kRadioQuality = ZORB_QUALITY_RADIO;
// The widening area of the receiver bounds a radio packet to 25 frames.
inline constexpr std::size_t kRadioMaxSamples = ZORB_RADIO_MAX_SAMPLES;
inline constexpr std::size_t kRadioMaxFrames = kRadioMaxSamples / (2 * kGsmFrameSamples);

// A quality value selects radio coding when its low byte, the one the packet
// carries, is 1, so that a packet always expands the way it was coded.
constexpr bool isRadio(std::int32_t quality)
{
    return (quality & 0xFF) == kRadioQuality;
}

// Bytes of the packet that compressing `count` samples at `quality` produces.
std::size_t packetBytes(std::size_t count, std::int32_t quality);
// Samples that expanding `packet` produces (and the room it needs).
std::size_t expandedSamples(std::span<const std::uint8_t> packet);

class SpeechCodec {
public:
    // Creates fresh coder states for both directions; false when memory is lacking.
    bool start();
    void stop();

    // Codes `samples` into `packet` (at least packetBytes() long) and returns the
    // packet's length. At radio quality the samples are thinned in place.
    std::size_t compress(std::span<std::uint8_t> samples, std::int32_t quality, std::span<std::uint8_t> packet);

    // Expands `packet` into `samples` (at least expandedSamples() long) and returns
    // the sample count. When `linear` is not empty it also receives the decoder's
    // 16-bit output, one value per decoded sample before any widening.
    std::size_t expand(std::span<const std::uint8_t> packet, std::span<std::uint8_t> samples,
                       std::span<std::int16_t> linear = {});

private:
    struct StateDeleter {
        void operator()(gsm_state* state) const;
    };
    using State = std::unique_ptr<gsm_state, StateDeleter>;

    // A call without start() begins with fresh states rather than a null coder.
    bool ensureStarted();
    void decodeFrame(std::span<const std::uint8_t> piece, std::span<std::int16_t, kGsmFrameSamples> out);

    State encoder_;
    State decoder_;
    std::array<std::uint8_t, kRadioMaxSamples / 2> narrow_{};  // decoded radio samples before widening
};

// The library-wide codec used by the exported functions.
SpeechCodec& speechCodec();

}  // namespace zorbi::audio
