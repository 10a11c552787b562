#include "platform/WireText.h"

#include <array>
#include <cstdint>
#include <optional>

namespace zorbi {

namespace {

// The characters of 0x80..0x9F in the Windows code page; its unassigned
// 0x81, 0x8D, 0x8F, 0x90 and 0x9D stand for themselves.
constexpr std::array<char16_t, 32> kHighControls = {
    u'\u20AC', u'\u0081', u'\u201A', u'\u0192', u'\u201E', u'\u2026', u'\u2020', u'\u2021',
    u'\u02C6', u'\u2030', u'\u0160', u'\u2039', u'\u0152', u'\u008D', u'\u017D', u'\u008F',
    u'\u0090', u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'\u2022', u'\u2013', u'\u2014',
    u'\u02DC', u'\u2122', u'\u0161', u'\u203A', u'\u0153', u'\u009D', u'\u017E', u'\u0178',
};

QString fromCodePage(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char c : bytes) {
        const auto byte = uint8_t(c);
        *out++ = byte >= 0x80 && byte < 0xA0 ? QChar(kHighControls[byte - 0x80]) : QChar(byte);
    }
    return text;
}

// What a lead byte says of its sequence: how long it is, the value bits it
// carries and the smallest character that needs this many bytes.
struct Sequence {
    int length = 0;
    char32_t bits = 0;
    char32_t smallest = 0;
};

std::optional<Sequence> sequenceFor(uint8_t lead)
{
    if (lead < 0x80)
        return Sequence{1, lead, 0};
    if (lead >= 0xC2 && lead <= 0xDF)
        return Sequence{2, char32_t(lead & 0x1F), 0x80};
    if (lead >= 0xE0 && lead <= 0xEF)
        return Sequence{3, char32_t(lead & 0x0F), 0x800};
    if (lead >= 0xF0 && lead <= 0xF4)
        return Sequence{4, char32_t(lead & 0x07), 0x10000};
    return std::nullopt;  // a continuation byte, or a lead never used
}

// Strict UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF,
// no sequence cut short. Empty when the bytes break any of these rules.
std::optional<QString> fromStrictUtf8(QByteArrayView bytes)
{
    QString text;
    text.reserve(bytes.size());
    const qsizetype size = bytes.size();
    for (qsizetype at = 0; at < size;) {
        const std::optional<Sequence> sequence = sequenceFor(uint8_t(bytes[at]));
        if (!sequence || size - at < sequence->length)
            return std::nullopt;
        char32_t code = sequence->bits;
        for (int i = 1; i < sequence->length; ++i) {
            const auto next = uint8_t(bytes[at + i]);
            if ((next & 0xC0) != 0x80)
                return std::nullopt;
            code = code << 6 | (next & 0x3F);
        }
        if (code < sequence->smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return std::nullopt;
        if (QChar::requiresSurrogates(code)) {
            text.append(QChar(QChar::highSurrogate(code)));
            text.append(QChar(QChar::lowSurrogate(code)));
        } else {
            text.append(QChar(char16_t(code)));
        }
        at += sequence->length;
    }
    return text;
}

bool isContinuation(char byte)
{
    return (uint8_t(byte) & 0xC0) == 0x80;
}

}  // namespace

QByteArray wireBytesFromText(QStringView text)
{
    return text.toUtf8();
}

QByteArray wireBytesFromText(QStringView text, qsizetype maxBytes)
{
    QByteArray bytes = wireBytesFromText(text);
    if (bytes.size() <= maxBytes)
        return bytes;
    // The encoder writes whole sequences, so a byte that is not a
    // continuation starts a character.
    qsizetype end = qMax<qsizetype>(maxBytes, 0);
    while (end > 0 && isContinuation(bytes[end]))
        --end;
    bytes.truncate(end);
    return bytes;
}

QString wireTextFromBytes(QByteArrayView bytes)
{
    if (std::optional<QString> text = fromStrictUtf8(bytes))
        return *std::move(text);
    return fromCodePage(bytes);
}

}  // namespace zorbi
