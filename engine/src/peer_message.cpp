// Peer message header: three-letter tag, then the payload length in ASCII.
#include "peer_message.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace zorbi::engine {
namespace {

constexpr size_t kTagBytes = 3;
constexpr size_t kLengthBytes = 5;
constexpr size_t kPayloadOffset = kTagBytes + kLengthBytes;

struct TagKind {
    char tag[kTagBytes + 1];
    int16_t kind;
    PictureTag picture;
};

constexpr std::array<TagKind, 9> kTags{{
    {"AUD", 2, PictureTag::None},
    {"TXT", 3, PictureTag::None},
    {"DT1", 4, PictureTag::None},
    {"DT2", 5, PictureTag::None},
    {"DT3", 6, PictureTag::None},
    {"DT4", 7, PictureTag::None},
    {"VID", 1, PictureTag::Raw},
    {"KEN", 1, PictureTag::PackedFull},
    {"DEN", 1, PictureTag::PackedDelta},
}};

bool isBlank(uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The length field as a signed decimal: leading blanks skipped, an optional
// sign, digits up to the first non-digit. No digits at all read as 0.
int32_t readLength(std::span<const uint8_t> field)
{
    size_t i = 0;
    while (i < field.size() && isBlank(field[i]))
        ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-'))
        negative = field[i++] == '-';
    int32_t value = 0;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i)
        value = value * 10 + (field[i] - '0');
    return negative ? -value : value;
}

}  // namespace

PeerMessage readPeerMessage(std::span<const uint8_t> message)
{
    PeerMessage m;
    if (message.size() >= kTagBytes) {
        for (const TagKind& t : kTags) {
            if (std::memcmp(message.data(), t.tag, kTagBytes) == 0) {
                m.kind = t.kind;
                m.picture = t.picture;
                break;
            }
        }
    }
    if (message.size() > kTagBytes)
        m.declaredLength = readLength(message.subspan(kTagBytes, std::min(kLengthBytes, message.size() - kTagBytes)));
    if (message.size() > kPayloadOffset && m.declaredLength > 0) {
        const size_t present = message.size() - kPayloadOffset;
        m.payload = message.subspan(kPayloadOffset, std::min(present, static_cast<size_t>(m.declaredLength)));
    }
    return m;
}

}  // namespace zorbi::engine
