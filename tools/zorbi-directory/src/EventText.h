// Client bytes made safe to quote in a log line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zorbi::directory {

// Client bytes as they may appear in a log line: printable ASCII as is, every
// other byte (and the backslash and quote) as \xHH, so a client cannot forge or break
// log lines; cut after `limit` bytes with "...".
std::string printable(std::string_view bytes, std::size_t limit = 80);

// Quoted form of printable(), for names and other texts in log lines.
std::string quoted(std::string_view bytes, std::size_t limit = 80);

}  // namespace zorbi::directory
