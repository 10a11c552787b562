// Peer message header: three-letter tag, then the payload length in ASCII.
#include "peer_message.h"

#include "zrbeng21.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace zorbi::engine {
namespace {

constexpr size_t kTagBytes = ZORB_TAG_BYTES;
constexpr size_t kLengthBytes = ZORB_LENGTH_DIGITS;
constexpr size_t kPayloadOffset = kTagBytes + kLengthBytes;

// The tag array has one byte more than the tag for the literal's terminating zero, which the
// matching never compares.
struct TagKind {
    char tag[kTagBytes + 1];
    int16_t kind;
    PictureTag picture;
};

// All three picture tags give the same kind, so only the picture field tells raw, packed full and
// packed delta apart.
constexpr std::array<TagKind, 9> kTags{{
    {ZORB_TAG_SPEECH, ZORB_KIND_SPEECH, PictureTag::None},
    {ZORB_TAG_TEXT, ZORB_KIND_TEXT, PictureTag::None},
    {ZORB_TAG_DATA1, ZORB_KIND_DATA1, PictureTag::None},
    {ZORB_TAG_DATA2, ZORB_KIND_DATA2, PictureTag::None},
    {ZORB_TAG_DATA3, ZORB_KIND_DATA3, PictureTag::None},
    {ZORB_TAG_DATA4, ZORB_KIND_DATA4, PictureTag::None},
    {ZORB_TAG_PICTURE, ZORB_KIND_PICTURE, PictureTag::Raw},
    {ZORB_TAG_PACKED_FULL, ZORB_KIND_PICTURE, PictureTag::PackedFull},
    {ZORB_TAG_PACKED_DELTA, ZORB_KIND_PICTURE, PictureTag::PackedDelta},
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
    // This cannot overflow: the caller passes at most kLengthBytes characters, so five digits
    // reach 99999 at most. A field of "12 34" stops at the blank and gives 12.
    int32_t value = 0;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i)
        value = value * 10 + (field[i] - '0');
    return negative ? -value : value;
}

}  // namespace

// The payload is a view into the message, so the caller's buffer must outlive the result. An
// unknown tag keeps the default kind, yet length and payload are still read.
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
    // A message that ends inside the length field is read from the digits present.
    if (message.size() > kTagBytes)
        m.declaredLength = readLength(message.subspan(kTagBytes, std::min(kLengthBytes, message.size() - kTagBytes)));
    // Testing for a positive length first keeps a negative one from becoming a huge size_t in the
    // cast below.
    if (message.size() > kPayloadOffset && m.declaredLength > 0) {
        const size_t present = message.size() - kPayloadOffset;
        // With 10 declared and 4 bytes present, the payload is 4 bytes while declaredLength stays
        // 10, so callers can detect the cut.
        m.payload = message.subspan(kPayloadOffset, std::min(present, static_cast<size_t>(m.declaredLength)));
    }
    return m;
}

}  // namespace zorbi::engine
