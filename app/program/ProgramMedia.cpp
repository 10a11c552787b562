/*
 * Connects the media loop to the rest of the program, in both directions. Timer ticks, toolbar
 * requests and the peer link's data go into the loop; the loop, which is given this object at
 * construction, reports back through the small methods below, which pass its results on to the
 * windows. The chat window and the loop share one chat queue, through which lines reach a call.
 * The start and end of a data connection reset the loop's and the queue's state before the next
 * use.
 */
#include "program/ProgramMedia.h"

#include "platform/LibraryBinding.h"
#include "program/ProgramCalls.h"
#include "settings/ActivityLog.h"
#include "settings/ProgramValues.h"
#include "settings/SettingsStore.h"
#include "tools/ChatLink.h"
#include "tools/ChatWindow.h"
#include "windows/DrawTargetView.h"
#include "windows/MainWindow.h"
#include "windows/MessageWindow.h"
#include "windows/RatesWindow.h"
#include "windows/SelfViewWindow.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QProgressBar>

#include <cstdio>
#include <utility>

namespace zorbi {

// The initialisers read parts_, since the parameter has been moved from, so parts_ must be
// declared ahead of the loop. The send callback holds a reference to the ProgramCalls object and
// asks it for the link at each message.
ProgramMedia::ProgramMedia(Parts parts, QObject* parent)
    : QObject(parent),
      parts_(std::move(parts)),
      chatWindow_(std::make_unique<ChatWindow>(chatQueue_)),
      chatLink_(std::make_unique<ChatLink>()),
      loop_(parts_.libraries.video(), parts_.libraries.audio(), parts_.values, *this, chatQueue_,
            [&calls = parts_.calls](QByteArrayView message) { return calls.link().sendData(message); })
{
    // Without an available link chatLink_ stays null and only its two connections are left out;
    // the chat window and the peer chat are wired up all the same.
    if (!chatLink_->isAvailable())
        chatLink_.reset();
    else {
        connect(chatLink_.get(), &ChatLink::textChanged, chatWindow_.get(), &ChatWindow::takeLinkText);
        connect(chatLink_.get(), &ChatLink::raiseRequested, &parts_.main, [&main = parts_.main] {
            // Started again while kept in the tray: the window comes back.
            if (main.inTray()) {
                main.showFromTray();
                return;
            }
            // Before the splash closes the main window is not shown yet; it
            // comes up on its own then.
            if (!main.isVisible())
                return;
            // Only the minimised bit is cleared, so a window that was maximised before it was
            // minimised comes back maximised.
            main.setWindowState(main.windowState() & ~Qt::WindowMinimized);
            main.raise();
            main.activateWindow();
        });
    }

    MainWindow& main = parts_.main;
    // Looked up once by object name and kept. findChild gives null when there is no such label, so
    // each use tests the pointer.
    imgLEDRmc_ = main.findChild<QLabel*>(QStringLiteral("imgLEDRmc"));
    imgZorbiLogo_ = main.findChild<QLabel*>(QStringLiteral("imgZorbiLogo"));
    imgLedCam_ = main.findChild<QLabel*>(QStringLiteral("imgLedCam"));
    chatWindow_->placeBelowOnFirstShow(main);
    // The loop is driven by the main window's timer: nothing ticks until start-up starts tmrMain,
    // after the engines and windows are ready.
    connect(&main.tmrMain(), &QTimer::timeout, this, [this] { loop_.tick(); });
    connect(&main, &MainWindow::videoRequested, this, [this](bool on) { on ? loop_.videoOn() : loop_.videoOff(); });
    connect(&main, &MainWindow::microphoneRequested, this,
            [this](bool open) { open ? loop_.openMicrophone() : loop_.closeMicrophone(); });
    connect(&main, &MainWindow::chatRequested, this, &ProgramMedia::showChat);
    connect(chatWindow_.get(), &ChatWindow::shownChanged, &main, &MainWindow::setChatShown);
    connect(&parts_.information, &MessageWindow::acknowledged, this, [this] { loop_.informationAcknowledged(); });

    PeerLink& link = parts_.calls.link();
    CallSetup& calls = parts_.calls.calls();
    connect(&link, &PeerLink::dataMessage, this,
            [this](const QByteArray& message, DataSide side) { loop_.receive(message, side); });
    connect(&link, &PeerLink::dataBytesReceived, this, [this](qint64 count) { loop_.addBytesIn(count); });
    connect(&calls, &CallSetup::dataConnectionUp, this, &ProgramMedia::onCallUp);
    connect(&calls, &CallSetup::dataConnectionDown, this, &ProgramMedia::onCallDown);
    connect(&calls, &CallSetup::chatNotice, chatWindow_.get(), &ChatWindow::showNotice);
}

ProgramMedia::~ProgramMedia() = default;

void ProgramMedia::showChat(bool show)
{
    chatWindow_->setVisible(show);
    parts_.main.setChatShown(show);
}

bool ProgramMedia::chatShown() const
{
    return chatWindow_->isVisible();
}

void ProgramMedia::unload()
{
    chatWindow_->unload();
}

// The order matters for the queue: it is emptied before the welcome is added, or the caller's
// welcome would be lost. With two lines typed beforehand and SendWelcome on, the caller is left
// with just the welcome, while the callee keeps its two lines and adds the welcome.
void ProgramMedia::onCallUp(DataSide side)
{
    loop_.resetSpeechRing();
    // The caller drops lines typed before the call; the callee sends them.
    if (side == DataSide::Client)
        chatQueue_.reset();
    const Settings& settings = parts_.settings;
    if (settings.SendWelcome)
        chatQueue_.add(settings.WelcomeMsg);
    setCallUp(true);
    if (talk_)
        latchTalk();
}

void ProgramMedia::onCallDown()
{
    loop_.callReset();
    // Nothing of the peer's last picture stays around the logo. The reset
    // has dropped the pictures the engine still held, so none is drawn over
    // the cleared target.
    parts_.main.imgVidIn().clear();
}

void ProgramMedia::latchTalk()
{
    // Does nothing if the button is missing, disabled or already down, so an open microphone is
    // not opened a second time.
    QAction* button = parts_.main.toolbarButton(8);
    if (!button || button->isChecked() || !button->isEnabled())
        return;
    // Setting the check mark in code does not emit triggered as a click does, so the microphone is
    // opened explicitly.
    button->setChecked(true);
    loop_.openMicrophone();
}

void ProgramMedia::dockSelfView()
{
    // The callback is optional; an empty std::function would throw if called.
    if (parts_.dockSelfView)
        parts_.dockSelfView();
}

void ProgramMedia::hideRemoteIndicator()
{
    if (imgLEDRmc_)
        imgLEDRmc_->hide();
}

void ProgramMedia::showSpeaker(bool on)
{
    // Without a sound device the indicator keeps saying so.
    if (!parts_.values.audioPresent || speakerShown_ == on)
        return;
    speakerShown_ = on;
    parts_.main.showSpeaker(on ? Led::On : Led::Off);
}

void ProgramMedia::showMicrophone(bool on)
{
    parts_.main.showMicrophone(on ? Led::On : Led::Off);
}

void ProgramMedia::showCamera(bool on)
{
    parts_.main.showCamera(on ? Led::On : Led::Off);
}

void ProgramMedia::setVideoButtonPressed(bool pressed)
{
    parts_.main.setVideoButtonPressed(pressed);
}

void ProgramMedia::setReadout(RateReadout readout, const QString& caption)
{
    // The window is fetched at each call and no reference is kept, because minimising the main
    // window destroys it. The getter creates it again, hidden, if need be.
    parts_.rates().setReadout(readout, caption);
}

void ProgramMedia::advanceCallDuration()
{
    parts_.main.advanceCallDuration();
}

void ProgramMedia::fitSelfView(int width, int height)
{
    parts_.selfView().fitCapture(width, height);
}

void ProgramMedia::showAudioTestProgress(int writeIndex)
{
    // The bar is searched for by name in every top-level window, so the loop needs no link to the
    // window that owns it. If none has such a bar, the progress is dropped.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* bar = window->findChild<QProgressBar*>(QStringLiteral("pbrAudioTest")))
            bar->setValue(writeIndex);
}

int ProgramMedia::displayWidth() const
{
    return parts_.main.displaySize().width();
}

void ProgramMedia::runLargeSize()
{
    parts_.main.runDisplaySize(DisplaySize::Large);
}

void ProgramMedia::setReceivedWidth(int width)
{
    parts_.main.setReceivedWidth(width);
}

void ProgramMedia::setLogoShown(bool shown)
{
    // Acts only when the state differs: hidden and wanted, or not hidden and unwanted. isHidden
    // tells of the label itself, whereas isVisible would also be false whenever the main window is
    // hidden.
    if (imgZorbiLogo_ && imgZorbiLogo_->isHidden() == shown)
        imgZorbiLogo_->setVisible(shown);
}

void ProgramMedia::setCallUp(bool up)
{
    parts_.main.setCallUp(up);
}

void ProgramMedia::showInformation(const QString& text)
{
    parts_.information.showText(text);
}

void ProgramMedia::receiveChatLine(const QString& text)
{
    chatWindow_->receiveLine(text);
}

void ProgramMedia::cameraLost(const QString& why, bool absent)
{
    parts_.selfView().showCameraProblem(why);
    // Absent and Off are kept apart: a camera that is gone shows differently from one that is
    // there but cannot be used. The reason goes to the self view and the indicator's tool tip.
    parts_.main.showCamera(absent ? Led::Absent : Led::Off);
    if (imgLedCam_)
        imgLedCam_->setToolTip(why);
}

void ProgramMedia::cameraBack(const QString& driverName, bool videoOn)
{
    parts_.selfView().showCameraProblem({});
    MainWindow& main = parts_.main;
    main.setCapturePresent(true);
    // The indicator and the button both follow videoOn, so they agree after a reconnect; the
    // driver name replaces the reason in the tool tip.
    main.showCamera(videoOn ? Led::On : Led::Off);
    main.setVideoButtonPressed(videoOn);
    if (imgLedCam_)
        imgLedCam_->setToolTip(driverName);
}

void ProgramMedia::reportDeviceProblem(const QString& text)
{
    // Holding delays only the log entry; standard error gets the text at once in either case.
    if (holdReports_)
        heldReports_ << text;
    else
        parts_.log.add(text);
    std::fprintf(stderr, "zorbi21: %s\n", qPrintable(text));
    std::fflush(stderr);
}

void ProgramMedia::holdDeviceReports(bool hold)
{
    holdReports_ = hold;
    if (hold)
        return;
    // The list is emptied as it is taken, so each held report is logged once and in order: after
    // two held reports, the first release logs both and a second release logs none. Holding is
    // already off by then, so a new report goes straight to the log.
    for (const QString& text : std::exchange(heldReports_, {}))
        parts_.log.add(text);
}

void ProgramMedia::showStatus(const QString& text)
{
    parts_.main.showStatus(text);
}

}  // namespace zorbi
