// Timed playback: received pictures are decoded on arrival and drawn by a
// 50 ms timer one second later; other messages are only named and copied out.
#include "drawdib.h"
#include "engine_state.h"
#include "export_guard.h"
#include "frame_format.h"
#include "peer_message.h"
#include "periodic_timer.h"
#include "picture_pool.h"
#include "playback_clock.h"
#include "playback_queue.h"
#include "zrbeng21.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>

namespace zorbi::engine {
namespace {

constexpr auto kTickPeriod = std::chrono::milliseconds(50);
constexpr uint32_t kPlaybackDelayMs = 1000;
constexpr int kSourceBits = 24;

// The work frame holds the largest coded frame (size code 6 in colour), so
// every size the decoder knows can be received whole and a decoder reading a
// full frame by its size code never reads outside it.
constexpr int32_t kWorkFrameBytes = kLargestCodedFrame;
// Packed frames are unpacked into the shared staging buffer, never more than
// the work frame can take.
constexpr int32_t kUnpackRoom = std::min(kWorkFrameBytes, kMaxPictureBytes);

// Results of a picture message besides its width.
constexpr int32_t kQueueFull = ZORB_PLAYBACK_QUEUE_FULL;
constexpr int32_t kNoMemory = ZORB_PLAYBACK_NO_MEMORY;
constexpr int32_t kUnusablePicture = ZORB_PLAYBACK_UNUSABLE;  // unknown size, truncated or unpackable

struct Playback {
    EventQueue queue;
    PicturePool pictures;                  // the blocks of drawn and flushed pictures
    std::unique_ptr<uint8_t[]> workFrame;  // the last coded frame received
    // Set before the timer starts and cleared after it stops: while it runs
    // only the tick uses them.
    DrawDib* drawDib = nullptr;
    ZorbDC* dc = nullptr;
    PeriodicTimer timer;  // last member: stopped before the rest is destroyed

    Playback() { engine(); }  // the engine state outlives the timer thread
};

Playback& playback()
{
    static Playback state;
    return state;
}

std::unique_ptr<uint8_t[]> allocateZeroed(size_t bytes)
{
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[bytes]());
}

std::unique_ptr<uint8_t[]> allocate(size_t bytes)
{
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[bytes]);
}

// Draws a picture event at the display size, preparing the drawing anew when
// the source width changed. Pictures are drawn at the size they were decoded
// at; events without a picture size (data events of kind 1) draw nothing.
void drawEvent(Playback& p, const TimedEvent& event)
{
    if (event.kind != kPictureEvent || event.width <= 0 || event.height <= 0 || !event.data
        || event.size < static_cast<uint32_t>(3 * event.width * event.height))
        return;
    EngineState& s = engine();
    const int dstW = s.displayWidth.load();
    const int dstH = s.displayHeight.load();
    if (event.width != s.preparedWidth.load()) {
        dibBegin(p.drawDib, p.dc, dstW, dstH, event.width, event.height, kSourceBits);
        s.preparedWidth = event.width;
        // Realizing a palette has nothing to do on a true-colour target.
    }
    dibDraw(p.drawDib, p.dc, dstW, dstH, event.data.get(), event.width, event.height, kSourceBits);
}

// A picture's block goes back to the pool; other events' data is released.
void release(Playback& p, std::optional<TimedEvent>& event)
{
    if (event && event->kind == kPictureEvent && event->width > 0)
        p.pictures.give(std::move(event->data), event->size);
    event.reset();
}

// Returns how long no event can fall due; with none left the timer sleeps
// until a push.
std::optional<std::chrono::milliseconds> tick(Playback& p)
{
    const uint32_t now = millisecondClock();
    DueEvents taken = p.queue.takeDue(now);
    if (taken.due)
        drawEvent(p, *taken.due);
    release(p, taken.dropped);
    release(p, taken.due);
    if (!taken.more)
        return std::nullopt;
    return std::chrono::milliseconds(untilDue(taken.nextDue, now));
}

// A running timer finds a pushed event at its next tick anyway; the timer
// is told so that it wakes if asleep, or if sleeping past the event's time.
int32_t enqueue(Playback& p, TimedEvent event)
{
    const uint32_t due = event.due;
    const int32_t position = p.queue.push(std::move(event));
    if (position >= 0)
        p.timer.wake(std::chrono::milliseconds(untilDue(due, millisecondClock())));
    return position;
}

// Brings the message's frame into the work frame: a raw frame is copied, a
// packed full frame replaces it, a packed delta frame is applied to it.
// False when nothing usable arrived; the work frame is then unchanged.
bool bringIntoWorkFrame(Playback& p, const PeerMessage& m, int32_t limitedLength)
{
    uint8_t* work = p.workFrame.get();
    const auto packedLength = static_cast<int32_t>(m.payload.size());
    switch (m.picture) {
    case PictureTag::Raw: {
        const int32_t n = std::min({limitedLength, packedLength, kWorkFrameBytes});
        if (n < kHeaderBytes)
            return false;
        std::memcpy(work, m.payload.data(), static_cast<size_t>(n));
        return true;
    }
    case PictureTag::PackedFull: {
        uint8_t* staging = engine().staging.get();
        const int32_t n = ZORBDecodeFullFrame(packedLength, m.payload.data(), kUnpackRoom, staging);
        if (n < kHeaderBytes || n > kUnpackRoom)
            return false;
        std::memcpy(work, staging, static_cast<size_t>(n));
        return true;
    }
    case PictureTag::PackedDelta: {
        uint8_t* staging = engine().staging.get();
        const int32_t n = ZORBDecodeDeltaFrame(packedLength, m.payload.data(), kUnpackRoom, staging);
        if (n < kHeaderBytes || n > kUnpackRoom)
            return false;
        ZORBApplyDelta(work, staging, n, work);
        return true;
    }
    case PictureTag::None:
        break;
    }
    return false;
}

int32_t receivePicture(const PeerMessage& m, int32_t limitedLength)
{
    Playback& p = playback();
    // The size code: byte 1 of a raw frame, byte 2 of a packed one (behind
    // the first literal token).
    const size_t codeOffset = m.picture == PictureTag::Raw ? 1 : 2;
    if (m.payload.size() <= codeOffset)
        return kUnusablePicture;
    const auto announced = frameSizeOf(m.payload[codeOffset]);
    if (!announced)
        return kUnusablePicture;
    if (p.queue.full())
        return kQueueFull;
    if (!p.workFrame || !engine().staging)
        return kNoMemory;
    size_t pictureBytes = static_cast<size_t>(announced->pictureBytes());
    auto picture = p.pictures.take(pictureBytes);
    if (!picture)
        return kNoMemory;
    const uint32_t due = millisecondClock() + kPlaybackDelayMs;

    if (!bringIntoWorkFrame(p, m, limitedLength)) {
        p.pictures.give(std::move(picture), pictureBytes);
        return kUnusablePicture;
    }

    // The decoder writes the picture of the size code it finds in the work
    // frame, which a peer may have made differ from the one announced.
    const auto coded = frameSizeOf(p.workFrame[1]);
    if (!coded) {
        p.pictures.give(std::move(picture), pictureBytes);
        return kUnusablePicture;
    }
    if (static_cast<size_t>(coded->pictureBytes()) > pictureBytes) {
        p.pictures.give(std::move(picture), pictureBytes);
        pictureBytes = static_cast<size_t>(coded->pictureBytes());
        picture = p.pictures.take(pictureBytes);
        if (!picture)
            return kNoMemory;
    }
    int16_t width = 0;
    int16_t height = 0;
    // A decoded picture is written whole; one of an unknown compression type
    // is black, and queued and drawn all the same.
    if (ZORBUnCompressFrame(p.workFrame.get(), &width, &height, picture.get()) != coded->pictureBytes())
        std::fill_n(picture.get(), pictureBytes, uint8_t{0});

    TimedEvent event;
    event.due = due;
    event.kind = kPictureEvent;
    event.width = static_cast<int16_t>(coded->width);
    event.height = static_cast<int16_t>(coded->height);
    event.size = static_cast<uint32_t>(pictureBytes);
    event.data = std::move(picture);
    if (enqueue(p, std::move(event)) < 0)
        return kQueueFull;
    return coded->width;
}

}  // namespace

void shutdownPlayback()
{
    Playback& p = playback();
    p.timer.stop();  // joined: no tick runs past this line
    p.queue.reset();
    p.pictures.clear();
    p.workFrame.reset();
    p.drawDib = nullptr;
    p.dc = nullptr;
}

}  // namespace zorbi::engine

using namespace zorbi::engine;

extern "C" {

ZORB_API int32_t ZORBInitPlaybackEngine(void* drawDib, ZorbDC* dc)
{
    return guarded(-1, [&] {
        Playback& p = playback();
        p.timer.stop();
        p.drawDib = static_cast<DrawDib*>(drawDib);
        p.dc = dc;
        p.queue.reset();
        p.workFrame = allocateZeroed(kWorkFrameBytes);
        return p.timer.start(kTickPeriod, [&p] { return tick(p); }) ? 0 : -1;
    });
}

ZORB_API int32_t ZORBProcessData(const uint8_t* message, int32_t total, uint8_t* payload, int32_t capacity,
                                 int16_t* kind)
{
    return guarded(kNoMemory, [&] {
        const size_t available = message && total > 0 ? static_cast<size_t>(total) : 0;
        const PeerMessage m = readPeerMessage({message, available});
        if (kind)
            *kind = m.kind;
        if (m.kind == ZORB_KIND_NOTHING)
            return m.declaredLength;

        const int32_t limited = std::clamp(m.declaredLength, 0, std::max(capacity, 0));
        const int32_t copied = std::min(limited, static_cast<int32_t>(m.payload.size()));
        if (payload && copied > 0)
            std::memcpy(payload, m.payload.data(), static_cast<size_t>(copied));
        if (m.kind != kPictureEvent)
            return copied;
        return receivePicture(m, limited);
    });
}

ZORB_API int32_t ZORBFlushEvents(void)
{
    return guarded(-1, [] {
        Playback& p = playback();
        for (TimedEvent& event : p.queue.flush()) {
            std::optional<TimedEvent> flushed(std::move(event));
            release(p, flushed);
        }
        return 0;
    });
}

ZORB_API int32_t ZORBAddDataEvent(int16_t kind, const void* data, uint32_t size, int32_t delayMs)
{
    return guarded(kNoMemory, [&] {
        Playback& p = playback();
        if (p.queue.full())
            return kQueueFull;
        auto block = allocate(size);
        if (!block)
            return kNoMemory;
        if (data && size > 0)
            std::memcpy(block.get(), data, size);
        TimedEvent event;
        event.due = millisecondClock() + static_cast<uint32_t>(delayMs);
        event.kind = kind;
        event.size = size;
        event.data = std::move(block);
        const int32_t position = enqueue(p, std::move(event));
        return position < 0 ? kQueueFull : position;
    });
}

ZORB_API int32_t ZORBGetTimeInfo(uint32_t* clock, uint32_t* due, int16_t* writePos, int16_t* readPos)
{
    return guarded(-1, [&] {
        const EventQueue::Positions pos = playback().queue.positions();
        if (clock)
            *clock = millisecondClock();
        if (due)
            *due = pos.dueAtRead;
        if (writePos)
            *writePos = pos.write;
        if (readPos)
            *readPos = pos.read;
        return 0;
    });
}

}  // extern "C"
