#include "program/ProgramLifecycle.h"

#include "media/AudioProcessing.h"
#include "media/DeviceLists.h"
#include "media/DeviceProblems.h"
#include "media/MediaLoop.h"
#include "peer/ListenPorts.h"
#include "platform/LibraryBinding.h"
#include "program/ProgramCalls.h"
#include "program/ProgramDirectory.h"
#include "program/ProgramMedia.h"
#include "program/ProgramTools.h"
#include "windows/AboutWindow.h"
#include "windows/DrawTargetView.h"
#include "windows/HelpWindow.h"
#include "windows/LogWindow.h"
#include "windows/MainWindow.h"
#include "windows/MessageWindow.h"
#include "windows/OptionsWindow.h"
#include "windows/RatesWindow.h"
#include "windows/SelfViewWindow.h"
#include "windows/SplashWindow.h"
#include "windows/Twips.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

#include <cstdio>

namespace zorbi {

namespace {

constexpr int kSplashSeconds = 5;
const char* const kFillInYourDetails = "Please take a moment to fill in your user information and verify the setup.";

}  // namespace

ProgramLifecycle::ProgramLifecycle(ProgramHome home, LibraryBinding& libraries, QObject* parent)
    : QObject(parent),
      home_(std::move(home)),
      libraries_(libraries)
{
    main_ = std::make_unique<MainWindow>();
    message_ = std::make_unique<MessageWindow>(MessageWindow::Kind::Information);
    error_ = std::make_unique<MessageWindow>(MessageWindow::Kind::Error);
    help_ = std::make_unique<HelpWindow>();
    connectMainWindow();
    buildParts();
}

ProgramLifecycle::~ProgramLifecycle()
{
    // The engine draws into windows' targets from its own thread until it is
    // terminated: never let the windows go first.
    if (shutdown_->started() && !shutdown_->isDone())
        shutdown_->run();
}

void ProgramLifecycle::buildParts()
{
    calls_ = std::make_unique<ProgramCalls>(ProgramCalls::Parts{tcp_, values_, settings_, log_, *main_, *message_});
    connect(this, &ProgramLifecycle::finished, &calls_->calls(), &CallSetup::unloadWindows);
    connect(this, &ProgramLifecycle::splashClosed, calls_.get(), &ProgramCalls::placeStartupCall);
    connect(&calls_->tray(), &CallTray::showWindowRequested, main_.get(), &MainWindow::showFromTray);
    connect(&calls_->tray(), &CallTray::quitRequested, this, [this] { requestShutdown(ShutdownCause::User); });

    // tmrMain runs the media loop, whose first step docks the self view.
    media_ = std::make_unique<ProgramMedia>(ProgramMedia::Parts{
        libraries_, values_, settings_, *calls_, *main_, *message_, [this]() -> RatesWindow& { return ratesWindow(); },
        [this]() -> SelfViewWindow& { return *self_; }, [this] { dockSelfView(); }, log_});
    connect(&calls_->calls(), &CallSetup::dataConnectionUp, this, [this] {
        if (options_)
            options_->controller().callStarted();
    });

    directory_ = std::make_unique<ProgramDirectory>(tcp_.ippServer, settings_, values_, calls_->calls());
    connect(directory_.get(), &ProgramDirectory::messageRequested, this, &ProgramLifecycle::showMessage);
    // The connect waits with events running: not inside the splash timer's tick.
    connect(this, &ProgramLifecycle::directoryConnectRequested, directory_.get(), &ProgramDirectory::connectToDirectory,
            Qt::QueuedConnection);
    connect(main_.get(), &MainWindow::callWindowRequested, directory_.get(), &ProgramDirectory::showWindow);
    connect(this, &ProgramLifecycle::finished, directory_.get(), &ProgramDirectory::unload);

    tools_ = std::make_unique<ProgramTools>(ProgramTools::Parts{
        libraries_.video(), values_, *main_, *calls_, media_->loop(), *message_, [this] { return isShutDown(); }});
    connect(this, &ProgramLifecycle::finished, tools_.get(), &ProgramTools::unload);

    shutdown_ = std::make_unique<ProgramShutdown>(ProgramShutdown::Parts{
        home_, libraries_, settings_, log_, values_, tcp_, *media_, *main_, *message_, *error_, *help_, splash_, self_,
        logWindow_, rates_, about_, options_, [this] { emit finished(); }});
}

void ProgramLifecycle::connectMainWindow()
{
    MainWindow& main = *main_;
    main.setIdentitySource([this] { return MainWindow::Identity{settings_.Name, settings_.EMail}; });
    main.setCloseGuard([this] { return shutdown_->mayClose(); });
    // Only with the option chosen and a tray to come back from.
    main.setCloseHides([this] { return settings_.KeepInTray && calls_->tray().showIfAvailable(); });
    connect(&main, &MainWindow::closing, this, [this] { shutdown_->run(); });
    connect(&main, &MainWindow::messageRequested, this, &ProgramLifecycle::showMessage);
    connect(&main.tmrSecond(), &QTimer::timeout, this, &ProgramLifecycle::secondTick);
    connect(&main, &MainWindow::minimised, this, [this] {
        rates_.reset();
        about_.reset();
    });
    connect(&main, &MainWindow::selfViewRequested, this, &ProgramLifecycle::showSelfView);
    connect(&main, &MainWindow::logRequested, this, [this] {
        logWindow_->show();
        logWindow_->raise();
    });
    connect(&main, &MainWindow::ratesRequested, this, [this] {
        RatesWindow& rates = ratesWindow();
        rates.show();
        rates.place();
    });
    connect(&main, &MainWindow::optionsRequested, this, [this] {
        // An open window keeps what is being typed; it only comes to the front.
        OptionsWindow& options = optionsWindow();
        if (!options.isVisible())
            options.showSettings();
        options.show();
        options.raise();
        options.activateWindow();
    });
    connect(&main, &MainWindow::aboutRequested, this, [this] {
        if (!about_)
            about_ = std::make_unique<AboutWindow>();
        about_->show();
        about_->raise();
    });
    connect(&main, &MainWindow::helpRequested, help_.get(), &HelpWindow::open);
    connect(&main, &MainWindow::displaySizeChanged, this, [this](QSize size) {
        ZORB_CALL(libraries_.video(), ZORBSetDibSize, int16_t(size.width()), int16_t(size.height()));
    });
}

void ProgramLifecycle::start()
{
    shutdown_->startupBegun();
    MainWindow& main = *main_;

    // The default size, centred across and a fifth of the way down the screen.
    main.setOuterSizeTwips(MainWindow::kDefaultSizeTwips);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QSize screenTwips = pixelsToTwips(screen->geometry().size());
        const QSize size = main.outerSizeTwips();
        main.moveToTwips({(screenTwips.width() - size.width()) / 2, (screenTwips.height() - size.height()) / 5});
    }

    // The help file, and the splash's five seconds counted from here.
    help_->setHelpFile("zorb.hlp");
    main.tmrSecond().start();
    splash_ = std::make_unique<SplashWindow>();
    splash_->show();

    // The stored settings, and the window where it was left if so chosen.
    QString settingsProblem;
    settings_ = SettingsStore::load(home_.iniPath(), &settingsProblem);
    if (!settingsProblem.isEmpty())
        showStartupProblem(settingsProblem);
    if (settings_.SaveWinPos)
        main.moveToTwips({settings_.WinPosLeft, settings_.WinPosTop});

    // The engines and the network first: the windows loaded next show what
    // they found (the capture device, the own address). Device problems
    // found on the way are logged after the power-up.
    media_->holdDeviceReports(true);
    initialiseEngines();
    loadSecondaryWindows();

    // The log goes on from where the last run left it, on disk as it grows.
    log_.load(home_.logPath());
    log_.appendTo(home_.logPath());
    log_.add("Zorbi Power Up");
    media_->holdDeviceReports(false);

    // Last: the media loop starts ticking.
    main.tmrMain().start();
}

void ProgramLifecycle::initialiseEngines()
{
    EngineLibrary& video = libraries_.video();
    EngineLibrary& audio = libraries_.audio();
    MainWindow& main = *main_;

    values_ = ProgramValues{};
    main.resetCallDuration();
    main.showMicrophone(Led::Off);
    main.showCamera(Led::Off);

    // From here on a missing library or function is passed over; only the
    // first video-engine call says so, once.
    if (const std::optional<QString> problem = libraries_.initializeVideoEngine())
        showStartupProblem(*problem);

    ZORB_CALL(audio, ZORBStartGSM);
    applyAudioProcessing(audio, settings_);
    ZORB_CALL(video, ZORBSetCompType, int16_t(values_.compressionType));

    ZorbDC* dc = main.imgVidIn().target().dc();
    values_.drawDib = ZORB_CALL(video, ZORBDrawDibOpen).value_or(nullptr);
    ZORB_CALL(video, ZORBDrawDibBegin, values_.drawDib, dc, int16_t(160), int16_t(120), int16_t(160), int16_t(120),
              int16_t(24));
    ZORB_CALL(video, ZORBDrawDibRealize, values_.drawDib, dc);
    ZORB_CALL(video, ZORBInitPlaybackEngine, values_.drawDib, dc);

    applyDevices();
    const auto hasAudio = ZORB_CALL(audio, ZORBHasAudio);
    values_.audioPresent = hasAudio.value_or(0) == 1;
    // With the library there but no device, the user is told which one.
    if (hasAudio && !values_.audioPresent)
        media_->reportDeviceProblem(
            soundProblem(SoundRole::Speaker, ZORB_AUDIO_NO_DEVICE, soundDeviceName(settings_.Speaker)));
    if (!values_.audioPresent) {
        main.showMicrophone(Led::Absent);
        main.showSpeaker(Led::Absent);
    }

    startNetwork();
}

void ProgramLifecycle::startNetwork()
{
    // Qt needs no socket layer loaded, so the network starts at the listeners.
    const ListenResult listening = startListening(tcp_.ipdControl, tcp_.ipdZorb);
    values_.controlPort = listening.controlPort;
    values_.dataPort = listening.dataPort;
    std::fprintf(stderr, "%s\n", qPrintable(listening.summary()));
    std::fflush(stderr);
    // The summary has told standard error already.
    if (!listening.controlListening)
        showStartupProblem(listening.controlFailureMessage(), false);
    if (!listening.dataListening && listening.controlListening)
        showStartupProblem(listening.dataFailureMessage(), false);

    const OwnAddress own = lookUpOwnAddress();
    values_.ownAddress = own.address;
    if (own.error.isSet())
        showStartupProblem(own.failureMessage());

    tcp_.ippServer.setEol("<ET>");
}

void ProgramLifecycle::loadSecondaryWindows()
{
    self_ = std::make_unique<SelfViewWindow>(libraries_.video(), values_);
    self_->pnlCapture().followTicks(main_->tmrMain());
    connect(self_.get(), &SelfViewWindow::hiddenByUser, this, [this] { main_->setSelfViewShown(false); });
    connect(self_.get(), &SelfViewWindow::activatedWithCapture, this, [this] { main_->setSelfViewShown(true); });
    self_->startCapture(
        *main_, [this](const QString& text) { showError(text); }, chosenDriverIndex());

    ratesWindow();
    logWindow_ = std::make_unique<LogWindow>(log_, home_.logPath());
    directory_->loadWindow();
}

RatesWindow& ProgramLifecycle::ratesWindow()
{
    if (!rates_)
        rates_ = std::make_unique<RatesWindow>(*main_, *self_);
    return *rates_;
}

OptionsWindow& ProgramLifecycle::optionsWindow()
{
    if (!options_) {
        OptionsContext context{settings_,
                               values_,
                               libraries_.video(),
                               libraries_.audio(),
                               [this]() -> MediaLoop* { return media_ ? &media_->loop() : nullptr; },
                               [this](const QString& text) { showMessage(text); },
                               [this](const QString& text) { showError(text); },
                               [this](const Settings& before) { directory_->settingsChanged(before); },
                               {},
                               [this](const Settings& before) { devicesChosen(before); }};
        options_ = std::make_unique<OptionsWindow>(std::move(context));
    }
    return *options_;
}

void ProgramLifecycle::applyDevices()
{
    applySoundDevices(libraries_.audio(), settings_);
    media_->loop().setSoundDeviceNames(soundDeviceName(settings_.Microphone), soundDeviceName(settings_.Speaker));
}

void ProgramLifecycle::devicesChosen(const Settings& before)
{
    applyDevices();
    // A camera chosen anew is connected now; so is one that is not capturing
    // (busy before, say), for another try.
    const bool cameraChanged = before.Camera != settings_.Camera && !cameraOverridden();
    if (cameraChanged || !values_.capturePresent)
        media_->loop().capture().reconnect(chosenDriverIndex());
}

int16_t ProgramLifecycle::chosenDriverIndex()
{
    const int16_t index = driverIndexFor(libraries_.video(), settings_.Camera);
    if (index == 0 && !settings_.Camera.isEmpty() && !cameraOverridden())
        media_->reportDeviceProblem("The camera " + settings_.Camera
                                    + " chosen in the Options window is not plugged in: the system default is used.");
    return index;
}

void ProgramLifecycle::secondTick()
{
    if (++secondTicks_ < kSplashSeconds)
        return;
    splash_.reset();
    main_->tmrSecond().stop();

    openRememberedWindows();
    main_->show();
    emit splashClosed();

    // First run: the user is asked who they are before anything is published.
    if (settings_.Name.isEmpty() || settings_.Location.isEmpty() || settings_.EMail.isEmpty()) {
        OptionsWindow& options = optionsWindow();
        options.showSettings();
        options.show();
        showMessage(kFillInYourDetails);
    } else if (!settings_.DirAddress.isEmpty()) {
        emit directoryConnectRequested(settings_.DirAddress, quint16(settings_.DirPort));
    }
}

void ProgramLifecycle::openRememberedWindows()
{
    const bool selfView = !settings_.RememberWin || settings_.SelfViewOn;
    showSelfView(selfView);
    if (settings_.RememberWin && settings_.ChatToolOn)
        media_->showChat(true);
    if (settings_.RememberWin && settings_.DataRatesOn) {
        RatesWindow& rates = ratesWindow();
        rates.show();
        rates.place();
    }
}

void ProgramLifecycle::showSelfView(bool show)
{
    // Without a capture device the window would only hide itself again.
    show = show && values_.capturePresent;
    self_->setVisible(show);
    main_->setSelfViewShown(show);
}

void ProgramLifecycle::dockSelfView()
{
    if (!settings_.MoveAllWin || !self_ || !self_->isVisible() || main_->windowState() != Qt::WindowNoState)
        return;
    const QRect mainFrame = main_->frameGeometry();
    if (lastMainPosition_ == mainFrame.topLeft())
        return;
    const QScreen* screen = main_->screen();
    const int screenRight = screen ? screen->geometry().right() : mainFrame.right();
    const int selfWidth = self_->frameGeometry().width();
    int left = mainFrame.x() + mainFrame.width();
    if (left + selfWidth > screenRight + 1)
        left = mainFrame.x() - selfWidth;
    self_->move(left, mainFrame.y());
    lastMainPosition_ = mainFrame.topLeft();
}

void ProgramLifecycle::showMessage(const QString& text)
{
    message_->showText(text);
}

void ProgramLifecycle::showError(const QString& text)
{
    error_->showText(text);
}

void ProgramLifecycle::showStartupProblem(const QString& text, bool toStandardError)
{
    // Also on standard error, for a program started from a terminal or a script.
    if (toStandardError) {
        std::fprintf(stderr, "zorbi21: %s\n", qPrintable(text));
        std::fflush(stderr);
    }
    auto* box = new QMessageBox(QMessageBox::Warning, "Zorbi", text, QMessageBox::Ok);
    box->setObjectName("msgStartup");
    box->setTextFormat(Qt::PlainText);  // error texts come from outside
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

}  // namespace zorbi
