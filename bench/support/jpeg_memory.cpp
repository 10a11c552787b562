/*
 * Runs libjpeg-turbo's scanline interface on pictures held in memory, with one library object
 * serving call after call. The decompressor's constructor uses a temporary compressor once and
 * keeps the JPEG bytes, so each decompress() starts from the same input and overwrites the same
 * picture. In both classes the error manager is set before the library object is created, because
 * creation can already report errors through it.
 */
#include "support/jpeg_memory.h"

#include <cstdlib>

namespace bench {

JpegCompressor::JpegCompressor(int width, int height)
    : width_(width),
      height_(height),
      out_(static_cast<size_t>(3) * width * height)
{
    c_.err = jpeg_std_error(&err_);
    jpeg_create_compress(&c_);
}

JpegCompressor::~JpegCompressor()
{
    jpeg_destroy_compress(&c_);
}

std::span<const uint8_t> JpegCompressor::compress(std::span<const uint8_t> picture)
{
    unsigned char* buffer = out_.data();
    unsigned long size = out_.size();
    // The library writes into out_ while the JPEG fits. When it finishes, buffer and size tell
    // where the data ended up and how long it is.
    jpeg_mem_dest(&c_, &buffer, &size);
    c_.image_width = static_cast<JDIMENSION>(width_);
    c_.image_height = static_cast<JDIMENSION>(height_);
    c_.input_components = 3;
    c_.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&c_);
    jpeg_set_quality(&c_, kJpegQuality, TRUE);
    jpeg_start_compress(&c_, TRUE);
    const size_t rowBytes = 3 * static_cast<size_t>(width_);
    while (c_.next_scanline < c_.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&picture[c_.next_scanline * rowBytes]);
        jpeg_write_scanlines(&c_, &row, 1);
    }
    jpeg_finish_compress(&c_);
    if (buffer != out_.data()) {  // the library outgrew our buffer and made its own
        // Taking over the larger size lets the next call start with a buffer that held this JPEG.
        out_.assign(buffer, buffer + size);
        std::free(buffer);
    }
    return {out_.data(), size};
}

JpegDecompressor::JpegDecompressor(std::span<const uint8_t> picture, int width, int height)
    : width_(width),
      picture_(picture.size())
{
    JpegCompressor compressor(width, height);
    const auto jpeg = compressor.compress(picture);
    jpeg_.assign(jpeg.begin(), jpeg.end());
    d_.err = jpeg_std_error(&err_);
    jpeg_create_decompress(&d_);
}

JpegDecompressor::~JpegDecompressor()
{
    jpeg_destroy_decompress(&d_);
}

void JpegDecompressor::decompress()
{
    jpeg_mem_src(&d_, jpeg_.data(), jpeg_.size());
    jpeg_read_header(&d_, TRUE);
    d_.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&d_);
    const size_t rowBytes = 3 * static_cast<size_t>(width_);
    while (d_.output_scanline < d_.output_height) {
        JSAMPROW row = &picture_[d_.output_scanline * rowBytes];
        jpeg_read_scanlines(&d_, &row, 1);
    }
    jpeg_finish_decompress(&d_);
}

}  // namespace bench
