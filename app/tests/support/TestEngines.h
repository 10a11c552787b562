// The engines started as the program starts them — playback into a peer-video
// target, the capture window on the driver ZORBI_VIDEO_DRIVER names drawing
// into a self-view target — and closed in the program's order at the end.
#pragma once

#include "platform/LibraryBinding.h"
#include "windows/DrawTarget.h"
#include "zrbaud20.h"
#include "zrbeng21.h"

namespace zorbi {

struct TestEngines {
    LibraryBinding libraries;
    zorbi::DrawTarget peerVideo{640, 480};
    zorbi::DrawTarget selfView{320, 240};
    void* captureWindow = nullptr;
    void* drawDib = nullptr;

    TestEngines()
    {
        EngineLibrary& video = libraries.video();
        ZORB_CALL(video, ZORBInitialize, 0);
        ZORB_CALL(libraries.audio(), ZORBStartGSM);
        ZORB_CALL(video, ZORBSetCompType, int16_t(6));
        drawDib = ZORB_CALL(video, ZORBDrawDibOpen).value_or(nullptr);
        ZORB_CALL(video, ZORBInitPlaybackEngine, drawDib, peerVideo.dc());
        captureWindow =
            ZORB_CALL(video, ZORBCreateCaptureWindow, selfView.dc(), int16_t(0), int16_t(0), int16_t(160), int16_t(120))
                .value_or(nullptr);
        ZORB_CALL(video, ZORBDriverConnect, captureWindow, int16_t(0));
        ZORB_CALL(video, ZORBInitCapture, 0, captureWindow);
        ZORB_CALL(video, ZORBSetCapStatus, int16_t(1));
    }
    ~TestEngines()
    {
        ZORB_CALL(libraries.video(), ZORBTerminate);
        ZORB_CALL(libraries.video(), ZORBCloseCapture, captureWindow);
        ZORB_CALL(libraries.video(), ZORBDrawDibClose, drawDib);
        ZORB_CALL(libraries.audio(), ZORBStopGSM);
    }
    EngineLibrary& video() { return libraries.video(); }
    EngineLibrary& audio() { return libraries.audio(); }
    TestEngines(const TestEngines&) = delete;
    TestEngines& operator=(const TestEngines&) = delete;
};

}  // namespace zorbi
