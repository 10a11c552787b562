#include "peer/DataMessage.h"

#include <array>

namespace zorbi {

bool isDataTag(QByteArrayView tag)
{
    static constexpr std::array<QByteArrayView, 9> tags{
        QByteArrayView("VID"), QByteArrayView("KEN"), QByteArrayView("DEN"),
        QByteArrayView("AUD"), QByteArrayView("TXT"), QByteArrayView("DT1"),
        QByteArrayView("DT2"), QByteArrayView("DT3"), QByteArrayView("DT4")};
    for (auto t : tags)
        if (t == tag)
            return true;
    return false;
}

QByteArray composeDataMessage(QByteArrayView tag, QByteArrayView payload)
{
    if (tag.size() != 3 || payload.size() > kMaxDataPayload)
        return {};
    QByteArray message;
    message.reserve(kDataHeaderBytes + payload.size() + kDataTrailerBytes);
    message.append(tag);
    message.append(QByteArray::number(payload.size()).rightJustified(5, '0'));
    message.append(payload);
    message.append(kDataTrailer);
    return message;
}

}  // namespace zorbi
