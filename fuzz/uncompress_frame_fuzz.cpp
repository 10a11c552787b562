// Decodes whatever a peer might send as a coded frame. The frame buffer is
// exactly as long as its header says (the caller's duty; short input is padded
// with zeros), and the picture is followed by a guard region that must stay
// untouched, as must the whole picture when the frame is refused.
#include "frame_format.h"
#include "zrbeng21.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace {

constexpr size_t kGuardBytes = 64;
constexpr uint8_t kGuard = 0xC7;

size_t frameLengthFor(uint8_t type, const std::optional<zorbi::engine::FrameSize>& size)
{
    if (!size)
        return zorbi::engine::kHeaderBytes;
    switch (type) {
    case zorbi::engine::kColourFrame:
        return static_cast<size_t>(size->colourFrameBytes());
    case zorbi::engine::kGreyFrame:
    case zorbi::engine::kGreyFrameAlias:
        return static_cast<size_t>(size->greyFrameBytes());
    default:
        return zorbi::engine::kHeaderBytes;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const auto dims = zorbi::engine::frameSizeOf(data[1]);
    std::vector<uint8_t> frame(frameLengthFor(data[0], dims), 0);
    std::memcpy(frame.data(), data, std::min(size, frame.size()));

    const size_t pictureBytes = dims ? static_cast<size_t>(dims->pictureBytes()) : 0;
    std::vector<uint8_t> picture(pictureBytes + kGuardBytes, kGuard);
    int16_t width = -1, height = -1;
    const int32_t result = ZORBUnCompressFrame(frame.data(), &width, &height, picture.data());

    const auto untouched = [&](size_t from) {
        return std::all_of(picture.begin() + static_cast<std::ptrdiff_t>(from), picture.end(),
                           [](uint8_t b) { return b == kGuard; });
    };
    if (!untouched(pictureBytes))
        std::abort();  // wrote behind the picture
    // The size is reported whenever the size code has one, 0 x 0 otherwise.
    if (width != (dims ? dims->width : 0) || height != (dims ? dims->height : 0))
        std::abort();
    const bool decoded = dims && result == static_cast<int32_t>(pictureBytes);
    if (!decoded && (result != 1 || !untouched(0)))
        std::abort();  // a refusal must leave the picture alone
    return 0;
}
