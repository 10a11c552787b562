// Data messages between peers: a three-letter tag, the payload length as five
// decimal digits, the binary payload and the trailer "<E>".
#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace zorbi {

inline constexpr int kDataHeaderBytes = 8;     // tag + five digits
inline constexpr int kDataTrailerBytes = 3;    // "<E>"
inline constexpr int kMaxDataPayload = 99999;  // what five digits can say
inline constexpr QByteArrayView kDataTrailer{"<E>"};

// True for the tags a data message may carry: VID, KEN, DEN, AUD, TXT and the
// engine's DT1..DT4 (never sent by the program).
bool isDataTag(QByteArrayView tag);

// The whole message for `tag` and `payload`; every byte value of the payload
// travels unchanged. Empty when the payload does not fit the length field.
QByteArray composeDataMessage(QByteArrayView tag, QByteArrayView payload);

}  // namespace zorbi
