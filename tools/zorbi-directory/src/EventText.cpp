/*
 * Escapes client bytes for log lines, so a newline comes out as the four characters \x0a.
 */
#include "EventText.h"

#include <algorithm>

namespace zorbi::directory {

std::string printable(std::string_view bytes, std::size_t limit)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    const std::size_t shown = std::min(bytes.size(), limit);
    out.reserve(shown);
    for (std::size_t i = 0; i < shown; ++i) {
        // Without the unsigned cast, bytes from 0x80 up could be negative and index outside kHex.
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte >= 0x20 && byte < 0x7f && byte != '\\' && byte != '"') {
            out += static_cast<char>(byte);
        } else {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    // The limit counts input bytes; escaped output can be four times as long.
    if (bytes.size() > limit)
        out += "...";
    return out;
}

std::string quoted(std::string_view bytes, std::size_t limit)
{
    return '"' + printable(bytes, limit) + '"';
}

}  // namespace zorbi::directory
