// Byte-buffer utilities: block copies, the seven-bit form of a byte string
// and its inverse, and whole-buffer file transfer. No engine state is used.
#include "chunked_io.h"
#include "export_guard.h"
#include "zrbeng21.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace zorbi::engine {

int32_t writeInChunks(std::span<const uint8_t> data, const ChunkWriter& write)
{
    size_t total = 0;
    while (total < data.size()) {
        const auto chunk = data.subspan(total, std::min(kFileWriteChunk, data.size() - total));
        const size_t written = std::min(write(chunk), chunk.size());
        total += written;
        if (written < chunk.size())
            break;
    }
    return static_cast<int32_t>(total);
}

int32_t readInBlocks(std::span<uint8_t> buffer, const BlockReader& read)
{
    size_t total = 0;
    while (total < buffer.size()) {
        const auto block = buffer.subspan(total, std::min(kFileReadBlock, buffer.size() - total));
        const size_t got = std::min(read(block), block.size());
        total += got;
        if (got < block.size())
            break;
    }
    return static_cast<int32_t>(total);
}

}  // namespace zorbi::engine

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Copies `count` bytes when count is positive; a zero or negative count copies nothing.
void copyBytes(const void* src, int64_t count, void* dst)
{
    if (count > 0)
        std::memcpy(dst, src, static_cast<size_t>(count));
}

constexpr uint8_t kLow7 = 0x7F;
constexpr uint8_t kBit7 = 0x80;

// Writes `bytes` with bit 7 cleared, then the byte gathering their bit 7s
// (bit i for byte i). Returns the number of bytes written.
size_t toSevenBitGroup(std::span<const uint8_t> bytes, uint8_t* out)
{
    uint8_t high = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        out[i] = bytes[i] & kLow7;
        high |= static_cast<uint8_t>((bytes[i] >> 7) << i);
    }
    out[bytes.size()] = high;
    return bytes.size() + 1;
}

// Restores the data bytes of one group whose last byte holds their bit 7s.
// Returns the number of bytes restored (one fewer than the group's length).
size_t fromSevenBitGroup(std::span<const uint8_t> group, uint8_t* out)
{
    const size_t data = group.size() - 1;
    const uint8_t high = group[data];
    for (size_t i = 0; i < data; ++i)
        out[i] = ((high >> i) & 1) ? (group[i] | kBit7) : group[i];
    return data;
}

}  // namespace

extern "C" {

ZORB_API int32_t ZORBCopyBuffer(const void* src, uint32_t count, void* dst)
{
    if (count > 0)
        std::memcpy(dst, src, count);
    return static_cast<int32_t>(count);
}

ZORB_API int32_t ZORBLongtoString(const void* src, int32_t count, void* dst)
{
    copyBytes(src, static_cast<int16_t>(count), dst);
    return count;
}

ZORB_API int32_t ZORBStringtoLong(const void* src, int32_t count, void* dst, int32_t capacity)
{
    const int32_t n = std::min(count, capacity);
    // Only the low 16 bits of n count as a length, so what is copied (and
    // reported) is limited to 0..32767 bytes.
    const int16_t copied = std::max<int16_t>(static_cast<int16_t>(n), 0);
    copyBytes(src, copied, dst);
    return copied;
}

ZORB_API int32_t ZORBBuffer8to7(const uint8_t* src, int32_t length, uint8_t* dst)
{
    if (length <= 0)
        return 0;
    const std::span<const uint8_t> in(src, static_cast<size_t>(length));
    size_t out = 0;
    for (size_t pos = 0; pos < in.size(); pos += 7)
        out += toSevenBitGroup(in.subspan(pos, std::min<size_t>(7, in.size() - pos)), dst + out);
    return static_cast<int32_t>(out);
}

ZORB_API int32_t ZORBBuffer7to8(const uint8_t* src, int32_t length, uint8_t* dst)
{
    if (length <= 0)
        return 0;
    const std::span<const uint8_t> in(src, static_cast<size_t>(length));
    size_t out = 0;
    for (size_t pos = 0; pos < in.size(); pos += 8)
        out += fromSevenBitGroup(in.subspan(pos, std::min<size_t>(8, in.size() - pos)), dst + out);
    return static_cast<int32_t>(out);
}

ZORB_API int32_t ZORBBuffertoFile(const char* path, const void* data, int32_t length)
{
    const File file(std::fopen(path, "wb"));
    if (!file)
        return -1;
    // Unbuffered, so each chunk goes to the file as it is written and the
    // counts added up are bytes actually written, not bytes left to flush.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    const std::span<const uint8_t> bytes(static_cast<const uint8_t*>(data),
                                         length > 0 ? static_cast<size_t>(length) : 0);
    return zorbi::engine::guarded(-1, [&] {
        return zorbi::engine::writeInChunks(bytes, [&](std::span<const uint8_t> chunk) {
            return std::fwrite(chunk.data(), 1, chunk.size(), file.get());
        });
    });
}

ZORB_API int32_t ZORBFiletoBuffer(const char* path, void* buffer, int32_t capacity)
{
    const File file(std::fopen(path, "rb"));
    if (!file)
        return -2;
    const std::span<uint8_t> bytes(static_cast<uint8_t*>(buffer), capacity > 0 ? static_cast<size_t>(capacity) : 0);
    return zorbi::engine::guarded(-2, [&] {
        return zorbi::engine::readInBlocks(
            bytes, [&](std::span<uint8_t> block) { return std::fread(block.data(), 1, block.size(), file.get()); });
    });
}

}  // extern "C"
