// Reading and building the fields of a directory message.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorbi::directory {

// A message is a three-letter tag and fields, each followed by ";". Fields are
// counted from 1 and field 1 is the tag. Nothing is escaped, so no field can
// hold ";" and none can hold the terminator "<ET>".

// The message's fields in order; a last field without its ";" still counts.
std::vector<std::string_view> splitFields(std::string_view message);

// Field n (from 1), or empty when the message has fewer fields.
std::string_view fieldAt(const std::vector<std::string_view>& fields, std::size_t n);

// The tag when the message is exactly a tag or a tag followed by ";", else empty.
std::string_view messageTag(std::string_view message);

// A client's text as it is passed on to other clients: control characters
// become blanks (replaced, never removed, so no two bytes around a removed
// one can join into a terminator).
std::string cleanText(std::string_view field);

// Surrounding blanks removed; e-mail addresses are compared this way.
std::string_view trimmed(std::string_view field);

// A plain decimal number, blanks around it allowed; nothing when the field
// holds anything else or the value exceeds `maximum`.
std::optional<unsigned> decimalNumber(std::string_view field, unsigned maximum);

// A count written four characters wide with leading zeros, as clients find the
// list's records at a fixed place; larger counts are written as 9999.
std::string fourDigitCount(std::size_t count);

}  // namespace zorbi::directory
