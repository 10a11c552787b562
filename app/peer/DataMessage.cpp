/*
 * Checks tags against the known list and frames a payload for the data connection.
 */
#include "peer/DataMessage.h"

#include <algorithm>

namespace zorbi {

bool isDataTag(QByteArrayView tag)
{
    return std::find(kDataTags.begin(), kDataTags.end(), tag) != kDataTags.end();
}

QByteArray composeDataMessage(QByteArrayView tag, QByteArrayView payload)
{
    if (tag.size() != ZORB_TAG_BYTES || payload.size() > kMaxDataPayload)
        return {};
    QByteArray message;
    message.reserve(kDataHeaderBytes + payload.size() + kDataTrailerBytes);
    message.append(tag);
    // The length counts the payload alone, without header or trailer: 29 bytes are written as
    // "00029".
    message.append(QByteArray::number(payload.size()).rightJustified(ZORB_LENGTH_DIGITS, '0'));
    message.append(payload);
    message.append(kDataTrailer);
    return message;
}

}  // namespace zorbi
