// frmMain: the peer video, the indicators and call-duration readout, the
// toolbar and the menus. The window shows state and forwards what the user
// asks for as signals; the program's behaviour lives elsewhere.
#pragma once

#include "windows/CallDuration.h"

#include <QMainWindow>
#include <QSize>
#include <QTimer>

#include <array>
#include <functional>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QToolButton;

namespace zorbi {

class DrawTargetView;

// Indicator states, each shown by its own picture.
enum class Led { On, Off, Absent };

// The display-size commands (the Zoom menu).
enum class DisplaySize { Normal, Portrait, Large, VeryLarge };

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Default and minimum outer size.
    static constexpr QSize kDefaultSizeTwips{2835, 3855};

    struct Identity {
        QString name;
        QString email;
    };

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Outer size and position in twips: the frame the window manager draws
    // is included once it is known.
    QSize outerSizeTwips() const;
    void setOuterSizeTwips(QSize twips);
    QPoint positionTwips() const;
    void moveToTwips(QPoint twips);

    QTimer& tmrSecond() { return tmrSecond_; }
    QTimer& tmrMain() { return tmrMain_; }

    // The picture box the engine draws received pictures into.
    DrawTargetView& imgVidIn() { return *imgVidIn_; }

    // Toolbar button by its index 1..8 (3 and 6 are separators: null).
    QAction* toolbarButton(int index) const;

    // Indicators.
    void showConnection(bool on);
    void showMicrophone(Led state);
    void showCamera(Led state);
    void showSpeaker(Led state);

    // Call-duration readout.
    void resetCallDuration();
    void advanceCallDuration();

    // Display size in pixels (160 x 120 at start).
    QSize displaySize() const { return displaySize_; }
    void runDisplaySize(DisplaySize command);
    // Width of the last picture received on the calling side; while it is
    // 320, Normal Size is refused.
    void setReceivedWidth(int width) { receivedWidth_ = width; }

    // Capture start-up result: without a device the self view and video
    // buttons are released and disabled and Menu_ViewSelf is disabled.
    void setCapturePresent(bool present);
    // Menu_ViewSelf checked and toolbar button 5 pressed while the self view shows.
    void setSelfViewShown(bool shown);
    // Toolbar button 4 follows the chat window.
    void setChatShown(bool shown);
    // Toolbar button 7 (pressed = video on).
    void setVideoButtonPressed(bool pressed);
    // While a call is up, Call is disabled and Hangup enabled (toolbar and File menu).
    void setCallUp(bool up);

    // Who the user is, for the toolbar's Call checks.
    void setIdentitySource(std::function<Identity()> source) { identity_ = std::move(source); }
    // Asked before the window closes; false refuses the close.
    void setCloseGuard(std::function<bool()> guard) { closeGuard_ = std::move(guard); }
    // Asked when the close box is used (Quit always closes): true hides the
    // window to the tray instead, and the program keeps running.
    void setCloseHides(std::function<bool()> hides) { closeHides_ = std::move(hides); }
    // The close box hid the window and it has not been shown since.
    bool inTray() const { return inTray_; }
    // Back from the tray (or from a minimised state) to the front.
    void showFromTray();
    // The status text, shown in the caption after the program's name; empty
    // leaves the name alone.
    void showStatus(const QString& text);

signals:
    void messageRequested(const QString& text);  // for the information window
    void callWindowRequested();
    void hangupRequested();
    void selfViewRequested(bool show);
    void chatRequested(bool show);
    void logRequested();
    void ratesRequested();
    void optionsRequested();
    void aboutRequested();
    void helpRequested(int command);  // HelpWindow::kContents or kFinder
    void fileTransferRequested();
    void imageCaptureRequested();
    void remoteControlRequested();
    void videoRequested(bool on);
    void microphoneRequested(bool open);
    void displaySizeChanged(QSize pixels);
    void minimised();
    void closing();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void buildVideoArea(QWidget* client);
    void buildReadOut(QWidget* client);
    void buildToolbar(QWidget* client);
    void layOut();
    void showReadout();
    void onCallButton();
    bool handleTalkButton(QEvent* event);
    void setTalkPressed(bool pressed);
    QSize decoration() const;
    void keepOuterSizeAcrossFrameChange();

    QTimer tmrSecond_;
    QTimer tmrMain_;
    CallDuration duration_;
    QSize displaySize_{160, 120};
    int receivedWidth_ = 0;
    QSize knownDecoration_{0, 0};
    std::function<Identity()> identity_;
    std::function<bool()> closeGuard_;
    std::function<bool()> closeHides_;
    bool quitting_ = false;  // the close comes from Quit
    bool inTray_ = false;

    QFrame* lineFrame_ = nullptr;
    QFrame* pnlVidIn_ = nullptr;
    DrawTargetView* imgVidIn_ = nullptr;
    QLabel* imgZorbiLogo_ = nullptr;
    QFrame* pnlReadOut_ = nullptr;
    QLabel* imgConLED_ = nullptr;
    QLabel* imgLedMic_ = nullptr;
    QLabel* imgLedCam_ = nullptr;
    QLabel* imgLEDSpeaker_ = nullptr;
    QLabel* imgLEDRmc_ = nullptr;
    std::array<QLabel*, 4> imgNum_{};
    QLabel* imgColon_ = nullptr;
    QFrame* fraToolbar_ = nullptr;
    QWidget* toolbar1_ = nullptr;
    std::array<QAction*, 9> buttons_{};  // by index 1..8
    QToolButton* talkButton_ = nullptr;
    // A left press on the talk button is held: its release ends the talk.
    bool pushToTalk_ = false;
    QMenu* zoomMenu_ = nullptr;
    QAction* menuViewSelf_ = nullptr;
    QAction* menuFileCall_ = nullptr;
    QAction* menuFileHangup_ = nullptr;
};

}  // namespace zorbi
