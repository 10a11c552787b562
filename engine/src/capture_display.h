// Turning a captured buffer of any format the converter knows into the
// 24-bit picture a capture window shows.
#pragma once

#include "capture_driver.h"

#include <cstdint>
#include <span>

namespace zorbi::engine {

// Fills `picture` from `frame` read as the converter reads it (`quick` as the
// Quick-driver flag). False, leaving `picture` as it was, for a byte count
// the converter does not know.
bool displayPictureOf(std::span<const uint8_t> frame, bool quick, Picture24& picture);

}  // namespace zorbi::engine
