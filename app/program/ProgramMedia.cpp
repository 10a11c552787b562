#include "program/ProgramMedia.h"

#include "platform/LibraryBinding.h"
#include "windows/MainWindow.h"
#include "windows/MessageWindow.h"
#include "program/ProgramCalls.h"
#include "program/ProgramLifecycle.h"
#include "windows/RatesWindow.h"
#include "windows/SelfViewWindow.h"
#include "tools/ChatLink.h"
#include "tools/ChatWindow.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QProgressBar>

namespace zorbi {

ProgramMedia::ProgramMedia(ProgramLifecycle& program, LibraryBinding& libraries, ProgramCalls& calls,
                           std::function<void()> dockSelfView, QObject* parent)
    : QObject(parent),
      program_(program),
      calls_(calls),
      dock_(std::move(dockSelfView)),
      chatWindow_(std::make_unique<ChatWindow>(chatQueue_)),
      chatLink_(std::make_unique<ChatLink>()),
      loop_(libraries.video(), libraries.audio(), program.values(), *this, chatQueue_,
            [&calls](QByteArrayView message) { return calls.link().sendData(message); })
{
    // The options window and remote control work the loop through the program.
    program_.setMediaLoop(&loop_);
    if (!chatLink_->isAvailable())
        chatLink_.reset();
    else
        connect(chatLink_.get(), &ChatLink::textChanged, chatWindow_.get(), &ChatWindow::takeLinkText);

    MainWindow& main = program_.mainWindow();
    imgLEDRmc_ = main.findChild<QLabel*>(QStringLiteral("imgLEDRmc"));
    imgZorbiLogo_ = main.findChild<QLabel*>(QStringLiteral("imgZorbiLogo"));
    chatWindow_->placeBelowOnFirstShow(main);
    connect(&main.tmrMain(), &QTimer::timeout, this, [this] { loop_.tick(); });
    connect(&main, &MainWindow::videoRequested, this, [this](bool on) { on ? loop_.videoOn() : loop_.videoOff(); });
    connect(&main, &MainWindow::microphoneRequested, this,
            [this](bool open) { open ? loop_.openMicrophone() : loop_.closeMicrophone(); });
    connect(&main, &MainWindow::chatRequested, this, &ProgramMedia::showChat);
    connect(chatWindow_.get(), &ChatWindow::shownChanged, &main, &MainWindow::setChatShown);
    connect(&program_.messageWindow(), &MessageWindow::acknowledged, this, [this] { loop_.informationAcknowledged(); });

    PeerLink& link = calls_.link();
    connect(&link, &PeerLink::dataMessage, this,
            [this](const QByteArray& message, DataSide side) { loop_.receive(message, side); });
    connect(&link, &PeerLink::dataBytesReceived, this, [this](qint64 count) { loop_.addBytesIn(count); });
    connect(&calls_.calls(), &CallSetup::dataConnectionUp, this, &ProgramMedia::onCallUp);
    connect(&calls_.calls(), &CallSetup::dataConnectionDown, this, &ProgramMedia::onCallDown);
    connect(&calls_.calls(), &CallSetup::chatNotice, chatWindow_.get(), &ChatWindow::showNotice);
}

ProgramMedia::~ProgramMedia()
{
    program_.setMediaLoop(nullptr);
}

void ProgramMedia::showChat(bool show)
{
    chatWindow_->setVisible(show);
    program_.mainWindow().setChatShown(show);
}

bool ProgramMedia::chatShown() const
{
    return chatWindow_->isVisible();
}

void ProgramMedia::unload()
{
    chatWindow_->unload();
}

void ProgramMedia::onCallUp(DataSide side)
{
    loop_.resetSpeechRing();
    // The caller drops lines typed before the call; the callee sends them.
    if (side == DataSide::Client)
        chatQueue_.reset();
    const Settings& settings = program_.settings();
    if (settings.SendWelcome)
        chatQueue_.add(settings.WelcomeMsg);
    setCallUp(true);
    if (talk_)
        latchTalk();
}

void ProgramMedia::onCallDown()
{
    loop_.callReset();
}

void ProgramMedia::latchTalk()
{
    QAction* button = program_.mainWindow().toolbarButton(8);
    if (!button || button->isChecked() || !button->isEnabled())
        return;
    button->setChecked(true);
    loop_.openMicrophone();
}

void ProgramMedia::dockSelfView()
{
    if (dock_)
        dock_();
}

bool ProgramMedia::remoteIndicatorShown() const
{
    return imgLEDRmc_ && !imgLEDRmc_->isHidden();
}

void ProgramMedia::hideRemoteIndicator()
{
    if (imgLEDRmc_)
        imgLEDRmc_->hide();
}

void ProgramMedia::showSpeaker(bool on)
{
    // Without a sound device the indicator keeps saying so.
    if (!program_.values().audioPresent || speakerShown_ == on)
        return;
    speakerShown_ = on;
    program_.mainWindow().showSpeaker(on ? Led::On : Led::Off);
}

void ProgramMedia::showMicrophone(bool on)
{
    program_.mainWindow().showMicrophone(on ? Led::On : Led::Off);
}

void ProgramMedia::showCamera(bool on)
{
    program_.mainWindow().showCamera(on ? Led::On : Led::Off);
}

void ProgramMedia::setVideoButtonPressed(bool pressed)
{
    program_.mainWindow().setVideoButtonPressed(pressed);
}

void ProgramMedia::setReadout(RateReadout readout, const QString& caption)
{
    program_.ratesWindow().setReadout(readout, caption);
}

void ProgramMedia::advanceCallDuration()
{
    program_.mainWindow().advanceCallDuration();
}

void ProgramMedia::fitSelfView(int width, int height)
{
    program_.selfView().fitCapture(width, height);
}

void ProgramMedia::showAudioTestProgress(int writeIndex)
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* bar = window->findChild<QProgressBar*>(QStringLiteral("pbrAudioTest")))
            bar->setValue(writeIndex);
}

int ProgramMedia::displayWidth() const
{
    return program_.mainWindow().displaySize().width();
}

void ProgramMedia::runLargeSize()
{
    program_.mainWindow().runDisplaySize(DisplaySize::Large);
}

void ProgramMedia::setReceivedWidth(int width)
{
    program_.mainWindow().setReceivedWidth(width);
}

void ProgramMedia::setLogoShown(bool shown)
{
    if (imgZorbiLogo_ && imgZorbiLogo_->isHidden() == shown)
        imgZorbiLogo_->setVisible(shown);
}

void ProgramMedia::setCallUp(bool up)
{
    program_.mainWindow().setCallUp(up);
}

void ProgramMedia::showInformation(const QString& text)
{
    program_.showMessage(text);
}

void ProgramMedia::receiveChatLine(const QString& text)
{
    chatWindow_->receiveLine(text);
}

}  // namespace zorbi
