// Program-wide values that start-up sets and the rest of the program reads.
#pragma once

#include <QString>

#include <cstdint>

namespace zorbi {

struct ProgramValues {
    // Network
    quint16 controlPort = 2000;
    quint16 dataPort = 2001;
    QString ownAddress;
    // Calls
    // The call this program is placing, as a CallState (call/CallState.h):
    // looking up an e-mail address, connecting, requesting, then how the
    // attempt ended (accepted, declined, busy, cancelled, ...), which it keeps
    // until the next call is placed; 0 before the first.
    qint16 callState = 0;
    qint16 mediaState = 0;  // 2 while a data connection is up
    // Devices
    bool audioPresent = true;
    qint16 microphoneState = 1;  // 1 closed, 2 open
    intptr_t audioInHandle = 0;
    // Video engine
    void* drawDib = nullptr;
    qint16 compressionType = 6;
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
