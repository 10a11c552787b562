// Drives one unpacker with bytes as a peer might send them: the first two
// bytes give the destination's capacity (little-endian), the rest is the
// packed frame. The destination is followed by a guard region that must stay
// untouched, and whatever unpacks is packed again and must come back equal.
#pragma once

#include "zrbeng21.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace fuzz {

using Packer = int32_t (*)(int32_t, const uint8_t*, int32_t*, uint8_t*);
using Unpacker = int32_t (*)(int32_t, const uint8_t*, int32_t, uint8_t*);

inline constexpr size_t kGuardBytes = 256;
inline constexpr uint8_t kGuard = 0xA5;

inline void require(bool ok)
{
    if (!ok)
        std::abort();
}

inline bool untouched(const std::vector<uint8_t>& b, size_t from)
{
    return std::all_of(b.begin() + static_cast<std::ptrdiff_t>(from), b.end(), [](uint8_t v) { return v == kGuard; });
}

inline void unpackOnce(const uint8_t* data, size_t size, Packer pack, Unpacker unpack)
{
    if (size < 2)
        return;
    const int32_t capacity = data[0] | (data[1] << 8);
    // An exactly sized copy, so any read past the packed length is caught.
    const std::vector<uint8_t> packed(data + 2, data + size);
    const auto packedLength = static_cast<int32_t>(packed.size());

    std::vector<uint8_t> out(static_cast<size_t>(capacity) + kGuardBytes, kGuard);
    const int32_t produced = unpack(packedLength, packed.data(), capacity, out.data());
    require(produced >= 0 && produced <= capacity);
    require(untouched(out, static_cast<size_t>(capacity)));
    if (produced == 0)
        return;

    std::vector<uint8_t> repacked(static_cast<size_t>(produced) + kGuardBytes, kGuard);
    int32_t repackedLength = -1;
    const int32_t result = pack(produced, out.data(), &repackedLength, repacked.data());
    require(untouched(repacked, static_cast<size_t>(produced)));
    require(result == 0 ? repackedLength == 0 : result == produced && repackedLength <= produced);
    if (result == 0)
        return;
    repacked.resize(static_cast<size_t>(repackedLength));
    std::vector<uint8_t> again(static_cast<size_t>(produced));
    require(unpack(repackedLength, repacked.data(), produced, again.data()) == produced);
    require(std::equal(again.begin(), again.end(), out.begin()));
}

}  // namespace fuzz
