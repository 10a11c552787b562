#include "media/ReceivedSpeech.h"

#include "zrbaud20.h"

#include <algorithm>

namespace zorbi {

namespace {

constexpr int kRadioSamplesPerFrame = 2 * ZORB_GSM_FRAME_SAMPLES;  // every second sample is rebuilt

}  // namespace

int32_t ReceivedSpeech::fittingPacketLength(const uint8_t* packet, int32_t length)
{
    if (length <= 1)
        return std::max(length, 0);
    const int perFrame = packet[0] == ZORB_QUALITY_RADIO ? kRadioSamplesPerFrame : ZORB_GSM_FRAME_SAMPLES;
    const int frames = kSlotSamples / perFrame;
    // The expander counts a trailing piece of a frame as a whole frame, so the
    // cut falls exactly on a frame boundary.
    return std::min(length, 1 + ZORB_GSM_FRAME_BYTES * frames);
}

int ReceivedSpeech::add(const uint8_t* packet, int32_t length, const Expander& expand)
{
    if (!packet || length <= 1)
        return 0;
    const int32_t usable = fittingPacketLength(packet, length);
    // Expanded into a scratch slot first: a packet that yields nothing must
    // not replace slot 30 while the queue is full.
    Slot expanded;
    const int32_t samples = expand(packet, int16_t(usable), expanded.samples.data());
    if (samples <= 0)
        return 0;
    expanded.length = std::min(samples, kSlotSamples);
    count_ = std::min(count_ + 1, kSlots);
    slots_[count_ - 1] = expanded;
    return expanded.length;
}

}  // namespace zorbi
