/*
 * Lets the user work video and audio devices, passing the actions to RemoteControl, which decides
 * whether they apply here or at the peer. The constructor builds the window in four parts and then
 * connects the peer's report and the clock, which write to labels those parts create. The audio
 * button is driven by an event filter instead of its normal click, so that it can be held down or
 * latched.
 */
#include "tools/RemoteWindow.h"

#include "platform/LibraryBinding.h"
#include "tools/RemoteControl.h"
#include "tools/RemotePictures.h"
#include "windows/Pictures.h"

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QRadioButton>
#include <QStatusBar>
#include <QTime>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace zorbi {

RemoteWindow::RemoteWindow(EngineLibrary& video, RemoteControl& control, std::function<QString()> driverName,
                           QWidget* parent)
    : QWidget(parent),
      control_(control),
      driverName_(std::move(driverName))
{
    setObjectName("frmRemote");
    setWindowTitle("Device Control");
    ZORB_CALL(video, ZORBInitVideum);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(buildModes());
    layout->addWidget(buildVideo());
    layout->addWidget(buildAudio());
    layout->addWidget(buildStatusBar());

    // The builders above must have run first: the report writes to labels made by buildVideo and
    // buildStatusBar.
    connect(&control_, &RemoteControl::peerDeviceReported, this, [this](const QString& name, const QString& address) {
        lblVidDevName_->setText(name);
        peerPanel_->setText("Remote IP: " + address);
    });
    clock_.setInterval(1000);
    connect(&clock_, &QTimer::timeout, this, &RemoteWindow::showClock);
    clock_.start();
    // The timer first fires after a full second, so the panel is filled once by hand.
    showClock();
}

QWidget* RemoteWindow::buildModes()
{
    auto* box = new QWidget(this);
    auto* layout = new QHBoxLayout(box);
    auto* local = new QRadioButton("Local", box);
    local->setObjectName("optLocal");
    auto* remote = new QRadioButton("Remote", box);
    remote->setObjectName("optRemote");
    // Checked before the connection below is made, so building the window does not itself switch
    // the mode.
    local->setChecked(true);
    layout->addWidget(local);
    layout->addWidget(remote);
    // The two radio buttons share a parent and exclude each other, so watching one covers both
    // directions. On Local our own driver name returns at once; on Remote the old name stays until
    // the peer answers.
    connect(remote, &QRadioButton::toggled, this, [this](bool remoteChosen) {
        control_.setRemoteMode(remoteChosen);
        if (!remoteChosen)
            lblVidDevName_->setText(driverName_ ? driverName_() : QString());
    });
    return box;
}

QWidget* RemoteWindow::buildVideo()
{
    auto* frame = new QGroupBox("Video", this);
    auto* layout = new QVBoxLayout(frame);
    lblVidDevName_ = new QLabel(driverName_ ? driverName_() : QString(), frame);
    lblVidDevName_->setObjectName("lblVidDevName");
    lblVidDevName_->setTextFormat(Qt::PlainText);  // a peer's driver name is outside text
    layout->addWidget(lblVidDevName_);

    auto* toolbar = new QToolBar(frame);
    toolbar->setObjectName("tbrVideo");
    using P = RemoteIndicator;
    struct Button {
        int index;
        const char* tooltip;
        P picture;
    };
    // An entry without a tooltip is a separator, and its picture goes unused. Button 1 also
    // ignores its picture and takes a toolbar icon instead.
    const Button buttons[] = {{1, "Toggle Video", P::ZoomIn}, {2, nullptr, P::ZoomIn}, {3, "Zoom In", P::ZoomIn},
                              {4, "Zoom Out", P::ZoomOut},    {5, nullptr, P::ZoomIn}, {6, "Pan Left", P::PanLeft},
                              {7, "Pan Right", P::PanRight},  {8, "Pan Up", P::PanUp}, {9, "Pan Down", P::PanDown}};
    for (const Button& b : buttons) {
        if (!b.tooltip) {
            toolbar->addSeparator();
            continue;
        }
        QAction* action =
            toolbar->addAction(b.index == 1 ? pictures::icon("Toolbar1(7)") : remotePicture(b.picture), QString());
        action->setObjectName(QString("tbrVideo(%1)").arg(b.index));
        action->setToolTip(b.tooltip);
        action->setCheckable(b.index == 1);
        // Indexed by button number, so slots 0, 2 and 5 stay null.
        videoButtons_[b.index] = action;
        // triggered comes from user action and not from setChecked. For the buttons that are not
        // checkable, `down` is false on every click.
        connect(action, &QAction::triggered, this,
                [this, index = b.index](bool down) { control_.videoButton(index, down); });
    }
    layout->addWidget(toolbar);
    return frame;
}

QWidget* RemoteWindow::buildAudio()
{
    auto* frame = new QGroupBox("Audio", this);
    auto* layout = new QHBoxLayout(frame);
    auto* phone = new QRadioButton("Phone", frame);
    phone->setObjectName("Option1");
    auto* radio = new QRadioButton("Radio", frame);
    radio->setObjectName("Option2");
    phone->setChecked(true);
    layout->addWidget(phone);
    layout->addWidget(radio);
    // clicked, unlike toggled, is not raised by the setChecked call above. Choosing the option
    // that is already selected applies or sends it again.
    connect(phone, &QRadioButton::clicked, this, [this] { control_.qualityOption(false); });
    connect(radio, &QRadioButton::clicked, this, [this] { control_.qualityOption(true); });

    auto* toolbar = new QWidget(frame);
    toolbar->setObjectName("Toolbar1");
    auto* bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(0, 0, 0, 0);
    audioButton_ = new QToolButton(toolbar);
    audioButton_->setObjectName("Toolbar1(1)");
    audioButton_->setToolTip("Toggle Audio");
    audioButton_->setIcon(pictures::icon("Toolbar1(8)"));
    audioButton_->setCheckable(true);
    audioButton_->setAutoRaise(true);
    // Worked by the mouse alone.
    audioButton_->installEventFilter(this);
    bar->addWidget(audioButton_);
    layout->addWidget(toolbar);
    return frame;
}

QWidget* RemoteWindow::buildStatusBar()
{
    auto* status = new QStatusBar(this);
    status->setObjectName("StatusBar1");
    status->setSizeGripEnabled(false);
    clockPanel_ = new QLabel(status);
    clockPanel_->setObjectName("StatusBar1(1)");
    peerPanel_ = new QLabel(status);
    peerPanel_->setObjectName("StatusBar1(2)");
    peerPanel_->setTextFormat(Qt::PlainText);
    status->addWidget(clockPanel_);
    status->addWidget(peerPanel_, 1);
    return status;
}

void RemoteWindow::showClock()
{
    clockPanel_->setText(QLocale::system().toString(QTime::currentTime(), QLocale::ShortFormat));
}

QAction* RemoteWindow::videoButton(int index) const
{
    // The range check protects the array; the separators' numbers pass it and give their null
    // slots.
    return index >= 1 && index <= 9 ? videoButtons_[index] : nullptr;
}

void RemoteWindow::placeAgainst(const QWidget& main)
{
    // Frame geometry includes borders and title bar, so the outer edges meet. With the main window
    // at x 500 and this one 300 wide, it goes to x 200; with less room on the left, x becomes
    // negative.
    const QRect frame = main.frameGeometry();
    const QSize own = frameGeometry().size();
    move(frame.left() - own.width(), frame.top());
}

bool RemoteWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != audioButton_)
        return QWidget::eventFilter(watched, event);
    const auto type = event->type();
    // Other events, such as painting and hovering, go on to the button as usual.
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    // Qt reports the second press of a quick pair as a double click, so it has to count as a press
    // or rapid push to talk would miss it.
    const bool pressed = type != QEvent::MouseButtonRelease;
    // Held left means on, and release means off, which also ends a latch. A right press flips the
    // present state, and its release changes nothing.
    if (mouse->button() == Qt::LeftButton)
        setAudioDown(pressed);  // push to talk
    else if (mouse->button() == Qt::RightButton && pressed)
        setAudioDown(!audioButton_->isChecked());  // latch
    // Consumed for every mouse button, or the checkable tool button would toggle itself as well
    // and undo the state set here.
    return true;
}

void RemoteWindow::setAudioDown(bool down)
{
    // Setting the checked state only changes the look; the microphone or the peer is reached by
    // the call that follows.
    audioButton_->setChecked(down);
    control_.audioSwitch(down);
}

}  // namespace zorbi
