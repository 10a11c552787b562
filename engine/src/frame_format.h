// The coded frame's header and what its size code stands for.
#pragma once

#include "zrbeng21.h"

#include <cstdint>
#include <optional>

namespace zorbi::engine {

inline constexpr uint8_t kColourFrame = ZORB_COMP_COLOUR;
inline constexpr uint8_t kGreyFrame = ZORB_COMP_GREY;
inline constexpr uint8_t kGreyFrameAlias = ZORB_COMP_GREY_ALIAS;  // read exactly like grey; no coder writes it
inline constexpr int kHeaderBytes = 2;

struct FrameSize {
    int width;
    int height;
    int pixels() const { return width * height; }
    int lumaBytes() const { return pixels() / 4; }
    int chromaPlaneBytes() const { return pixels() / 16; }
    int colourFrameBytes() const { return kHeaderBytes + lumaBytes() + 2 * chromaPlaneBytes(); }
    int greyFrameBytes() const { return kHeaderBytes + lumaBytes(); }
    int pictureBytes() const { return 3 * pixels(); }
};

// Size codes 1, 2, 3, 5 and 6 have dimensions; 0, 4 and above 6 have none.
constexpr std::optional<FrameSize> frameSizeOf(int sizeCode)
{
    switch (sizeCode) {
    case 1:
        return FrameSize{80, 60};
    case 2:
        return FrameSize{160, 120};
    case 3:
        return FrameSize{160, 240};
    case 5:
        return FrameSize{320, 240};
    case 6:
        return FrameSize{640, 480};
    default:
        return std::nullopt;
    }
}

inline constexpr int kLargestCodedFrame = 2 + 640 * 480 / 4 + 2 * (640 * 480 / 16);  // 115202

}  // namespace zorbi::engine
