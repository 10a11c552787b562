// Reading the tag, length field and payload of a received peer message.
#pragma once

#include <cstdint>
#include <span>

namespace zorbi::engine {

enum class PictureTag { None, Raw, PackedFull, PackedDelta };  // VID, KEN, DEN

struct PeerMessage {
    int16_t kind = 0;  // 0 unknown, 1 picture, 2 speech, 3 text, 4..7 data
    PictureTag picture = PictureTag::None;
    int32_t declaredLength = 0;        // the length field as read; may be negative
    std::span<const uint8_t> payload;  // the declared payload, cut at the message's end
};

// Reads `message` (the whole message as received: tag, five-digit length,
// payload, trailer). Nothing beyond its end is looked at.
PeerMessage readPeerMessage(std::span<const uint8_t> message);

}  // namespace zorbi::engine
