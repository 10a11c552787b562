// Block copies, the seven-bit form and its inverse, and file transfer.
#include "chunked_io.h"
#include "zrbeng21.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Bytes = std::vector<uint8_t>;
// Filler put into a buffer before a call. A byte that still holds it afterwards shows that the
// call stopped where it should.
constexpr uint8_t kGuard = 0xA5;

// The same seed gives the same bytes on every run, so a failure can be repeated. The low eight
// bits of each generator value are kept.
Bytes randomBytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& v : b)
        v = static_cast<uint8_t>(rng());
    return b;
}

TEST(Copies, CopyBufferCopiesCountBytesAndReturnsCount)
{
    const Bytes src = randomBytes(300, 1);
    // One byte longer than the copy, so that dst[300] exists and shows a write past the end.
    Bytes dst(301, kGuard);
    EXPECT_EQ(ZORBCopyBuffer(src.data(), 300, dst.data()), 300);
    EXPECT_TRUE(std::equal(src.begin(), src.end(), dst.begin()));
    EXPECT_EQ(dst[300], kGuard);
}

TEST(Copies, LongtoStringCopiesLow16BitsOfCountAndReturnsCountAsPassed)
{
    struct Case {
        int32_t count;
        size_t copied;
    };
    // The count is cut to 16 bits and read as signed. 65536 + 3 leaves 3, while 32768 becomes
    // -32768 and -1 stays negative, so both copy nothing. The return value is still the full count
    // that was passed.
    const Case cases[] = {{0, 0}, {5, 5}, {32767, 32767}, {65536 + 3, 3}, {32768, 0}, {-1, 0}};
    const Bytes src = randomBytes(40000, 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        Bytes dst(40000, kGuard);
        EXPECT_EQ(ZORBLongtoString(src.data(), c.count, dst.data()), c.count);
        EXPECT_TRUE(std::equal(src.begin(), src.begin() + static_cast<long>(c.copied), dst.begin()));
        // For the rows that copy nothing, the comparison above covers an empty range and passes
        // whatever happened. This guard byte is what shows that nothing was written.
        EXPECT_EQ(dst[c.copied], kGuard);
    }
}

TEST(Copies, StringtoLongCopiesTheSmallerOfCountAndCapacity)
{
    struct Case {
        int32_t count;
        int32_t capacity;
        int32_t copied;
    };
    // The count is cut to 16 bits before it is compared with the capacity: 65536 + 7 becomes 7,
    // although 65543 bytes would fit into 70000. A negative count or capacity copies nothing, and
    // here the return value is the number copied, not the count passed.
    const Case cases[] = {{500, 200, 200}, {100, 200, 100},       {0, 200, 0},          {-5, 200, 0},
                          {500, -1, 0},    {32767, 40000, 32767}, {65536 + 7, 70000, 7}};
    // Long enough for all 65543 bytes of the last case, so a copy that ignored the 16-bit cut
    // would stay inside both buffers and show up as a failed expectation.
    const Bytes src = randomBytes(70000, 3);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " into " << c.capacity);
        Bytes dst(70000, kGuard);
        EXPECT_EQ(ZORBStringtoLong(src.data(), c.count, dst.data(), c.capacity), c.copied);
        EXPECT_TRUE(std::equal(src.begin(), src.begin() + c.copied, dst.begin()));
        EXPECT_EQ(dst[static_cast<size_t>(c.copied)], kGuard);
    }
}

TEST(SevenBit, WorkedExamples)
{
    struct Case {
        Bytes in;
        Bytes out;
    };
    // Each group of up to seven bytes is written with the top bits cleared, followed by one byte
    // that collects those top bits, the first byte's in bit 0. In the first case 0x80 and 0xFF
    // have the top bit set, at positions 0 and 2, which gives 1 + 4 = 0x05. In the second,
    // positions 0, 2, 4 and 6 give 1 + 4 + 16 + 64 = 0x55. The third has eight bytes, so the last
    // one forms a group of its own with its own collecting byte.
    const Case cases[] = {
        {{0x80, 0x01, 0xFF}, {0x00, 0x01, 0x7F, 0x05}},
        {{0x81, 0x02, 0x83, 0x04, 0x85, 0x06, 0x87}, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x55}},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x80},
         {0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x00, 0x01}},
    };
    for (const auto& c : cases) {
        // The extra last byte is a guard; it is left out of the comparison with the expected
        // output and checked by itself.
        Bytes seven(c.out.size() + 1, kGuard);
        ASSERT_EQ(ZORBBuffer8to7(c.in.data(), static_cast<int32_t>(c.in.size()), seven.data()),
                  static_cast<int32_t>(c.out.size()));
        EXPECT_EQ(Bytes(seven.begin(), seven.end() - 1), c.out);
        EXPECT_EQ(seven.back(), kGuard);
        Bytes eight(c.in.size());
        ASSERT_EQ(ZORBBuffer7to8(c.out.data(), static_cast<int32_t>(c.out.size()), eight.data()),
                  static_cast<int32_t>(c.in.size()));
        EXPECT_EQ(eight, c.in);
    }
}

TEST(SevenBit, ResultLengths)
{
    struct Case {
        int32_t length;
        int32_t to7;
        int32_t to8;
    };
    // To seven bits, a full group of 7 becomes 8 and a rest of r becomes r + 1: 15 is two groups
    // and 1, so 16 + 2 = 18. Back, a full group of 8 becomes 7 and a rest loses its collecting
    // byte: 15 is 7 + 6 = 13. A rest of one byte holds no data, so 1 gives 0 and 9 gives 7.
    const Case cases[] = {{0, 0, 0},  {1, 2, 0},    {6, 7, 5},    {7, 8, 6},   {8, 10, 7},
                          {9, 11, 7}, {13, 15, 11}, {14, 16, 12}, {15, 18, 13}};
    // 0x7F has its top bit clear, so the same input is valid seven-bit data for the second call
    // too.
    const Bytes in(16, 0x7F);
    Bytes out(32);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(ZORBBuffer8to7(in.data(), c.length, out.data()), c.to7);
        EXPECT_EQ(ZORBBuffer7to8(in.data(), c.length, out.data()), c.to8);
    }
}

TEST(SevenBit, RoundTripsEveryLengthUpTo1000WithinTheStatedBound)
{
    for (int32_t length = 0; length <= 1000; ++length) {
        SCOPED_TRACE(length);
        const Bytes in = randomBytes(static_cast<size_t>(length), static_cast<uint32_t>(length));
        // For a length that 7 does not divide, this is the exact result size: 10 gives 10 + 1 + 1
        // = 12. For a multiple of 7 it is one more than needed: 14 gives 17 where 16 are written.
        const size_t bound = static_cast<size_t>(length + length / 7 + 1);
        Bytes seven(bound + 1, kGuard);
        const int32_t n = ZORBBuffer8to7(in.data(), length, seven.data());
        ASSERT_EQ(n, 8 * (length / 7) + (length % 7 ? length % 7 + 1 : 0));
        ASSERT_EQ(seven[bound], kGuard);
        ASSERT_TRUE(std::all_of(seven.begin(), seven.begin() + n, [](uint8_t b) { return b < 0x80; }));
        Bytes back(static_cast<size_t>(length) + 1, kGuard);
        // Decoding gets the exact encoded length n, not the bound, because the size of the last
        // group is worked out from it.
        ASSERT_EQ(ZORBBuffer7to8(seven.data(), n, back.data()), length);
        ASSERT_TRUE(std::equal(in.begin(), in.end(), back.begin()));
        ASSERT_EQ(back[static_cast<size_t>(length)], kGuard);
    }
}

// Chunking, seen through a sink and a source that record every call.
TEST(Chunking, WritesInChunksOf16384AndStopsAfterAShortWrite)
{
    // acceptFirst is how many bytes the sink takes of the first chunk; SIZE_MAX stands for all of
    // them.
    struct Case {
        size_t length;
        size_t acceptFirst;
        std::vector<size_t> chunks;
        int32_t total;
    };
    // 40000 is twice 16384 plus 7232. An exact multiple brings no empty chunk at the end, and
    // empty data brings no call at all. In the last case the sink takes 1000 of the first 16384
    // bytes, so writing ends there with a total of 1000.
    const Case cases[] = {
        {40000, SIZE_MAX, {16384, 16384, 7232}, 40000},
        {16384, SIZE_MAX, {16384}, 16384},
        {0, SIZE_MAX, {}, 0},
        {40000, 1000, {16384}, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const Bytes data(c.length, 1);
        std::vector<size_t> chunks;
        const int32_t total = zorbi::engine::writeInChunks(data, [&](std::span<const uint8_t> chunk) {
            chunks.push_back(chunk.size());
            // Later chunks would be accepted whole, so a writer that carried on after the short
            // first write would be seen in both the chunk list and the total.
            return chunks.size() == 1 ? std::min(c.acceptFirst, chunk.size()) : chunk.size();
        });
        EXPECT_EQ(chunks, c.chunks);
        EXPECT_EQ(total, c.total);
    }
}

TEST(Chunking, ReadsBlocksOf4096NeverBeyondCapacity)
{
    struct Case {
        size_t capacity;
        size_t available;
        std::vector<size_t> asked;
        int32_t total;
    };
    // 10000 is twice 4096 plus 1808, so the last request shrinks to the room left. With 5000 bytes
    // available the second block gets 904, and that short read ends the loop before a third
    // request. At 8192 the buffer is full after two blocks and no empty request follows.
    const Case cases[] = {
        {10000, SIZE_MAX, {4096, 4096, 1808}, 10000},
        {10000, 5000, {4096, 4096}, 5000},
        {8192, 8192, {4096, 4096}, 8192},
        {0, SIZE_MAX, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capacity);
        Bytes buffer(c.capacity);
        std::vector<size_t> asked;
        size_t left = c.available;
        const int32_t total = zorbi::engine::readInBlocks(buffer, [&](std::span<uint8_t> block) {
            asked.push_back(block.size());
            const size_t n = std::min(left, block.size());
            left -= n;
            return n;
        });
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(total, c.total);
    }
}

// Gives each test a folder of its own, named after the process and the test so that parallel runs
// do not meet, and deletes it with its contents afterwards.
class Files : public testing::Test {
protected:
    void SetUp() override
    {
        dir_ = std::filesystem::temp_directory_path()
               / ("zorbi-buffers-" + std::to_string(::getpid()) + "-"
                  + testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string path(const char* name) const { return (dir_ / name).string(); }

    // A file that cannot be opened reads as empty here, so an empty result alone does not prove
    // that the file exists.
    static Bytes contents(const std::string& p)
    {
        std::ifstream f(p, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(f), {});
    }

private:
    std::filesystem::path dir_;
};

TEST_F(Files, BufferToFileWritesEverythingAndTruncates)
{
    const Bytes data = randomBytes(40000, 4);
    const std::string p = path("out.bin");
    ASSERT_EQ(ZORBBuffertoFile(p.c_str(), data.data(), 40000), 40000);
    EXPECT_EQ(contents(p), data);
    // Writing nothing over the 40000 bytes must leave an existing file of size 0, neither the old
    // contents nor a deleted file.
    ASSERT_EQ(ZORBBuffertoFile(p.c_str(), data.data(), 0), 0);
    EXPECT_TRUE(std::filesystem::exists(p));
    EXPECT_EQ(std::filesystem::file_size(p), 0u);
}

TEST_F(Files, BufferToFileReportsMinusOneWhenTheFileCannotBeCreated)
{
    const Bytes data(10, 1);
    // The parent folder is not there, which makes creating the file fail.
    EXPECT_EQ(ZORBBuffertoFile(path("missing/out.bin").c_str(), data.data(), 10), -1);
}

TEST_F(Files, FileToBufferReadsUpToCapacity)
{
    const Bytes data = randomBytes(10000, 5);
    const std::string full = path("full.bin");
    const std::string empty = path("empty.bin");
    ASSERT_EQ(ZORBBuffertoFile(full.c_str(), data.data(), 10000), 10000);
    ASSERT_EQ(ZORBBuffertoFile(empty.c_str(), data.data(), 0), 0);

    struct Case {
        const std::string* file;
        int32_t capacity;
        int32_t result;
    };
    // Capacity below the file size, above it, and zero, then an empty file; the result is the
    // smaller of the two sizes.
    const Case cases[] = {{&full, 6000, 6000}, {&full, 20000, 10000}, {&full, 0, 0}, {&empty, 100, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << *c.file << " capacity " << c.capacity);
        // The extra byte is the guard, and it also gives the capacity 0 case a real address to
        // pass.
        Bytes buffer(static_cast<size_t>(c.capacity) + 1, kGuard);
        ASSERT_EQ(ZORBFiletoBuffer(c.file->c_str(), buffer.data(), c.capacity), c.result);
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + c.result, data.begin()));
        EXPECT_EQ(buffer[static_cast<size_t>(c.capacity)], kGuard);
    }
    uint8_t byte = 0;
    // A file that cannot be opened gives -2, which keeps it apart from the 0 of an empty file.
    EXPECT_EQ(ZORBFiletoBuffer(path("absent.bin").c_str(), &byte, 1), -2);
}

}  // namespace
