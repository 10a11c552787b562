// Data messages between peers: a three-letter tag, the payload length as five
// decimal digits, the binary payload and the trailer "<E>".
#pragma once

#include <zrbeng21.h>
#include <QByteArray>
#include <QByteArrayView>

#include <array>

namespace zorbi {

inline constexpr int kDataHeaderBytes = ZORB_TAG_BYTES + ZORB_LENGTH_DIGITS;
inline constexpr int kDataTrailerBytes = 3;    // "<E>"
inline constexpr int kMaxDataPayload = 99999;  // what five digits can say
inline constexpr QByteArrayView kDataTrailer{"<E>"};

// The tags a data message may carry; the engine's DT1..DT4 are never sent by
// the program.
inline constexpr std::array<QByteArrayView, 9> kDataTags{ZORB_TAG_PICTURE, ZORB_TAG_PACKED_FULL, ZORB_TAG_PACKED_DELTA,
                                                         ZORB_TAG_SPEECH,  ZORB_TAG_TEXT,        ZORB_TAG_DATA1,
                                                         ZORB_TAG_DATA2,   ZORB_TAG_DATA3,       ZORB_TAG_DATA4};

// True for one of kDataTags.
bool isDataTag(QByteArrayView tag);

// The whole message for `tag` and `payload`; every byte value of the payload
// travels unchanged. Empty when the payload does not fit the length field.
QByteArray composeDataMessage(QByteArrayView tag, QByteArrayView payload);

}  // namespace zorbi
