// Reading the tag, length field and payload of a received peer message.
#pragma once

#include "zrbeng21.h"

#include <cstdint>
#include <span>

namespace zorbi::engine {

enum class PictureTag { None, Raw, PackedFull, PackedDelta };  // the three picture tags

struct PeerMessage {
    int16_t kind = ZORB_KIND_NOTHING;  // a ZORB_KIND_* value
    PictureTag picture = PictureTag::None;
    int32_t declaredLength = 0;        // the length field as read; may be negative
    std::span<const uint8_t> payload;  // the declared payload, cut at the message's end
};

// Reads `message` (the whole message as received: tag, five-digit length,
// payload, trailer). Nothing beyond its end is looked at.
PeerMessage readPeerMessage(std::span<const uint8_t> message);

}  // namespace zorbi::engine
