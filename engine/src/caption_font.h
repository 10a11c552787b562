// The engine's fixed-pitch bitmap font for captions (printable ASCII).
#pragma once

#include <cstdint>

namespace zorbi::engine::caption {

inline constexpr int kCellWidth = 8;
inline constexpr int kCellHeight = 12;

// True when (column, row) of the character cell of `c` is a stroke pixel.
// Characters outside printable ASCII have empty cells.
bool isStroke(char c, int column, int row);

}  // namespace zorbi::engine::caption
