// Per-peer decoder state: for each of 100 video sources, the last key frame
// and the changes since, from which a packed delta or full frame of the
// source's newest picture is produced on request.
#include "engine_state.h"
#include "zrbeng21.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t kMaxFrameLength = ZORB_PEER_MAX_FRAME;

enum SlotState : int16_t { kFree = 0, kOpen = 1, kReferenceSet = 2, kDeltaPending = 3 };

// Null when the allocation fails.
zorbi::engine::ZeroedBuffer zeroedBytes(size_t size)
{
    return zorbi::engine::ZeroedBuffer(static_cast<uint8_t*>(std::calloc(size > 0 ? size : 1, 1)));
}

zorbi::engine::PeerSlot* slotAt(int16_t slot)
{
    if (slot < 0 || slot >= zorbi::engine::kPeerSlots)
        return nullptr;
    return &zorbi::engine::engine().peers[static_cast<size_t>(slot)];
}

bool acceptableLength(const zorbi::engine::PeerSlot& s, int32_t length)
{
    return length <= s.capacity && length <= kMaxFrameLength;
}

void clearPending(zorbi::engine::PeerSlot& s, int32_t length)
{
    if (length > 0)
        std::memset(s.pending.get(), 0, static_cast<size_t>(length));
}

// Brings the reference frame forward by the pending delta and packs it whole.
int32_t packNewestFull(zorbi::engine::PeerSlot& s, uint8_t* dst, int16_t* kind)
{
    *kind = ZORB_USER_KIND_PACKED_FULL;
    ZORBApplyDelta(s.reference.get(), s.pending.get(), s.length, s.reference.get());
    int32_t packed = 0;
    ZORBEncodeFullFrame(s.length, s.reference.get(), &packed, dst);
    return packed;
}

}  // namespace

extern "C" {

ZORB_API int32_t ZORBInitUser(int16_t slot, int32_t capacity)
{
    zorbi::engine::PeerSlot* s = slotAt(slot);
    if (!s)
        return -1;
    // Opening a slot that is still open starts it afresh; its old buffers go.
    *s = zorbi::engine::PeerSlot{};
    if (capacity < 0)
        return 0;
    const auto size = static_cast<size_t>(capacity);
    // Both buffers start zeroed: a slot given deltas before any key frame
    // applies them to a blank frame rather than to leftover memory.
    s->reference = zeroedBytes(size);
    s->pending = zeroedBytes(size);
    if (!s->reference || !s->pending) {
        *s = zorbi::engine::PeerSlot{};  // stays free, so every later call refuses it
        return 0;
    }
    s->capacity = capacity;
    s->length = 0;
    s->state = kOpen;
    return 0;
}

ZORB_API int32_t ZORBDestroyUser(int16_t slot)
{
    zorbi::engine::PeerSlot* s = slotAt(slot);
    if (!s)
        return -1;
    *s = zorbi::engine::PeerSlot{};
    return 0;
}

ZORB_API int32_t ZORBSetUserKey(int16_t slot, const uint8_t* frame, int32_t length)
{
    zorbi::engine::PeerSlot* s = slotAt(slot);
    if (!s || s->state == kFree || length <= 0 || !acceptableLength(*s, length))
        return -1;
    s->state = kReferenceSet;
    s->length = length;
    std::memcpy(s->reference.get(), frame, static_cast<size_t>(length));
    clearPending(*s, length);
    return length;
}

ZORB_API int32_t ZORBSetUserDelta(int16_t slot, const uint8_t* delta, int32_t length)
{
    zorbi::engine::PeerSlot* s = slotAt(slot);
    if (!s)
        return -1;
    if (length == 0) {
        if (s->state != kFree)
            clearPending(*s, s->length);
        return 0;
    }
    if (s->state == kFree || length < 0 || !acceptableLength(*s, length))
        return -1;
    s->state = kDeltaPending;
    s->length = length;
    uint8_t* pending = s->pending.get();
    const int32_t header = std::min(length, 2);
    std::memcpy(pending, delta, static_cast<size_t>(header));
    int32_t taken = 0;
    for (int32_t j = header; j < length; ++j) {
        if (delta[j] != 0) {
            pending[j] = delta[j];
            ++taken;
        }
    }
    return taken;
}

ZORB_API int32_t ZORBGetUserData(int16_t slot, int16_t mode, uint8_t* dst, int32_t, int16_t* kind)
{
    zorbi::engine::PeerSlot* s = slotAt(slot);
    if (!s)
        return -1;
    int32_t packed = 0;
    switch (s->state) {
    case kReferenceSet:
        *kind = ZORB_USER_KIND_PACKED_FULL;
        ZORBEncodeFullFrame(s->length, s->reference.get(), &packed, dst);
        return packed;
    case kDeltaPending:
        if (mode == ZORB_USER_MODE_DELTA) {
            *kind = ZORB_USER_KIND_PACKED_DELTA;
            if (ZORBEncodeDeltaFrame(s->length, s->pending.get(), &packed, dst) != 0)
                return packed;
        }
        // The full mode, any other mode, or a delta that does not pack small enough.
        return packNewestFull(*s, dst, kind);
    default:
        *kind = ZORB_USER_KIND_NOTHING;
        return -1;
    }
}

}  // extern "C"
