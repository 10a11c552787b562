// Whole-buffer file transfer in fixed chunks, with the byte source or sink
// passed in so the chunking can be checked without a file system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace zorbi::engine {

inline constexpr size_t kFileWriteChunk = 16384;
inline constexpr size_t kFileReadBlock = 4096;

// Writes one chunk and reports how many of its bytes were accepted.
using ChunkWriter = std::function<size_t(std::span<const uint8_t>)>;
// Fills (part of) a block and reports how many bytes it delivered; fewer
// than asked means end of data or an error.
using BlockReader = std::function<size_t(std::span<uint8_t>)>;

// Hands `data` to `write` in chunks of kFileWriteChunk bytes (the last one
// holds the rest); stops after a chunk that was not taken whole. Returns the
// bytes accepted in total.
int32_t writeInChunks(std::span<const uint8_t> data, const ChunkWriter& write);

// Reads blocks of at most kFileReadBlock bytes into consecutive positions
// of `buffer` until a short block or the buffer is full. Returns the total.
int32_t readInBlocks(std::span<uint8_t> buffer, const BlockReader& read);

}  // namespace zorbi::engine
