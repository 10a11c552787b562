// Turning a captured buffer of any format the converter knows into the
// 24-bit picture a capture window shows.
#pragma once

#include "capture_driver.h"

#include <cstdint>
#include <optional>
#include <span>

namespace zorbi::engine {

// A bottom-up 24-bit picture held elsewhere.
struct PictureView {
    const uint8_t* bytes = nullptr;  // 3 * width * height
    int width = 0;
    int height = 0;
};

// The picture of `frame` read as the converter reads it (`quick` as the
// Quick-driver flag): a 24-bit frame is its own picture, any other is
// converted into `scratch`. Empty, leaving `scratch` as it was, for a byte
// count the converter does not know.
std::optional<PictureView> displayPictureOf(std::span<const uint8_t> frame, bool quick, Picture24& scratch);

}  // namespace zorbi::engine
