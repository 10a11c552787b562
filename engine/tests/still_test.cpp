// JPEG stills: round trips in memory and through files, greyscale input,
// the output capacity, missing and corrupt files, the temporary file.
#include "zrbeng21.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

namespace fs = std::filesystem;

// At three bytes per pixel 160 x 120 comes to 57600, the number the tests below spell out; a new
// size here means a new number there.
constexpr int16_t kWidth = 160;
constexpr int16_t kHeight = 120;

// Smooth, so JPEG keeps it close; each byte position has its own ramp, so
// exchanged bytes or flipped rows show.
std::vector<uint8_t> testPicture(int width, int height)
{
    std::vector<uint8_t> picture(static_cast<size_t>(3 * width * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &picture[static_cast<size_t>(3 * (y * width + x))];
            // Multiplying before dividing keeps the ramp in integers: row 0 gives 0, row 60 of 120
            // gives 15300 / 119 = 128, the last row 255. A height or width of 1 would divide by
            // zero.
            p[0] = static_cast<uint8_t>(255 * y / (height - 1));
            p[1] = static_cast<uint8_t>(255 * x / (width - 1));
            p[2] = 64;
        }
    return picture;
}

// Pairs the bytes by index over the length of `a`, so `b` must be at least as long, and an empty
// `a` gives 0 / 0. The bytes are promoted to int before the subtraction, so a negative difference
// does not wrap.
double meanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    double total = 0;
    for (size_t i = 0; i < a.size(); ++i)
        total += std::abs(a[i] - b[i]);
    return total / static_cast<double>(a.size());
}

// Writes a JPEG with libjpeg directly, in any input colour space.
void writeJpeg(const fs::path& path, int width, int height, int components, J_COLOR_SPACE space,
               const std::vector<uint8_t>& pixels)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // A fatal failure here leaves only this helper; the calling test carries on and fails on the
    // file it cannot read.
    ASSERT_NE(file, nullptr);
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    // The error manager has to be in place before jpeg_create_compress, which already reports its
    // own errors through it.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    info.in_color_space = space;
    // The defaults are derived from in_color_space, so it is set first. Grey input is stored as
    // one component and CMYK as four.
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    // jpeg_write_scanlines advances next_scanline, which both ends the loop and selects the row.
    // Rows lie top first without padding, `width * components` bytes apart.
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&pixels[static_cast<size_t>(info.next_scanline) * width * components]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    // Finishing writes out what libjpeg still buffers, so it has to come before fclose.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
}

// Gives each test a folder of its own and points TMPDIR at an empty subfolder, so a temporary file
// left behind by an in-memory call can be seen.
class StillTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs running side by side apart. Tests within one process
        // share the path one after another, since TearDown removes it.
        folder_ = fs::path(::testing::TempDir()) / ("zorbi-still-" + std::to_string(::getpid()));
        fs::create_directories(folder_ / "tmp");
        // The old value is copied into a string before setenv, which may invalidate the pointer
        // getenv returned.
        if (const char* tmp = std::getenv("TMPDIR"))
            savedTmp_ = tmp;
        ::setenv("TMPDIR", (folder_ / "tmp").c_str(), 1);
    }

    void TearDown() override
    {
        if (savedTmp_)
            ::setenv("TMPDIR", savedTmp_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        fs::remove_all(folder_);
    }

    // Returns the JPEG cut to its real length. A failed call is reported and gives an empty
    // vector, because a negative result is raised to 0 before it could turn into a huge size.
    std::vector<uint8_t> compress(const std::vector<uint8_t>& picture, int16_t w, int16_t h)
    {
        std::vector<uint8_t> jpeg(200000);
        const int32_t n = ZORBCompressStill(picture.data(), w, h, 90, jpeg.data(), static_cast<int32_t>(jpeg.size()));
        EXPECT_GT(n, 0);
        jpeg.resize(static_cast<size_t>(std::max(n, 0)));
        return jpeg;
    }

    bool temporaryFolderIsEmpty() const { return fs::is_empty(folder_ / "tmp"); }

    fs::path folder_;
    // Empty when TMPDIR was not set at all, which TearDown restores by unsetting it rather than by
    // setting an empty value.
    std::optional<std::string> savedTmp_;
};

TEST_F(StillTest, RoundTripInMemoryKeepsRowsAndByteOrder)
{
    const auto picture = testPicture(kWidth, kHeight);
    const auto jpeg = compress(picture, kWidth, kHeight);
    ASSERT_GE(jpeg.size(), 2u);
    // FF D8 is the start-of-image marker every JPEG begins with.
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);

    // The 16 extra bytes are a guard: they must still hold 0xAB after decoding.
    std::vector<uint8_t> out(picture.size() + 16, 0xAB);
    int16_t w = 0, h = 0;
    EXPECT_EQ(ZORBUnCompressStill(jpeg.data(), static_cast<int32_t>(jpeg.size()), &w, &h, out.data()), 57600);
    EXPECT_EQ(w, kWidth);
    EXPECT_EQ(h, kHeight);
    EXPECT_EQ(std::count(out.begin() + 57600, out.end(), 0xAB), 16);  // nothing past the picture
    out.resize(picture.size());
    // Coding loss stays under 3, while a mistake in layout lands far above it: flipped rows would
    // give about 43, exchanged first and third bytes about 53.
    EXPECT_LT(meanDifference(out, picture), 3.0);
    EXPECT_TRUE(temporaryFolderIsEmpty());
}

TEST_F(StillTest, RoundTripThroughFiles)
{
    const auto picture = testPicture(kWidth, kHeight);
    const auto path = folder_ / "still.jpg";
    EXPECT_EQ(ZORBCompressStillFile(picture.data(), kWidth, kHeight, 90, path.c_str()), 0);
    std::vector<uint8_t> out(picture.size());
    int16_t w = 0, h = 0;
    EXPECT_EQ(ZORBUnCompressStillFile(path.c_str(), &w, &h, out.data()), 57600);
    EXPECT_EQ(w, kWidth);
    EXPECT_EQ(h, kHeight);
    EXPECT_LT(meanDifference(out, picture), 3.0);
}

TEST_F(StillTest, GreyscaleJpegGivesOneBytePerPixel)
{
    std::vector<uint8_t> grey(64 * 48);
    // Each row is the same ramp from 0 to 252 in steps of 4, starting again every 64 pixels.
    for (size_t i = 0; i < grey.size(); ++i)
        grey[i] = static_cast<uint8_t>(i % 64 * 4);
    const auto path = folder_ / "grey.jpg";
    writeJpeg(path, 64, 48, 1, JCS_GRAYSCALE, grey);
    // Room for three bytes per pixel, so that output written as colour would show in the count
    // below instead of running past the buffer.
    std::vector<uint8_t> out(64 * 48 * 3, 0xAB);
    int16_t w = 0, h = 0;
    EXPECT_EQ(ZORBUnCompressStillFile(path.c_str(), &w, &h, out.data()), 64 * 48);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    EXPECT_EQ(std::count(out.begin() + 64 * 48, out.end(), 0xAB), 64 * 48 * 2);
    out.resize(grey.size());
    EXPECT_LT(meanDifference(out, grey), 4.0);
}

TEST_F(StillTest, OutputStopsAtTheCapacity)
{
    const auto picture = testPicture(kWidth, kHeight);
    const auto full = compress(picture, kWidth, kHeight);
    const auto size = static_cast<int32_t>(full.size());
    // Keeps the fixed capacity of 100 below the full size, so that every capacity in the loop
    // really cuts the output.
    ASSERT_GT(size, 200);
    for (const int32_t capacity : {1, 100, size / 2, size - 1}) {
        std::vector<uint8_t> out(full.size() + 8, 0xAB);
        // A cut JPEG is reported with the capacity itself, neither an error nor the size it would
        // have needed. The bytes that fit must equal the start of the full JPEG.
        EXPECT_EQ(ZORBCompressStill(picture.data(), kWidth, kHeight, 90, out.data(), capacity), capacity);
        EXPECT_TRUE(std::equal(full.begin(), full.begin() + capacity, out.begin())) << capacity;
        EXPECT_EQ(std::count(out.begin() + capacity, out.end(), 0xAB), static_cast<long>(out.size()) - capacity);
    }
    std::vector<uint8_t> out(full.size() + 1000);
    EXPECT_EQ(ZORBCompressStill(picture.data(), kWidth, kHeight, 90, out.data(), static_cast<int32_t>(out.size())),
              static_cast<int32_t>(full.size()));
    EXPECT_TRUE(temporaryFolderIsEmpty());
}

TEST_F(StillTest, EmptyPictureIsRefusedWithoutTouchingTheFile)
{
    const auto picture = testPicture(8, 8);
    const auto path = folder_ / "never.jpg";
    uint8_t out[16];
    for (const auto& [w, h] : {std::pair<int16_t, int16_t>{0, 8}, {8, 0}, {0, 0}}) {
        EXPECT_EQ(ZORBCompressStill(picture.data(), w, h, 75, out, sizeof out), -1);
        EXPECT_EQ(ZORBCompressStillFile(picture.data(), w, h, 75, path.c_str()), -1);
    }
    // Refusal has to come before the file is opened for writing, or an empty file would be left
    // here.
    EXPECT_FALSE(fs::exists(path));
    // Here the picture is valid and only the folder is missing: a file that cannot be created
    // gives -1 as well.
    EXPECT_EQ(ZORBCompressStillFile(picture.data(), 8, 8, 75, (folder_ / "missing" / "x.jpg").c_str()), -1);
}

TEST_F(StillTest, MissingFileLeavesTheSizeUntouched)
{
    // No picture can have the size -7, so finding it afterwards shows that the call did not write
    // there.
    int16_t w = -7, h = -7;
    uint8_t out[16];
    EXPECT_EQ(ZORBUnCompressStillFile((folder_ / "missing.jpg").c_str(), &w, &h, out), -1);
    EXPECT_EQ(w, -7);
    EXPECT_EQ(h, -7);
}

TEST_F(StillTest, CorruptJpegGivesANegativeResult)
{
    const auto good = compress(testPicture(kWidth, kHeight), kWidth, kHeight);
    std::vector<uint8_t> badFrame = good;  // the frame header claims 0 components
    // FF C0 opens the baseline frame header: two marker bytes, two of length, one of precision,
    // two each of height and width, then the component count at offset 9. Adding 9 to `i` instead
    // of subtracting it from the size avoids wrapping below zero on a short vector.
    for (size_t i = 0; i + 9 < badFrame.size(); ++i)
        if (badFrame[i] == 0xFF && badFrame[i + 1] == 0xC0) {
            badFrame[i + 9] = 0;
            break;
        }
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"empty", {}},
        {"not a JPEG", std::vector<uint8_t>(500, 0x5A)},
        {"start of image only", {0xFF, 0xD8}},
        {"cut inside the headers", std::vector<uint8_t>(good.begin(), good.begin() + 40)},
        {"zero components", badFrame},
    };
    for (const auto& [name, jpeg] : cases) {
        std::vector<uint8_t> out(57600, 0xAB);
        int16_t w = -7, h = -7;
        // Only the sign is checked, so the error codes may differ from case to case.
        EXPECT_LT(ZORBUnCompressStill(jpeg.data(), static_cast<int32_t>(jpeg.size()), &w, &h, out.data()), 0) << name;
        EXPECT_EQ(w, -7) << name;
        EXPECT_EQ(std::count(out.begin(), out.end(), 0xAB), 57600) << name;
    }
    EXPECT_TRUE(temporaryFolderIsEmpty());
}

TEST_F(StillTest, NoTemporaryFileMeansNoInMemoryStill)
{
    const auto picture = testPicture(8, 8);
    // Has to run before TMPDIR is pointed at a missing folder, because compressing in memory needs
    // the temporary file too.
    const auto jpeg = compress(picture, 8, 8);
    ::setenv("TMPDIR", (folder_ / "missing").c_str(), 1);
    uint8_t out[256];
    int16_t w = -7, h = -7;
    // The two directions report the missing temporary file differently: -2 when compressing, where
    // -1 stands for an empty picture, and -1 when decompressing.
    EXPECT_EQ(ZORBCompressStill(picture.data(), 8, 8, 75, out, sizeof out), -2);
    EXPECT_EQ(ZORBUnCompressStill(jpeg.data(), static_cast<int32_t>(jpeg.size()), &w, &h, out), -1);
    EXPECT_EQ(w, -7);
}

// Four components would need more than the three bytes per pixel that the
// callers provide: such a picture is refused before anything is written.
TEST_F(StillTest, FourComponentJpegIsRefused)
{
    const std::vector<uint8_t> cmyk(16 * 16 * 4, 100);
    const auto path = folder_ / "cmyk.jpg";
    writeJpeg(path, 16, 16, 4, JCS_CMYK, cmyk);
    // Holds 768 bytes, while four components would need 1024.
    std::vector<uint8_t> out(16 * 16 * 3, 0xAB);
    int16_t w = -7, h = -7;
    EXPECT_LT(ZORBUnCompressStillFile(path.c_str(), &w, &h, out.data()), 0);
    EXPECT_EQ(w, -7);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0xAB), 16 * 16 * 3);
}

}  // namespace
