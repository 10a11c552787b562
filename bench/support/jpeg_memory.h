// libjpeg-turbo compressing and decompressing 24-bit pictures in memory: the
// baseline the video paths are measured against.
#pragma once

#include <cstdio>

// After <cstdio>: the library's header uses FILE and size_t.
#include <jpeglib.h>

#include <cstdint>
#include <span>
#include <vector>

namespace bench {

inline constexpr int kJpegQuality = 75;

class JpegCompressor {
public:
    JpegCompressor(int width, int height);
    ~JpegCompressor();
    JpegCompressor(const JpegCompressor&) = delete;
    JpegCompressor& operator=(const JpegCompressor&) = delete;

    // Compresses `picture` (rows of 3 * width bytes, blue first) and returns
    // the JPEG, valid until the next call.
    std::span<const uint8_t> compress(std::span<const uint8_t> picture);

private:
    int width_, height_;
    std::vector<uint8_t> out_;
    jpeg_compress_struct c_{};
    jpeg_error_mgr err_{};
};

class JpegDecompressor {
public:
    // Keeps a copy of `picture` compressed, to decompress it again and again.
    JpegDecompressor(std::span<const uint8_t> picture, int width, int height);
    ~JpegDecompressor();
    JpegDecompressor(const JpegDecompressor&) = delete;
    JpegDecompressor& operator=(const JpegDecompressor&) = delete;

    void decompress();
    size_t jpegBytes() const { return jpeg_.size(); }

private:
    int width_;
    std::vector<uint8_t> jpeg_, picture_;
    jpeg_decompress_struct d_{};
    jpeg_error_mgr err_{};
};

}  // namespace bench
