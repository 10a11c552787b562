// Drawing at twice the size in one pass: the same bytes as the two-pass
// scaler at every size, from both kernel forms, and nothing written or read
// outside the picture and the destination rectangle.
#include "picture_scaler.h"
#include "scaler_kernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

namespace k = zorbi::engine::scaler;
using Picture = std::vector<uint8_t>;

// A bottom-up BGR picture of noise, or of smooth ramps that cross every
// rounding step of the blend.
Picture randomPicture(int w, int h, uint32_t seed)
{
    std::mt19937 random(seed);
    Picture p(static_cast<size_t>(3) * w * h);
    for (auto& v : p)
        v = static_cast<uint8_t>(random());
    return p;
}

Picture smoothPicture(int w, int h)
{
    Picture p(static_cast<size_t>(3) * w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* px = &p[3 * (static_cast<size_t>(y) * w + x)];
            px[0] = static_cast<uint8_t>(x * 255 / std::max(1, w - 1));
            px[1] = static_cast<uint8_t>(y * 255 / std::max(1, h - 1));
            px[2] = static_cast<uint8_t>((x + y) * 3);
        }
    return p;
}

constexpr uint32_t kCanary = 0xA5C3E1F7u;
constexpr int kMargin = 5;  // canary pixels left and right of each row, rows above and below

// The destination of a w x h drawing inside a frame of canaries.
struct Framed {
    int w, h, stride;
    std::vector<uint32_t> pixels;
    Framed(int width, int height)
        : w(width),
          h(height),
          stride(width + 2 * kMargin),
          pixels(static_cast<size_t>(stride) * (height + 2 * kMargin), kCanary)
    {
    }
    uint32_t* origin() { return &pixels[static_cast<size_t>(kMargin) * stride + kMargin]; }
    std::vector<uint32_t> inside() const
    {
        std::vector<uint32_t> out;
        for (int y = 0; y < h; ++y) {
            const auto row = pixels.begin() + (static_cast<ptrdiff_t>(y) + kMargin) * stride + kMargin;
            out.insert(out.end(), row, row + w);
        }
        return out;
    }
    // Every pixel outside the rectangle still holds its canary.
    bool framesIntact() const
    {
        for (int y = 0; y < h + 2 * kMargin; ++y)
            for (int x = 0; x < stride; ++x) {
                const bool in = y >= kMargin && y < kMargin + h && x >= kMargin && x < kMargin + w;
                if (!in && pixels[static_cast<size_t>(y) * stride + x] != kCanary)
                    return false;
            }
        return true;
    }
};

struct Size {
    int w, h;
};

// Every picture size the engine decodes, and small ones that reach each
// tail of the vector steps.
const Size kSizes[] = {{2, 2},  {3, 2},   {2, 3},  {5, 4},   {6, 6},     {7, 5},     {8, 3},     {9, 9},    {10, 2},
                       {13, 7}, {17, 11}, {23, 4}, {80, 60}, {160, 120}, {160, 240}, {320, 240}, {640, 480}};

TEST(PictureDoubling, GivesTheBytesOfTheTwoPassScalerAtEverySize)
{
    for (const Size s : kSizes) {
        for (const Picture& picture :
             {randomPicture(s.w, s.h, static_cast<uint32_t>(s.w * 1000 + s.h)), smoothPicture(s.w, s.h)}) {
            SCOPED_TRACE(::testing::Message() << s.w << "x" << s.h);
            Framed fast(2 * s.w, 2 * s.h), reference(2 * s.w, 2 * s.h);
            zorbi::engine::scalePicture(picture.data(), s.w, s.h, fast.origin(), fast.stride, fast.w, fast.h);
            zorbi::engine::scalePictureSeparable(picture.data(), s.w, s.h, reference.origin(), reference.stride,
                                                 reference.w, reference.h);
            EXPECT_TRUE(fast.framesIntact()) << "written outside the rectangle";
            ASSERT_TRUE(reference.framesIntact());
            ASSERT_EQ(fast.inside(), reference.inside());
        }
    }
}

// Each form of the row kernel, on rows exactly as long as their pixels so
// that a read past one shows under the address sanitizer.
TEST(PictureDoubling, VectorRowsGiveTheBytesOfThePlainRows)
{
    const k::RowWeights weights[][2] = {
        {{96, 32}, {32, 96}}, {{k::kWeightOne, 0}, {0, k::kWeightOne}}, {{0, k::kWeightOne}, {64, 64}}};
    using Form = void (*)(const uint8_t*, const uint8_t*, int, k::RowWeights, uint32_t*, k::RowWeights, uint32_t*);
    std::vector<Form> forms = {k::doubleRowsSsse3};
    if (k::haveAvx2())
        forms.push_back(k::doubleRowsAvx2);
    for (int srcW = 2; srcW <= 70; ++srcW) {
        const Picture a = randomPicture(srcW, 1, static_cast<uint32_t>(srcW));
        const Picture b = randomPicture(srcW, 1, static_cast<uint32_t>(srcW + 100));
        for (const auto& w : weights) {
            std::vector<uint32_t> plain0(2 * srcW), plain1(2 * srcW);
            k::doubleRowsPortable(a.data(), b.data(), srcW, w[0], plain0.data(), w[1], plain1.data());
            for (size_t f = 0; f < forms.size(); ++f) {
                SCOPED_TRACE(::testing::Message()
                             << "form " << f << " width " << srcW << " weights " << w[0].a << "," << w[1].a);
                std::vector<uint32_t> fast0(2 * srcW, kCanary), fast1(2 * srcW, kCanary), single(2 * srcW, kCanary);
                forms[f](a.data(), b.data(), srcW, w[0], fast0.data(), w[1], fast1.data());
                EXPECT_EQ(fast0, plain0);
                EXPECT_EQ(fast1, plain1);
                forms[f](a.data(), b.data(), srcW, w[0], single.data(), {}, nullptr);
                EXPECT_EQ(single, plain0) << "the second row is optional";
            }
        }
    }
}

}  // namespace
