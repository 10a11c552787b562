// Exported functions whose allocations fail (and so whose threads cannot
// start) report their failure result instead of letting an exception leave
// the library. The test binary replaces the global allocator so that
// allocations can be made to fail on demand.
#include "zrbeng21.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>

namespace {

std::atomic<bool> g_allocationsFail{false};

// Every allocation of the calls made inside fails.
class FailingAllocations {
public:
    FailingAllocations() { g_allocationsFail = true; }
    ~FailingAllocations() { g_allocationsFail = false; }
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;
};

}  // namespace

// Every form of new and delete is replaced together, so that memory from one
// allocator is never returned to another (a sanitizer's runtime has its own).
namespace {

void* allocate(std::size_t size) noexcept
{
    return g_allocationsFail ? nullptr : std::malloc(size > 0 ? size : 1);
}

void* allocateOrThrow(std::size_t size)
{
    if (void* p = allocate(size))
        return p;
    throw std::bad_alloc();
}

}  // namespace

[[gnu::noinline]] void* operator new(std::size_t size)
{
    return allocateOrThrow(size);
}

[[gnu::noinline]] void* operator new[](std::size_t size)
{
    return allocateOrThrow(size);
}

[[gnu::noinline]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}

[[gnu::noinline]] void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}

[[gnu::noinline]] void operator delete(void* p) noexcept
{
    std::free(p);
}

[[gnu::noinline]] void operator delete[](void* p) noexcept
{
    std::free(p);
}

[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

[[gnu::noinline]] void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

namespace {

class ExportGuard : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZORBInitialize(0);
        ASSERT_EQ(ZorbDCInit(&dc_, 320 * 240), 0);
        ::setenv("ZORBI_VIDEO_DRIVER", "pattern", 1);
    }
    void TearDown() override
    {
        ZORBTerminate();
        ZorbDCRelease(&dc_);
        ::unsetenv("ZORBI_VIDEO_DRIVER");
    }

    // A window with a connected test-picture driver and preview on, but no
    // preview thread yet (its rate is 0).
    void* previewingWindow()
    {
        void* window = ZORBCreateCaptureWindow(&dc_, 0, 0, 160, 120);
        EXPECT_NE(window, nullptr);
        EXPECT_EQ(ZORBDriverConnect(window, 0), 1);
        EXPECT_EQ(ZORBPreviewRate(window, 0), 1);
        EXPECT_EQ(ZORBPreview(window, 1), 1);
        return window;
    }

    ZorbDC dc_{};
};

TEST_F(ExportGuard, FailedAllocationsGiveEachFunctionsFailureResult)
{
    void* window = previewingWindow();
    void* drawDib = ZORBDrawDibOpen();
    ASSERT_NE(drawDib, nullptr);
    struct Case {
        const char* call;
        std::function<intptr_t()> run;
        intptr_t failure;
    };
    const Case cases[] = {
        {"create a capture window",
         [&] { return reinterpret_cast<intptr_t>(ZORBCreateCaptureWindow(&dc_, 0, 0, 8, 8)); }, 0},
        {"start the preview thread", [&] { return intptr_t{ZORBPreviewRate(window, 10)}; }, 0},
        {"start the playback timer", [&] { return intptr_t{ZORBInitPlaybackEngine(drawDib, &dc_)}; }, -1},
        {"connect a driver", [&] { return intptr_t{ZORBDriverConnect(window, 0)}; }, 0},
        {"queue a data event", [] { return intptr_t{ZORBAddDataEvent(ZORB_KIND_TEXT, "x", 1, 0)}; },
         ZORB_PLAYBACK_NO_MEMORY},
    };
    for (const auto& c : cases) {
        intptr_t result = 0;
        {
            FailingAllocations failing;
            result = c.run();
        }
        EXPECT_EQ(result, c.failure) << c.call;
    }
    // The engine is still usable once memory is back.
    EXPECT_EQ(ZORBInitPlaybackEngine(drawDib, &dc_), 0);
    EXPECT_EQ(ZORBPreviewRate(window, 10), 1);
    EXPECT_EQ(ZORBTerminate(), 0);
    EXPECT_EQ(ZORBDrawDibClose(drawDib), 1);
}

}  // namespace
