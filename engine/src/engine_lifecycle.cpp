// Creating and releasing the engine state, and the reserved entry points.
#include "capture_control.h"
#include "engine_state.h"
#include "export_guard.h"
#include "zrbeng21.h"

#include <new>

namespace zorbi::engine {

EngineState& engine()
{
    static EngineState state;
    return state;
}

}  // namespace zorbi::engine

using zorbi::engine::engine;

extern "C" {

ZORB_API int32_t ZORBInitialize(int32_t)
{
    auto& s = engine();
    // An allocation failure leaves the buffer empty; the capture path checks
    // for that instead of the caller (this call reports success in any case).
    s.latestFrame.reset(new (std::nothrow) uint8_t[zorbi::engine::kMaxPictureBytes]());
    s.staging.reset(new (std::nothrow) uint8_t[zorbi::engine::kMaxPictureBytes]());
    s.frameCounter = 0;
    s.captureStatus = 0;
    s.uncoded.waiting = false;  // it belongs to the buffer just replaced
    s.displayWidth = 160;
    s.displayHeight = 120;
    s.preparedWidth = 160;
    s.codeOnCapture = 1;
    // Every slot starts free; buffers left by an earlier run are released.
    for (auto& slot : s.peers)
        slot = zorbi::engine::PeerSlot{};
    return 0;
}

ZORB_API int32_t ZORBTerminate(void)
{
    const int32_t stopped = zorbi::engine::guarded(-1, [] {
        zorbi::engine::shutdownPlayback();  // first: no timer tick may run past this point
        // Capture threads stop before the program releases the targets they draw into.
        zorbi::engine::destroyCaptureWindows();
        return 0;
    });
    if (stopped != 0)
        return stopped;  // a thread may still use the buffers: they are kept
    auto& s = engine();
    s.latestFrame.reset();
    s.staging.reset();
    s.uncoded = {};
    // A slot whose buffers are gone is free again, so that a stray slot call
    // after this one is refused instead of reaching released memory.
    for (auto& slot : s.peers)
        slot = zorbi::engine::PeerSlot{};
    return 0;
}

ZORB_API int32_t ZORB_H263Man(void)
{
    return 0;
}
ZORB_API int32_t ZORB_G723Man(void)
{
    return 0;
}
ZORB_API int32_t ZORB_H323SessionMan(void)
{
    return 0;
}

}  // extern "C"
