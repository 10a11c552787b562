// Follows the capture window's camera: when it goes away the self view and
// the capture light say so, when it (or, with none chosen, any camera) comes
// back capture goes on, in a call too, with a key frame for the peer; and
// why a camera cannot be had is told once, when it changes.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace zorbi {

class EngineLibrary;
struct ProgramValues;

// What the supervisor shows and tells; the media loop's surface is one.
class CaptureSurface {
public:
    virtual ~CaptureSurface() = default;
    // The camera went or cannot be had: the self view shows `why` over a
    // no-camera picture, the capture light goes off, or shows the camera
    // missing when there was none since start-up (`absent`).
    virtual void cameraLost(const QString& why, bool absent) = 0;
    // Capture goes on: the picture goes, the controls are enabled and the
    // light shows whether video is on.
    virtual void cameraBack(const QString& driverName, bool videoOn) = 0;
    // A device problem for the activity log and standard error.
    virtual void reportDeviceProblem(const QString& text) = 0;
};

class CaptureSupervisor {
public:
    CaptureSupervisor(EngineLibrary& video, ProgramValues& values, CaptureSurface& surface);

    // What follows a driver that connected: its name read, the preview rate
    // set, the frame callback registered and the capture status set. False
    // when the frame callback could not be registered.
    static bool bringUp(EngineLibrary& video, ProgramValues& values);

    // Connects driver `index` anew (a camera chosen in the options, or
    // another try after a problem) and follows what it gave.
    void reconnect(int16_t index);
    // One look at the camera; a change is shown and told.
    void follow();
    // The camera's name while it captures, else why it does not.
    const QString& statusText() const { return statusText_; }

private:
    EngineLibrary& video_;
    ProgramValues& values_;
    CaptureSurface& surface_;
    std::optional<int32_t> last_;  // the status seen last
    bool everRan_ = false;
    QString statusText_;
};

}  // namespace zorbi
