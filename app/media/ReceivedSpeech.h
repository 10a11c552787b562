// Received speech, expanded to 8-bit samples and waiting to be played: 30
// slots of 2000 samples and a fill count. A packet arriving while 30 wait
// replaces the newest (slot 30), so the queue never holds more than 30.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

namespace zorbi {

class ReceivedSpeech {
public:
    static constexpr int kSlots = 30;
    static constexpr int kSlotSamples = 2000;

    struct Slot {
        std::array<uint8_t, kSlotSamples> samples{};
        int32_t length = 0;
    };

    // Expands one speech packet (quality byte, then 33-byte GSM frames) into
    // the next slot. `expand` writes the samples of `length` packet bytes and
    // returns their count. The packet is cut to the whole frames that fit a
    // slot (12 at phone quality, 6 at radio quality), so nothing is ever
    // written past it. Returns the samples queued; a packet that yields none
    // is not queued.
    using Expander = std::function<int32_t(const uint8_t* packet, int16_t length, uint8_t* samples)>;
    int add(const uint8_t* packet, int32_t length, const Expander& expand);

    // Packet bytes that expand to at most one slot of samples.
    static int32_t fittingPacketLength(const uint8_t* packet, int32_t length);

    int count() const { return count_; }
    const Slot& slot(int index) const { return slots_[index - 1]; }  // 1..count
    void clear() { count_ = 0; }

private:
    std::array<Slot, kSlots> slots_{};
    int count_ = 0;
};

}  // namespace zorbi
