/*
 * Codes mu-law samples into GSM packets and expands them again, by way of 16-bit linear frames.
 * Encoder and decoder each keep a state that runs on from one packet to the next, so packets must
 * pass through in the order of the sound. The size functions and the coding loops share the same
 * rounding rules, which lets callers size their buffers before they call compress() or expand().
 */
#include "speech_codec.h"

#include <gsm.h>

#include <algorithm>

#include "mulaw_tables.h"

namespace zorbi::audio {

namespace {

std::size_t framesFor(std::size_t samples)
{
    // Rounds up: 161 samples need two frames.
    return (samples + kGsmFrameSamples - 1) / kGsmFrameSamples;
}

std::size_t framesIn(std::span<const std::uint8_t> packet)
{
    if (packet.size() <= 1)
        return 0;
    // Rounds up so that a short trailing piece counts as a frame: 34 bytes hold one frame, 35 hold
    // two.
    const std::size_t frames = (packet.size() - 1 + kGsmFrameBytes - 1) / kGsmFrameBytes;
    // Frames beyond the cap are ignored, because narrow_ has no room for them.
    return packet[0] == kRadioQuality ? std::min(frames, kRadioMaxFrames) : frames;
}

}  // namespace

std::size_t packetBytes(std::size_t count, std::int32_t quality)
{
    return ZORB_GSM_PACKET_BYTES(isRadio(quality) ? count / 2 : count);
}

std::size_t expandedSamples(std::span<const std::uint8_t> packet)
{
    const std::size_t samples = framesIn(packet) * kGsmFrameSamples;
    return packet.size() > 1 && packet[0] == kRadioQuality ? 2 * samples : samples;
}

void SpeechCodec::StateDeleter::operator()(gsm_state* state) const
{
    gsm_destroy(state);
}

bool SpeechCodec::start()
{
    encoder_.reset(gsm_create());
    decoder_.reset(gsm_create());
    if (encoder_ && decoder_)
        return true;
    // One direction alone is of no use, so a half-made pair is dropped.
    stop();
    return false;
}

void SpeechCodec::stop()
{
    encoder_.reset();
    decoder_.reset();
}

bool SpeechCodec::ensureStarted()
{
    return (encoder_ && decoder_) || start();
}

std::size_t SpeechCodec::compress(std::span<std::uint8_t> samples, std::int32_t quality, std::span<std::uint8_t> packet)
{
    std::size_t count = samples.size();
    if (isRadio(quality)) {
        count /= 2;
        // Thinning forwards in place works because the source index 2i is always ahead of the
        // target i. Five samples leave two, those at 0 and 2.
        for (std::size_t i = 1; i < count; ++i)
            samples[i] = samples[2 * i];
    }
    // Written before the early return, so empty input or a missing coder still yields a valid
    // packet of one byte, which expands to nothing.
    packet[0] = static_cast<std::uint8_t>(quality & 0xFF);
    if (count == 0 || !ensureStarted())
        return 1;

    const std::size_t frames = framesFor(count);
    std::array<gsm_signal, kGsmFrameSamples> linear{};
    for (std::size_t f = 0; f < frames; ++f) {
        const std::size_t first = f * kGsmFrameSamples;
        const std::size_t inFrame = std::min(kGsmFrameSamples, count - first);
        std::transform(samples.begin() + first, samples.begin() + first + inFrame, linear.begin(), mulaw::toLinear);
        // Without this the tail would repeat the previous frame: 200 samples fill one frame and 40
        // values of the second, giving 67 bytes.
        std::fill(linear.begin() + inFrame, linear.end(), 0);  // the last frame is padded with linear zero
        gsm_encode(encoder_.get(), linear.data(), packet.subspan(1 + f * kGsmFrameBytes, kGsmFrameBytes).data());
    }
    return 1 + frames * kGsmFrameBytes;
}

// A frame the decoder refuses, or a trailing piece shorter than a frame,
// decodes as linear zero and so plays as silence.
void SpeechCodec::decodeFrame(std::span<const std::uint8_t> piece, std::span<std::int16_t, kGsmFrameSamples> out)
{
    if (piece.size() == kGsmFrameBytes) {
        gsm_frame frame;
        std::copy(piece.begin(), piece.end(), frame);
        if (gsm_decode(decoder_.get(), frame, out.data()) == 0)
            return;
    }
    std::fill(out.begin(), out.end(), 0);
}

std::size_t SpeechCodec::expand(std::span<const std::uint8_t> packet, std::span<std::uint8_t> samples,
                                std::span<std::int16_t> linear)
{
    const std::size_t frames = framesIn(packet);
    if (frames == 0)
        return 0;
    const bool radio = packet[0] == kRadioQuality;
    const std::size_t decoded = frames * kGsmFrameSamples;
    // Radio samples are decoded aside and widened into the caller's buffer.
    const std::span<std::uint8_t> target = radio ? std::span<std::uint8_t>(narrow_) : samples;

    std::array<gsm_signal, kGsmFrameSamples> values{};
    // Without a decoder the frames become zeros, so the returned count still agrees with
    // expandedSamples().
    const bool haveState = ensureStarted();
    for (std::size_t f = 0; f < frames; ++f) {
        const std::size_t offset = 1 + f * kGsmFrameBytes;
        const auto piece = packet.subspan(offset, std::min(kGsmFrameBytes, packet.size() - offset));
        if (haveState) {
            decodeFrame(piece, values);
        } else {
            values.fill(0);
        }
        // `linear` needs room for 160 values per frame, also at radio quality, where `samples`
        // receives twice as many.
        if (!linear.empty())
            std::copy(values.begin(), values.end(), linear.begin() + f * kGsmFrameSamples);
        std::transform(values.begin(), values.end(), target.begin() + f * kGsmFrameSamples, mulaw::toByte);
    }
    if (!radio)
        return decoded;

    // Pair i is (midpoint of d[i-1] and d[i], d[i]); pair 0 is (d[0], d[0]).
    samples[0] = narrow_[0];
    samples[1] = narrow_[0];
    for (std::size_t i = 1; i < decoded; ++i) {
        samples[2 * i] = mulaw::midpoint(narrow_[i - 1], narrow_[i]);
        samples[2 * i + 1] = narrow_[i];
    }
    return 2 * decoded;
}

SpeechCodec& speechCodec()
{
    // Built on first use; its coder states are created later, by start() or the first packet that
    // needs them.
    static SpeechCodec codec;
    return codec;
}

}  // namespace zorbi::audio
