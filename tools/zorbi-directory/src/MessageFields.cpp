#include "MessageFields.h"

#include <algorithm>

namespace zorbi::directory {

std::vector<QByteArrayView> splitFields(QByteArrayView message)
{
    std::vector<QByteArrayView> fields;
    qsizetype begin = 0;
    while (begin < message.size()) {
        qsizetype end = message.indexOf(';', begin);
        if (end < 0)
            end = message.size();
        fields.push_back(message.sliced(begin, end - begin));
        begin = end + 1;
    }
    return fields;
}

QByteArrayView fieldAt(const std::vector<QByteArrayView>& fields, std::size_t n)
{
    if (n == 0 || n > fields.size())
        return {};
    return fields[n - 1];
}

QByteArrayView messageTag(QByteArrayView message)
{
    constexpr qsizetype tagLength = 3;
    if (message.size() < tagLength)
        return {};
    if (message.size() > tagLength && message[tagLength] != ';')
        return {};
    return message.first(tagLength);
}

QByteArray cleanText(QByteArrayView field)
{
    QByteArray text(field.data(), field.size());
    std::replace_if(
        text.begin(), text.end(),
        [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte < 0x20 || byte == 0x7f;
        },
        ' ');
    return text;
}

QByteArrayView trimmed(QByteArrayView field)
{
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    qsizetype begin = 0;
    qsizetype end = field.size();
    while (begin < end && blank(field[begin]))
        ++begin;
    while (end > begin && blank(field[end - 1]))
        --end;
    return field.sliced(begin, end - begin);
}

std::optional<unsigned> decimalNumber(QByteArrayView field, unsigned maximum)
{
    const QByteArrayView digits = trimmed(field);
    if (digits.isEmpty())
        return std::nullopt;
    unsigned long long value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > maximum)
            return std::nullopt;
    }
    return static_cast<unsigned>(value);
}

QByteArray fourDigitCount(std::size_t count)
{
    constexpr std::size_t largest = 9999;
    return QByteArray::number(static_cast<qulonglong>(std::min(count, largest))).rightJustified(4, '0');
}

}  // namespace zorbi::directory
