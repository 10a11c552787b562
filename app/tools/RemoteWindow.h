// frmRemote ("Device Control"): Local or Remote, the video toolbar, speech
// quality and the audio toggle (push to talk with the left button, latch
// with the right), and a status bar with the clock and the peer's address.
// The window forwards every action to RemoteControl.
#pragma once

#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>

class QAction;
class QLabel;
class QRadioButton;
class QToolButton;

namespace zorbi {

class EngineLibrary;

class RemoteControl;

class RemoteWindow : public QWidget {
    Q_OBJECT
public:
    // Loading calls ZORBInitVideum and shows our own driver name.
    RemoteWindow(EngineLibrary& video, RemoteControl& control, std::function<QString()> driverName,
                 QWidget* parent = nullptr);

    // Top edge level with `main`, right edge against its left edge.
    void placeAgainst(const QWidget& main);

    // Video toolbar button 1..9 (separators 2 and 5: null).
    QAction* videoButton(int index) const;
    QToolButton* audioButton() const { return audioButton_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildModes();
    QWidget* buildVideo();
    QWidget* buildAudio();
    QWidget* buildStatusBar();
    void setAudioDown(bool down);
    void showClock();

    RemoteControl& control_;
    std::function<QString()> driverName_;
    QLabel* lblVidDevName_ = nullptr;
    std::array<QAction*, 10> videoButtons_{};
    QToolButton* audioButton_ = nullptr;
    QLabel* clockPanel_ = nullptr;
    QLabel* peerPanel_ = nullptr;
    QTimer clock_;
};

}  // namespace zorbi
