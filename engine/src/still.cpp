// JPEG still pictures through libjpeg's stdio source and destination. The
// in-memory calls go through a private temporary file.
//
// libjpeg reports fatal errors by calling the error manager's error_exit,
// which here longjmps back to the function that started the work. Those
// functions hold only plain C objects, so the jump skips no destructor.
#include "export_guard.h"
#include "zrbeng21.h"

#include <unistd.h>
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <jerror.h>
#include <jpeglib.h>

namespace {

constexpr int32_t kJpegFailed = -3;  // libjpeg gave up: corrupt data, unusable parameters
constexpr size_t kReadPiece = 4096;
constexpr size_t kWritePiece = 16384;
constexpr int kLargestSide = 32767;  // what the 16-bit width and height can report

enum class Outcome { Done, WriteFailed, Failed };

struct ErrorManager {
    jpeg_error_mgr standard;
    std::jmp_buf returnPoint;
};

[[noreturn]] void returnToEngine(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->returnPoint, 1);
}

void discardMessage(j_common_ptr info)
{
    char message[JMSG_LENGTH_MAX];
    info->err->format_message(info, message);
}

jpeg_error_mgr* installErrorManager(ErrorManager& manager)
{
    jpeg_error_mgr* standard = jpeg_std_error(&manager.standard);
    standard->error_exit = returnToEngine;
    standard->output_message = discardMessage;
    return standard;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A file only this process can reach: made with mkstemp (mode 0600) in
// $TMPDIR or /tmp and unlinked at once, so it goes when it is closed. None
// when it cannot be made, also when its name cannot be allocated.
File openPrivateTemporaryFile()
{
    return zorbi::engine::guarded(File(), []() -> File {
        const char* folder = std::getenv("TMPDIR");
        std::string path = std::string(folder && *folder ? folder : "/tmp") + "/zorbi-still-XXXXXX";
        const int fd = ::mkstemp(path.data());
        if (fd < 0)
            return nullptr;
        ::unlink(path.c_str());
        std::FILE* file = ::fdopen(fd, "w+b");
        if (!file)
            ::close(fd);
        return File(file);
    });
}

bool rewindForReading(std::FILE* file)
{
    return std::fflush(file) == 0 && std::fseek(file, 0, SEEK_SET) == 0;
}

// Rows of 3 * width bytes, the first row stored at the top, bytes taken as
// red, green, blue.
Outcome compressInto(std::FILE* file, const uint8_t* picture, int width, int height, int quality)
{
    jpeg_compress_struct info;
    ErrorManager errors;
    info.err = installErrorManager(errors);
    if (setjmp(errors.returnPoint)) {
        const bool writeFailed = errors.standard.msg_code == JERR_FILE_WRITE;
        jpeg_destroy_compress(&info);
        return writeFailed ? Outcome::WriteFailed : Outcome::Failed;
    }
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    const size_t rowBytes = 3 * static_cast<size_t>(width);
    while (info.next_scanline < info.image_height) {
        // libjpeg reads the rows it is given; its type is only not const.
        JSAMPROW row = const_cast<JSAMPROW>(picture + rowBytes * info.next_scanline);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return Outcome::Done;
}

// Pictures the callers can take: sides that fit the 16-bit width and height,
// and one (grey) or three (colour) components, so that the output never
// exceeds width x height x 3 bytes.
bool isDeliverable(const jpeg_decompress_struct& info)
{
    const bool sides = info.image_width >= 1 && info.image_height >= 1 && info.image_width <= kLargestSide
                       && info.image_height <= kLargestSide;
    const bool space = info.jpeg_color_space == JCS_GRAYSCALE || info.jpeg_color_space == JCS_YCbCr
                       || info.jpeg_color_space == JCS_RGB;
    return sides && space;
}

// Rows of width x components bytes, the top row first, in libjpeg's default
// output colour space. Returns the bytes written or kJpegFailed.
int32_t decompressFrom(std::FILE* file, int16_t* width, int16_t* height, uint8_t* out)
{
    jpeg_decompress_struct info;
    ErrorManager errors;
    info.err = installErrorManager(errors);
    if (setjmp(errors.returnPoint)) {
        jpeg_destroy_decompress(&info);
        return kJpegFailed;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    if (!isDeliverable(info)) {
        jpeg_destroy_decompress(&info);
        return kJpegFailed;
    }
    jpeg_start_decompress(&info);
    if (info.output_components != 1 && info.output_components != 3) {
        jpeg_destroy_decompress(&info);
        return kJpegFailed;
    }
    *width = static_cast<int16_t>(info.output_width);
    *height = static_cast<int16_t>(info.output_height);
    const size_t rowBytes = static_cast<size_t>(info.output_width) * static_cast<size_t>(info.output_components);
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                               static_cast<JDIMENSION>(rowBytes), 1);
    while (info.output_scanline < info.output_height) {
        const JDIMENSION line = info.output_scanline;
        if (jpeg_read_scanlines(&info, row, 1) == 1)
            std::memcpy(out + rowBytes * line, row[0], rowBytes);
    }
    const auto written = static_cast<int32_t>(rowBytes * info.output_height);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return written;
}

bool isCompressible(const uint8_t* picture, int16_t w, int16_t h)
{
    return picture && w > 0 && h > 0;
}

}  // namespace

extern "C" {

ZORB_API int32_t ZORBCompressStill(const uint8_t* picture, int16_t w, int16_t h, int16_t quality, uint8_t* out,
                                   int32_t capacity)
{
    if (!isCompressible(picture, w, h))
        return -1;
    const File file = openPrivateTemporaryFile();
    if (!file)
        return -2;
    switch (compressInto(file.get(), picture, w, h, quality)) {
    case Outcome::Done:
        break;
    case Outcome::WriteFailed:
        return -2;
    case Outcome::Failed:
        return kJpegFailed;
    }
    if (!rewindForReading(file.get()))
        return -2;
    size_t stored = 0;
    const size_t limit = out && capacity > 0 ? static_cast<size_t>(capacity) : 0;
    while (stored < limit) {
        const size_t got = std::fread(out + stored, 1, std::min(kReadPiece, limit - stored), file.get());
        if (got == 0)
            break;
        stored += got;
    }
    return static_cast<int32_t>(stored);
}

ZORB_API int32_t ZORBCompressStillFile(const uint8_t* picture, int16_t w, int16_t h, int16_t quality, const char* path)
{
    if (!isCompressible(picture, w, h) || !path)
        return -1;
    const File file(std::fopen(path, "wb"));
    if (!file)
        return -1;
    switch (compressInto(file.get(), picture, w, h, quality)) {
    case Outcome::Done:
        return 0;
    case Outcome::WriteFailed:
        return -1;
    case Outcome::Failed:
        return kJpegFailed;
    }
    return kJpegFailed;
}

ZORB_API int32_t ZORBUnCompressStill(const uint8_t* jpeg, int32_t length, int16_t* w, int16_t* h, uint8_t* out)
{
    if (!w || !h || !out || (!jpeg && length > 0))
        return -1;
    const File file = openPrivateTemporaryFile();
    if (!file)
        return -1;
    for (size_t done = 0, total = length > 0 ? static_cast<size_t>(length) : 0; done < total;) {
        const size_t piece = std::min(kWritePiece, total - done);
        if (std::fwrite(jpeg + done, 1, piece, file.get()) != piece)
            return -1;
        done += piece;
    }
    if (!rewindForReading(file.get()))
        return -1;
    return decompressFrom(file.get(), w, h, out);
}

ZORB_API int32_t ZORBUnCompressStillFile(const char* path, int16_t* w, int16_t* h, uint8_t* out)
{
    if (!path || !w || !h || !out)
        return -1;
    const File file(std::fopen(path, "rb"));
    if (!file)
        return -1;
    return decompressFrom(file.get(), w, h, out);
}

}  // extern "C"
