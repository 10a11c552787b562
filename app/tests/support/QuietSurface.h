// The media loop's windows for tests: every call does nothing, and a test
// overrides only what it watches.
#pragma once

#include "media/MediaLoopSurface.h"

#include <QString>

namespace zorbi {

// Gives a media loop a set of windows that swallow its calls, so it can run with nothing on
// screen. A test derives from this, overrides the calls it wants to record and leaves the rest
// inert. As the members are marked override, a changed signature in the base stops the build here.
struct QuietSurface : zorbi::MediaLoopSurface {
    void dockSelfView() override {}
    void hideRemoteIndicator() override {}
    void showSpeaker(bool) override {}
    void showMicrophone(bool) override {}
    void showCamera(bool) override {}
    void setVideoButtonPressed(bool) override {}
    void setReadout(zorbi::RateReadout, const QString&) override {}
    void advanceCallDuration() override {}
    void fitSelfView(int, int) override {}
    void showAudioTestProgress(int) override {}
    // The one call that returns something: 160, whatever setReceivedWidth was given.
    int displayWidth() const override { return 160; }
    void runLargeSize() override {}
    void setReceivedWidth(int) override {}
    void setLogoShown(bool) override {}
    void setCallUp(bool) override {}
    void showInformation(const QString&) override {}
    void receiveChatLine(const QString&) override {}
    void cameraLost(const QString&, bool) override {}
    void cameraBack(const QString&, bool) override {}
    void reportDeviceProblem(const QString&) override {}
    void showStatus(const QString&) override {}
};

}  // namespace zorbi
