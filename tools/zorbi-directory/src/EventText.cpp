#include "EventText.h"

#include <algorithm>

namespace zorbi::directory {

QByteArray printable(QByteArrayView bytes, qsizetype limit)
{
    QByteArray out;
    const qsizetype shown = std::min(bytes.size(), limit);
    out.reserve(shown);
    for (qsizetype i = 0; i < shown; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte >= 0x20 && byte < 0x7f && byte != '\\' && byte != '"') {
            out.append(static_cast<char>(byte));
        } else {
            out.append("\\x");
            out.append(QByteArray::number(byte, 16).rightJustified(2, '0'));
        }
    }
    if (bytes.size() > limit)
        out.append("...");
    return out;
}

QByteArray quoted(QByteArrayView bytes, qsizetype limit)
{
    return '"' + printable(bytes, limit) + '"';
}

}  // namespace zorbi::directory
