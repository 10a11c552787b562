// The outgoing speech ring: compressed speech packets waiting to be sent, in
// 30 slots of 2000 bytes with a write index and a read index (1..30). It is
// empty when the indices are equal. The microphone test records into the same
// ring, holding the write index at 30 instead of wrapping.
#pragma once

#include "media/RingIndices.h"

#include <QByteArrayView>

#include <array>
#include <cstdint>

namespace zorbi {

class SpeechRing {
public:
    static constexpr int kSlots = 30;
    static constexpr int kSlotBytes = 2000;

    struct Slot {
        std::array<uint8_t, kSlotBytes> bytes{};
        int32_t length = 0;
    };

    bool empty() const { return indices_.empty(); }
    // The next packet goes into this slot's bytes; commit() then keeps it.
    Slot& writeSlot() { return slots_[indices_.writeIndex() - 1]; }
    // Keeps the packet just written. Outside the test a full ring keeps what
    // waits and drops the new packet (the writer never laps the reader); in
    // the test the index stays at 30 and slot 30 takes each new packet.
    // Returns false when the packet was dropped.
    bool commit(bool testing);

    // The oldest waiting packet; only when not empty.
    const Slot& readSlot() const { return slots_[indices_.readIndex() - 1]; }
    QByteArrayView readBytes() const;
    void advanceRead() { indices_.advanceRead(); }

    void reset() { indices_.reset(); }
    int writeIndex() const { return indices_.writeIndex(); }
    int readIndex() const { return indices_.readIndex(); }
    int waiting() const { return indices_.waiting(); }

private:
    std::array<Slot, kSlots> slots_{};
    RingIndices<kSlots> indices_;
};

}  // namespace zorbi
