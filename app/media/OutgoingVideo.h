// The video we send: the newest captured frame, the frame the peer is known
// to hold, and the choice between sending a frame whole ("KEN", or "VID"
// unpacked) and sending only its change against the peer's frame ("DEN"),
// with the change threshold each delta frame uses.
#pragma once

#include "media/DeltaThresholdSchedule.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <vector>

namespace zorbi {

class EngineLibrary;

class OutgoingVideo {
public:
    static constexpr int32_t kFrameCapacity = 57600;

    explicit OutgoingVideo(EngineLibrary& video);

    enum class Capture {
        None,      // the capture has made no frame since the last fetch
        Frame,     // the current frame is a new one
        Unusable,  // a new frame came in a format the engine cannot hand out
    };
    // Fetches the frame the capture made since the last fetch, if any; the
    // current frame is empty unless the result is Capture::Frame.
    Capture fetch();
    // No capture device: there is no current frame.
    void dropFrame() { currentLength_ = 0; }

    struct Message {
        QByteArray bytes;  // empty when there is no current frame
        bool keyFrame = false;
    };
    // The data message carrying the current frame. A delta is sent only
    // against a frame of the same length that the peer holds, and only when
    // no key frame is requested; anything else goes whole.
    Message compose(bool keyFrameRequested);
    // The connection took the last composed message: the peer now holds its
    // frame. A message it did not take leaves the peer's frame as it was.
    void accepted();

    QByteArrayView currentFrame() const;
    // The frame the peer is known to hold (empty before the first accepted frame).
    QByteArrayView referenceFrame() const;
    // The change threshold of the last delta frame.
    qint16 threshold() const { return threshold_; }

private:
    QByteArray composeDelta(int32_t length);
    QByteArray composeKey(int32_t length);

    EngineLibrary& video_;
    std::vector<uint8_t> current_;
    std::vector<uint8_t> reference_;
    std::vector<uint8_t> lastSent_;  // what the peer holds once the last message arrives
    std::vector<uint8_t> delta_;
    std::vector<uint8_t> packed_;
    int32_t currentLength_ = 0;
    int32_t referenceLength_ = 0;  // 0 until the peer holds a frame of ours
    int32_t composedLength_ = 0;
    qint16 lastFrameNumber_ = 0;
    qint16 threshold_ = 2;
    DeltaThresholdSchedule schedule_;
};

}  // namespace zorbi
