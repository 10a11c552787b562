// Arbitrary bytes as a JPEG still. The output buffer is exactly what the
// caller's contract asks for (width x height x 3 of the declared picture), so
// any write past it is caught.
#include "zrbeng21.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace {

constexpr unsigned long kLargestPixels = 512 * 512;  // keeps each run short

struct QuietErrors {
    jpeg_error_mgr standard;
    std::jmp_buf back;
};

[[noreturn]] void jumpBack(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<QuietErrors*>(info->err)->back, 1);
}
void ignoreMessage(j_common_ptr)
{
}

// The picture size the header declares, as a caller would learn it; 0 when
// libjpeg cannot read a header.
unsigned long declaredPixels(const uint8_t* data, size_t size, JDIMENSION& width, JDIMENSION& height)
{
    jpeg_decompress_struct info;
    QuietErrors errors;
    info.err = jpeg_std_error(&errors.standard);
    errors.standard.error_exit = jumpBack;
    errors.standard.output_message = ignoreMessage;
    if (setjmp(errors.back)) {
        jpeg_destroy_decompress(&info);
        return 0;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    width = info.image_width;
    height = info.image_height;
    jpeg_destroy_decompress(&info);
    return static_cast<unsigned long>(width) * height;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 1 << 20)
        return 0;
    JDIMENSION width = 0, height = 0;
    const unsigned long pixels = declaredPixels(data, size, width, height);
    if (pixels > kLargestPixels)
        return 0;
    std::vector<uint8_t> out(3 * pixels + (pixels == 0 ? 1 : 0));
    int16_t w = -1, h = -1;
    const int32_t result = ZORBUnCompressStill(data, static_cast<int32_t>(size), &w, &h, out.data());
    if (result > 0 && (w <= 0 || h <= 0 || result > 3 * w * h || static_cast<unsigned long>(w) * h != pixels))
        std::abort();
    if (result > 0 && result != w * h && result != 3 * w * h)
        std::abort();
    return 0;
}
