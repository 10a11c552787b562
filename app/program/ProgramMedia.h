// The media loop and the text chat put together: tmrMain drives the loop,
// the peer link feeds it received messages and takes what it sends, the call
// logic starts and resets it, and the windows show what it reports. The chat
// window and the external text link live here too.
#pragma once

#include "media/ChatQueue.h"
#include "media/MediaLoop.h"
#include "media/MediaLoopSurface.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace zorbi {

class LibraryBinding;

class ActivityLog;
class ChatLink;
class ChatWindow;
class MainWindow;
class MessageWindow;
class ProgramCalls;
class RatesWindow;
class SelfViewWindow;
struct ProgramValues;
struct Settings;

class ProgramMedia : public QObject, private MediaLoopSurface {
    Q_OBJECT
public:
    struct Parts {
        LibraryBinding& libraries;
        ProgramValues& values;
        const Settings& settings;
        ProgramCalls& calls;
        MainWindow& main;
        // Shows the loop's information texts; its OK is reported to the loop.
        MessageWindow& information;
        // The windows the program loads later: asked for on each use.
        std::function<RatesWindow&()> rates;
        std::function<SelfViewWindow&()> selfView;
        // The tick's first step.
        std::function<void()> dockSelfView;
        // Device problems are logged.
        ActivityLog& log;
    };

    explicit ProgramMedia(Parts parts, QObject* parent = nullptr);
    ~ProgramMedia() override;

    MediaLoop& loop() { return loop_; }
    ChatQueue& chatQueue() { return chatQueue_; }
    ChatWindow& chatWindow() { return *chatWindow_; }
    // frmChat shown or hidden, with toolbar button 4 following it.
    void showChat(bool show);
    bool chatShown() const;
    // Null when the link could not be offered (no bus, or the name taken).
    ChatLink* chatLink() { return chatLink_.get(); }

    // `zorbi21 --talk`: once a call's data connection is up, the microphone
    // is latched on as a right click on "Toggle Audio" would.
    void setTalk(bool talk) { talk_ = talk; }

    // Shut-down: the chat window goes for good.
    void unload();

    // A device problem goes to the activity log and standard error.
    void reportDeviceProblem(const QString& text) override;
    // While the log is not loaded yet (start-up), problems wait for it;
    // released, they are logged in order.
    void holdDeviceReports(bool hold);

private:
    void onCallUp(DataSide side);
    void onCallDown();
    void latchTalk();

    // MediaLoopSurface
    void dockSelfView() override;
    void hideRemoteIndicator() override;
    void showSpeaker(bool on) override;
    void showMicrophone(bool on) override;
    void showCamera(bool on) override;
    void setVideoButtonPressed(bool pressed) override;
    void setReadout(RateReadout readout, const QString& caption) override;
    void advanceCallDuration() override;
    void fitSelfView(int width, int height) override;
    void showAudioTestProgress(int writeIndex) override;
    int displayWidth() const override;
    void runLargeSize() override;
    void setReceivedWidth(int width) override;
    void setLogoShown(bool shown) override;
    void setCallUp(bool up) override;
    void showInformation(const QString& text) override;
    void receiveChatLine(const QString& text) override;
    void cameraLost(const QString& why, bool absent) override;
    void cameraBack(const QString& driverName, bool videoOn) override;
    void showStatus(const QString& text) override;

    Parts parts_;
    ChatQueue chatQueue_;
    std::unique_ptr<ChatWindow> chatWindow_;
    std::unique_ptr<ChatLink> chatLink_;
    MediaLoop loop_;
    bool talk_ = false;
    // The main window's pictures the loop hides and shows.
    QPointer<QLabel> imgLEDRmc_;
    QPointer<QLabel> imgZorbiLogo_;
    QPointer<QLabel> imgLedCam_;
    bool holdReports_ = false;
    QStringList heldReports_;
    // The speaker indicator is drawn anew only when it changes.
    std::optional<bool> speakerShown_;
};

}  // namespace zorbi
