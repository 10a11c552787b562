/*
 * Splits messages into fields and checks, cleans or formats single values. The string_view results
 * point into the caller's message and must not outlive it.
 */
#include "MessageFields.h"

#include <algorithm>

namespace zorbi::directory {

std::vector<std::string_view> splitFields(std::string_view message)
{
    std::vector<std::string_view> fields;
    std::size_t begin = 0;
    while (begin < message.size()) {
        std::size_t end = message.find(';', begin);
        if (end == std::string_view::npos)
            end = message.size();
        fields.push_back(message.substr(begin, end - begin));
        // A closing ";" adds no empty field: "INT;" gives one field, while "a;;b" gives three with
        // the middle one empty.
        begin = end + 1;
    }
    return fields;
}

std::string_view fieldAt(const std::vector<std::string_view>& fields, std::size_t n)
{
    // Zero is caught here because n - 1 would wrap around.
    if (n == 0 || n > fields.size())
        return {};
    return fields[n - 1];
}

std::string_view messageTag(std::string_view message)
{
    constexpr std::size_t tagLength = 3;
    if (message.size() < tagLength)
        return {};
    // A longer word is no tag: "INTX" gives empty, "INT;" gives "INT".
    if (message.size() > tagLength && message[tagLength] != ';')
        return {};
    return message.substr(0, tagLength);
}

std::string cleanText(std::string_view field)
{
    std::string text(field);
    std::replace_if(
        text.begin(), text.end(),
        [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte < 0x20 || byte == 0x7f;
        },
        ' ');
    return text;
}

std::string_view trimmed(std::string_view field)
{
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t begin = 0;
    std::size_t end = field.size();
    while (begin < end && blank(field[begin]))
        ++begin;
    while (end > begin && blank(field[end - 1]))
        --end;
    return field.substr(begin, end - begin);
}

std::optional<unsigned> decimalNumber(std::string_view field, unsigned maximum)
{
    const std::string_view digits = trimmed(field);
    if (digits.empty())
        return std::nullopt;
    unsigned long long value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Checking after each digit keeps the value small, so a long run of digits cannot overflow
        // it. With a maximum of 65535, "65536" gives nothing.
        if (value > maximum)
            return std::nullopt;
    }
    return static_cast<unsigned>(value);
}

std::string fourDigitCount(std::size_t count)
{
    constexpr std::size_t largest = 9999;
    std::string text = std::to_string(std::min(count, largest));
    // 42 becomes "0042"; the cap at 9999 also keeps 4 - text.size() from wrapping.
    return std::string(4 - text.size(), '0') + text;
}

}  // namespace zorbi::directory
