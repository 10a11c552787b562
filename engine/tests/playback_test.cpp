// Timed playback: message sorting, the event ring, and pictures drawn by the
// real timer thread one second after they arrive.
#include "draw_target.h"
#include "drawdib.h"
#include "engine_state.h"
#include "frame_format.h"
#include "periodic_timer.h"
#include "playback_queue.h"
#include "zrbeng21.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// Generous windows: a loaded machine may wake the timer late, never early.
constexpr int kEarliestMs = 990;
constexpr int kLatestMs = 1400;

Bytes message(const std::string& tag, const Bytes& payload, int declared = -1)
{
    char length[6];
    std::snprintf(length, sizeof length, "%05d", declared < 0 ? static_cast<int>(payload.size()) : declared);
    Bytes m(tag.begin(), tag.end());
    m.insert(m.end(), length, length + ZORB_LENGTH_DIGITS);
    m.insert(m.end(), payload.begin(), payload.end());
    m.insert(m.end(), {'<', 'E', '>'});
    return m;
}

// A colour coded frame of the size code, body byte i = body(i).
Bytes colourFrame(int sizeCode, const std::function<uint8_t(size_t)>& body)
{
    const auto size = zorbi::engine::frameSizeOf(sizeCode);
    Bytes f(static_cast<size_t>(size->colourFrameBytes()));
    f[0] = zorbi::engine::kColourFrame;
    f[1] = static_cast<uint8_t>(sizeCode);
    for (size_t i = 2; i < f.size(); ++i)
        f[i] = body(i - 2);
    return f;
}

Bytes flatFrame(uint8_t value, int sizeCode = 2)
{
    return colourFrame(sizeCode, [value](size_t) { return value; });
}

Bytes packedFull(const Bytes& frame)
{
    Bytes out(frame.size());
    int32_t packed = 0;
    EXPECT_EQ(ZORBEncodeFullFrame(static_cast<int32_t>(frame.size()), frame.data(), &packed, out.data()),
              static_cast<int32_t>(frame.size()));
    out.resize(static_cast<size_t>(packed));
    return out;
}

Bytes packedDelta(const Bytes& prev, const Bytes& next)
{
    Bytes delta(next.size());
    ZORBDeltaFrame(prev.data(), next.data(), static_cast<int32_t>(next.size()), 1, delta.data());
    Bytes out(next.size());
    int32_t packed = 0;
    EXPECT_EQ(ZORBEncodeDeltaFrame(static_cast<int32_t>(delta.size()), delta.data(), &packed, out.data()),
              static_cast<int32_t>(delta.size()));
    out.resize(static_cast<size_t>(packed));
    return out;
}

struct Received {
    int32_t result;
    int16_t kind;
};

Received receive(const Bytes& m, uint8_t* payload = nullptr, int32_t capacity = 0)
{
    int16_t kind = -1;
    const int32_t result = ZORBProcessData(m.data(), static_cast<int32_t>(m.size()), payload, capacity, &kind);
    return {result, kind};
}

int queued()
{
    int16_t write = 0, read = 0;
    ZORBGetTimeInfo(nullptr, nullptr, &write, &read);
    return (write - read + zorbi::engine::EventQueue::kSlots) % zorbi::engine::EventQueue::kSlots;
}

struct Target {
    ZorbDC dc;
    Target() { ZorbDCInit(&dc, 640 * 480); }
    ~Target() { ZorbDCRelease(&dc); }
    std::vector<uint32_t> pixels()
    {
        const ZorbDCLock guard(dc);
        return std::vector<uint32_t>(dc.pixels, dc.pixels + dc.width * dc.height);
    }
};

// What the engine should show for a coded frame at the display size.
std::vector<uint32_t> shown(const Bytes& frame, int dstW, int dstH)
{
    int16_t w = 0, h = 0;
    Bytes picture(640 * 480 * 3);
    ZORBUnCompressFrame(frame.data(), &w, &h, picture.data());
    Target reference;
    zorbi::engine::drawPicture(&reference.dc, 0, 0, dstW, dstH, picture.data(), w, h);
    return reference.pixels();
}

class Playback : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZORBInitialize(0);
        dib = ZORBDrawDibOpen();
        ASSERT_EQ(ZORBInitPlaybackEngine(dib, &target.dc), 0);
    }
    void TearDown() override
    {
        ZORBTerminate();
        ZORBDrawDibClose(dib);
    }

    // Waits until the target has been drawn `count` times in all; returns the
    // milliseconds since `since`, or nothing after `limit`.
    std::optional<int> drawnAfter(uint32_t count, Clock::time_point since, std::chrono::milliseconds limit = 3s)
    {
        while (ZorbDCChanges(&target.dc) < count) {
            if (Clock::now() - since > limit)
                return std::nullopt;
            std::this_thread::sleep_for(1ms);
        }
        return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
    }

    uint32_t begins() const { return static_cast<zorbi::engine::DrawDib*>(dib)->begins; }

    Target target;
    void* dib = nullptr;
};

TEST_F(Playback, OtherMessagesAreNamedAndCopiedOut)
{
    struct Case {
        const char* name;
        Bytes message;
        int32_t capacity;
        int16_t kind;
        int32_t result;
        std::string copied;
    };
    const Bytes hello{'h', 'e', 'l', 'l', 'o'};
    const Bytes declares40 = message(ZORB_TAG_SPEECH, hello, 40);
    const Bytes truncated(declares40.begin(), declares40.begin() + 8 + 5);  // exactly allocated: holds 5
    const Case cases[] = {
        {"text", message(ZORB_TAG_TEXT, hello), 29000, ZORB_KIND_TEXT, 5, "hello"},
        {"speech", message(ZORB_TAG_SPEECH, hello), 29000, ZORB_KIND_SPEECH, 5, "hello"},
        {"data 4", message(ZORB_TAG_DATA4, hello), 29000, ZORB_KIND_DATA4, 5, "hello"},
        {"longer than capacity", message(ZORB_TAG_DATA1, hello), 3, ZORB_KIND_DATA1, 3, "hel"},
        {"declared beyond the end", truncated, 29000, 2, 5, "hello"},
        {"unknown tag", message("XYZ", hello, 42), 29000, ZORB_KIND_NOTHING, 42, ""},
        {"lower-case tag", message("txt", hello), 29000, ZORB_KIND_NOTHING, 5, ""},
        {"no digits", Bytes{'T', 'X', 'T', 'a', 'b', 'c', 'd', 'e', 'h', 'i'}, 29000, 3, 0, ""},
        {"blanks and sign", Bytes{'T', 'X', 'T', ' ', ' ', '+', '2', 'x', 'h', 'i'}, 29000, 3, 2, "hi"},
        {"negative length", Bytes{'X', 'Y', 'Z', '-', '0', '0', '4', '2'}, 29000, 0, -42, ""},
        {"shorter than a tag", Bytes{'T', 'X'}, 29000, 0, 0, ""},
    };
    for (const Case& c : cases) {
        Bytes payload(64, '#');
        const Received r = receive(c.message, payload.data(), c.capacity);
        EXPECT_EQ(r.kind, c.kind) << c.name;
        EXPECT_EQ(r.result, c.result) << c.name;
        EXPECT_EQ(std::string(payload.begin(), payload.begin() + c.copied.size()), c.copied) << c.name;
        EXPECT_EQ(payload[c.copied.size()], '#') << c.name << ": copied too much";
    }
    EXPECT_EQ(queued(), 0);
}

TEST_F(Playback, PictureMessagesItCannotUseAreRefused)
{
    Bytes sizeSixBehindARun = {0x02, 0x06, 0x02, 0x06};  // "06 06" then "06 06": announces 2, holds 6
    // A packed frame cut off by the end of the message, in a buffer that ends
    // there too: what arrived is unpacked, nothing behind it is read.
    const Bytes whole = message(ZORB_TAG_PACKED_FULL, packedFull(flatFrame(0x20)));
    const Bytes cut(whole.begin(), whole.begin() + 8 + 3 + 2 * 8);  // the header literal and 8 runs
    struct Case {
        const char* name;
        Bytes message;
        int32_t result;
    };
    const Case cases[] = {
        {"unknown size code", message(ZORB_TAG_PICTURE, Bytes{6, 4, 0, 0}), ZORB_PLAYBACK_UNUSABLE},
        {"size code above 6", message(ZORB_TAG_PACKED_FULL, Bytes{0x82, 6, 9}), ZORB_PLAYBACK_UNUSABLE},
        {"too short for a size code", message(ZORB_TAG_PICTURE, Bytes{6}), ZORB_PLAYBACK_UNUSABLE},
        {"empty packed frame", message(ZORB_TAG_PACKED_DELTA, Bytes{}), ZORB_PLAYBACK_UNUSABLE},
        {"unpacks beyond the work frame", message(ZORB_TAG_PACKED_FULL, Bytes(2000, 0x7F)), ZORB_PLAYBACK_UNUSABLE},
        {"delta unpacking to one byte", message(ZORB_TAG_PACKED_DELTA, Bytes{0x81, 6, 2}), ZORB_PLAYBACK_UNUSABLE},
        // The size code the decoder finds is larger than the one announced:
        // the picture is made large enough for what it will decode.
        {"work frame larger than announced", message(ZORB_TAG_PACKED_FULL, sizeSixBehindARun), 640},
        {"cut short", cut, 160},
    };
    for (const Case& c : cases) {
        const Received r = receive(c.message);
        EXPECT_EQ(r.kind, ZORB_KIND_PICTURE) << c.name;
        EXPECT_EQ(r.result, c.result) << c.name;
    }
    EXPECT_EQ(queued(), 2);
    ZORBFlushEvents();
}

TEST(PlaybackQueue, DropsAnOverTakenEventOnePerTick)
{
    zorbi::engine::EventQueue q;
    auto event = [](uint32_t due) {
        zorbi::engine::TimedEvent e;
        e.due = due;
        return e;
    };
    EXPECT_FALSE(q.takeDue(0).due);  // empty
    q.push(event(100));
    q.push(event(110));
    q.push(event(120));
    EXPECT_FALSE(q.takeDue(99).due);

    zorbi::engine::DueEvents first = q.takeDue(115);  // the second is due: the first is dropped
    ASSERT_TRUE(first.dropped && first.due);
    EXPECT_EQ(first.dropped->due, 100u);
    EXPECT_EQ(first.due->due, 110u);

    zorbi::engine::DueEvents second = q.takeDue(130);  // the last one: nothing to drop
    EXPECT_FALSE(second.dropped);
    ASSERT_TRUE(second.due);
    EXPECT_EQ(second.due->due, 120u);
    EXPECT_EQ(q.positions().read, q.positions().write);

    // Due times compare across the clock's wrap.
    q.push(event(0x10));
    EXPECT_FALSE(q.takeDue(0xFFFFFFF0u).due);
    EXPECT_TRUE(q.takeDue(0x10).due);
}

TEST(PlaybackQueue, HoldsNineteenAndWraps)
{
    zorbi::engine::EventQueue q;
    for (int i = 0; i < 19; ++i)
        EXPECT_EQ(q.push({}), i);
    EXPECT_TRUE(q.full());
    EXPECT_EQ(q.push({}), -1);
    for (int i = 0; i < 5; ++i)
        q.takeDue(0);
    EXPECT_EQ(q.push({}), 19);
    EXPECT_EQ(q.push({}), 0);  // wrapped
    q.flush();
    EXPECT_EQ(q.positions().read, q.positions().write);
    EXPECT_FALSE(q.full());
}

// An idle timer costs no wake-ups: after a tick with nothing left it sleeps
// until new work, then ticks at its period while work remains.
TEST(PlaybackTimer, SleepsWhileIdleAndTicksAgainForNewWork)
{
    std::atomic<int> ticks{0};
    std::atomic<int> workLeft{0};
    zorbi::engine::PeriodicTimer timer;
    ASSERT_TRUE(timer.start(10ms, [&]() -> std::optional<std::chrono::milliseconds> {
        ++ticks;
        if (workLeft.fetch_sub(1) > 1)
            return 0ms;
        return std::nullopt;
    }));
    auto waitFor = [&](int n) {
        const auto start = Clock::now();
        while (ticks < n && Clock::now() - start < 2s)
            std::this_thread::sleep_for(2ms);
        return ticks.load();
    };
    EXPECT_EQ(waitFor(1), 1);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(ticks, 1);  // ten periods, no tick

    workLeft = 3;
    timer.wake();
    EXPECT_EQ(waitFor(4), 4);  // three ticks of work
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(ticks, 4);
    timer.stop();
}

// Ticks before work can fall due are slept through; work that falls due
// sooner brings the timer back, work that falls due later does not.
TEST(PlaybackTimer, SleepsThroughTicksWithNothingDue)
{
    struct Step {
        std::chrono::milliseconds quiet;                     // what the tick answers
        std::optional<std::chrono::milliseconds> wakeDueIn;  // a wake() right after it
        std::chrono::milliseconds least, most;               // the gap to the next tick
    };
    const std::vector<Step> steps = {
        {45ms, std::nullopt, 45ms, 1000ms},  // four ticks with nothing due slept through
        {2000ms, 0ms, 0ms, 1000ms},          // work due now: back long before the quiet ends
        {150ms, 1000ms, 145ms, 2000ms},      // work due later changes nothing
    };
    std::mutex mutex;
    std::vector<Clock::time_point> times;
    zorbi::engine::PeriodicTimer timer;
    ASSERT_TRUE(timer.start(10ms, [&]() -> std::optional<std::chrono::milliseconds> {
        std::lock_guard guard(mutex);
        times.push_back(Clock::now());
        if (times.size() > steps.size())
            return std::nullopt;
        return steps[times.size() - 1].quiet;
    }));
    for (size_t i = 0; i < steps.size(); ++i) {
        const auto start = Clock::now();
        auto ticked = [&](size_t n) {
            std::lock_guard guard(mutex);
            return times.size() >= n;
        };
        while (!ticked(i + 1) && Clock::now() - start < 5s)
            std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(ticked(i + 1));
        if (steps[i].wakeDueIn)
            timer.wake(*steps[i].wakeDueIn);
    }
    const auto start = Clock::now();
    while (Clock::now() - start < 5s) {
        {
            std::lock_guard guard(mutex);
            if (times.size() > steps.size())
                break;
        }
        std::this_thread::sleep_for(1ms);
    }
    timer.stop();
    ASSERT_EQ(times.size(), steps.size() + 1);
    for (size_t i = 0; i < steps.size(); ++i) {
        const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(times[i + 1] - times[i]);
        EXPECT_GE(gap, steps[i].least) << "after tick " << i;
        EXPECT_LE(gap, steps[i].most) << "after tick " << i;
    }
}

TEST_F(Playback, DataEventsAreReleasedWhenDueAndNeverDrawn)
{
    EXPECT_EQ(ZORBFlushEvents(), 0);  // empty: nothing changes
    EXPECT_EQ(queued(), 0);
    EXPECT_EQ(ZORBAddDataEvent(ZORB_KIND_PICTURE, nullptr, 100, 0), 0);  // a picture kind without a picture
    const uint8_t bytes[] = {1, 2, 3};
    EXPECT_EQ(ZORBAddDataEvent(9, bytes, sizeof bytes, 0), 1);
    uint32_t clock = 0, due = 0;
    ZORBGetTimeInfo(&clock, &due, nullptr, nullptr);
    EXPECT_LT(clock - due, 1000u);  // due at once: the clock, read after, is at or past it

    const auto start = Clock::now();
    while (queued() > 0 && Clock::now() - start < 2s)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(queued(), 0);
    EXPECT_EQ(ZorbDCChanges(&target.dc), 0u);

    for (int i = 0; i < 19; ++i)
        ASSERT_GE(ZORBAddDataEvent(0, nullptr, 0, 60000), 0);
    EXPECT_EQ(ZORBAddDataEvent(0, nullptr, 0, 60000), ZORB_PLAYBACK_QUEUE_FULL);
    EXPECT_EQ(ZORBFlushEvents(), 0);
    EXPECT_EQ(queued(), 0);
}

TEST_F(Playback, PicturesAreDrawnOneSecondAfterArrivalAndDeltasApplyToTheLastFrame)
{
    ZORBSetDibSize(320, 240);
    const Bytes key = flatFrame(0x00);
    // Changed stretches (never the value 1, which a delta cannot carry) between unchanged ones.
    const Bytes moved =
        colourFrame(2, [](size_t i) { return static_cast<uint8_t>(i % 700 < 300 ? 0x20 + i % 200 : 0); });

    const auto keyArrived = Clock::now();
    EXPECT_EQ(receive(message(ZORB_TAG_PACKED_FULL, packedFull(key))).result, 160);
    std::this_thread::sleep_for(100ms);
    const auto deltaArrived = Clock::now();
    EXPECT_EQ(receive(message(ZORB_TAG_PACKED_DELTA, packedDelta(key, moved))).result, 160);
    EXPECT_EQ(queued(), 2);

    const auto keyDrawn = drawnAfter(1, keyArrived);
    ASSERT_TRUE(keyDrawn);
    EXPECT_GE(*keyDrawn, kEarliestMs);
    EXPECT_LE(*keyDrawn, kLatestMs);
    const auto deltaDrawn = drawnAfter(2, deltaArrived);
    ASSERT_TRUE(deltaDrawn);
    EXPECT_GE(*deltaDrawn, kEarliestMs);
    EXPECT_LE(*deltaDrawn, kLatestMs);

    EXPECT_EQ(target.dc.width, 320);  // at the display size
    EXPECT_EQ(target.dc.height, 240);
    EXPECT_EQ(target.pixels(), shown(moved, 320, 240));
}

TEST_F(Playback, WhenTwoAreDueTheOlderIsDroppedAndTheNewerDrawn)
{
    const Bytes first = flatFrame(0x00), older = flatFrame(0x88), newer = flatFrame(0xFF);
    // Holding the target keeps the timer busy with the first picture while
    // the next two both fall due.
    {
        const ZorbDCLock holding(target.dc);
        receive(message(ZORB_TAG_PACKED_FULL, packedFull(first)));
        std::this_thread::sleep_for(50ms);
        const auto arrived = Clock::now();
        receive(message(ZORB_TAG_PACKED_FULL, packedFull(older)));
        receive(message(ZORB_TAG_PACKED_FULL, packedFull(newer)));
        while (Clock::now() - arrived < 1300ms)
            std::this_thread::sleep_for(10ms);
    }

    ASSERT_TRUE(drawnAfter(2, Clock::now()));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(ZorbDCChanges(&target.dc), 2u) << "one of the three is dropped undrawn";
    EXPECT_EQ(target.pixels(), shown(newer, 160, 120));
    EXPECT_EQ(queued(), 0);
}

TEST_F(Playback, TheTwentiethQueuedPictureIsRefusedAndFlushOrTerminateDropTheRest)
{
    const Bytes ken = message(ZORB_TAG_PACKED_FULL, packedFull(flatFrame(0x40)));
    for (int i = 0; i < 19; ++i)
        ASSERT_EQ(receive(ken).result, 160) << i;
    EXPECT_EQ(receive(ken).result, ZORB_PLAYBACK_QUEUE_FULL);
    EXPECT_EQ(ZORBAddDataEvent(0, nullptr, 0, 0), ZORB_PLAYBACK_QUEUE_FULL);
    EXPECT_EQ(ZORBFlushEvents(), 0);
    EXPECT_EQ(queued(), 0);

    EXPECT_EQ(receive(ken).result, 160);
    ZORBTerminate();  // stops the timer first: this picture is never drawn
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(ZorbDCChanges(&target.dc), 0u);
}

TEST_F(Playback, AWidthChangePreparesDrawingAnew)
{
    ASSERT_EQ(zorbi::engine::engine().preparedWidth.load(), 160);
    const uint32_t before = begins();
    const Bytes wide = message(ZORB_TAG_PICTURE, flatFrame(0x30, 5));
    const Bytes normal = message(ZORB_TAG_PACKED_FULL, packedFull(flatFrame(0x30)));

    Bytes payload(29000);  // a raw frame is taken up to the payload capacity
    const auto start = Clock::now();
    EXPECT_EQ(receive(wide, payload.data(), 29000).result, 320);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(receive(wide, payload.data(), 29000).result, 320);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(receive(normal).result, 160);

    ASSERT_TRUE(drawnAfter(1, start));
    EXPECT_EQ(begins(), before + 1);
    EXPECT_EQ(zorbi::engine::engine().preparedWidth.load(), 320);
    const auto since = Clock::now();
    while (queued() > 0 && Clock::now() - since < 3s)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(begins(), before + 2) << "only the first 320 and the 160 after it prepare";
    EXPECT_EQ(zorbi::engine::engine().preparedWidth.load(), 160);
}

}  // namespace
