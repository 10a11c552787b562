/*
 * Cuts ";"-separated text into fields and turns fields into numbers. A FieldReader counts the
 * separators once and then moves a cursor through the text, which it only views, so the text must
 * outlive the reader. readNumber() hands its field to numberOrZero(), which range-checks what
 * leadingNumber() found.
 */
#include "directory/DirectoryFields.h"

#include <limits>

namespace zorbi {

int countSeparators(QStringView text)
{
    return int(text.count(QLatin1Char(';')));
}

FieldReader::FieldReader(QStringView text) : text_(text), separators_(countSeparators(text))
{
}

bool FieldReader::read(int n, QString& destination)
{
    // Dropping stops at the last piece: the one after the last ";".
    const int last = separators_ + 1;
    // A number past the end reads the last piece again: field 5 of "a;b" is "b". The clamp also
    // guarantees that indexOf() below finds a separator at each step.
    const int target = n < 1 ? 1 : (n > last ? last : n);
    if (target < piece_) {
        piece_ = 1;
        position_ = 0;
    }
    while (piece_ < target) {
        position_ = text_.indexOf(QLatin1Char(';'), position_) + 1;
        ++piece_;
    }
    const QStringView remainder = text_.sliced(position_);
    // Only an empty remainder keeps the old value: field 2 of "a;;b" still has ";b" left, so it
    // succeeds with an empty string.
    if (remainder.isEmpty())
        return false;
    const qsizetype end = remainder.indexOf(QLatin1Char(';'));
    destination = (end < 0 ? remainder : remainder.first(end)).toString();
    return true;
}

bool FieldReader::readNumber(int n, qint64 minimum, qint64 maximum, qint64& destination)
{
    QString field;
    if (!read(n, field))
        return false;
    destination = numberOrZero(field, minimum, maximum);
    return true;
}

bool readField(QStringView message, int n, QString& destination)
{
    return FieldReader(message).read(n, destination);
}

std::optional<qint64> leadingNumber(QStringView text)
{
    qsizetype at = 0;
    while (at < text.size() && (text[at] == QLatin1Char(' ') || text[at] == QLatin1Char('\t')))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == QLatin1Char('-') || text[at] == QLatin1Char('+'))) {
        negative = text[at] == QLatin1Char('-');
        ++at;
    }
    const qsizetype digitsFrom = at;
    quint64 value = 0;
    constexpr quint64 kLimit = quint64(std::numeric_limits<qint64>::max());
    while (at < text.size() && text[at] >= QLatin1Char('0') && text[at] <= QLatin1Char('9')) {
        const quint64 digit = quint64(text[at].unicode() - '0');
        // Tested before multiplying, so that the product cannot wrap. The lowest 64-bit value is
        // refused too, its magnitude being one above the limit.
        if (value > (kLimit - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
        ++at;
    }
    if (at == digitsFrom)
        return std::nullopt;
    return negative ? -qint64(value) : qint64(value);
}

qint64 numberOrZero(QStringView text, qint64 minimum, qint64 maximum)
{
    const std::optional<qint64> value = leadingNumber(text);
    if (!value || *value < minimum || *value > maximum)
        return 0;
    return *value;
}

}  // namespace zorbi
