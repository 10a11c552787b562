// Program-wide values that start-up sets and the rest of the program reads.
#pragma once

#include "settings/ProgramStates.h"

#include <zrbeng21.h>
#include <QString>

#include <cstdint>

namespace zorbi {

struct ProgramValues {
    // Network
    quint16 controlPort = 2000;
    quint16 dataPort = 2001;
    QString ownAddress;
    // Calls
    CallState callState = CallState::kIdle;
    MediaState mediaState = MediaState::kDown;
    // Devices
    bool audioPresent = true;
    MicrophoneState microphoneState = MicrophoneState::kClosed;
    intptr_t audioInHandle = 0;
    // Video engine
    void* drawDib = nullptr;
    qint16 compressionType = ZORB_COMP_COLOUR;
    bool keyFrameRequest = true;
    // Capture
    void* captureWindow = nullptr;
    bool capturePresent = true;
    bool videoOn = false;
    qint16 previewRate = 0;
    QString driverName;
    bool quickDriver = false;
};

}  // namespace zorbi
