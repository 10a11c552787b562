// What the media loop shows and asks of the windows: the indicators, the
// readouts, the self view (and the camera's comings and goings), the display
// size, the logo over the peer video and the chat window. The program's windows implement it; tests record it.
#pragma once

#include "media/CaptureSupervisor.h"
#include "media/RateReadout.h"

#include <QString>

namespace zorbi {

class MediaLoopSurface : public CaptureSurface {
public:
    // Keeps the self view beside the main window; the first thing each tick does.
    virtual void dockSelfView() = 0;
    // The remote-control indicator, once its time is up.
    virtual void hideRemoteIndicator() = 0;

    virtual void showSpeaker(bool on) = 0;
    virtual void showMicrophone(bool on) = 0;
    virtual void showCamera(bool on) = 0;
    virtual void setVideoButtonPressed(bool pressed) = 0;

    virtual void setReadout(RateReadout readout, const QString& caption) = 0;
    virtual void advanceCallDuration() = 0;
    virtual void fitSelfView(int width, int height) = 0;
    virtual void showAudioTestProgress(int writeIndex) = 0;

    // Display size of the peer video, and the "Large Size" command.
    virtual int displayWidth() const = 0;
    virtual void runLargeSize() = 0;
    virtual void setReceivedWidth(int width) = 0;
    virtual void setLogoShown(bool shown) = 0;
    // Call and Hangup of the toolbar and the File menu.
    virtual void setCallUp(bool up) = 0;

    // The information window; its "OK" comes back as
    // MediaLoop::informationAcknowledged().
    virtual void showInformation(const QString& text) = 0;
    // The chat receive step: the window opens and shows the line.
    virtual void receiveChatLine(const QString& text) = 0;
    // The status text: what the user should know and need not answer.
    virtual void showStatus(const QString& text) = 0;
};

}  // namespace zorbi
