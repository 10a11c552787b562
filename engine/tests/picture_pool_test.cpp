// Playback reuses the blocks of drawn pictures without clearing them: that
// is sound only while the decoder writes every byte of the picture, and the
// pool hands back only blocks of the size asked for.
#include "picture_pool.h"
#include "frame_format.h"
#include "zrbeng21.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

TEST(PicturePool, ADecodedPictureOwesNothingToTheBlocksOldContent)
{
    std::mt19937 random(5);
    for (const int sizeCode : {1, 2, 3, 5, 6}) {
        const auto size = zorbi::engine::frameSizeOf(sizeCode);
        ASSERT_TRUE(size);
        for (const uint8_t type : {uint8_t{ZORB_COMP_COLOUR}, uint8_t{ZORB_COMP_GREY}}) {
            SCOPED_TRACE(::testing::Message() << "size code " << sizeCode << " type " << int{type});
            Bytes frame(static_cast<size_t>(size->colourFrameBytes()));
            for (auto& v : frame)
                v = static_cast<uint8_t>(random());
            frame[0] = type;
            frame[1] = static_cast<uint8_t>(sizeCode);
            const auto pictureBytes = static_cast<size_t>(size->pictureBytes());
            Bytes clean(pictureBytes, 0x00), dirty(pictureBytes, 0xA7);
            int16_t w = 0, h = 0;
            ASSERT_EQ(ZORBUnCompressFrame(frame.data(), &w, &h, clean.data()), size->pictureBytes());
            ASSERT_EQ(ZORBUnCompressFrame(frame.data(), &w, &h, dirty.data()), size->pictureBytes());
            EXPECT_EQ(dirty, clean);
        }
    }
}

TEST(PicturePool, HandsBackKeptBlocksOfTheSizeAskedFor)
{
    zorbi::engine::PicturePool pool;
    auto first = pool.take(57600);
    ASSERT_TRUE(first);
    const uint8_t* kept = first.get();
    pool.give(std::move(first), 57600);
    auto other = pool.take(230400);
    ASSERT_TRUE(other);
    EXPECT_NE(other.get(), kept) << "a kept block of another size is not handed out";
    auto again = pool.take(57600);
    EXPECT_EQ(again.get(), kept);
    EXPECT_NE(pool.take(57600).get(), kept) << "a block is handed out once";

    // At most two dozen are kept; the rest are released.
    std::vector<zorbi::engine::PicturePool::Block> many;
    for (int i = 0; i < 30; ++i)
        many.push_back(pool.take(100));
    std::vector<const uint8_t*> given;
    for (auto& block : many) {
        given.push_back(block.get());
        pool.give(std::move(block), 100);
    }
    // Held while counting, so that no address is handed out twice.
    std::vector<zorbi::engine::PicturePool::Block> taken;
    int reused = 0;
    for (int i = 0; i < 30; ++i) {
        taken.push_back(pool.take(100));
        reused += std::find(given.begin(), given.begin() + 24, taken.back().get()) != given.begin() + 24;
    }
    pool.clear();
    EXPECT_EQ(reused, 24);
}

}  // namespace
