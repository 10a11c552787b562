// The engine's one state per process, shared by its modules.
#pragma once

#include "zrbeng21.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace zorbi::engine {

inline constexpr int32_t kMaxPictureBytes = 320 * 240 * 3;  // latest-frame and staging buffers
inline constexpr int kPeerSlots = ZORB_PEER_SLOTS;

// A byte buffer from calloc: zero-filled, and large ones cost no memory
// until they are written.
struct FreeBytes {
    void operator()(uint8_t* p) const { std::free(p); }
};
using ZeroedBuffer = std::unique_ptr<uint8_t[], FreeBytes>;

struct PeerSlot {
    ZeroedBuffer reference;  // last key frame, brought forward on request
    ZeroedBuffer pending;    // delta accumulated since the key frame
    int32_t capacity = 0;
    int32_t length = 0;
    int16_t state = 0;  // 0 free, 1 open, 2 reference set, 3 delta pending
};

// A captured frame converted but not coded yet: coding waits until the
// latest frame is read, so the frames that only the self view shows between
// calls are never coded. It is coded as it would have been on arrival.
struct UncodedCapture {
    bool waiting = false;
    bool planar = false;  // a YUV9 capture, else a 24-bit or grey sample picture
    int16_t sizeCode = 0;
    int16_t type = 0;  // the compression type when it arrived
    std::vector<uint8_t> source;
};

struct EngineState {
    // Capture: the newest coded (or raw) frame and the buffer it is built in.
    std::unique_ptr<uint8_t[]> latestFrame;
    std::unique_ptr<uint8_t[]> staging;
    int16_t frameCounter = 0;
    int32_t latestFrameLength = 0;
    int16_t latestSizeCode = 0;
    int16_t compressionType = 0;
    int16_t codeOnCapture = 1;
    int16_t quickDriver = 0;
    int16_t captureStatus = 0;
    UncodedCapture uncoded;  // what the latest frame becomes when it is read

    // Display size for received pictures; the playback thread reads these.
    std::atomic<int16_t> displayWidth{160};
    std::atomic<int16_t> displayHeight{120};
    std::atomic<int16_t> preparedWidth{160};

    std::array<PeerSlot, kPeerSlots> peers;
};

EngineState& engine();

// Stops the playback timer thread and releases the playback queue and work
// frame; safe when playback was never started.
void shutdownPlayback();

}  // namespace zorbi::engine
